#pragma once
// The maximiser's last stage, host-free: it picks the chain's own output
// (TPL off) or the true-peak path (TPL on: the chain's output under the gain
// of the x4 true-peak limiter, then under the smaller of the two x4 safety
// gains), holds it under the ceiling, dithers it when asked and cross-fades
// to the input for bypass.
//
// With TPL on, a guard then makes the ceiling exact: it reads the true peak
// of what the stage is about to emit (VtTruePeakDetector, at the host rate,
// whatever the rate) and brings the gain that peak asks for in over its own
// look-ahead, held flat around the peak and ramped in and out smoothly, so
// that what the x4 gains missed (content near half the rate, and all of it
// at rates where the containers do not oversample) never leaves the stage.
//
// The engine aligns what arrives, but for the two look-aheads the patch's
// delays give the limited signal (the limiter's, and the safety gains' one):
// the stage delays the chain's output by both, and both paths by the
// guard's look-ahead. The input arrives as late as the stage's output is
// (the engine's compensation delays it by everything the patch declares);
// the stage delays it by the part of its own delay the patch does not
// declare, which only rates below about 27 kHz have.
//
// Real-time contract: prepare() allocates (open, message thread); every
// other member runs on the audio thread and never allocates.

#include "modules/product/dsp/vt_true_peak_detector.h"

#include <array>
#include <cstdint>
#include <vector>

struct VtTruePeakStageSettings
{
    float ceiling = 1.0f; // linear
    bool truePeak = false;
    bool dither = false;
    bool bypass = false;
    // The guard works while the true-peak path is in use; off only to
    // measure what it changes.
    bool guard = true;
};

struct VtTruePeakStageInput
{
    const float* main[2];    // the chain's output
    const float* limited[2]; // under the true-peak limiter's gain
    const float* safety[2];  // the x4 safety gains of each side
    const float* dry[2];     // the plug-in's input, as late as the output
};

class VtTruePeakStage
{
public:
    // The look-ahead of each pair of the patch's "Delay2": the true-peak
    // limiter's, and the safety gains'.
    static constexpr float lookAheadMs = 0.5f;
    // What the two "Lookahead2" after the maximiser declare: the chain's
    // latency (VtMaximiser::latencyMs), both look-aheads and about 1.4 ms of
    // the guard's (the detector's lag and a ramp of half a millisecond or
    // more), whose length in samples makes up the rest.
    static constexpr float declaredLookAheadMs = 4.0f;
    static constexpr int ditherBits = 24;

    // Samples "Lookahead2" declares for `ms` at `sampleRate`, and those a
    // "Delay2" of `ms` delays by (their own roundings). Any thread.
    static int lookaheadSamples(float ms, double sampleRate);
    static int delay2Samples(float ms, double sampleRate);

    // Sizes the delay lines for the rate; clears all state. Allocates.
    void prepare(double sampleRate);
    void reset();
    // Samples from the chain's output to the stage's: the two look-aheads
    // and the guard's.
    int latency() const { return lead_ + delay_ + guardDelay_; }
    // The guard's share of it.
    int guardLatency() const { return guardDelay_; }
    // The share the patch's "Lookahead2" do not declare (below about
    // 27 kHz, where they leave the guard less than its detector needs).
    int undeclaredLatency() const { return undeclared_; }

    // Switches glide over 10 ms; the ceiling applies at once.
    void setSettings(const VtTruePeakStageSettings& s);

    void process(const VtTruePeakStageInput& in, float* const* out, int n);

private:
    static constexpr int chunk = 64;
    // Samples the guard's gain stays flat beyond each end of a peak's
    // interval, so that between the samples it is flat too.
    static constexpr int flatMargin = 2;

    void processChunk(const VtTruePeakStageInput& in, float* const* out, int at, int n);
    // n samples into a line at the write position; n samples that many
    // behind it out of one.
    void writeLine(size_t line, const float* from, int n);
    void readLine(size_t line, int delay, float* to, int n) const;
    void guardChunk(int n, bool guarding, float* gain);
    // Unity, exactly, and nothing held.
    void settleGuard();

    VtTruePeakStageSettings settings_;
    int lead_ = 24;       // the limiter's look-ahead
    int delay_ = 24;      // the safety gains' look-ahead
    int guardDelay_ = 48; // the guard's look-ahead
    int undeclared_ = 0;
    // Six lines with one write position: per side the chain's output (by
    // the two look-aheads), the input (by the undeclared share) and what
    // the guard delays (by its own).
    std::array<std::vector<float>, 6> lines_;
    uint32_t mask_ = 0;
    uint32_t write_ = 0;
    float step_ = 1.0f / 480.0f;
    float truePeakMix_ = 0.0f;
    float bypassMix_ = 0.0f;
    bool fresh_ = true;
    int64_t silentRun_ = 0;
    int64_t silenceLength_ = 960;
    uint32_t random_ = 0x2545f491u;

    // The guard: what the chunk is about to emit, per side, and a detector
    // for each side, which runs while the guard does.
    std::array<std::array<float, chunk>, 2> pending_{};
    std::array<VtTruePeakDetector, 2> detectors_;
    bool detecting_ = false;
    // Sliding minimum of the required gains over the hold: a ring of
    // (index, value).
    int hold_ = 32;
    std::vector<int64_t> minIndex_;
    std::vector<float> minValue_;
    uint32_t minMask_ = 0;
    uint32_t minHead_ = 0;
    uint32_t minTail_ = 0;
    int64_t index_ = 0;
    // Two moving averages (a trapezoid) that ramp the held gain in and out.
    int boxA_ = 11, boxB_ = 16;
    std::vector<float> ringA_, ringB_;
    int posA_ = 0, posB_ = 0;
    double sumA_ = 0.0, sumB_ = 0.0;
    int resumCountdown_ = 0;
    // Samples since the guard last asked for less than unity; from the hold
    // plus the ramp on, its gain is exactly 1 again (settled).
    int64_t idle_ = 0;
    bool settled_ = true;
};
