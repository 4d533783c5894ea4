// The switch modules: pins made from the host's pin count, the chosen input
// or output, unchanged values not sent, out-of-range choices, and All Notes
// Off on MIDI choice changes.

#include "engine/module_factory.h"
#include "modules/sdk/sdk_host.h"
#include "modules/sdk/sdk_registration.h"
#include "modules/sdk/switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Choice, the single pin and n repeated pins, as the host lists them.
std::vector<HostPin> switchPins(int32_t n, int32_t single, int32_t repeated, int32_t datatype)
{
    // Pin 0 is the choice and pin 1 the single pin, so repeated pin i has id 2 + i. The tests
    // below rely on this: choice 2 refers to pin 4.
    std::vector<HostPin> pins = {{0, MP_IN, DT_INT}, {1, single, datatype}};
    for (int32_t i = 0; i < n; ++i)
        pins.push_back({2 + i, repeated, datatype});
    return pins;
}

// Builds the pin list from the direction of the single pin and gives the repeated pins the
// opposite one: MP_OUT makes a many-to-one switch, MP_IN a one-to-many switch. The count is that
// of the repeated pins in either case.
template <typename Module>
struct SwitchRig : SdkRig<Module>
{
    explicit SwitchRig(int32_t inputs, int32_t single = MP_OUT, int32_t datatype = DT_FLOAT)
        : SdkRig<Module>(48000.0f, 64, switchPins(inputs, single, single == MP_OUT ? MP_IN : MP_OUT, datatype))
    {
    }
};

TEST(SwitchManyToOne, TheChosenInputReachesTheOutputOnlyWhenItChanges)
{
    SwitchRig<SwitchManyToOne<float>> rig(3);
    ASSERT_EQ(rig.module->inputs.size(), 3u);
    rig.process(1, {floatEvent(0, 2, 5.0f), floatEvent(0, 3, 7.0f), floatEvent(0, 4, 9.0f), intEvent(0, 0, 2)});
    // All four events share one position, yet only the chosen 9 is sent. The values on the inputs
    // that are not chosen must not appear even briefly.
    EXPECT_EQ(rig.sent<float>(1), std::vector<float>{9.0f});

    // Pin 2 is input 0, which is not chosen, while the next block repeats the value already held
    // by the chosen pin 4.
    rig.process(1, {floatEvent(0, 2, 1.0f)});
    rig.process(1, {floatEvent(0, 4, 9.0f)});
    EXPECT_EQ(rig.sent<float>(1).size(), 1u) << "another input, or the chosen one unchanged, sends nothing";

    // Moving to an input that holds the output's value sends nothing either.
    rig.process(1, {floatEvent(0, 3, 9.0f)});
    rig.process(1, {intEvent(0, 0, 1)});
    EXPECT_EQ(rig.sent<float>(1).size(), 1u);
    // Input 1 is now the chosen one, so its change from 9 to 4 reaches the output and shows that
    // the silent move did take effect.
    rig.process(1, {floatEvent(0, 3, 4.0f)});
    EXPECT_EQ(rig.sent<float>(1).back(), 4.0f);
}

TEST(SwitchManyToOne, AChoiceOutsideTheInputsKeepsTheOutput)
{
    // With three inputs the valid choices are 0 to 2, so 3 is the first one past the end.
    for (int32_t choice : {3, -1, 100})
    {
        SwitchRig<SwitchManyToOne<float>> rig(3);
        rig.process(1, {floatEvent(0, 2, 5.0f), intEvent(0, 0, 0)});
        // The new value arrives on a valid input in the same block, to show that the switch does
        // not fall back to another input.
        rig.process(1, {intEvent(0, 0, choice), floatEvent(0, 3, 8.0f)});
        EXPECT_EQ(rig.sent<float>(1), std::vector<float>{5.0f}) << choice;
        EXPECT_EQ(rig.module->output.value, 5.0f) << choice;
    }
}

TEST(SwitchManyToOne, TextsCompareByCharactersAndAnEmptyTextIsAValue)
{
    SwitchRig<SwitchManyToOne<std::wstring>> rig(2, MP_OUT, DT_TEXT);
    // Returns the event together with its bytes, because the event itself does not keep a long
    // payload. The caller must keep the bytes alive until the event has been processed.
    const auto text = [](int32_t pin, const std::wstring& t) {
        std::vector<uint8_t> bytes(t.size() * sizeof(wchar_t));
        // An empty vector may have a null data pointer, which must not be passed to memcpy.
        if (!t.empty())
            std::memcpy(bytes.data(), t.data(), bytes.size());
        auto e = zmpi_test::mpEvent(0, zmpi::EVENT_PIN_SET, pin);
        // The size counts bytes, not characters.
        e.size = static_cast<int32_t>(bytes.size());
        return std::make_pair(e, bytes);
    };
    // Texts longer than 8 bytes travel by pointer.
    auto [a, aBytes] = text(2, L"left");
    auto [b, bBytes] = text(3, L"left");
    // Set only now, on the named vectors, so that the pointers refer to storage that lives until
    // the end of the test.
    a.payloadPointer = aBytes.data();
    b.payloadPointer = bBytes.data();
    rig.process(1, {a, b, intEvent(0, 0, 0)});
    rig.process(1, {intEvent(0, 0, 1)});
    EXPECT_EQ(rig.module->output.value, L"left");
    size_t sends = 0;
    // The comparison adds 1 for each SetPin call and 0 for other calls.
    for (const auto& c : rig.host.calls)
        sends += c.kind == zmpi_test::HostCall::SetPin;
    EXPECT_EQ(sends, 1u) << "the same text through another input sends nothing";

    // Input 1 on pin 3 is still the chosen one. The size is 0, so no payload pointer is needed.
    auto [empty, emptyBytes] = text(3, L"");
    rig.process(1, {empty});
    EXPECT_EQ(rig.module->output.value, L"");
    sends = 0;
    for (const auto& c : rig.host.calls)
        sends += c.kind == zmpi_test::HostCall::SetPin;
    EXPECT_EQ(sends, 2u) << "the empty text is sent";
}

TEST(SwitchOneToMany, TheInputGoesToTheChosenOutputAndThePreviousOneDropsToTheDefault)
{
    SwitchRig<SwitchOneToMany<float>> rig(3, MP_IN);
    ASSERT_EQ(rig.module->outputs.size(), 3u);
    // Choice 1 is pin 3. Only the 6 is sent there, with no default before it.
    rig.process(1, {floatEvent(0, 1, 6.0f), intEvent(0, 0, 1)});
    EXPECT_EQ(rig.sent<float>(3), std::vector<float>{6.0f});

    // Choice 1 to 2.
    rig.process(1, {intEvent(0, 0, 2)});
    // The output being left is set to 0 and the newly chosen one gets the input's current value,
    // although the input itself did not change.
    EXPECT_EQ(rig.sent<float>(3), (std::vector<float>{6.0f, 0.0f}));
    EXPECT_EQ(rig.sent<float>(4), std::vector<float>{6.0f});

    // A new input with the choice unchanged: default, then the value, both at
    // the same position.
    rig.process(1, {floatEvent(0, 1, 2.0f)});
    EXPECT_EQ(rig.sent<float>(4), (std::vector<float>{6.0f, 0.0f, 2.0f}));

    // Out of range: the chosen output drops to the default, none carries the
    // input; a valid choice later works again.
    rig.process(1, {intEvent(0, 0, 7)});
    EXPECT_EQ(rig.sent<float>(4).back(), 0.0f);
    rig.process(1, {floatEvent(0, 1, 3.0f)});
    // Pin 2 has sent nothing so far and pin 3 only its 6 and 0, so the total of 2 shows that the
    // new input reached neither.
    EXPECT_EQ(rig.sent<float>(2).size() + rig.sent<float>(3).size(), 2u);
    rig.process(1, {intEvent(0, 0, 0)});
    // The 3 arrived while no output was chosen, yet the module kept it and sends it as soon as a
    // choice is valid.
    EXPECT_EQ(rig.sent<float>(2), std::vector<float>{3.0f});
}

TEST(Switches, WithoutAPinListThereAreNoRepeatedPinsAndNothingPasses)
{
    SdkRig<SwitchManyToOne<float>> many;
    // Without a pin list there is no repeated pin 2, so this value has no input to arrive at and
    // choice 0 is already out of range.
    many.process(1, {floatEvent(0, 2, 5.0f), intEvent(0, 0, 0)});
    EXPECT_TRUE(many.module->inputs.empty());
    EXPECT_TRUE(many.sent<float>(1).empty());

    SdkRig<SwitchOneToMany<int32_t>> one;
    one.process(1, {intEvent(0, 1, 5), intEvent(0, 0, 0)});
    EXPECT_TRUE(one.module->outputs.empty());
    // If every call in the log is a sleep, the module set no pin and reported no streaming state.
    EXPECT_EQ(one.host.calls.size(), static_cast<size_t>(one.host.sleeps()));
}

std::vector<std::vector<uint8_t>> midiSent(const zmpi_test::CallLog& host, int32_t pin)
{
    // Payloads stay in the order sent, so a test can check both the messages and their sequence.
    std::vector<std::vector<uint8_t>> messages;
    for (const auto& c : host.calls)
    {
        if (c.kind == zmpi_test::HostCall::SetPin && c.pin == pin)
            messages.push_back(c.bytes);
    }
    return messages;
}

zmpi::MpEvent midi(int32_t pin, std::vector<uint8_t> bytes)
{
    // Places the message at position 0 of the block.
    return zmpi_test::mpEvent(0, zmpi::EVENT_MIDI, pin, bytes);
}

// Compared as a whole message, so a module must send exactly these eight bytes.
const std::vector<uint8_t> kAllNotesOff = {0x40, 0xB0, 0x7B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

TEST(MidiSwitches, ManyToOneHearsOnlyTheChosenInputAndSilencesOnEveryLaterChoice)
{
    SwitchRig<SwitchMidiToOne> rig(3, MP_OUT, DT_MIDI);
    rig.process(1, {intEvent(0, 0, 1)});
    EXPECT_TRUE(midiSent(rig.host, 1).empty()) << "the first choice sends no All Notes Off";
    rig.process(1, {midi(2, {0x90, 60, 100}), midi(3, {0x90, 62, 100}), midi(4, {0x90, 64, 100})});
    // Inputs 0 to 2 are pins 2 to 4, so with choice 1 only the message on pin 3 gets through.
    EXPECT_EQ(midiSent(rig.host, 1), (std::vector<std::vector<uint8_t>>{{0x90, 62, 100}}));

    // Every later choice, also an unchanged one, sends exactly one.
    rig.process(1, {intEvent(0, 0, 1)});
    // Choosing 5, past the three inputs, still counts as a later choice and sends the message once
    // more.
    rig.process(1, {intEvent(0, 0, 5)});
    EXPECT_EQ(midiSent(rig.host, 1), (std::vector<std::vector<uint8_t>>{{0x90, 62, 100}, kAllNotesOff, kAllNotesOff}));
    rig.process(1, {midi(3, {0x80, 62, 0})});
    // The three are the first note and the two All Notes Off messages; the message on pin 3 added
    // nothing.
    EXPECT_EQ(midiSent(rig.host, 1).size(), 3u) << "an out-of-range choice drops every message";
}

TEST(MidiSwitches, OneToManyForwardsToTheChosenOutputAndSilencesThePreviousOne)
{
    SwitchRig<SwitchOneToMidi> rig(2, MP_IN, DT_MIDI);
    rig.process(1, {intEvent(0, 0, 0)});
    rig.process(1, {midi(1, {0x90, 60, 100})});
    EXPECT_EQ(midiSent(rig.host, 2), (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}}));

    rig.process(1, {intEvent(0, 0, 1)});
    // The message goes to the output being left, pin 2, so that notes started there do not hang
    // when their endings go elsewhere.
    EXPECT_EQ(midiSent(rig.host, 2).back(), kAllNotesOff);
    rig.process(1, {midi(1, {0x90, 61, 100})});
    EXPECT_EQ(midiSent(rig.host, 3), (std::vector<std::vector<uint8_t>>{{0x90, 61, 100}}));

    // From an out-of-range choice nothing is silenced.
    rig.process(1, {intEvent(0, 0, 9)});
    rig.process(1, {midi(1, {0x90, 62, 100})});
    rig.process(1, {intEvent(0, 0, 0)});
    // Leaving output 1 for choice 9 silences pin 3 once, and the note sent while the choice was 9
    // is dropped.
    EXPECT_EQ(midiSent(rig.host, 3), (std::vector<std::vector<uint8_t>>{{0x90, 61, 100}, kAllNotesOff}));
    // The note and its All Notes Off from before; coming back from choice 9 added nothing to pin
    // 2.
    EXPECT_EQ(midiSent(rig.host, 2).size(), 2u);
}

TEST(Switches, TheTwelveIdsAreRegisteredAndTheDatabaseDescribesTwo)
{
    const std::vector<std::wstring> ids = {
        L"ZV Switch > (Float)", L"ZV Switch > (Int)", L"ZV Switch > (Bool)", L"ZV Switch > (Blob)",
        L"ZV Switch > (Text)",  L"ZV Switch < (Float)", L"ZV Switch < (Int)", L"ZV Switch < (Bool)",
        L"ZV Switch < (Blob)",  L"ZV Switch < (Text)", L"ZV Switch > (MIDI)", L"ZV Switch < (MIDI)",
    };
    const auto entries = zvsdk::switchModules();
    // The loop indexes both lists together, so unequal lengths must end the test here. The entries
    // must also come in this order.
    ASSERT_EQ(entries.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(std::wstring(entries[i].id), ids[i]);

    CModuleFactory* registry = CModuleFactory::Instance();
    // Loads the descriptions before GetById is asked for them below.
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    struct Described
    {
        std::wstring id;
        int32_t datatype;
    };
    for (const Described d : {Described{L"ZV Switch > (Float)", DT_FLOAT}, Described{L"ZV Switch > (Text)", DT_TEXT}})
    {
        const Module_Info* info = registry->GetById(d.id);
        ASSERT_NE(info, nullptr);
        // The module's own pins for the entry's pin list: Choice is an enum in
        // the entry and held as an int by the module.
        SdkHost host;
        host.hasPinList = true;
        std::vector<std::pair<int32_t, int32_t>> described;
        for (const auto& [pinId, pin] : info->getDspPins())
        {
            // The host lists the pins just as the database entry describes them, so the module
            // builds its pins from the entry being tested.
            host.pinList.push_back({pinId, pin->GetDirection(), pin->GetDatatype()});
            described.emplace_back(pin->GetDirection(), pin->GetDatatype());
        }
        // The choice, the single pin and one repeated pin; the loop further down indexes entries 1
        // and 2.
        ASSERT_EQ(described.size(), 3u);
        EXPECT_EQ(described[0], std::make_pair(static_cast<int32_t>(MP_IN), static_cast<int32_t>(DT_ENUM)));
        zmpi::IMpUnknown* object = registry->Create(0, d.id);
        ASSERT_NE(object, nullptr);
        void* face = nullptr;
        object->queryInterface(zmpi::MP_IID_PLUGIN2, &face);
        // The interface obtained from queryInterface holds its own reference, so the one from
        // Create can be given back here. The release at the end of the loop gives back the last
        // one, while the host still exists.
        object->release();
        auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
        // The host must be set before open, because the module's repeated pins come from the
        // host's list.
        plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
        plugin->open();
        // The plug-in interface does not expose the pins, so the test goes to the module's base
        // class.
        auto* module = dynamic_cast<MpPluginBase*>(plugin);
        EXPECT_EQ(module->getPin(0)->getDatatype(), DT_INT);
        for (int32_t i = 1; i < 3; ++i)
        {
            EXPECT_EQ(module->getPin(i)->getDirection(), described[static_cast<size_t>(i)].first) << i;
            EXPECT_EQ(module->getPin(i)->getDatatype(), described[static_cast<size_t>(i)].second) << i;
        }
        // An id past the last pin gives null, which shows that the module made no more pins than
        // the entry lists.
        EXPECT_EQ(module->getPin(3), nullptr);
        plugin->release();
    }
}
} // namespace
