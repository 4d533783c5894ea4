// "MIDI Filter" and the channel filter of every MIDI module.

#include <gtest/gtest.h>

#include <vector>

#include "modules/builtin/ug_midi_filter.h"
#include "tests/modules/builtin/builtin_rig.h"

using namespace builtin_test;

namespace
{

using Bytes = std::vector<unsigned char>;

// A MIDI Filter with a probe on each of its two outputs, so a test can see which way a message
// went, or that it went neither way.
struct FilterGraph : Rig
{
    explicit FilterGraph(const char* settings)
    {
        filter = static_cast<ug_midi_filter*>(add(L"MIDI Filter", settings));
        passed = addOwn<MidiProbe>();
        excluded = addOwn<MidiProbe>();
        wire(filter, ug_midi_filter::MidiOut, passed, 0);
        wire(filter, ug_midi_filter::MidiExcluded, excluded, 0);
        open();
        // One block runs before the first message, so start-up is over when route() begins.
        process(96);
    }
    // "passed", "excluded" or "dropped".
    std::string route(const Bytes& message)
    {
        // Both probes are emptied first, so the answer concerns this message alone. What they then
        // receive stays until the next call, and a test may still read the packets afterwards.
        passed->messages.clear();
        excluded->messages.clear();
        filter->SetPinValue(master.SampleClock(), ug_midi_filter::MidiIn, DT_MIDI, message.data(),
                            static_cast<int32_t>(message.size()));
        // The message is given the clock at which this block starts, so one block is enough for it
        // to come out.
        process(96);
        if (!passed->messages.empty())
            return "passed";
        return excluded->messages.empty() ? "dropped" : "excluded";
    }
    ug_midi_filter* filter = nullptr;
    MidiProbe* passed = nullptr;
    MidiProbe* excluded = nullptr;
};

constexpr const char* kDefaults = "<Module />";

// Each case changes only the bounds it names and leaves the rest at their defaults, so a wrong
// route points at a single rule.
TEST(MidiFilter, SplitsByChannelNoteVelocityAndProgramChange)
{
    struct Case
    {
        const char* name;
        const char* settings;
        Bytes message;
        const char* route;
    };
    // Plug defaults: 2 Channel Lo, 3 Channel Hi, 4 Note Lo, 5 Note Hi,
    // 6 Velocity Lo, 7 Velocity Hi, 8 Program Change.
    const std::vector<Case> cases = {
        {"note on within every bound", kDefaults, {0x90, 60, 100}, "passed"},
        {"channel 3 beyond channels 1 to 2",
         R"(<Module><Plugs><Plug Idx="2" Default="1"/><Plug Idx="3" Default="2"/></Plugs></Module>)",
         {0x92, 60, 100}, "excluded"},
        {"channel 2 within channels 1 to 2",
         R"(<Module><Plugs><Plug Idx="2" Default="1"/><Plug Idx="3" Default="2"/></Plugs></Module>)",
         {0x91, 60, 100}, "passed"},
        {"Channel Lo above Channel Hi excludes all",
         R"(<Module><Plugs><Plug Idx="2" Default="5"/><Plug Idx="3" Default="2"/></Plugs></Module>)",
         {0xB3, 7, 100}, "excluded"},
        {"note below Note Lo", R"(<Module><Plugs><Plug Idx="4" Default="61"/></Plugs></Module>)", {0x90, 60, 100},
         "excluded"},
        {"note off judged by its note alone", R"(<Module><Plugs><Plug Idx="6" Default="120"/></Plugs></Module>)",
         {0x80, 60, 10}, "passed"},
        {"velocity 1 counts as 1: Velocity Lo 2 excludes it",
         R"(<Module><Plugs><Plug Idx="6" Default="2"/></Plugs></Module>)", {0x90, 60, 1}, "excluded"},
        {"velocity 2 reaches Velocity Lo 2", R"(<Module><Plugs><Plug Idx="6" Default="2"/></Plugs></Module>)",
         {0x90, 60, 2}, "passed"},
        {"velocity above Velocity Hi", R"(<Module><Plugs><Plug Idx="7" Default="99"/></Plugs></Module>)",
         {0x90, 60, 100}, "excluded"},
        {"program change while On", kDefaults, {0xC0, 5}, "passed"},
        {"program change while Off", R"(<Module><Plugs><Plug Idx="8" Default="0"/></Plugs></Module>)", {0xC0, 5},
         "excluded"},
        {"poly pressure while Off", R"(<Module><Plugs><Plug Idx="8" Default="0"/></Plugs></Module>)",
         {0xA0, 60, 5}, "excluded"},
        {"control change passes whatever the note bounds",
         R"(<Module><Plugs><Plug Idx="4" Default="100"/></Plugs></Module>)", {0xB0, 1, 5}, "passed"},
        {"a MIDI 2.0 utility packet", kDefaults, {0x00, 0x00, 0x00, 0x00}, "excluded"},
        {"a system exclusive", kDefaults, {0xF0, 0x7E, 0x01, 0xF7}, "excluded"},
    };
    // A new graph for each case, because the settings are read as plug defaults when the module is
    // added.
    for (const Case& c : cases)
    {
        FilterGraph g(c.settings);
        EXPECT_EQ(g.route(c.message), c.route) << c.name;
    }
}

// Messages go in as MIDI 1.0 and must come out as 8-byte MIDI 2.0 packets, on the excluded output
// as well as on the main one.
TEST(MidiFilter, BothOutputsCarryMidi2Packets)
{
    FilterGraph g(R"(<Module><Plugs><Plug Idx="6" Default="2"/></Plugs></Module>)");
    EXPECT_EQ(g.route({0x92, 60, 100}), "passed");
    ASSERT_EQ(g.passed->messages.size(), 1u);
    const Bytes& packet = g.passed->messages[0];
    ASSERT_EQ(packet.size(), 8u);
    // Message type 4, a MIDI 2.0 channel voice message, on group 0. The status byte and the note
    // follow unchanged.
    EXPECT_EQ(packet[0], 0x40);
    EXPECT_EQ(packet[1], 0x92);
    EXPECT_EQ(packet[2], 60);

    EXPECT_EQ(g.route({0x90, 60, 1}), "excluded");
    ASSERT_EQ(g.excluded->messages.size(), 1u);
    const Bytes& held = g.excluded->messages[0];
    ASSERT_EQ(held.size(), 8u);
    // Bytes 4 and 5 hold the velocity, high byte first. Velocity 1 of 127 becomes 65535 / 127 =
    // 516.02, so 516, or 0x02 and 0x04.
    EXPECT_EQ((held[4] << 8) | held[5], 516) << "velocity 1 as 16 bits";
}

TEST(MidiDevice, TheChannelFilterDropsOtherChannelsOfMidi1Only)
{
    // "MIDI Filter" takes every channel; its channel filter is set here.
    FilterGraph g(kDefaults);
    // Here 0 is the first MIDI channel. This filter works ahead of the bounds: a message it
    // refuses reaches neither output, so route() answers "dropped" and not "excluded".
    g.filter->midiChannel = 0;
    EXPECT_EQ(g.route({0x91, 60, 100}), "dropped") << "MIDI 1.0 on channel 2";
    EXPECT_EQ(g.route({0x90, 60, 100}), "passed") << "MIDI 1.0 on channel 1";
    EXPECT_EQ(g.route({0x40, 0x91, 60, 0, 0x80, 0, 0, 0}), "passed") << "MIDI 2.0 on channel 2 is not filtered";
    // The message has no channel to compare, so it gets through to the splitting, which sends it
    // to the excluded output.
    EXPECT_EQ(g.route({0xF0, 0x7E, 0x01, 0xF7}), "excluded") << "system messages are not filtered";
}

} // namespace
