/*
 * Converts times to sample counts and manages the storage behind the two delay lines. allocate
 * must run before setLength, which clears and rewinds the line within that storage; FixedDelay's
 * process likewise relies on the ring and size that prepare has set.
 */
#include "modules/builtin/dsp/delay_line.h"

#include <algorithm>
#include <cmath>

namespace delay_line
{
int32_t lengthOf(float seconds, float sampleRate)
{
    const float samples = sampleRate * seconds;
    if (!(samples >= 2.0f))
        return 1;
    if (samples > sampleRate * 10.0f)
        return static_cast<int32_t>(sampleRate) * 10;
    return static_cast<int32_t>(samples);
}

int32_t longestLength(float sampleRate)
{
    // A fractional rate makes the two differ: at 44100.5 the first gives 441005, the second
    // 441000.
    return std::max(lengthOf(10.0f, sampleRate), static_cast<int32_t>(sampleRate) * 10);
}

void ModulatedDelayLine::allocate(int32_t longest, float centre)
{
    longest_ = std::max(longest, 1);
    centre_ = centre;
    // One more element than the longest line: a copy of element 0.
    line_ = std::make_unique<float[]>(static_cast<size_t>(longest_) + 2);
    setLength(std::min(length_, longest_));
}

void ModulatedDelayLine::setLength(int32_t length)
{
    assert(length >= 1 && length <= longest_);
    length_ = std::clamp(length, 1, longest_);
    // The ring uses length_ + 1 elements, since a sample is written before the delayed one is
    // read; the last element cleared is the copy of element 0.
    std::fill(line_.get(), line_.get() + length_ + 2, 0.0f);
    write_ = 0;
}

int32_t msToSamples(float ms, float sampleRate)
{
    const double fs = sampleRate;
    const double samples = std::round(static_cast<double>(ms) * 0.001 * fs);
    if (!(samples > 0.0))
        return 0;
    return static_cast<int32_t>(std::min(fs * 10.0, samples));
}

void FixedDelay::prepare(int32_t samples)
{
    samples = std::max(samples, 0);
    // An unchanged size keeps the ring's contents and position; a new ring starts zeroed, so its
    // first outputs are silent.
    if (samples == size_ && (samples == 0 || ring_))
        return;
    ring_.reset();
    if (samples > 0)
        ring_ = std::make_unique<float[]>(static_cast<size_t>(samples));
    size_ = samples;
    position_ = 0;
}

void FixedDelay::process(const float* in, float* out, int count)
{
    if (size_ == 0)
    {
        std::copy(in, in + count, out);
        return;
    }
    float* ring = ring_.get();
    int32_t p = position_;
    for (int i = 0; i < count; ++i)
    {
        // Read before out is written, so in and out may be the same buffer.
        const float x = in[i];
        out[i] = ring[p];
        ring[p] = x;
        if (++p == size_)
            p = 0;
    }
    position_ = p;
}

int32_t lookaheadSamples(float ms, float sampleRate)
{
    const float x = ms * 0.001f * sampleRate;
    if (std::isnan(x))
        return 0;
    constexpr float limit = 1073741824.0f; // far beyond any latency the engine allows
    // Just under 0.5, so that an x of 0.49999997 is not rounded up to 1 by the addition; 2.5 still
    // gives 3, and -2.5 gives -3.
    const float r = x + std::copysign(0.49999997f, x);
    return static_cast<int32_t>(std::clamp(r, -limit, limit));
}
} // namespace delay_line
