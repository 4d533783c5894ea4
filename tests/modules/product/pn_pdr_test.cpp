// The release smoother: drops pass at once, recoveries follow the fixed or
// the program-dependent release, and no input or setting breaks the state.

#include "modules/product/pn_pdr.h"
#include "modules/product/product_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace product_test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

enum Pin
{
    AutoRelease,
    Attack,
    Release,
    GainIn,
    GainOut
};

std::vector<zmpi::MpEvent> settings(bool automatic, float releaseMs, float attackMs = 0.0f)
{
    return {graphStart(), boolEvent(0, AutoRelease, automatic), floatEvent(0, Attack, attackMs),
            floatEvent(0, Release, releaseMs), streamingEvent(0, GainIn, true)};
}

std::vector<float> smooth(const std::vector<float>& in, bool automatic, float releaseMs = 0.4f, float attackMs = 0.0f,
                          int32_t chunk = 64)
{
    ModuleRig<PN_PDR> rig(48000.0f, 512);
    return rig.run({{GainIn, in}}, chunk, settings(automatic, releaseMs, attackMs)).at(GainOut);
}

std::vector<float> steps(std::initializer_list<std::pair<float, size_t>> runs)
{
    std::vector<float> signal;
    for (const auto& [value, length] : runs)
        signal.insert(signal.end(), length, value);
    return signal;
}

TEST(PN_PDR, UnityPassesAndDropsReachTheOutputAtOnce)
{
    for (const bool automatic : {false, true})
    {
        EXPECT_EQ(smooth(std::vector<float>(300, 1.0f), automatic), std::vector<float>(300, 1.0f)) << automatic;

        const auto out = smooth(steps({{1.0f, 100}, {0.5f, 50}}), automatic);
        EXPECT_EQ(out[99], 1.0f) << automatic;
        EXPECT_EQ(out[100], 0.5f) << automatic;
    }
}

// A gain that rests long enough for the state to settle, then moves and
// rests again: in blocks the module gives exactly what it gives one sample
// at a time.
TEST(PN_PDR, SettledRestsGiveWhatSingleStepsGive)
{
    const std::vector<float> in = steps({{1.0f, 20000}, {0.5f, 30}, {1.0f, 40000}, {0.7f, 25000}, {0.9f, 5},
                                        {0.7f, 30000}, {nan, 3}, {0.7f, 9000}});
    for (const bool automatic : {false, true})
    {
        const auto single = smooth(in, automatic, 5.0f, 0.0f, 1);
        for (const int32_t chunk : {64, 509})
        {
            const auto blocks = smooth(in, automatic, 5.0f, 0.0f, chunk);
            ASSERT_EQ(blocks.size(), single.size());
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(std::memcmp(&blocks[i], &single[i], sizeof(float)), 0)
                    << (automatic ? "automatic" : "fixed") << ", blocks of " << chunk << ", sample " << i << ": "
                    << blocks[i] << " against " << single[i];
        }
    }
}

TEST(PN_PDR, FixedReleaseRecoversWithItsCoefficient)
{
    // 0.4 ms sets -60 dB in 3 x 0.4 ms = 57.6 samples at 48 kHz: n samples
    // into the recovery from 0.5 the distance to 1.0 is 0.5 x 10^(-3 n / 57.6).
    const auto out = smooth(steps({{1.0f, 10}, {0.5f, 10}, {1.0f, 200}}), false, 0.4f, 0.0f, 7);
    for (size_t n = 0; n <= 200; ++n)
        ASSERT_NEAR(out[19 + n], 1.0 - 0.5 * std::pow(10.0, -3.0 * static_cast<double>(n) / 57.6), 1e-6) << n;
    EXPECT_NEAR(out[19 + 96], 0.999995f, 1e-6f) << "100 dB below after 96 samples";
}

TEST(PN_PDR, ProgramDependentReleaseTakesItsTables)
{
    // Held at 1.0, three samples at 0.2 (the envelope falls 80 dB a second,
    // so it barely moves), then 1.0 again. The first rising sample uses the
    // coefficient set after the last 0.2: the output lies below the envelope,
    // so the distance is 0 and the piecewise table's first record applies
    // (-60 dB in 1.6 ms), times release entry 102 for a gain of 0.2
    // (h = 410/512, 0.41120 x 3011.9 ms + 0.1 ms = 1238.60 ms). Together
    // -60 dB in 1.59794 ms: 0.913876 per sample at 48 kHz. The envelope is
    // then 0.99953967, so the output is
    // 0.99953967 - (0.99953967 - 0.2) x 0.913876 = 0.268860.
    const auto out = smooth(steps({{1.0f, 48000}, {0.2f, 3}, {1.0f, 4}}), true);
    ASSERT_EQ(out[47999], 1.0f);
    ASSERT_EQ(out[48002], 0.2f);
    EXPECT_NEAR(out[48003], 0.268860f, 2e-6f);
    for (size_t i = 48004; i < out.size(); ++i)
    {
        EXPECT_GT(out[i], out[i - 1]) << i;
        EXPECT_LT(out[i], 1.0f) << i;
    }
}

TEST(PN_PDR, AttackChangesNothing)
{
    std::vector<float> in;
    for (int i = 0; i < 3000; ++i)
        in.push_back(0.6f + 0.4f * static_cast<float>(std::sin(i * 0.013) * std::sin(i * 0.0021)));
    for (const bool automatic : {false, true})
        EXPECT_EQ(smooth(in, automatic, 5.0f, 0.0f), smooth(in, automatic, 5.0f, 80.0f)) << automatic;
}

TEST(PN_PDR, SwitchToProgramDependentStartsWithTheFixedCoefficient)
{
    const double fixed = std::pow(10.0, -3.0 / 720.0); // 5 ms: -60 dB in 15 ms, 720 samples
    ModuleRig<PN_PDR> rig(48000.0f, 512);
    rig.run({{GainIn, steps({{0.2f, 10}, {1.0f, 20}})}}, 30, settings(false, 5.0f));
    const float before = rig.buffers[GainOut][29];

    std::fill(rig.buffers[GainIn].begin(), rig.buffers[GainIn].end(), 1.0f);
    rig.process(2, {boolEvent(0, AutoRelease, true)});
    EXPECT_FLOAT_EQ(rig.buffers[GainOut][0], static_cast<float>(1.0 + (before - 1.0) * fixed));
    EXPECT_NE(rig.buffers[GainOut][1], static_cast<float>(1.0 + (rig.buffers[GainOut][0] - 1.0) * fixed));
}

TEST(PN_PDR, ReleaseOutsideItsRangeStaysACoefficient)
{
    const struct
    {
        const char* name;
        float releaseMs;
        bool recoversAtOnce;
    } cases[] = {
        {"zero", 0.0f, true},        {"negative", -10.0f, true}, {"NaN", nan, true},
        {"infinite", inf, false},    {"tiny", 1e-30f, true},
    };
    for (const auto& c : cases)
    {
        const auto out = smooth(steps({{1.0f, 10}, {0.5f, 10}, {1.0f, 50}}), false, c.releaseMs);
        for (const float v : out)
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << c.name << " " << v;
        EXPECT_EQ(out[20] == 1.0f, c.recoversAtOnce) << c.name;
        EXPECT_EQ(out.back() == 1.0f, c.recoversAtOnce) << c.name;
    }
}

TEST(PN_PDR, InputsOutsideTheGainRange)
{
    for (const bool automatic : {false, true})
    {
        // A NaN repeats the last output and leaves no trace in the state:
        // here the output had settled on the input, so it is as if the
        // input had stayed.
        auto out = smooth(steps({{0.7f, 4000}, {nan, 3}, {1.0f, 4000}}), automatic);
        EXPECT_EQ(out[4000], out[3999]) << automatic;
        EXPECT_EQ(out, smooth(steps({{0.7f, 4003}, {1.0f, 4000}}), automatic)) << automatic;

        // A negative gain is no reduction below 0; infinity is the largest
        // float.
        out = smooth(steps({{-0.5f, 10}, {inf, 10}, {-inf, 10}, {1.0f, 10}}), automatic);
        for (const float v : out)
            ASSERT_TRUE(v >= 0.0f && std::isfinite(v)) << automatic << " " << v;
        EXPECT_EQ(out[0], 0.0f) << automatic;
    }
}
} // namespace
