// The peak follower's time constants and envelope.

#include "modules/builtin/dsp/peak_follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace peak_follower;
constexpr float fs = 48000.0f;

TEST(PeakFollower, TimeConstantIsOneMillisecondPerVolt)
{
    // 8 V: 8 ms, so the level covers 1 - 1/e of a step in 384 samples.
    EXPECT_NEAR(coefficient(0.8f, fs), std::exp(-1.0 / 384.0), 1e-9);
    // 0 V, negative and NaN all floor at 1 µs.
    const double shortest = std::exp(-100.0 / (48000.0 * 0.0001));
    EXPECT_DOUBLE_EQ(coefficient(0.0f, fs), shortest);
    EXPECT_DOUBLE_EQ(coefficient(-1.0f, fs), shortest);
    EXPECT_DOUBLE_EQ(coefficient(std::numeric_limits<float>::quiet_NaN(), fs), shortest);
}

TEST(PeakFollower, RisesWithAttackAndFallsWithDecay)
{
    const double attack = coefficient(0.8f, fs);
    const double decay = coefficient(0.7f, fs);
    Follower f;
    for (int n = 1; n <= 384; ++n)
        ASSERT_NEAR(f.step(-0.3f, attack, decay), 0.3 * (1.0 - std::pow(attack, n)), 1e-6) << n;
    const double top = f.level;
    for (int n = 1; n <= 336; ++n)
        ASSERT_NEAR(f.step(0.0f, attack, decay), top * std::pow(decay, n), 1e-6) << n;
}

} // namespace
