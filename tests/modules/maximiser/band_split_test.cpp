// The contour's band split: both of its loops give, bit for bit, what one
// section at a time gives through DirectFormII::process, across calls of
// any length and from any state.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/product/dsp/vt_band_split.h"
#include "sdk/dsp/butterworth.h"

namespace
{
// Feeds the same pseudo-random stereo input to vtSplitBands and to four separate DirectFormII
// sections, one for each band and channel, and compares outputs and filter states. Both sides keep
// their state from one round to the next, so an error left behind by one call also shows in later
// ones. The outer loop repeats this for the narrow and the wide loop, with fresh states for each,
// and passes over the wide one where it is not available.
TEST(BandSplit, BothLoopsGiveWhatOneSectionAtATimeGives)
{
    Dsp::Butterworth::LowPass<2> lowDesign;
    lowDesign.setup(2, 44100.0, 150.0);
    Dsp::Butterworth::HighPass<2> highDesign;
    highDesign.setup(2, 44100.0, 4000.0);
    const Dsp::Biquad low = lowDesign.stage(0), high = highDesign.stage(0);

    // Calls of every length a chunk is cut into, one sample up to a chunk.
    const int lengths[] = {64, 1, 3, 64, 17, 2, 63, 64, 5, 4};
    // Unsigned arithmetic wraps at 2^32, so the sequence is the same on each run. The generator is
    // not reset between the two loops, which therefore see different samples.
    uint32_t seed = 7;
    auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits choose the kind: 0 and 1 each come up about once in sixteen draws, and
        // 2 to 15 fall through to the plain value below.
        const uint32_t kind = seed >> 28;
        // Now and then a zero of either sign or a full-scale step.
        if (kind == 0)
            return (seed & 0x100u) != 0 ? -0.0f : 0.0f;
        if (kind == 1)
            return (seed & 0x100u) != 0 ? -1.0f : 1.0f;
        // Read as signed, the seed maps to -1 up to 1: 0x20000000 gives 0.25 and 0x80000000 gives
        // -1.
        return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    };
    for (const bool wide : {false, true})
    {
        if (wide && !vtBandSplitHasWideLoop())
            continue;
        SCOPED_TRACE(wide ? "four lanes" : "two pairs");
        VtBandSplitState lowState{}, highState{};
        std::array<Dsp::DirectFormII, 2> lowReference{}, highReference{};
        for (int round = 0; round < 40; ++round)
        {
            // Forty rounds go through the ten lengths four times, with the states carried over.
            const int n = lengths[round % 10];
            std::vector<float> left(static_cast<size_t>(n)), right(left.size());
            for (int i = 0; i < n; ++i)
            {
                left[static_cast<size_t>(i)] = random();
                right[static_cast<size_t>(i)] = random();
            }
            const float* const x[2] = {left.data(), right.data()};
            // The bands come back interleaved, two values a frame, hence the index 2 * i + c
            // below.
            std::vector<float> lows(2 * left.size()), highs(lows.size());
            vtSplitBands(low, high, lowState, highState, x, lows.data(), highs.data(), n, wide);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    const float in = x[c][i];
                    const float l = static_cast<float>(lowReference[static_cast<size_t>(c)].process(in, low));
                    const float h = static_cast<float>(highReference[static_cast<size_t>(c)].process(in, high));
                    const size_t k = static_cast<size_t>(2 * i + c);
                    // Comparing bytes tells -0.0f from 0.0f, which == would take as equal.
                    ASSERT_EQ(std::memcmp(&lows[k], &l, sizeof l), 0)
                        << "round " << round << ", frame " << i << ", channel " << c << ": " << lows[k] << " against " << l;
                    ASSERT_EQ(std::memcmp(&highs[k], &h, sizeof h), 0)
                        << "round " << round << ", frame " << i << ", channel " << c << ": " << highs[k] << " against " << h;
                }
            for (int c = 0; c < 2; ++c)
            {
                // The states are compared after each call as well, since a difference in them need
                // not have reached an output yet.
                EXPECT_EQ(lowState[static_cast<size_t>(c)].w1, lowReference[static_cast<size_t>(c)].w1);
                EXPECT_EQ(lowState[static_cast<size_t>(c)].w2, lowReference[static_cast<size_t>(c)].w2);
                EXPECT_EQ(highState[static_cast<size_t>(c)].w1, highReference[static_cast<size_t>(c)].w1);
                EXPECT_EQ(highState[static_cast<size_t>(c)].w2, highReference[static_cast<size_t>(c)].w2);
            }
        }
    }
}
} // namespace
