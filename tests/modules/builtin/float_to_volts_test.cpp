// The ramped event output and "FloatToVolts": values at graph start are there
// at once; later ones ramp by the "Smoothing" choice, streaming while they
// move and static from the frame they arrive.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/smart_output.h"
#include "modules/builtin/ug_float_to_volts.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
using P = Probe::Seen;

// Eighths cubed need few bits, so every expected value is exact in single precision and the
// buffers can be compared with EXPECT_EQ. For k = 1: 3/64 - 2/512 = 0.046875 - 0.00390625 =
// 0.04296875.
TEST(SmartOutput, CubicTransitionOfEightSamplesFollowsTheSCurve)
{
    smart_output out(8, smart_output::Cubic);
    // Filled with -1, a value the ramp never takes, so a sample that process leaves unwritten
    // would show, also among the four after the ramp's end.
    std::vector<float> buffer(12, -1.0f);
    out.buffer = buffer.data();
    out.Set(0, 1.0f, 8);
    EXPECT_FALSE(out.process(0, 12)) << "the transition ends inside the call";
    // 3 (k/8)^2 - 2 (k/8)^3 for k = 1 to 7, then the target.
    const std::vector<float> expected = {0.04296875f, 0.15625f, 0.31640625f, 0.5f, 0.68359375f, 0.84375f,
                                         0.95703125f, 1.0f,        1.0f,       1.0f, 1.0f,        1.0f};
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(out.current, 1.0f);
}

TEST(SmartOutput, AReachedValueIsIgnoredButARampToTheSameValueStartsAfresh)
{
    smart_output out(4, smart_output::Linear);
    std::vector<float> buffer(8, 0.0f);
    out.buffer = buffer.data();
    // Both fields are set by hand, because Set takes the value as reached only when nothing is
    // left to move.
    out.target = 0.5f;
    out.current = 0.5f;
    out.Set(0, 0.5f, 4);
    EXPECT_TRUE(out.done) << "already there: nothing starts";

    // From 0.5 to 1.5 over 4 samples is a step of 0.25. The step is added before the first write,
    // so the buffer starts at 0.75 and not at 0.5.
    out.Set(0, 1.5f, 4);
    EXPECT_TRUE(out.process(0, 2));
    EXPECT_EQ(buffer[0], 0.75f);
    EXPECT_EQ(buffer[1], 1.0f);
    EXPECT_EQ(out.current, 1.25f) << "the next value to write";

    // The same target again, over two samples from where the ramp is.
    out.Set(2, 1.5f, 2);
    // The new ramp starts at current, 1.25, which was never written, and not at the last output,
    // 1.0. Its step is (1.5 - 1.25) / 2 = 0.125, giving 1.375 and then 1.5; the remaining four
    // samples hold the target.
    EXPECT_FALSE(out.process(2, 6));
    EXPECT_EQ(buffer[2], 1.375f);
    EXPECT_EQ(buffer[3], 1.5f);
    EXPECT_EQ(buffer[7], 1.5f);
}

// Builds converter and probe with "Smoothing" and Float In given as plug defaults. A float of 5
// appears as 0.5 on the audio side, which is why the tests expect a tenth of what they send.
struct VoltsRig : Rig
{
    explicit VoltsRig(const char* smoothing)
    {
        sender = addOwn<FloatSender>();
        const std::string xml = std::string(R"(<Module><Plugs><Plug Idx="0" Default=")") + smoothing +
                                R"(" /><Plug Idx="1" Default="5" /></Plugs></Module>)";
        converter = add(L"FloatToVolts", xml.c_str());
        probe = Rig::probe();
        wire(converter, ug_float_to_volts::VoltsOut, probe, 0);
    }
    // Float In from the sender instead of its default.
    void feedFromSender()
    {
        // Any existing connection goes first, so that the sender is the input's sole source. The
        // tests call this before open().
        UPlug* in = converter->GetPlug(ug_float_to_volts::FloatIn);
        in->DeleteConnectors();
        wire(sender, 0, converter, ug_float_to_volts::FloatIn);
    }
    // Stays unconnected until feedFromSender is called.
    FloatSender* sender;
    ug_base* converter;
    Probe* probe;
};

TEST(FloatToVolts, AValueAtGraphStartIsThereFromTheFirstFrameWithoutARampThenTheModuleSleeps)
{
    VoltsRig rig("2");
    rig.open();
    // 384 frames are far fewer than the 1500 of the smooth ramp, so a ramp from 0 would still be
    // visible in the samples.
    rig.process(4 * 96);
    EXPECT_EQ(rig.probe->samples, std::vector<float>(4 * 96, 0.5f));
    EXPECT_EQ(rig.probe->audioSeen(), (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}})) << "static, no run";
    EXPECT_TRUE(rig.converter->sleeping);
}

struct RampCase
{
    const char* name;
    const char* smoothing;
    int frames; // of the ramp, the last one exactly at the target
    // GoogleTest finds this friend through the argument's type and prints the name in failure
    // messages instead of the raw bytes of the struct.
    friend void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }
};

class FloatToVoltsRamp : public testing::TestWithParam<RampCase>
{
};

TEST_P(FloatToVoltsRamp, LaterValuesRampInAStraightLineAndReportTheFrameTheyArrive)
{
    const RampCase& c = GetParam();
    VoltsRig rig(c.smoothing);
    rig.feedFromSender();
    rig.open();
    // Sent for time 0, so 0.5 is there without a ramp and the ramp under test has a known start.
    rig.sender->send(0, 5.0f);
    rig.process(96);
    // Frame 4 of the second block, so the ramp has to start inside a block and not at its edge.
    constexpr int64_t t0 = 100;
    rig.sender->send(t0, 15.0f); // 0.5 to 1.5
    // 1920 more frames bring the total to 2016; the longest ramp arrives at 100 + 1500 - 1 = 1599,
    // which leaves room to fall asleep.
    rig.process(96 * 20);

    const auto& s = rig.probe->samples;
    EXPECT_EQ(s[t0 - 1], 0.5f);
    // The steps add up in single precision: the line drifts a little.
    for (int k = 1; k < c.frames; ++k)
        ASSERT_NEAR(s[t0 + k - 1], 0.5f + static_cast<float>(k) / static_cast<float>(c.frames), 1e-4f) << k;
    EXPECT_NEAR(s[t0 + c.frames - 1], 1.5f, 1e-4f);
    // The last state change marks the arrival. The drift of the summed steps can move it, so the
    // check below allows one frame more.
    const int64_t end = rig.probe->audioSeen().back().time;
    EXPECT_LE(end - (t0 + c.frames - 1), 1) << "static from the frame the ramp arrives";
    for (int64_t t = end; t < static_cast<int64_t>(s.size()); ++t)
        ASSERT_EQ(s[static_cast<size_t>(t)], 1.5f) << t;

    // A ramp of one frame never streams: the event's own frame already holds the target, so the
    // expected list goes from one static state to the next, at 0 and at 100.
    std::vector<P> states{{0, 0, ST_ONE_OFF, 0.0f}};
    if (c.frames > 1)
        states.push_back({t0, 0, ST_RUN, 0.0f});
    states.push_back({end, 0, ST_ONE_OFF, 0.0f});
    EXPECT_EQ(rig.probe->audioSeen(), states);
    EXPECT_TRUE(rig.converter->sleeping) << "one block after arriving";
}

// With frames = 1 the loop over the ramp has no pass, and just the arrival is checked.
INSTANTIATE_TEST_SUITE_P(Cases, FloatToVoltsRamp,
                         testing::Values(RampCase{"smooth is 1500 frames at 48 kHz", "2", 1500},
                                         RampCase{"fast is 4 frames", "1", 4},
                                         RampCase{"none writes the value in the event's frame", "0", 1},
                                         RampCase{"an unknown choice is none", "7", 1}),
                         caseName<RampCase>);

// The step is 1.0 / 4 = 0.25, which adds up without rounding, so this ramp can be compared
// exactly.
TEST(FloatToVolts, FastRampIsExact)
{
    VoltsRig rig("1");
    rig.feedFromSender();
    rig.open();
    rig.sender->send(0, 5.0f);
    rig.process(96);
    rig.sender->send(120, 15.0f);
    rig.process(96);
    const auto& s = rig.probe->samples;
    // Frame 119 is the last one before the event, 120 to 123 are the ramp and 124 is the first
    // after it.
    EXPECT_EQ((std::vector<float>(s.begin() + 119, s.begin() + 125)),
              (std::vector<float>{0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.5f}));
    EXPECT_EQ(rig.probe->audioSeen().back(), (P{123, 0, ST_ONE_OFF, 0.0f}));
}

TEST(FloatToVolts, SmoothRampLengthFollowsTheSampleRate)
{
    // 1500 frames at 48 kHz are 31.25 ms. At 44.1 kHz that is 1378.125, cut to 1378 frames, and at
    // 96 kHz 3000.
    struct Case
    {
        float rate;
        int frames;
    };
    for (const Case c : {Case{44100.0f, 1378}, Case{96000.0f, 3000}})
    {
        Rig rig(96, c.rate);
        auto* sender = rig.addOwn<FloatSender>();
        ug_base* converter = rig.add(L"FloatToVolts", R"(<Module><Plugs><Plug Idx="0" Default="2" /></Plugs></Module>)");
        Probe* probe = rig.probe();
        Rig::wire(sender, 0, converter, ug_float_to_volts::FloatIn);
        Rig::wire(converter, ug_float_to_volts::VoltsOut, probe, 0);
        rig.open();
        // Not at time 0, where the value would be taken over without a ramp. The output goes from
        // 0 to 1.0, so halfway through the ramp it is 0.5.
        sender->send(10, 10.0f);
        rig.process(96 * 40);
        const int64_t end = probe->audioSeen().back().time;
        EXPECT_LE(std::llabs(end - (10 + c.frames - 1)), 1) << c.rate;
        EXPECT_NEAR(probe->samples[static_cast<size_t>(10 + c.frames / 2 - 1)], 0.5f, 1e-3f) << c.rate;
    }
}
} // namespace
