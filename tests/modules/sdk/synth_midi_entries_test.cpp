// The synthesis and MIDI modules as the registry files them: each id makes a
// classic module whose pins, in index order, are those its description (its
// own module XML or the module database) lists, or, for the ids without one,
// those the module is known by.

#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/pin_signature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;
using vt_test::PinSignature;

// Walks a fixed table of module ids, has the registry create each module and compares the pins the
// module registered with a reference list. The reference is the row's own pin list where cases()
// gives one, otherwise the description the registry returns for the id. A signature holds a
// datatype and a direction, and the constants here spell out the rows written by hand. After the
// loop, two of the descriptions are checked further for the host controls their pins are bound to.
constexpr PinSignature midiIn{DT_MIDI, MP_IN};
constexpr PinSignature midiOut{DT_MIDI, MP_OUT};
constexpr PinSignature boolIn{DT_BOOL, MP_IN};
constexpr PinSignature boolOut{DT_BOOL, MP_OUT};
constexpr PinSignature enumIn{DT_ENUM, MP_IN};

struct EntryCase
{
    std::wstring id;
    // Set for ids filed without a description.
    std::optional<std::vector<PinSignature>> pins;
};

std::vector<PinSignature> repeated(PinSignature p, int n)
{
    // The cast would turn a negative n into a huge count, so n must be zero or more; the rows use
    // 4 and 8.
    return std::vector<PinSignature>(static_cast<size_t>(n), p);
}

std::vector<PinSignature> concat(std::vector<PinSignature> a, const std::vector<PinSignature>& b)
{
    // `a` is the function's own copy, so the caller's list stays as it was. Order counts: eight
    // inputs joined with eight outputs put the first output at index 8.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<EntryCase> cases()
{
    return {
        {L"Zorvane ADSR", std::nullopt},
        {L"ZV Oscillator (naive)", std::nullopt},
        {L"ZV MIDI to CV 2", std::nullopt},
        {L"ZV MIDI2 Converter", std::nullopt},
        {L"MIDI In", std::nullopt},
        {L"ZV MPE to MIDI2", std::nullopt},
        {L"ZV MIDItoGate", std::vector<PinSignature>{midiIn, boolIn, boolOut}},
        {L"ZV MIDItoGate2", std::vector<PinSignature>{midiIn, boolOut, boolOut}},
        {L"ZV Volts to MIDI CC", std::vector<PinSignature>{vt_test::audioIn, vt_test::intIn, vt_test::intIn, midiOut}},
        {L"ZV Note Expression", concat(repeated(vt_test::floatIn, 8), repeated(vt_test::audioOut, 8))},
        {L"ZV Note Expression2", concat(repeated(vt_test::floatIn, 4), repeated(vt_test::floatOut, 4))},
    };
}

TEST(SynthAndMidiModuleEntries, EachIdMakesAModuleWithTheDescribedPins)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    for (const auto& c : cases())
    {
        SCOPED_TRACE(testing::PrintToString(c.id));
        const Module_Info* info = registry->GetById(c.id);
        // An ASSERT leaves the whole test, so the ids after a missing one are not tried; `info` is
        // dereferenced further down.
        ASSERT_NE(info, nullptr);
        zmpi::IMpUnknown* object = registry->Create(0, c.id);
        ASSERT_NE(object, nullptr);
        void* face = nullptr;
        ASSERT_EQ(object->queryInterface(zmpi::MP_IID_PLUGIN2, &face), zmpi::MP_OK);
        auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
        // queryInterface added a second reference to the one from creation. Giving one back must
        // leave 1, which `plugin` holds until the end of the loop body.
        EXPECT_EQ(plugin->release(), 1) << "created with one reference";
        SdkHost host;
        // The host is set before open() and is declared in the loop body, so it is still alive at
        // the plugin's last release below.
        plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
        plugin->open();
        auto* module = dynamic_cast<MpPluginBase*>(plugin);
        ASSERT_NE(module, nullptr);
        std::vector<PinSignature> registered;
        // getPin returns null past the last pin, which ends the loop, so pin indexes have to run
        // from 0 without gaps.
        for (int32_t pin = 0; module->getPin(pin); ++pin)
            registered.push_back({module->getPin(pin)->getDatatype(), module->getPin(pin)->getDirection()});

        std::vector<PinSignature> described;
        for (const auto& [pinId, pin] : info->getDspPins())
            described.push_back({pin->GetDatatype(), pin->GetDirection()});
        if (c.pins)
        {
            // Fails once such an id gains a description; its row then belongs with the
            // std::nullopt ones.
            EXPECT_TRUE(described.empty());
            EXPECT_EQ(registered, *c.pins);
        }
        else
        {
            // Without this, two empty lists would compare equal and the row would pass without
            // checking a pin.
            EXPECT_FALSE(described.empty());
            EXPECT_EQ(registered, described);
        }
        // Reaching 0 shows that setHost and open left no extra reference on the plugin.
        EXPECT_EQ(plugin->release(), 0);
    }

    // The ADSR's voice reset follows the voice's activity.
    const InterfaceObject* reset = registry->GetById(L"Zorvane ADSR")->getPinDescriptionById(8);
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->GetFlags() & IO_PRIVATE);
    EXPECT_EQ(reset->getHostConnect(), HC_VOICE_ACTIVE);
    EXPECT_EQ(registry->GetById(L"Zorvane ADSR")->GetName(), L"ADSR2");

    // MIDI to CV 2's private pins are bound to the voice host controls.
    const Module_Info* cv = registry->GetById(L"ZV MIDI to CV 2");
    for (const auto& [pin, control] : {std::pair{7, HC_VOICE_ACTIVE}, std::pair{16, HC_VOICE_GLIDE_START_PITCH},
                                       std::pair{21, HC_CHANNEL_PRESSURE}, std::pair{22, HC_VOICE_BENDER}})
    {
        ASSERT_NE(cv->getPinDescriptionById(pin), nullptr) << pin;
        EXPECT_EQ(cv->getPinDescriptionById(pin)->getHostConnect(), control) << pin;
    }
}
} // namespace
