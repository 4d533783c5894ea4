// The MIDI-CV redirect in front of note sources and cloned classic modules,
// and "Midi to CV" in a polyphonic container.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "modules/builtin/ug_midi_to_cv.h"
#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/mp_pins.h"
#include "tests/modules/builtin/container_rig.h"

using namespace builtin_test;

namespace
{
using Bytes = std::vector<unsigned char>;

// A classic module declared cloned, with a MIDI input and its channel.
class ClonedMidiModule : public MpBase
{
public:
    ClonedMidiModule()
    {
        initializePin(0, midiIn);
        initializePin(1, channel);
    }
    MidiInPin midiIn;
    MpControlPin<int32_t, MP_IN> channel;
};

zmpi::IMpUnknown* makeClonedMidiModule()
{
    return static_cast<zmpi::IMpPlugin2*>(new ClonedMidiModule);
}

[[maybe_unused]] const int32_t clonedRegistered = RegisterPluginWithXml_lib(0, R"(
<PluginList>
  <Plugin id="Test Cloned MIDI" name="Cloned MIDI" category="Tests" polyphonic="true" cloned="true">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="Channel" datatype="enum" default="-1" />
    </Audio>
  </Plugin>
</PluginList>
)",
                                                                            &makeClonedMidiModule);

std::vector<ug_base*> modulesOf(ug_container* c, const wchar_t* id)
{
    std::vector<ug_base*> found;
    for (Voice* v : c->voices)
    {
        for (ZvModule* m : v->modules)
        {
            auto* u = dynamic_cast<ug_base*>(m);
            if (u && u->moduleInfo && u->moduleInfo->UniqueId() == id)
                found.push_back(u);
        }
    }
    return found;
}

Bytes midi2(int opcode, int channel, int note, uint16_t velocity)
{
    return {0x40, static_cast<unsigned char>(opcode << 4 | channel), static_cast<unsigned char>(note), 0,
            static_cast<unsigned char>(velocity >> 8), static_cast<unsigned char>(velocity & 0xFF), 0, 0};
}
} // namespace

TEST(MidiCvRedirect, ACloneDeclaredClassicModuleGetsItsRedirector)
{
    ContainerRig g;
    ug_container* voices = g.container(10, nullptr, "", "Polyphonic=\"1\"");
    ug_base* module = g.add(L"Test Cloned MIDI", 11, voices);
    ASSERT_NE(module, nullptr);
    const auto redirectors = modulesOf(voices, L"ZV MIDICVRedirect");
    ASSERT_EQ(redirectors.size(), 1u);
    auto* redirect = dynamic_cast<ug_midi_to_cv_redirect*>(redirectors[0]);
    ASSERT_NE(redirect, nullptr);
    // The module's MIDI input and channel now lead to the redirect.
    EXPECT_EQ(module->GetPlug(0)->proxy, redirect->GetPlug(ug_midi_to_cv_redirect::MidiIn));
    EXPECT_EQ(module->GetPlug(1)->proxy, redirect->GetPlug(ug_midi_to_cv_redirect::Channel));
    const UPlug* out = redirect->GetPlug(ug_midi_to_cv_redirect::MidiOut);
    EXPECT_NE(std::find(out->connections.begin(), out->connections.end(), module->GetPlug(0)),
              out->connections.end());
}

TEST(MidiCvRedirect, HandsTheMidiOfItsChannelToTheContainersVoices)
{
    struct Case
    {
        const char* name;
        int16_t channel;
        Bytes message;
        bool plays;
    };
    const Case cases[] = {
        {"All takes MIDI 1.0 of any channel", -1, {0x93, 60, 100}, true},
        {"channel 1 takes MIDI 1.0 of channel 1", 0, {0x90, 60, 100}, true},
        {"channel 1 drops MIDI 1.0 of channel 2", 0, {0x91, 60, 100}, false},
        {"channel 1 takes MIDI 2.0 of channel 1", 0, midi2(9, 0, 60, 0x8000), true},
        {"channel 3 drops MIDI 2.0 of channel 1", 2, midi2(9, 0, 60, 0x8000), false},
        {"channel 3 takes MIDI 2.0 of channel 3", 2, midi2(9, 2, 60, 0x8000), true},
    };
    for (const Case& c : cases)
    {
        ContainerRig g;
        ug_container* voices = g.container(10, nullptr, "", "Polyphonic=\"1\"");
        voices->voices.push_back(new Voice(1));
        auto* redirect = static_cast<ug_midi_to_cv_redirect*>(g.add(L"ZV MIDICVRedirect", 11, voices));
        ASSERT_NE(redirect, nullptr) << c.name;
        redirect->midiChannel = c.channel;
        redirect->Open();
        redirect->OnMidiData(static_cast<int>(c.message.size()), c.message.data());
        EXPECT_EQ(voices->voices[1]->noteNum, c.plays ? 60 : -1) << c.name;
    }
}

TEST(MidiCvRedirect, MessagesWithoutAChannelCountAsTheFirst)
{
    struct Case
    {
        const char* name;
        Bytes message;
        int channel;
    };
    const Case cases[] = {
        {"MIDI 1.0 note on channel 4", {0x93, 60, 100}, 3},
        {"MIDI 1.0 system exclusive", {0xF0, 0x7E, 0x7F, 0x08, 0x02, 0xF7}, 0},
        {"MIDI 2.0 channel voice on channel 6", midi2(9, 5, 60, 1), 5},
        {"MIDI 2.0 utility packet", {0x00, 0x10, 0x00, 0x00}, 0},
        {"MIDI 2.0 system exclusive packet", {0x30, 0x16, 1, 2, 3, 4, 5, 6}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ug_midi_to_cv_redirect::channelOf(static_cast<int>(c.message.size()), c.message.data()), c.channel)
            << c.name;
}
