#pragma once
// The true peak of a signal at 16 times its rate. Two half-band
// interpolators in cascade make the 4x signal: each keeps the samples it is
// given and adds the points halfway between them. The first decides the
// response: a Kaiser-windowed half-band of 143 taps, flat within 0.005 dB to
// 0.47 of the rate, -6 dB at half of it and down 69 dB from 0.53, as a DAC's
// reconstruction filter; the second, of 19 taps, removes the images of what
// is left. The points 1/4, 2/4 and 3/4 along each gap of the 4x signal (a
// windowed sinc of 8 taps) complete the 16x grid, which so holds the
// signal's own samples and 15 points in each gap; they are computed only
// for gaps that may hold the largest value, those with an end at 0.89 of
// the largest value so far or above (next to its peak a signal limited to
// 0.53 of the rate cannot stay lower). Where a direct 16x polyphase filter
// of that quality costs 1920 multiply-adds per sample, this costs about 46
// plus a few for the gaps near the peak; the first half-band runs in lanes of
// eight (AVX2 where the processor has it).
//
// The 4x measurement of BS.1770 reads a peak up to 0.17 dB low at a quarter
// of the rate and up to 0.7 dB near half of it; this one stays within 0.04 dB
// (the 16x grid) in that band. Content closer to half the rate (limiters and
// clippers make some) is read lower than an ideal reconstruction would,
// which no finite filter reaches.
//
// Message thread (measuring tools); add() allocates only when a block is
// longer than every one before it.

#include <array>
#include <cstddef>
#include <vector>

namespace vt_measure
{
class OversampledPeak
{
public:
    static constexpr int kFactor = 16;
    // x2, x4, and the 16x points of the gaps near the peak.
    static constexpr int kStages = 3;
    // Points computed together: the inner loops run over a fixed count.
    static constexpr int kChunk = 16;

    explicit OversampledPeak(int channels);

    // `frames` interleaved frames.
    void add(const float* interleaved, int frames);
    // Interpolates the last gaps against silence after the signal; add()
    // may not follow.
    void finish();

    // Largest magnitude found so far (linear), per channel and over all.
    double peak(int channel) const { return channels_[static_cast<std::size_t>(channel)].peak; }
    double peak() const;

private:
    struct Channel
    {
        // The input of each stage not yet interpolated, after the samples
        // its next points look back at.
        std::array<std::vector<float>, kStages> pending;
        float peak = 0.0f;
    };
    void run(Channel& c, int stage);

    std::vector<Channel> channels_;
};
} // namespace vt_measure
