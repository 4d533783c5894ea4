#pragma once
// The true peak of a signal at 16 times its rate: each gap between two
// samples is filled with 15 points of a Kaiser-windowed sinc interpolation
// (64 samples each side), flat within 0.01 dB to 0.47 of the rate and -6 dB at
// half of it, as a DAC's reconstruction filter. The 4x measurement of BS.1770
// reads a peak up to 0.17 dB low at a quarter of the rate and up to 0.7 dB
// near half of it; this one stays within 0.01 dB in that band. Content closer
// to half the rate (limiters and clippers make some) is read lower than an
// ideal reconstruction would, which no finite filter reaches.

#include <array>
#include <cstddef>
#include <vector>

namespace vt_measure
{
class OversampledPeak
{
public:
    static constexpr int kFactor = 16;
    static constexpr int kHalfTaps = 64;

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
        std::vector<double> history; // the samples the next points need
        double peak = 0.0;
    };
    void scan(Channel& c) const;

    std::vector<Channel> channels_;
    // taps_[k][j]: the weight of sample n - kHalfTaps + 1 + j for the point
    // at n + (k + 1) / kFactor.
    std::vector<std::array<double, 2 * kHalfTaps>> taps_;
};
} // namespace vt_measure
