#pragma once
// Loudness of a signal after ITU-R BS.1770-4 and EBU R 128 (Tech 3341 and
// 3342): K-weighting (the BS.1770 filters at 48 kHz, the same analogue
// prototypes at any other rate), mean squares over 100 ms steps, and from
// them
// - integrated loudness: 400 ms blocks every 100 ms, gated at -70 LUFS and
//   then 10 LU under the loudness of the blocks above that;
// - short-term loudness (3 s) every 100 ms, and its largest value, counting
//   silence before the start as a meter does;
// - loudness range: the short-term values of whole 3 s windows a second
//   apart (as libebur128 takes them), gated at -70 LUFS and 20 LU under
//   their loudness, from their 10th to their 95th percentile.
// Channels are weighted 1.0, as BS.1770 weighs left and right: a mono
// signal is one channel, not a pair of two (which would read 3 dB louder).
//
// Gated values are counted in histograms of 0.01 LU with their energies, so
// memory does not grow with the signal's length and the integrated value
// stays exact but for blocks within 0.01 LU of the relative gate.
// Message thread (measuring tools); allocates only at construction.

#include <array>
#include <cstdint>
#include <vector>

namespace vt_measure
{
class LoudnessMeter
{
public:
    // 1 or 2 channels, interleaved; a rate from 1 Hz up.
    LoudnessMeter(int channels, double sampleRate);

    void add(const float* interleaved, int frames);

    // LUFS, -infinity while no block passes the gates.
    double integrated() const;
    // LU, 0 while fewer than two whole short-term windows pass the gates.
    double range() const;
    // LUFS, -infinity for silence.
    double shortTermMax() const;

private:

    // Histogram of gated values in 0.01 LU bins from -70 LUFS; the last bin
    // takes everything louder.
    static constexpr int kBins = 10000;
    static constexpr double kFloorLufs = -70.0;
    static int binOf(double lufs);
    static double lufsOfBin(int bin);

    void stepEnded();

    int channels_;
    double sampleRate_;
    // b0, b1, b2, a1, a2 of the two filters.
    std::array<double, 5> shelf_{}, highPass_{};
    // Per channel the inputs and outputs of both: x1, x2, y1, y2 each.
    std::array<std::array<double, 8>, 2> state_{};

    // The 100 ms steps: the last 30 energies (sums of squares) and lengths.
    static constexpr int kSteps = 30;
    std::array<double, kSteps> stepEnergy_{};
    std::array<int64_t, kSteps> stepLength_{};
    int64_t steps_ = 0;        // steps completed
    int64_t samplesInStep_ = 0; // of the current one
    int64_t stepEnd_ = 0;       // frames from the start to the current step's end
    int64_t frames_ = 0;
    double energy_ = 0.0;       // of the current step

    std::vector<uint32_t> blockCounts_;
    std::vector<double> blockEnergies_;
    std::vector<uint32_t> shortTermCounts_;
    std::vector<double> shortTermEnergies_;
    double shortTermMax_ = 0.0; // mean square
};
} // namespace vt_measure
