// The four-lane reductions of the meters and the waveform feed against the
// largest and smallest magnitudes picked out by sorting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "modules/product/dsp/vt_lanes.h"

namespace
{
// Plants one special value at each place of short arrays and compares largestMagnitude and
// smallestMagnitude with the two ends of a sorted list of magnitudes. The list comes from
// sortedMagnitudes, which drops NaNs and adds the start value, and sameBits makes the comparison
// exact.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Unlike ==, this tells -0.0f from 0.0f, so a magnitude that kept its sign bit fails.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Magnitudes of the samples that are numbers, and `start`, in order.
std::vector<float> sortedMagnitudes(const std::vector<float>& x, float start, bool boundInfinity)
{
    // With the start value in it the list is never empty, so front() and back() are valid even
    // without samples.
    std::vector<float> m{start};
    for (float v : x)
        if (!std::isnan(v))
            m.push_back(boundInfinity && std::isinf(v) ? FLT_MAX : std::fabs(v));
    std::sort(m.begin(), m.end());
    return m;
}

TEST(Lanes, MagnitudeReductionsIgnoreNaNsAtEveryLengthAndPlace)
{
    struct Case
    {
        const char* name;
        float planted;
        float start;
    };
    const Case cases[] = {
        {"a NaN never wins", kNaN, 0.0f},
        {"an infinity counts as FLT_MAX among the largest", -kInf, 0.0f},
        {"a negative peak counts by its size", -0.9f, 0.0f},
        {"minus zero is the smallest there is", -0.0f, 1.0f},
        {"the start wins over smaller samples", 0.25f, 2.0f},
    };
    for (const Case& c : cases)
    {
        // Up to 19 samples: no to four whole groups of four, with each remainder from 0 to 3.
        for (int n = 0; n <= 19; ++n)
        {
            // An empty array still gets one pass, in which both reductions must return the start
            // value.
            for (int at = 0; at < std::max(n, 1); ++at)
            {
                std::vector<float> x(static_cast<size_t>(n));
                // The filler lies between -0.2 and 0.4, so a planted -0.9 is the largest magnitude
                // and a start of 2 beats them all.
                for (int i = 0; i < n; ++i)
                    x[static_cast<size_t>(i)] = 0.1f + 0.03f * static_cast<float>((i * 7) % 11) * (i % 2 ? -1.0f : 1.0f);
                if (n > 0)
                    x[static_cast<size_t>(at)] = c.planted;
                SCOPED_TRACE(testing::Message() << c.name << ", " << n << " samples, planted at " << at);
                const float largest = vt_lanes::largestMagnitude(x.data(), n, c.start);
                const float smallest = vt_lanes::smallestMagnitude(x.data(), n, c.start);
                EXPECT_TRUE(sameBits(largest, sortedMagnitudes(x, c.start, true).back())) << largest;
                EXPECT_TRUE(sameBits(smallest, sortedMagnitudes(x, c.start, false).front())) << smallest;
            }
        }
    }
}
} // namespace
