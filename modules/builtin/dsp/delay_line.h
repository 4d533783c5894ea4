#pragma once
// Delay lines. `ModulatedDelayLine` is the line of "Delay" and "Delay2": a
// longest delay L, a modulation that picks a delay between 0 and L, feedback
// of the previous output and optional linear interpolation. `FixedDelay` is
// a plain ring of a set number of samples. Both take their storage at open.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>

#include <xmmintrin.h>

#include "sdk/core/vt_assert.h"

namespace delay_line
{
// Samples of `seconds` at `sampleRate` for the modulated line: truncated, at
// least 1, at most 10 s (NaN gives 1).
int32_t lengthOf(float seconds, float sampleRate);
// The longest length any delay time gives at this rate.
int32_t longestLength(float sampleRate);

// How one call of the line's loop treats each input that may stream.
enum class Modulation
{
    Changing, // position from every sample's modulation value
    Fixed,    // position from the first sample, for the whole call
};
enum class Feedback
{
    Modulated,
    Fixed,
};

class ModulatedDelayLine
{
public:
    // `centre` is the modulation value of no delay (0.5 for −5..+5 V, 1.0
    // for 0..10 V). Message thread; allocates the longest line once.
    void allocate(int32_t longest, float centre);
    // A new delay length (at most the allocated longest): the line is
    // emptied and rewound, the last output kept. Audio thread; never
    // allocates.
    void setLength(int32_t length);

    int32_t length() const { return length_; }
    int32_t longest() const { return longest_; }
    float lastOutput() const { return lastOutput_; }
    bool allocated() const { return line_ != nullptr; }

    // `count` samples from the buffers; a non-streaming modulation or
    // feedback is read at the first sample. Audio thread; never allocates.
    template <Modulation M, bool Interpolate, Feedback F>
    void process(const float* in, const float* modulation, const float* feedback, float* out, int count);

private:
    struct Tap
    {
        int32_t d;
        float frac;
    };
    Tap tapOf(float modulation) const
    {
        const float n = static_cast<float>(length_ + 1);
        const float pos = (centre_ - modulation) * static_cast<float>(length_) + 1.0f;
        if (!(pos >= 1.0f)) // also NaN
            return {1, 0.0f};
        if (pos >= n)
            return {length_ + 1, 0.0f};
        const auto d = static_cast<int32_t>(pos);
        return {d, pos - static_cast<float>(d)};
    }

    std::unique_ptr<float[]> line_;
    int32_t longest_ = 0;
    int32_t length_ = 1;
    int32_t write_ = 0;
    float centre_ = 0.5f;
    float lastOutput_ = 0.0f;
};

// line[k] = before[k] * feedback + in[k], four at a time: the same products
// and sums, rounded one by one, as the scalar steps. Audio thread; never
// allocates.
inline void feedInputs(const float* before, const float* in, float feedback, float* line, int count)
{
    VT_ASSERT(count >= 0);
    const __m128 f = _mm_set1_ps(feedback);
    int k = 0;
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps(line + k, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(before + k), f), _mm_loadu_ps(in + k)));
    for (; k < count; ++k)
        line[k] = before[k] * feedback + in[k];
}

template <Modulation M, bool Interpolate, Feedback F>
void ModulatedDelayLine::process(const float* in, const float* modulation, const float* feedback, float* out,
                                 int count)
{
    assert(line_);
    const int32_t n = length_ + 1;
    float* line = line_.get();
    Tap tap = tapOf(modulation[0]);
    const float fixedFeedback = feedback[0];
    int32_t w = write_;
    float last = lastOutput_;
    if constexpr (M == Modulation::Fixed && !Interpolate && F == Feedback::Fixed)
    {
        // One delay for the whole call: a piece no longer than the delay
        // reads only what was written before it, so its outputs come first
        // and its inputs (each under the output before it) after.
        const int32_t delay = n - tap.d;
        if (delay > 0)
        {
            constexpr int32_t maxPiece = 64;
            // y[0] is the output before the piece, y[1 + i] its outputs.
            float y[maxPiece + 1];
            for (int done = 0; done < count;)
            {
                const int32_t m = std::min({count - done, delay, maxPiece});
                y[0] = last;
                for (int32_t i = 0; i < m;)
                {
                    int32_t r = w + i + tap.d;
                    r -= r >= n ? n : 0;
                    r -= r >= n ? n : 0;
                    const int32_t run = std::min(m - i, n - r);
                    std::copy_n(line + r, run, y + 1 + i);
                    i += run;
                }
                for (int32_t i = 0; i < m;)
                {
                    const int32_t run = std::min(m - i, n - w);
                    feedInputs(y + i, in + done + i, fixedFeedback, line + w, run);
                    if (w == 0)
                        line[n] = line[0];
                    i += run;
                    w += run;
                    if (w == n)
                        w = 0;
                }
                std::copy_n(y + 1, m, out + done);
                last = y[m];
                done += m;
            }
            write_ = w;
            lastOutput_ = last;
            return;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        if constexpr (M == Modulation::Changing)
            tap = tapOf(modulation[i]);
        const float fb = F == Feedback::Modulated ? feedback[i] : fixedFeedback;
        const float x = last * fb + in[i];
        line[w] = x;
        if (w == 0)
            line[n] = x;
        int32_t r = w + tap.d;
        if (r >= n)
            r -= n;
        float y = line[r];
        if constexpr (Interpolate)
            y += (line[r + 1] - line[r]) * tap.frac;
        out[i] = y;
        last = y;
        if (++w == n)
            w = 0;
    }
    write_ = w;
    lastOutput_ = last;
}

// Milliseconds to whole samples for "Compensated Delay": rounded half away
// from zero in double precision, 0 to 10 s (NaN gives 0).
int32_t msToSamples(float ms, float sampleRate);
// Milliseconds to samples for "Lookahead2": in single precision, rounded half
// away from zero (NaN gives 0).
int32_t lookaheadSamples(float ms, float sampleRate);

class FixedDelay
{
public:
    // Message thread; allocates `samples` floats (none for 0) when the size
    // changes or no ring exists yet.
    void prepare(int32_t samples);
    int32_t size() const { return size_; }
    bool hasRing() const { return ring_ != nullptr; }

    // The input delayed by exactly size() samples. Audio thread; never
    // allocates.
    void process(const float* in, float* out, int count);

private:
    std::unique_ptr<float[]> ring_;
    int32_t size_ = 0;
    int32_t position_ = 0;
};
} // namespace delay_line
