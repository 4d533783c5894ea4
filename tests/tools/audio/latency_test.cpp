// The delay of a render found by correlation: an impulse through delays,
// gains and ringing of the kinds a maximiser adds, one channel or two.
#include "tools/audio/latency.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// `frames` frames of `channels` channels with `taps` placed from frame `at`
// in channel `channel` (every channel when -1).
std::vector<float> placed(int frames, int channels, int at, const std::vector<float>& taps, int channel = -1)
{
    std::vector<float> x(static_cast<size_t>(frames * channels), 0.0f);
    for (int c = 0; c < channels; ++c)
        if (channel < 0 || c == channel)
            for (size_t i = 0; i < taps.size(); ++i)
                if (at + static_cast<int>(i) < frames)
                    x[static_cast<size_t>((at + static_cast<int>(i)) * channels + c)] = taps[i];
    return x;
}

TEST(Latency, TheLagOfAnImpulseThroughWhatAMaximiserDoesToIt)
{
    const struct
    {
        const char* name;
        int channels;
        std::vector<float> input;
        std::vector<float> output;
        int lag;
    } cases[] = {
        {"a plain delay", 2, placed(1000, 2, 100, {0.5f}), placed(1000, 2, 137, {0.5f}), 37},
        {"no delay", 1, placed(1000, 1, 100, {0.5f}), placed(1000, 1, 100, {0.5f}), 0},
        {"limited and inverted", 2, placed(1000, 2, 100, {0.9f}), placed(1000, 2, 164, {-0.05f}), 64},
        // A linear-phase filter's ringing around its centre tap.
        {"ringing both sides", 2, placed(1000, 2, 100, {1.0f}), placed(1000, 2, 300, {0.2f, -0.45f, 0.9f, -0.45f, 0.2f}), 202},
        {"only the right side carries it", 2, placed(1000, 2, 10, {1.0f}, 1), placed(1000, 2, 500, {0.3f}, 1), 490},
        {"a click train", 1, placed(2000, 1, 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
         placed(2000, 1, 20, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 10},
        {"silent output", 2, placed(1000, 2, 100, {1.0f}), placed(1000, 2, 0, {}), -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vt_measure::correlationLag(c.input, c.output, c.channels, 999), c.lag);
    }
}

TEST(Latency, LagsBeyondTheLimitAreNotSearched)
{
    EXPECT_EQ(vt_measure::correlationLag(placed(1000, 1, 0, {1.0f}), placed(1000, 1, 600, {1.0f}), 1, 500), -1);
    EXPECT_EQ(vt_measure::correlationLag(placed(1000, 1, 0, {1.0f}), placed(1000, 1, 500, {1.0f}), 1, 500), 500);
}
} // namespace
