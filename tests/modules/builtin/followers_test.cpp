// Peak follower and one-pole filters in a graph: settling onto a static
// input, holding it exactly for a block, sleeping with the output stopped,
// and following streaming inputs and times.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "modules/builtin/signal_rig.h"

namespace
{
using namespace signal_test;
// The expected coefficients are worked out from this rate, so it has to match the one the rig runs
// at.
constexpr double fs = 48000.0;

// Serves both as the source's signal and as the reference in the checks, so the two cannot drift
// apart.
float wave(int64_t t)
{
    return 0.5f * std::sin(0.01f * static_cast<float>(t));
}

TEST(PeakFollowerModule, SettlesOntoAStaticInputThenHoldsAndSleeps)
{
    Rig rig;
    // Negative, so that the 0.3 expected below also shows that the magnitude is followed.
    Source* in = rig.hold(-0.3f);
    ug_base* m = rig.add(L"Peak Follower");
    rig.connect(in, 0, m, 0);
    Probe* r = rig.recorder(m, 3);
    rig.open();
    // 0.8 on the plug gives a time constant of 0.8 / 100 s = 8 ms or 384 samples, hence a
    // coefficient of exp(-1/384), about 0.9974.
    const double attack = std::exp(-100.0 / (fs * 0.8)); // 8 V: 8 ms
    const auto out = rig.run(m, 3, 400);
    // Rising with the attack coefficient from 0 ...
    for (int t = 0; t < 200; ++t)
        ASSERT_NEAR(out[t], 0.3 * (1.0 - std::pow(attack, t + 1)), 1e-6) << t;
    // ... then exactly the magnitude.
    EXPECT_EQ(out.back(), 0.3f);
    EXPECT_TRUE(m->sleeping);
    ASSERT_FALSE(r->seen.empty());
    EXPECT_EQ(r->seen.front().state, ST_RUN);
    EXPECT_EQ(r->seen.back().state, ST_ONE_OFF); // a stop reaches inputs as a one-off
}

TEST(PeakFollowerModule, StreamingDecayIsReadPerSample)
{
    Rig rig;
    // The input falls at sample 16 and the decay changes at 64, so each stretch of the output has
    // one known coefficient.
    Source* in = rig.stream([](int64_t t) { return t < 16 ? 1.0f : 0.0f; });
    Source* decay = rig.stream([](int64_t t) { return t < 64 ? 0.1f : 0.01f; });
    ug_base* m = rig.add(L"Peak Follower");
    rig.connect(in, 0, m, 0);
    rig.connect(decay, 0, m, 2);
    rig.preset(m, 1, "0"); // attack floored at 1 µs: follows rises within a sample
    rig.open();
    const auto out = rig.run(m, 3, 4);
    EXPECT_NEAR(out[15], 1.0, 1e-9);
    // 0.1 makes a time constant of 48 samples. Samples 16 to 63 are 48 decays, so out[63] is about
    // 1/e; samples 64 to 100 add 37 decays with the faster coefficient.
    const double slow = std::exp(-100.0 / (fs * 0.1));
    const double fast = std::exp(-100.0 / (fs * 0.01));
    EXPECT_NEAR(out[63], std::pow(slow, 48), 1e-6);
    EXPECT_NEAR(out[100], std::pow(slow, 48) * std::pow(fast, 37), 1e-6);
}

// The share of the old state kept per sample: about 0.944 at 440 Hz, and exactly 1 at 0 Hz, where
// the state never moves.
double pole(double hz)
{
    return std::exp(-2.0 * std::numbers::pi * hz / fs);
}

TEST(OnePoleModule, FollowsAStreamingSignalAtItsCutoff)
{
    struct Case
    {
        const wchar_t* id;
        const char* scale;
        const char* pitch;
        // The cutoff that pitch and scale should lead to. For the negative pitch it is 0, so the
        // reference keeps its state at 0 and the high-pass returns x unchanged.
        double hz;
        bool lowPass;
    };
    const Case cases[] = {
        {L"1 Pole LP", "0", "5", 440.0, true},
        {L"1 Pole HP", "0", "5", 440.0, false},
        {L"1 Pole LP", "1", "1", 1000.0, true},
        {L"1 Pole HP", "1", "-2", 0.0, false}, // a negative cutoff holds: all passes the high-pass
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)) + " pitch " + c.pitch);
        Rig rig;
        Source* in = rig.stream(wave);
        ug_base* m = rig.add(c.id);
        rig.connect(in, 0, m, 0);
        rig.preset(m, 1, c.pitch);
        rig.preset(m, 3, c.scale);
        rig.open();
        const auto out = rig.run(m, 2, 20);
        const double l = pole(c.hz);
        double s = 0.0;
        for (size_t t = 0; t < out.size(); ++t)
        {
            const double x = wave(static_cast<int64_t>(t));
            // The distance to the input shrinks by the factor l. The high-pass is the input minus
            // this updated state, not the one before.
            s = (s - x) * l + x;
            ASSERT_NEAR(out[t], c.lowPass ? s : x - s, 2e-5) << t;
        }
    }
}

TEST(OnePoleModule, GlidesToANewStaticValueAndHoldsItExactly)
{
    Rig rig;
    Source* in = rig.stream(wave);
    ug_base* m = rig.add(L"1 Pole LP");
    rig.connect(in, 0, m, 0);
    Probe* r = rig.recorder(m, 2);
    rig.open();
    rig.run(m, 2, 4);
    // Ends the stream, so the filter has a fixed target to approach.
    rig.holdNow(in, 0.25f);
    const auto out = rig.run(m, 2, 300);
    EXPECT_NE(out[0], 0.25f); // gliding
    // Exact equality matters: an exponential glide alone would just come close, so the module has
    // to write the target itself before it sleeps.
    EXPECT_EQ(out.back(), 0.25f);
    EXPECT_TRUE(m->sleeping);
    EXPECT_EQ(r->seen.back().state, ST_ONE_OFF);
}

TEST(OnePoleModule, NewPitchWhileAsleepWritesTheSameValueAndSleepsAgain)
{
    Rig rig;
    Source* in = rig.hold(0.2f);
    ug_base* m = rig.add(L"1 Pole LP");
    rig.connect(in, 0, m, 0);
    rig.open();
    rig.run(m, 2, 3);
    ASSERT_TRUE(m->sleeping);
    // The event falls inside a block and wakes the module. State and input are already equal, so
    // the new cutoff has nothing to move.
    rig.send(m, 1, rig.clock() + 5, 0.3f);
    for (float v : rig.run(m, 2, 3))
        ASSERT_EQ(v, 0.2f);
    EXPECT_TRUE(m->sleeping);
}
} // namespace
