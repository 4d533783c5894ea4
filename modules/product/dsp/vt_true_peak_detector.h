#pragma once
// The true peak of one channel, sample interval by sample interval: the
// signal at eight points per interval from a cascade of three half-band
// interpolators (x2 by 64 taps, x4 by 10, x8 by 8: Kaiser-windowed sincs,
// symmetric, so that a point costs half its taps in multiplies), and a
// parabola through the largest point and its neighbours for the crest
// between the points. Within 0.01 dB of the true peak for content up to 0.45
// of the rate, whatever the phase; content closer to half the rate reads
// lower (the first stage's transition runs from about 0.46 to 0.54 of the
// rate). The first stage is long because fast edges (onsets, what a clipper
// leaves) put content right up to 0.45 of the rate.
//
// The cascade is computed phase by phase (eight arrays of one point per
// interval), so that every stage runs on vectors of intervals (eight where
// the processor has AVX, else four; the same bits) and no stage
// interleaves.
//
// Cost: 58 multiplies and 116 additions per sample, and the parabola for the
// intervals that may reach the caller's threshold.
//
// Real-time contract: every member runs on the audio thread and never
// allocates (construction copies tables made once per process).

#include <array>
#include <cstddef>

class VtTruePeakDetector
{
public:
    // Samples per call at most.
    static constexpr int maxBlock = 64;
    // Coefficients on each side of a new point, per stage.
    static constexpr int halfTaps2 = 32;
    static constexpr int halfTaps4 = 5;
    static constexpr int halfTaps8 = 4;
    // Samples from an interval's start to the newest one when its estimate
    // is ready: the x2 stage waits for 32, the x4 stage for 3 more (its
    // last point reaches 2.5 samples on); the x8 stage's last point reaches
    // the next interval's x4 points, which are there by then.
    static constexpr int lag = halfTaps2 + 3;

    // How many intervals a vector holds: the widest the processor has, or
    // four (what every processor has; the tests compare the two).
    enum class Lanes
    {
        widest,
        four,
    };

    explicit VtTruePeakDetector(Lanes lanes = Lanes::widest);
    // Whether the widest is eight (AVX).
    static bool hasEightLanes();

    // Clears the history: the signal before is silence.
    void reset();

    // For each of the n (at most maxBlock) new samples x[i], peaks[i] is the
    // largest magnitude over the interval that starts `lag` samples before
    // it (its first sample included, the next one not). An estimate below
    // refineAbove / 1.125 is the largest of the eight points, at most 1 dB
    // under the parabola's (0.14 dB for content up to 0.45 of the rate), so
    // that it stays under refineAbove; from there on the parabola refines
    // it.
    void process(const float* x, float* peaks, int n, float refineAbove = 0.0f);

    // The three stages' coefficients, each repeated across the widest
    // vector, so that a call loads them as they are.
    using Weight = std::array<float, 8>;
    struct Kernels
    {
        std::array<Weight, halfTaps2> a{};
        std::array<Weight, halfTaps4> b{};
        std::array<Weight, halfTaps8> c{};
    };
    // Intervals each array keeps from before the block: what the taps of
    // the stages reach back.
    static constexpr int history = 2 * halfTaps2 + 8;
    // Room after the block for a whole vector beyond it.
    static constexpr int padding = 8;
    // Samples the arrays take before their history goes back to the front:
    // a few blocks, so that it moves once every few calls, not every call.
    static constexpr int run = 4 * maxBlock;
    static constexpr int length = history + run + padding;
    // The eight points of each interval, one array after the other: point
    // p of interval b in points[p * length + start + b - first + history],
    // `first` being the block's first sample and `start` where its history
    // begins; point 0 is the sample itself.
    using Points = std::array<float, 8 * length>;

private:
    // The cascade on vectors of eight, built for AVX.
    static void detectEight(const Kernels& kernels, Points& points, int start, const float* x, float* peaks, int n,
                            float refineAbove);

    Kernels kernels_;
    Points points_{};
    int start_ = 0;
    bool wide_ = false;
};
