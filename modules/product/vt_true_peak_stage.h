#pragma once
// The maximiser's last stage, host-free: it picks the chain's own output
// (TPL off) or the true-peak path (TPL on: the chain's output under the gain
// of the x4 true-peak limiter, then under the smaller of the two x4 safety
// gains), holds it under the ceiling, dithers it when asked and cross-fades
// to the input for bypass. The engine aligns what arrives, but for the two
// look-aheads the patch's delays give the limited signal (the limiter's, and
// the safety gains' one); the stage delays the chain's output and the input
// by both, so that the safety gains lead the signals.
//
// Real-time contract: prepare() allocates (open, message thread); every
// other member runs on the audio thread and never allocates.

#include <array>
#include <cstdint>
#include <vector>

struct VtTruePeakStageSettings
{
    float ceiling = 1.0f; // linear
    bool truePeak = false;
    bool dither = false;
    bool bypass = false;
};

struct VtTruePeakStageInput
{
    const float* main[2];    // the chain's output
    const float* limited[2]; // under the true-peak limiter's gain
    const float* safety[2];  // the x4 safety gains of each side
    const float* dry[2];     // the plug-in's input
};

class VtTruePeakStage
{
public:
    // The true-peak limiter's look-ahead and the safety gains' one; the
    // stage's latency is both.
    static constexpr float lookAheadMs = 0.5f;
    static constexpr int ditherBits = 24;

    // Sizes the delay lines for the rate; clears all state. Allocates.
    void prepare(double sampleRate);
    void reset();
    int latency() const { return lead_ + delay_; }

    // Switches glide over 10 ms; the ceiling applies at once.
    void setSettings(const VtTruePeakStageSettings& s);

    void process(const VtTruePeakStageInput& in, float* const* out, int n);

private:
    float delayed(int line, float x, int by);

    VtTruePeakStageSettings settings_;
    int lead_ = 24;  // the limiter's look-ahead
    int delay_ = 24; // the safety gains' look-ahead
    // Four lines: main and dry of each side, one sample per line per step so
    // that they stay aligned.
    std::array<std::vector<float>, 4> lines_;
    uint32_t mask_ = 0;
    uint32_t write_ = 0;
    float step_ = 1.0f / 480.0f;
    float truePeakMix_ = 0.0f;
    float bypassMix_ = 0.0f;
    bool fresh_ = true;
    int64_t silentRun_ = 0;
    int64_t silenceLength_ = 960;
    uint32_t random_ = 0x2545f491u;
};
