// The dynamics helpers: peak, hard knee, hold, smoother, integrator and the
// time/coefficient converters, including inputs outside their range.

#include "modules/product/dynamics.h"
#include "modules/product/product_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/test_support/no_allocations.h"

namespace
{
using namespace product_test;

// Runs the dynamics modules inside a ModuleRig, which passes them events and sample buffers by pin
// number and gathers output and streaming reports, and compares the results with tables or with
// plain reference sums. A rig's first call takes the events of startStreaming, and later calls
// carry on from the state the module has reached. Hold and smoother get the closest look:
// restingRuns gives them input that stops and moves again, exactBoxes and boxesOf work out the
// smoother's result directly, and two templates take both modules through the same sleeping and
// time-change steps.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Puts the graph start first, then the caller's events such as a time or threshold, then the
// streaming state of the audio pins, so that parameters are in place before audio is announced.
std::vector<zmpi::MpEvent> startStreaming(std::vector<int32_t> audioInputs, std::vector<zmpi::MpEvent> more = {})
{
    std::vector<zmpi::MpEvent> events{graphStart()};
    events.insert(events.end(), more.begin(), more.end());
    for (const int32_t pin : audioInputs)
        events.push_back(streamingEvent(0, pin, true));
    return events;
}

// Overwrites stretches of `x` with runs of one value (mostly 1, the gain at
// rest), some longer than any window, so that modules rest, move and rest
// again.
void restingRuns(std::vector<float>& x, std::mt19937& random)
{
    // Gaps keep the samples already in `x`, so moving stretches of up to 300 samples stand between
    // runs of up to 700.
    std::uniform_int_distribution<size_t> length(1, 700), gap(0, 300);
    std::uniform_real_distribution<float> other(0.2f, 1.4f);
    for (size_t at = 0; at < x.size();)
    {
        at += gap(random);
        const float v = at % 3 == 0 ? other(random) : 1.0f;
        // If the gap has jumped past the end, `end` is the size, the fill does nothing and the
        // outer loop stops.
        const size_t end = std::min(x.size(), at + length(random));
        for (; at < end; ++at)
            x[at] = v;
    }
}

// ---------------------------------------------------------------- Peak

TEST(Peak, LargerAbsoluteValueOfTheChannels)
{
    // The two inputs treat NaN differently: one on the right is passed over and the left value
    // comes out, while one on the left comes through.
    const struct
    {
        float left, right, peak;
    } cases[] = {{-0.8f, 0.3f, 0.8f},  {0.2f, -0.5f, 0.5f}, {0.0f, 0.0f, 0.0f},   {-1.5f, -1.25f, 1.5f},
                 {-0.0f, 0.0f, 0.0f},  {-inf, 0.5f, inf},   {0.5f, nan, 0.5f},    {nan, 0.5f, nan}};
    for (const auto& c : cases)
    {
        // Seven samples: groups of four and single ones compute alike.
        ModuleRig<Peak> rig;
        const auto out = rig.run({{0, std::vector<float>(7, c.left)}, {1, std::vector<float>(7, c.right)}}, 7,
                                 startStreaming({0, 1}));
        for (const float v : out.at(2))
        {
            // NaN equals nothing, itself included, so it needs a check of its own. The sign bit is
            // checked because -0.0f == 0.0f would let a negative zero pass.
            if (std::isnan(c.peak))
                EXPECT_TRUE(std::isnan(v)) << c.left << ", " << c.right;
            else
                EXPECT_TRUE(v == c.peak && !std::signbit(v)) << c.left << ", " << c.right << ": " << v;
        }
    }
}

TEST(Peak, OutputStreamsWhenEitherInputStreams)
{
    // A new rig for each of the four combinations, so that no report stems from an earlier one.
    // The last report must be the OR of both inputs.
    for (const bool left : {false, true})
    {
        for (const bool right : {false, true})
        {
            ModuleRig<Peak> rig;
            rig.process(8, {graphStart(), streamingEvent(0, 0, left), streamingEvent(0, 1, right)});
            const auto reports = rig.streamingReports(2);
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), left || right) << left << right;
        }
    }
}

// ---------------------------------------------------------------- HardKnee

TEST(HardKnee, GainAboveThresholdAndClampedThreshold)
{
    // Above the threshold the gain is threshold / input, for example 0.95 / 1.9 = 0.5, and an
    // infinite input gives 0. At the threshold, below it or for NaN it stays 1.
    const struct
    {
        const char* name;
        float thresh, input, gain;
    } cases[] = {
        {"below", 0.95f, 0.5f, 1.0f},
        {"above", 0.95f, 1.9f, 0.5f},
        {"at", 0.95f, 0.95f, 1.0f},
        {"negative input", 0.95f, -3.0f, 1.0f},
        {"infinite input", 0.95f, inf, 0.0f},
        {"NaN input", 0.95f, nan, 1.0f},
        // A negative threshold counts as 0: no negative or infinite gain.
        {"negative threshold, zero input", -0.5f, 0.0f, 1.0f},
        {"negative threshold, positive input", -0.5f, 0.5f, 0.0f},
        {"negative threshold, negative input", -0.5f, -0.2f, 1.0f},
    };
    for (const auto& c : cases)
    {
        // Seven samples: groups of four and single ones compute alike.
        ModuleRig<HardKnee> rig;
        const auto out =
            rig.run({{1, std::vector<float>(7, c.input)}}, 7, startStreaming({1}, {floatEvent(0, 0, c.thresh)}));
        EXPECT_EQ(out.at(2), std::vector<float>(7, c.gain)) << c.name;
    }
}

TEST(HardKnee, OutputStreamsAsTheInput)
{
    ModuleRig<HardKnee> rig;
    rig.process(8, {graphStart(), floatEvent(0, 0, 0.95f), streamingEvent(0, 1, true)});
    // The input stops streaming at sample 3 of the second block.
    rig.process(8, {streamingEvent(3, 1, false)});
    const auto reports = rig.streamingReports(2);
    ASSERT_GE(reports.size(), 2u);
    // Only the last two reports count: on from the first block, off from the second. The module
    // may have sent others before them.
    EXPECT_TRUE(reports[reports.size() - 2]);
    EXPECT_FALSE(reports.back());
}

// ---------------------------------------------------------------- PeakHold

struct HoldCase
{
    const char* name;
    float sampleRate;
    float timeMs;
    // What windowLength() reports: the time in samples, rounded. 1.45 ms at 48 kHz is 69.6
    // samples, so 70, of which the hold uses the largest power of two that fits, 64.
    int32_t window;
    int32_t held;  // samples a single low value shows
    // Found by GoogleTest through the argument's type, so that a failing case is shown by name
    // instead of as raw bytes.
    friend void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }
};

class PeakHoldLength : public testing::TestWithParam<HoldCase>
{
};

TEST_P(PeakHoldLength, SingleLowSampleIsHeldForAPowerOfTwo)
{
    const auto& c = GetParam();
    ModuleRig<PeakHold> rig(c.sampleRate, 4096);
    const size_t at = 3;
    // The 200 extra samples show the output going back to 1 once the low value has left the
    // window.
    std::vector<float> in(static_cast<size_t>(c.held) + 200, 1.0f);
    in[at] = 0.2f;
    const auto out = rig.run({{1, in}}, 4096, startStreaming({1}, {floatEvent(0, 0, c.timeMs)})).at(2);

    // Read after the run, because the time arrives as an event within the first block.
    EXPECT_EQ(rig.module->windowLength(), c.window);
    for (size_t i = 0; i < out.size(); ++i)
    {
        // With `at` = 3 and 64 samples held, samples 3 to 66 show 0.2; the low value appears at
        // once, without delay.
        const bool held = i >= at && i < at + static_cast<size_t>(c.held);
        ASSERT_EQ(out[i], held ? 0.2f : 1.0f) << "sample " << i;
    }
}

// At 1000 Hz a millisecond is one sample, so the time is the window length: 5 ms gives a window of
// 5 and a hold of 4.
INSTANTIATE_TEST_SUITE_P(
    Windows, PeakHoldLength,
    testing::Values(HoldCase{"N70_at_48k", 48000.0f, 1.45f, 70, 64}, HoldCase{"N8", 1000.0f, 8.0f, 8, 8},
                    HoldCase{"N5", 1000.0f, 5.0f, 5, 4}, HoldCase{"N100", 1000.0f, 100.0f, 100, 64},
                    HoldCase{"N2", 1000.0f, 2.0f, 2, 2},
                    // Longer than a second.
                    HoldCase{"N1500", 1000.0f, 1500.0f, 1500, 1024},
                    // Held for the longest window.
                    HoldCase{"huge", 1000.0f, 1.0e12f, PeakHold::maxWindow, PeakHold::maxWindow},
                    HoldCase{"infinite", 1000.0f, inf, PeakHold::maxWindow, PeakHold::maxWindow}));

TEST(PeakHold, EachOutputIsTheSmallestOfTheLastPowerOfTwoInputs)
{
    const struct
    {
        float timeMs; // at 1 kHz: the window length N
        int32_t held; // the largest power of two not above N
        // Some block lengths divide the held length and some do not, so windows end at different
        // places within a block.
        int32_t chunk;
        bool resting; // long runs of one value between moving stretches
    } cases[] = {{2.0f, 2, 7, false},    {3.0f, 2, 64, false},   {8.0f, 8, 5, false},     {70.0f, 64, 64, false},
                 {192.0f, 128, 100, false}, {200.0f, 128, 1, false}, {8.0f, 8, 5, true},     {70.0f, 64, 64, true},
                 {192.0f, 128, 100, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.timeMs << (c.resting ? " resting" : ""));
        std::mt19937 random(7);
        std::uniform_real_distribution<float> gain(0.0f, 1.5f);
        // Longer when resting, to leave room for several runs of up to 700 samples and the gaps
        // between them.
        std::vector<float> in(c.resting ? 4000 : 1000);
        for (float& g : in)
            g = gain(random);
        if (c.resting)
            restingRuns(in, random);
        ModuleRig<PeakHold> rig(1000.0f, 256);
        const auto out = rig.run({{1, in}}, c.chunk, startStreaming({1}, {floatEvent(0, 0, c.timeMs)})).at(2);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            // Ones stand before the first input.
            float least = i + 1 >= static_cast<size_t>(c.held) ? in[i] : 1.0f;
            // The plain minimum over the last `held` inputs. As inputs reach 1.5, the ones before
            // the start matter: with 8 held, a first input of 1.3 gives 1, and from sample 7 on
            // real inputs fill the window.
            for (size_t k = 0; k < static_cast<size_t>(c.held) && k <= i; ++k)
                least = std::min(least, in[i - k]);
            ASSERT_EQ(out[i], least) << "sample " << i;
        }
    }
}

TEST(PeakHold, ShortNegativeOrNaNTimePassesTheInput)
{
    const std::vector<float> in = {1.0f, 0.3f, 0.9f, -0.5f, 0.7f, 1.0f};
    // None of these times gives a window longer than one sample, and the minimum of a single
    // sample is the sample itself, negative values included.
    for (const float time : {0.01f, 0.0f, -5.0f, nan})
    {
        ModuleRig<PeakHold> rig;
        const auto out = rig.run({{1, in}}, 4, startStreaming({1}, {floatEvent(0, 0, time)})).at(2);
        EXPECT_EQ(out, in) << time;
        EXPECT_EQ(rig.module->windowLength(), 1) << time;
    }
}

TEST(PeakHold, NewTimeRestartsTheHistory)
{
    ModuleRig<PeakHold> rig(1000.0f);
    // A window of 8 samples: the low value at sample 1 still shows at sample 2.
    rig.run({{1, {1.0f, 0.2f, 1.0f}}}, 3, startStreaming({1}, {floatEvent(0, 0, 8.0f)}));
    EXPECT_EQ(rig.buffers[2][2], 0.2f);
    // Same window length again: the held low value is gone all the same.
    rig.buffers[1][0] = 1.0f;
    // The low value is now two samples back, well within the window, so a module that kept its
    // history would give 0.2 here. Setting the time, even to the same value, puts ones back in its
    // place.
    rig.process(1, {floatEvent(0, 0, 8.0f)});
    EXPECT_EQ(rig.buffers[2][0], 1.0f);
}

// ---------------------------------------------------------------- SmootherGausian

// The two boxes' exact integer sum at sample `n` of the quantised inputs.
int64_t exactBoxes(const std::vector<int64_t>& q, int32_t la, int32_t lb, size_t n)
{
    // Each input counts as often as the two boxes overlap on it: lengths 2 and 3 weigh the last
    // four inputs 1, 2, 2, 1. The sum needs 64 bits, since one quantised input can come close to
    // 2^31. Inputs before the first count as 0.
    int64_t sum = 0;
    for (int32_t b = 0; b < lb && static_cast<size_t>(b) <= n; ++b)
        for (int32_t a = 0; a < la && static_cast<size_t>(a + b) <= n; ++a)
            sum += q[n - static_cast<size_t>(a + b)];
    return sum;
}

// The two boxes by direct convolution, in double.
std::vector<double> boxesOf(const std::vector<float>& x, int32_t la, int32_t lb)
{
    // The first box's mean goes into `a` and the second box averages that. Terms before the start
    // are left out but the divisor stays, so the response rises from 0.
    std::vector<double> a(x.size()), out(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        for (int32_t k = 0; k < la && static_cast<size_t>(k) <= n; ++k)
            a[n] += x[n - static_cast<size_t>(k)] / static_cast<double>(la);
    for (size_t n = 0; n < x.size(); ++n)
        for (int32_t k = 0; k < lb && static_cast<size_t>(k) <= n; ++k)
            out[n] += a[n - static_cast<size_t>(k)] / static_cast<double>(lb);
    return out;
}

struct SmootherCase
{
    const char* name;
    float smoothingMs;
    // Box lengths are about 0.4 and 0.6 of the smoothing in samples, and the ring is the power of
    // two above their sum. At 48 kHz 1.45 ms is 69.6 samples: 28, 42 and, above 70, a ring of 128.
    int32_t la, lb, ring;
    friend void PrintTo(const SmootherCase& c, std::ostream* os) { *os << c.name; }
};

class SmootherKernel : public testing::TestWithParam<SmootherCase>
{
};

TEST_P(SmootherKernel, LengthsAndResponseOfTwoBoxes)
{
    const auto& c = GetParam();
    ModuleRig<SmootherGausian> rig(48000.0f, 1024);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> gain(0.0f, 1.0f);
    std::vector<float> in(600);
    for (auto& v : in)
        v = gain(random);
    // Blocks of 97 divide neither the 600 samples nor the rings, so block ends fall at shifting
    // places.
    const auto out = rig.run({{1, in}}, 97, startStreaming({1}, {floatEvent(0, 0, c.smoothingMs)})).at(2);

    EXPECT_EQ(rig.module->lengthA(), c.la);
    EXPECT_EQ(rig.module->lengthB(), c.lb);
    EXPECT_EQ(rig.module->ringLength(), c.ring);
    const auto expected = boxesOf(in, c.la, c.lb);
    // The tolerance leaves room for inputs rounded to 2^-24 steps and for the float output; the
    // tests further down compare exactly.
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR(out[n], expected[n], 2e-6) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Lengths, SmootherKernel,
                         testing::Values(SmootherCase{"default_1_45ms", 1.45f, 28, 42, 128},
                                         SmootherCase{"short", 0.1f, 2, 3, 8},
                                         SmootherCase{"zero_is_identity", 0.0f, 1, 1, 4},
                                         SmootherCase{"negative_is_identity", -3.0f, 1, 1, 4},
                                         SmootherCase{"nan_is_identity", nan, 1, 1, 4}));

TEST(SmootherGausian, ConstantOneSettlesExactly)
{
    ModuleRig<SmootherGausian> rig(48000.0f, 256);
    // 1.0f is exactly 2^24 steps, so rounding of the input plays no part in the settled value.
    const auto out = rig.run({{1, std::vector<float>(200, 1.0f)}}, 64, startStreaming({1}, {floatEvent(0, 0, 1.45f)}))
                         .at(2);
    // La + Lb - 1 = 69 taps: the 69th sample is the first at full value.
    EXPECT_LT(out[67], 1.0f);
    for (size_t n = 68; n < out.size(); ++n)
        ASSERT_EQ(out[n], 1.0f) << n;
}

// A gain that rests at one value, moves, and rests again gives exactly the
// two boxes' integer sums, however the blocks are cut.
TEST(SmootherGausian, RestingInputGivesTheExactSumsOfTheBoxes)
{
    for (const int32_t chunk : {1, 37, 64, 256})
    {
        SCOPED_TRACE(chunk);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> gain(0.0f, 1.0f);
        std::vector<float> in(6000);
        for (float& v : in)
            v = gain(random);
        restingRuns(in, random);
        ModuleRig<SmootherGausian> rig(48000.0f, 256);
        const auto out = rig.run({{1, in}}, chunk, startStreaming({1}, {floatEvent(0, 0, 1.45f)})).at(2);
        const int32_t la = rig.module->lengthA(), lb = rig.module->lengthB();
        // Makes sure the time was taken over: with boxes of length 1 the sums below would hold for
        // a module that merely passes its input.
        ASSERT_EQ(la, 28);
        // The inputs as the module counts them: 2^24 steps, halves away from 0.
        std::vector<int64_t> q(in.size());
        for (size_t n = 0; n < in.size(); ++n)
            q[n] = std::llround(static_cast<double>(in[n]) * 16777216.0);
        // The comparison is exact, so the sum is multiplied by a float reciprocal as here;
        // dividing by the product could round the last bit differently.
        const float scale = 1.0f / (static_cast<float>(lb) * (static_cast<float>(la) * 16777216.0f));
        for (size_t n = 0; n < in.size(); ++n)
        {
            const int64_t sum = exactBoxes(q, la, lb, n);
            ASSERT_EQ(out[n], static_cast<float>(sum) * scale) << "sample " << n;
        }
    }
}

// Every input counts as its nearest 2^-24 step, halves away from zero,
// whatever its sign and wherever it falls in a block; NaN as 0 and values
// beyond the range as its ends.
TEST(SmootherGausian, EveryInputCountsAsItsNearestStep)
{
    // The largest float below 128, which is 128 - 2^-17. In steps of 2^-24 that is 2^31 - 128, so
    // a quantised input still fits 32 signed bits.
    constexpr float largest = 127.99999237060547f;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    // Steps stay below 2^23, past which a float can no longer hold the added half.
    std::uniform_int_distribution<int> step(-4000000, 4000000), kind(0, 9);
    const std::array special = {nan, inf, -inf, -0.0f, 1e30f, -200.0f};
    std::uniform_int_distribution<size_t> which(0, special.size() - 1);
    std::vector<float> in(3000);
    for (float& v : in)
    {
        const int k = kind(random);
        // Every tenth a half step (exact in a float here), every tenth one
        // of the special values.
        v = k == 0 ? (static_cast<float>(step(random)) + 0.5f) / 16777216.0f
            : k == 1 ? special[which(random)]
                     : value(random);
    }
    std::vector<int64_t> q(in.size());
    for (size_t n = 0; n < in.size(); ++n)
    {
        // NaN is replaced before the clamp, because std::clamp would hand it back and llround has
        // no defined result for it.
        const float x = in[n] != in[n] ? 0.0f : std::clamp(in[n], -largest, largest);
        // llround takes halves away from zero: 0.5 of a step counts as 1 and -0.5 as -1.
        q[n] = std::llround(static_cast<double>(x) * 16777216.0);
    }
    // The same input in blocks of other lengths puts a given sample at other places within a
    // block, and the result must not change.
    for (const int32_t chunk : {1, 7, 64, 256})
    {
        ModuleRig<SmootherGausian> rig(48000.0f, 256);
        const auto out = rig.run({{1, in}}, chunk, startStreaming({1}, {floatEvent(0, 0, 1.45f)})).at(2);
        const int32_t la = rig.module->lengthA(), lb = rig.module->lengthB();
        const float scale = 1.0f / (static_cast<float>(lb) * (static_cast<float>(la) * 16777216.0f));
        for (size_t n = 0; n < in.size(); ++n)
        {
            const int64_t sum = exactBoxes(q, la, lb, n);
            ASSERT_EQ(out[n], static_cast<float>(sum) * scale) << "blocks of " << chunk << ", sample " << n;
        }
    }
}

TEST(SmootherGausian, LongestSmoothingIsLimitedAndExact)
{
    ModuleRig<SmootherGausian> rig(48000.0f, 4096);
    // A call of zero samples delivers the events, so the lengths can be read before audio has run.
    rig.process(0, startStreaming({1}, {floatEvent(0, 0, 1.0e9f)}));
    // The smoothing is held at 131072 samples, and 0.4 and 0.6 of that are 52428.8 and 78643.2.
    EXPECT_EQ(rig.module->lengthA(), 52429);
    EXPECT_EQ(rig.module->lengthB(), 78643);
    // The largest input over the whole kernel still sums without overflow.
    const int32_t settle = rig.module->lengthA() + rig.module->lengthB();
    // The full sum is 127 * 2^24 * 52429 * 78643, about 8.79e18, and the largest 64-bit integer is
    // about 9.22e18. The kernel has one tap fewer than these samples, so the last output covers
    // all of it.
    std::vector<float> in(static_cast<size_t>(settle), 127.0f);
    const auto out = rig.run({{1, in}}, 4096).at(2);
    EXPECT_NEAR(out.back(), 127.0f, 1e-3f);
    // Under a constant input the output can only climb, so a sum that wrapped round would show as
    // a drop.
    for (size_t n = 1; n < out.size(); ++n)
        ASSERT_GE(out[n], out[n - 1]) << n;
}

TEST(SmootherGausian, InputsBeyondRangeAreClamped)
{
    constexpr float largest = 127.99999237060547f;
    const struct
    {
        const char* name;
        float input;
        float settles;
    } cases[] = {
        {"128", 128.0f, largest},       {"-128", -128.0f, -largest}, {"1e30", 1e30f, largest},
        {"-inf", -inf, -largest},       {"NaN", nan, 0.0f},          {"127", 127.0f, 127.0f},
    };
    for (const auto& c : cases)
    {
        ModuleRig<SmootherGausian> rig(48000.0f, 256);
        // At 0.1 ms the boxes are 2 and 3 long, four taps together, so 100 samples are far more
        // than the output needs to settle.
        const auto out =
            rig.run({{1, std::vector<float>(100, c.input)}}, 100, startStreaming({1}, {floatEvent(0, 0, 0.1f)})).at(2);
        // Checked from the first sample on: one infinity or NaN let into a running sum would stay
        // there.
        for (const float v : out)
            ASSERT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_NEAR(out.back(), c.settles, 1e-4f) << c.name;
    }
}

// ---------------------------------------------------------------- Sleeping

// A hold or smoother whose input stops streaming settles, says its output
// is static and sleeps; a new static value wakes it and it streams until it
// has settled again. Asleep it is not called, so it wakes at whatever place
// in its window or ring it stopped: from every place, what it gives after the
// change is what a module that never stopped gives.
template <typename Module>
void sleepsOnceSettledAndWakesWhereItWouldBe(float timeMs)
{
    // Varied samples first, so that window and ring hold something that has to leave before the
    // output can settle.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> moving(0.2f, 1.0f);
    std::vector<float> start(200);
    for (float& x : start)
        x = moving(random);
    const std::vector<float> second(600, 0.25f);
    constexpr int32_t chunk = 16;

    // Never sleeps: the input streams throughout.
    ModuleRig<Module> awake(48000.0f, 64);
    // The reference goes through the same three stretches without a stop event.
    awake.run({{1, start}}, chunk, startStreaming({1}, {floatEvent(0, 0, timeMs)}));
    awake.run({{1, std::vector<float>(600, 0.5f)}}, chunk);
    const auto expected = awake.run({{1, second}}, chunk).at(2);

    // Extra samples before the change move the place in the window or ring where the module falls
    // asleep. The reference needs no such shift, as its output after the change depends only on
    // the two constant values.
    for (const int32_t extra : {0, 1, 5, 13, 100})
    {
        const std::vector<float> first(600 + static_cast<size_t>(extra), 0.5f);
        ModuleRig<Module> rig(48000.0f, 64);
        rig.run({{1, start}}, chunk, startStreaming({1}, {floatEvent(0, 0, timeMs)}));
        // Tells the module that its input now rests at 0.5. It may report a static output only
        // after the moving samples have gone through.
        const auto settled = rig.run({{1, first}}, chunk, {streamingEvent(0, 1, false)}).at(2);
        ASSERT_FALSE(rig.streamingReports(2).empty()) << extra;
        EXPECT_FALSE(rig.streamingReports(2).back()) << "settled on a static input, at " << extra;
        EXPECT_GE(rig.host.sleeps(), 1) << extra;
        EXPECT_EQ(settled.back(), 0.5f) << extra;

        // The new value comes with a streaming state of false: a static input that has changed,
        // which has to wake the module.
        const auto after = rig.run({{1, second}}, chunk, {streamingEvent(0, 1, false)}).at(2);
        const auto reports = rig.streamingReports(2);
        // The last two reports are the ones that count: streaming after the change, then static
        // once settled.
        ASSERT_GE(reports.size(), 3u) << extra;
        EXPECT_TRUE(reports[reports.size() - 2]) << "a new value streams, at " << extra;
        EXPECT_FALSE(reports.back()) << "and settles again, at " << extra;
        // Exact equality, so a module that woke with a stale place or sum fails even when the
        // difference is small.
        EXPECT_EQ(after, expected) << "at " << extra;
    }
}

TEST(Sleeping, HoldAndSmootherSleepOnceSettledAndWakeWhereTheyWouldBe)
{
    // At 48 kHz the hold has a window of 48 samples and the smoother 69 taps, so both settle well
    // within the stretches of 600.
    sleepsOnceSettledAndWakesWhereItWouldBe<PeakHold>(1.0f);
    sleepsOnceSettledAndWakesWhereItWouldBe<SmootherGausian>(1.45f);
}

// ---------------------------------------------------------------- Time changes

// Each time in turn, one sub-block apart, with the audio input streaming:
// allocations counted, and the module's window length after each change.
template <typename Module, typename Length>
std::pair<int, std::vector<int32_t>> changeTimes(const std::vector<float>& times, Length length)
{
    ModuleRig<Module> rig(48000.0f, 64);
    // The module opens and starts before counting begins, so what it allocates then is not
    // counted.
    rig.process(64, startStreaming({1}));
    // Events are built ahead and `lengths` reserves its room, because allocations of the test's
    // own within the scope would count too.
    std::vector<std::array<zmpi::MpEvent, 1>> events;
    for (const float t : times)
        events.push_back({floatEvent(0, 0, t)});
    std::vector<int32_t> lengths;
    lengths.reserve(times.size());

    vt_test::NoAllocations scope;
    for (auto& e : events)
    {
        // Calls the module directly with the prepared event, as making a list of events for the
        // rig would allocate.
        rig.module->process(64, e.data());
        lengths.push_back(length(*rig.module));
    }
    // Braces evaluate from left to right, so the count is read before `lengths` is copied, which
    // allocates.
    return {scope.count(), lengths};
}

TEST(TimeChanges, NoTimeAllocatesOnceOpenUpToTheLongest)
{
    SKIP_WITHOUT_COUNTING();
    // 2.73 s at 48 kHz is the longest window; longer and infinite times are
    // held as long, then a short time again.
    const std::vector<float> times = {1.0f, 1500.0f, 2730.0f, 1.0e12f, inf, 2.0f};

    const auto [holdAllocations, windows] =
        changeTimes<PeakHold>(times, [](const PeakHold& m) { return m.windowLength(); });
    EXPECT_EQ(holdAllocations, 0);
    EXPECT_EQ(windows, (std::vector<int32_t>{48, 72000, 131040, 131072, 131072, 96}));

    // Rings: the power of two above 0.4 t + 0.6 t samples; 2^18 for the
    // longest smoothing of 131072 samples.
    const auto [smootherAllocations, rings] =
        changeTimes<SmootherGausian>(times, [](const SmootherGausian& m) { return m.ringLength(); });
    EXPECT_EQ(smootherAllocations, 0);
    EXPECT_EQ(rings, (std::vector<int32_t>{64, 131072, 131072, 262144, 262144, 128}));
}

// ---------------------------------------------------------------- Integrator

TEST(Integrator, RunningSumStaysFinite)
{
    // The total is limited, not the input. An infinite total becomes FLT_MAX, so adding -FLT_MAX
    // brings it to 0, while adding -inf makes the total infinite again and leaves -FLT_MAX.
    const struct
    {
        const char* name;
        std::vector<float> in, out;
    } cases[] = {
        {"sum", {1.0f, 2.0f, -0.5f, 0.25f}, {1.0f, 3.0f, 2.5f, 2.75f}},
        {"NaN adds nothing", {1.0f, nan, 1.0f}, {1.0f, 1.0f, 2.0f}},
        {"infinity", {inf, 1.0f, -FLT_MAX}, {FLT_MAX, FLT_MAX, 0.0f}},
        {"overflow", {FLT_MAX, FLT_MAX, -inf}, {FLT_MAX, FLT_MAX, -FLT_MAX}},
    };
    for (const auto& c : cases)
    {
        ModuleRig<Integrator> rig;
        // One sample per call: the total carries over between sub-blocks.
        EXPECT_EQ(rig.run({{0, c.in}}, 1, startStreaming({0})).at(1), c.out) << c.name;
    }
}

// ---------------------------------------------------------------- Ms2Factor, Factor2Ms

TEST(Ms2Factor, OneVoltIsTenMilliseconds)
{
    const double fs = 48000.0;
    // The factor is 0.1 times a decay per sample: 0.1 V is 10 ms, 480 samples at 48 kHz, which
    // gives about 0.09857. It nears 0.1 as the time grows, hence 0.1 for infinity; zero, negative
    // and NaN inputs give 0.
    const struct
    {
        const char* name;
        float volts;
        float factor;
    } cases[] = {
        {"10 ms", 0.1f, static_cast<float>(0.1 * std::exp(-6.907755278982137 / 480.0))},
        {"100 ms", 1.0f, static_cast<float>(0.1 * std::exp(-6.907755278982137 / 4800.0))},
        {"1 ms", 0.01f, static_cast<float>(0.1 * std::exp(-6.907755278982137 / 48.0))},
        {"zero", 0.0f, 0.0f},
        {"negative zero", -0.0f, 0.0f},
        {"negative", -1.0f, 0.0f},
        {"NaN", nan, 0.0f},
        {"infinite", inf, 0.1f},
    };
    for (const auto& c : cases)
    {
        ModuleRig<Ms2Factor> rig(static_cast<float>(fs));
        EXPECT_FLOAT_EQ(rig.run({{0, {c.volts}}}, 1, startStreaming({0})).at(1)[0], c.factor) << c.name;
    }
}

TEST(Factor2Ms, InverseOfMs2FactorAndClamped)
{
    for (const float fs : {44100.0f, 48000.0f})
    {
        for (const float volts : {0.001f, 0.01f, 0.1f, 0.5f, 2.0f})
        {
            const float factor = Ms2Factor::convert(volts, fs);
            // The tolerance is relative, 0.2 %. For long times the factor lies so close to 0.1
            // that its rounding to float weighs more on the way back.
            EXPECT_NEAR(Factor2Ms::convert(factor, fs), volts, volts * 2e-3f) << fs << " " << volts;
        }
    }

    // A factor of 0.1 would mean an endless time, so the converter stops at a finite longest one,
    // which larger factors get too.
    const float longest = Factor2Ms::convert(0.1f, 48000.0);
    EXPECT_TRUE(std::isfinite(longest));
    EXPECT_GT(longest, 1000.0f);
    const struct
    {
        const char* name;
        float factor;
        float volts;
    } cases[] = {
        {"zero", 0.0f, 0.0f}, {"negative", -0.05f, 0.0f}, {"NaN", nan, 0.0f},
        {"one tenth", 0.1f, longest}, {"above", 0.7f, longest}, {"infinite", inf, longest},
    };
    for (const auto& c : cases)
    {
        ModuleRig<Factor2Ms> rig;
        // Compared exactly, so the module has to give the same float as the static convert().
        EXPECT_EQ(rig.run({{0, {c.factor}}}, 1, startStreaming({0})).at(1)[0], c.volts) << c.name;
    }
}

TEST(Converters, OutputStreamsAsTheInput)
{
    for (const bool streaming : {false, true})
    {
        // New modules for each state, so the report read back cannot come from the other one.
        // back() also needs a report for a static input, not just for a streaming one.
        ModuleRig<Ms2Factor> ms;
        ms.process(4, {graphStart(), streamingEvent(0, 0, streaming)});
        EXPECT_EQ(ms.streamingReports(1).back(), streaming);
        ModuleRig<Factor2Ms> factor;
        factor.process(4, {graphStart(), streamingEvent(0, 0, streaming)});
        EXPECT_EQ(factor.streamingReports(1).back(), streaming);
    }
}
} // namespace
