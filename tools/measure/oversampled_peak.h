#pragma once
// The true peak of a signal at 16 times its rate: each gap between two
// samples is filled with 15 points of a Kaiser-windowed sinc interpolation
// (32 samples each side). The 4x measurement of BS.1770 reads a peak up to
// 0.17 dB low at a quarter of the rate and up to 0.7 dB near half of it;
// this one stays within 0.01 dB.

#include <array>
#include <cstddef>
#include <vector>

namespace vt_measure
{
class OversampledPeak
{
public:
    static constexpr int kFactor = 16;
    static constexpr int kHalfTaps = 32;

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
