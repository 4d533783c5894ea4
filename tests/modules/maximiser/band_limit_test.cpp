// The chain's band limit: the eighth-order Butterworth design through both
// layouts of its sections, which give the same bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/product/dsp/vt_band_limit.h"
#include "sdk/dsp/butterworth.h"
#include "sdk/dsp/simple_filter.h"

namespace
{
// Both channels through a band limit in pieces of the given lengths, in
// place when `write`, else the state only; with writing off every other
// piece, so that pieces of both kinds follow each other.
std::vector<float> filtered(VtBandLimit::Layout layout, const std::vector<float>& input, int piece, bool alternate)
{
    VtBandLimit limit;
    limit.setup(44100.0, 0.42 * 44100.0, layout);
    std::vector<float> left = input, right = input;
    for (float& x : right)
        x = -0.5f * x;
    bool write = true;
    for (size_t at = 0; at < left.size(); at += static_cast<size_t>(piece))
    {
        const int n = static_cast<int>(std::min(static_cast<size_t>(piece), left.size() - at));
        float* both[2] = {left.data() + at, right.data() + at};
        limit.process(both, n, write);
        write = !alternate || !write;
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

std::vector<float> noise(size_t n)
{
    std::vector<float> x(n);
    uint32_t state = 987654321u;
    for (float& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    // A stretch of silence, so that the sections decay and start again
    // from zeros.
    std::fill(x.begin() + 1000, x.begin() + 9000, 0.0f);
    return x;
}

TEST(BandLimit, InSeriesIsTheButterworthCascade)
{
    const auto x = noise(10000);
    Dsp::SimpleFilter<Dsp::Butterworth::LowPass<8>, 1> reference;
    reference.setup(8, 44100.0, 0.42 * 44100.0);
    std::vector<float> expected = x;
    float* channel[1] = {expected.data()};
    reference.process(static_cast<int>(expected.size()), channel);
    const auto out = filtered(VtBandLimit::Layout::inSeries, x, 64, false);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out[i], expected[i]) << i;
}

TEST(BandLimit, SideBySideGivesTheBitsOfInSeries)
{
    const auto x = noise(10000);
    for (int piece : {64, 13, 1, 2, 3, 4})
    {
        for (bool alternate : {false, true})
        {
            const auto series = filtered(VtBandLimit::Layout::inSeries, x, piece, alternate);
            const auto fastest = filtered(VtBandLimit::Layout::fastest, x, piece, alternate);
            EXPECT_EQ(std::memcmp(series.data(), fastest.data(), series.size() * sizeof(float)), 0)
                << "pieces of " << piece << (alternate ? ", every other one written" : "");
        }
    }
}
} // namespace
