// The true-peak detector against sines whose crests are known exactly: every
// crest is found within 0.01 dB up to 0.45 of the rate, whatever the phase,
// and no interval reads more than the waveform reaches around it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "modules/product/dsp/vt_true_peak_detector.h"

namespace
{
constexpr double kPi = std::numbers::pi;

// The largest |sin(w t + phase)| over [from, to]: 1 when a crest lies
// within, else the larger end.
double largestBetween(double w, double phase, double from, double to)
{
    const double a = w * from + phase, b = w * to + phase;
    const double firstCrest = std::ceil((a - kPi / 2.0) / kPi) * kPi + kPi / 2.0;
    if (firstCrest <= b)
        return 1.0;
    return std::max(std::fabs(std::sin(a)), std::fabs(std::sin(b)));
}

// Runs the detector over the whole signal in blocks of `block`; estimate[a]
// is the interval from sample a to a + 1.
std::vector<float> intervalPeaks(const std::vector<float>& x, int block, float refineAbove = 0.0f,
                                 VtTruePeakDetector::Lanes lanes = VtTruePeakDetector::Lanes::widest)
{
    VtTruePeakDetector detector(lanes);
    constexpr int lag = VtTruePeakDetector::lag;
    std::vector<float> peaks(x.size() + lag, 0.0f);
    std::vector<float> padded = x;
    padded.resize(x.size() + lag, 0.0f);
    for (size_t at = 0; at < padded.size(); at += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min(static_cast<size_t>(block), padded.size() - at));
        detector.process(padded.data() + at, peaks.data() + at, n, refineAbove);
    }
    return std::vector<float>(peaks.begin() + lag, peaks.end());
}

TEST(TruePeakDetector, FindsEveryCrestOfASineUpToNearlyHalfTheRate)
{
    constexpr double tolerance = 0.00116; // 0.01 dB
    for (double fraction : {0.01, 0.1, 0.2, 0.25, 0.3, 0.37, 0.41, 0.43, 0.45})
    {
        for (double phase : {0.0, 0.3, kPi / 20.0, 1.1, 2.9})
        {
            SCOPED_TRACE(::testing::Message() << fraction << " of the rate, phase " << phase);
            const double w = 2.0 * kPi * fraction;
            std::vector<float> x(600);
            for (size_t n = 0; n < x.size(); ++n)
                x[n] = static_cast<float>(std::sin(w * static_cast<double>(n) + phase));
            const std::vector<float> estimate = intervalPeaks(x, 37);

            double worstLow = 0.0, worstHigh = 0.0;
            // Away from the ends, where the sine starts and stops.
            for (size_t a = 60; a + 60 < x.size(); ++a)
            {
                // No more than the waveform reaches from the previous point on.
                const double reach = largestBetween(w, phase, a - 0.125, a + 1.0);
                worstHigh = std::max(worstHigh, estimate[a] - reach);
                // A crest within the interval is found by it or by the next.
                if (largestBetween(w, phase, a, a + 1.0) == 1.0)
                    worstLow = std::max(worstLow, 1.0 - std::max(estimate[a], estimate[a + 1]));
            }
            EXPECT_LE(worstLow, tolerance);
            EXPECT_LE(worstHigh, tolerance);
        }
    }
}

TEST(TruePeakDetector, ALoneSampleIsItsOwnPeakAndBlocksDoNotMatter)
{
    // A band-limited impulse peaks at its sample: the points on both sides
    // ring lower. Long enough for the history to go back to the front of
    // the detector's arrays several times, after blocks of every length.
    std::vector<float> x(1500, 0.0f);
    x[100] = -0.8f;
    const auto one = intervalPeaks(x, 64);
    EXPECT_FLOAT_EQ(*std::max_element(one.begin(), one.end()), 0.8f);
    EXPECT_FLOAT_EQ(one[100], 0.8f);

    // The same estimates whatever the blocks.
    for (size_t n = 0; n < x.size(); ++n)
        x[n] += static_cast<float>(0.3 * std::sin(0.41 * 2.0 * kPi * n));
    const auto whole = intervalPeaks(x, 64);
    for (int block : {1, 3, 17, 63})
        EXPECT_EQ(intervalPeaks(x, block), whole) << block;
}
TEST(TruePeakDetector, EightLanesGiveTheBitsOfFour)
{
    if (!VtTruePeakDetector::hasEightLanes())
        GTEST_SKIP() << "no AVX";
    // Noise with loud stretches, so that some intervals are refined and
    // some are not, and a sample that is not a number.
    std::vector<float> x(3000);
    uint32_t state = 12345u;
    for (size_t n = 0; n < x.size(); ++n)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        x[n] = noise * (n % 700 < 350 ? 2.0f : 0.4f);
    }
    x[1234] = std::numeric_limits<float>::quiet_NaN();
    for (float refine : {0.0f, 0.6f})
    {
        for (int block : {64, 37, 5})
        {
            const auto four = intervalPeaks(x, block, refine, VtTruePeakDetector::Lanes::four);
            const auto eight = intervalPeaks(x, block, refine);
            ASSERT_EQ(four.size(), eight.size());
            EXPECT_EQ(std::memcmp(four.data(), eight.data(), four.size() * sizeof(float)), 0)
                << "refining from " << refine << ", blocks of " << block;
        }
    }
}
} // namespace
