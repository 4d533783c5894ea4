// "Controllers": MIDI pressure, bend and chosen controllers as ramped volts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/builtin/ug_midi_controllers.h"
#include "tests/modules/builtin/builtin_rig.h"

using namespace builtin_test;

namespace
{
using Bytes = std::vector<unsigned char>;

// "Controllers" with a probe on every output; settings as plug defaults.
struct ControllersGraph : Rig
{
    // Every output must have its probe wired before open(). One block then runs, so the tests
    // begin after the start-up announcements and at clock 96.
    explicit ControllersGraph(const char* settings = "<Module />", float sampleRate = 48000.0f)
        : Rig(96, sampleRate)
    {
        module = static_cast<ug_midi_controllers*>(add(L"Controllers", settings));
        // The output pins follow each other from Aftertouch on, and the probes are added in the
        // same order. from() and at() rely on this when they turn a pin into an index.
        for (int i = 0; i < ug_midi_controllers::kOutputs; ++i)
        {
            probes.push_back(probe());
            wire(module, ug_midi_controllers::Aftertouch + i, probes.back(), 0);
        }
        open();
        process(96);
    }
    // Delivers the message at the current clock, between two blocks, so it takes effect with the
    // block that process() runs next.
    void send(const Bytes& message)
    {
        module->SetPinValue(master.SampleClock(), ug_midi_controllers::MidiIn, DT_MIDI, message.data(),
                            static_cast<int32_t>(message.size()));
    }
    // The samples of an output from clock `from` on.
    std::vector<float> from(ug_midi_controllers::Pin pin, int64_t from) const
    {
        // The pin has to be an output; an input pin would give an index below zero.
        const auto& s = probes[pin - ug_midi_controllers::Aftertouch]->samples;
        return {s.begin() + from, s.end()};
    }
    // The latest frame is SampleClock() - 1. A clock that has not been processed yet makes the
    // vector's at() throw.
    float at(ug_midi_controllers::Pin pin, int64_t clock) const
    {
        return probes[pin - ug_midi_controllers::Aftertouch]->samples.at(static_cast<size_t>(clock));
    }
    ug_midi_controllers* module = nullptr;
    std::vector<Probe*> probes;
};
} // namespace

TEST(Controllers, RampsOverASixtiethOfASecondThenHolds)
{
    struct Case
    {
        float sampleRate;
        // The rate is cut to a whole number and divided by 60: 44100 gives 735 and 48000 gives
        // 800.
        int ramp; // int(fs) / 60
    };
    for (const Case c : {Case{44100.0f, 735}, Case{48000.0f, 800}})
    {
        ControllersGraph g("<Module />", c.sampleRate);
        ASSERT_EQ(g.module->transitionSamples(), c.ramp);
        const int64_t t0 = g.master.SampleClock();
        g.send({0xB0, 1, 127}); // mod wheel full: "Type" 0 defaults to controller 1
        // Twelve blocks are 1152 frames, enough for the longer ramp of 800 and a stretch of
        // holding after it.
        g.process(96 * 12);
        const std::vector<float> out = g.from(ug_midi_controllers::Controller0, t0);
        // A straight line: half way at half the ramp, below 1 until its end.
        EXPECT_NEAR(out[c.ramp / 2 - 1], 0.5f, 2.0f / c.ramp) << c.sampleRate;
        for (int i = 1; i < c.ramp - 1; ++i)
        {
            ASSERT_GT(out[i], out[i - 1]) << c.sampleRate << " frame " << i;
            ASSERT_LT(out[i], 1.0f) << c.sampleRate << " frame " << i;
        }
        // Compared exactly: the ramp has to finish on the target itself, with no remainder from
        // adding up its steps.
        for (size_t i = c.ramp; i < out.size(); ++i)
            ASSERT_EQ(out[i], 1.0f) << c.sampleRate << " frame " << i;
        // Only the chosen controller moved.
        EXPECT_EQ(g.at(ug_midi_controllers::Controller1, g.master.SampleClock() - 1), 0.0f);
        EXPECT_EQ(g.at(ug_midi_controllers::Bender, g.master.SampleClock() - 1), 0.0f);
    }
}

TEST(Controllers, SleepsAfterTheRampAndOneHeldBlockAndWakesOnMidi)
{
    ControllersGraph g;
    // Lets the module go through its start-up and fall asleep, so the next message has something
    // to wake.
    g.process(96 * 4);
    EXPECT_TRUE(g.module->sleeping);
    g.send({0xB0, 1, 64});
    g.process(96);
    EXPECT_FALSE(g.module->sleeping);
    // 800 frames of ramp, one held block, then asleep.
    g.process(96 * 8);
    // Nine blocks, 864 frames, have passed since the message. The ramp of 800 ended inside the
    // latest one, and the held block is still to come.
    EXPECT_FALSE(g.module->sleeping);
    g.process(96 * 4);
    EXPECT_TRUE(g.module->sleeping);
    // The probe keeps reading the right value although the module is asleep. The value is 64/127 =
    // 0.504, a plain division by the 7-bit maximum.
    EXPECT_FLOAT_EQ(g.at(ug_midi_controllers::Controller0, g.master.SampleClock() - 1), 64.0f / 127.0f);
}

// Bend covers -1 to 1 and the other kinds 0 to 1. The rows for controllers 3 and 4 also fix the
// default Types of the third and fourth controller outputs.
TEST(Controllers, ScalesEachMessageKindFromItsTopTwentyFourBits)
{
    struct Case
    {
        const char* name;
        Bytes message;
        ug_midi_controllers::Pin pin;
        float value;
    };
    const Case cases[] = {
        // 0x800000 × (2^-23 + 2^-46) − 1: the centre is one float unit above 0.
        {"MIDI 1.0 bend at centre", {0xE0, 0x00, 0x40}, ug_midi_controllers::Bender, 1.1920929e-07f},
        {"MIDI 1.0 bend full down", {0xE0, 0x00, 0x00}, ug_midi_controllers::Bender, -1.0f},
        {"MIDI 2.0 bend full up", midi2(14, 0, 0, 0xFFFFFFFF), ug_midi_controllers::Bender, 1.0f},
        {"MIDI 1.0 channel pressure full", {0xD0, 127}, ug_midi_controllers::Aftertouch, 1.0f},
        {"MIDI 2.0 pressure half", midi2(13, 0, 0, 0x80000000), ug_midi_controllers::Aftertouch, 0.5f},
        {"MIDI 2.0 controller 3 quarter", midi2(11, 0, 3, 0x40000000), ug_midi_controllers::Controller2, 0.25f},
        {"MIDI 1.0 controller 4 to the fourth Type", {0xB0, 4, 127}, ug_midi_controllers::Controller3, 1.0f},
    };
    for (const Case& c : cases)
    {
        ControllersGraph g;
        g.send(c.message);
        g.process(96 * 12);
        // The tolerance is just below the 1.19e-7 expected for the bend centre, so a plain 0 would
        // fail that row.
        EXPECT_NEAR(g.at(c.pin, g.master.SampleClock() - 1), c.value, 1e-7f) << c.name;
    }
}

TEST(Controllers, TypesMatchByNumberAndNoneNeverMatches)
{
    // Types 0 and 1 both on controller 7, type 2 none, type 3 on 0.
    ControllersGraph g(R"(<Module><Plugs><Plug Idx="2" Default="7"/><Plug Idx="3" Default="7"/>)"
                       R"(<Plug Idx="4" Default="-1"/><Plug Idx="5" Default="0"/></Plugs></Module>)");
    g.send({0xB0, 7, 127});
    // Cut to seven bits, -1 would become 127. This message shows that the Type for none is not
    // compared in that form.
    g.send({0xB0, 127, 127}); // no type holds 127
    g.process(96 * 12);
    const int64_t last = g.master.SampleClock() - 1;
    EXPECT_EQ(g.at(ug_midi_controllers::Controller0, last), 1.0f);
    EXPECT_EQ(g.at(ug_midi_controllers::Controller1, last), 1.0f);
    // Still 0 after controller 127, while the Type set to 0 below stands for the real controller
    // 0, which was not sent.
    EXPECT_EQ(g.at(ug_midi_controllers::Controller2, last), 0.0f);
    EXPECT_EQ(g.at(ug_midi_controllers::Controller3, last), 0.0f);
}

TEST(Controllers, ChannelHoldsForMidi1AndMidi2Alike)
{
    struct Case
    {
        const char* name;
        Bytes message;
        float value;
    };
    // "Channel" 1 is MIDI channel 2.
    const Case cases[] = {
        {"MIDI 1.0 on channel 2", {0xB1, 1, 127}, 1.0f},
        {"MIDI 1.0 on channel 1", {0xB0, 1, 127}, 0.0f},
        {"MIDI 2.0 on channel 2", midi2(11, 1, 1, 0xFFFFFFFF), 1.0f},
        {"MIDI 2.0 on channel 3", midi2(11, 2, 1, 0xFFFFFFFF), 0.0f},
    };
    for (const Case& c : cases)
    {
        ControllersGraph g(R"(<Module><Plugs><Plug Idx="1" Default="1"/></Plugs></Module>)");
        g.send(c.message);
        g.process(96 * 12);
        EXPECT_EQ(g.at(ug_midi_controllers::Controller0, g.master.SampleClock() - 1), c.value) << c.name;
    }
}

TEST(Controllers, ANewValueRampsFromWhereTheOutputIs)
{
    ControllersGraph g;
    g.send({0xB0, 1, 127});
    g.process(96 * 4); // 384 of 800 frames
    // The last frame of the unfinished ramp, about 384/800 = 0.48, which is where the next ramp
    // has to begin.
    const float reached = g.at(ug_midi_controllers::Controller0, g.master.SampleClock() - 1);
    g.send({0xB0, 1, 0});
    const int64_t t1 = g.master.SampleClock();
    g.process(96 * 12);
    // No jump: the new ramp starts within a step or two of the last frame.
    EXPECT_NEAR(g.at(ug_midi_controllers::Controller0, t1), reached, 2.0f / 800.0f);
    // The way back is shorter than the full range but still takes the whole 800 frames.
    EXPECT_EQ(g.at(ug_midi_controllers::Controller0, t1 + 800), 0.0f);
    // Makes sure that the first ramp was well under way. From an output still at 0 the check for a
    // jump would pass without showing anything.
    EXPECT_GT(reached, 0.4f);
}
