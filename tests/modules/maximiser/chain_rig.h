/*
 * Runs an interleaved stereo signal through a newly made VtMaximiser in blocks and returns the
 * interleaved output with the latency the chain reports.
 */
#pragma once
// Renders a stereo signal through the host-free chain.

#include <vector>

#include "modules/product/dsp/vt_maximiser.h"
#include "tools/audio/test_signals.h"

namespace maximiser_test
{
struct Render
{
    std::vector<float> samples; // interleaved
    int latency = 0;
};

// `block` must be above 0, or the loop over the frames would not advance.
inline Render render(const vt_render::TestSignal& signal, const VtMaximiserSettings& settings, int block = 512)
{
    VtMaximiser chain;
    chain.prepare(signal.sampleRate);
    chain.setSettings(settings);
    const auto frames = static_cast<int>(signal.frames());
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    Render r;
    r.latency = chain.latency();
    // The output is as long as the input and still contains the delay, so the last latency()
    // frames of the input never come out.
    r.samples.resize(signal.samples.size());
    for (int at = 0; at < frames; at += block)
    {
        // The last block may be short: 1000 frames in blocks of 512 give 512 and 488.
        const int n = std::min(block, frames - at);
        for (int i = 0; i < n; ++i)
        {
            left[static_cast<size_t>(i)] = signal.samples[static_cast<size_t>(2 * (at + i))];
            right[static_cast<size_t>(i)] = signal.samples[static_cast<size_t>(2 * (at + i) + 1)];
        }
        float* io[2] = {left.data(), right.data()};
        chain.process(io, io, n);
        for (int i = 0; i < n; ++i)
        {
            r.samples[static_cast<size_t>(2 * (at + i))] = left[static_cast<size_t>(i)];
            r.samples[static_cast<size_t>(2 * (at + i) + 1)] = right[static_cast<size_t>(i)];
        }
    }
    return r;
}
} // namespace maximiser_test
