#pragma once
// The maximiser's automatic mode: reads the programme in blocks of 100 ms
// and, over the last three seconds, derives its crest factor, its density of
// transients and the share of its energy below 150 Hz; from these it sets
// release, clip/limit balance, hardness and contour, each smoothed over
// about two seconds so that the settings drift with the music, not with
// single hits.
//
// Real-time contract: prepare allocates nothing but runs on the message
// thread or at open; everything else runs on the audio thread and never
// allocates.

#include "sdk/dsp/biquad.h"

#include <array>
#include <cstdint>

struct VtAutomaticSettings
{
    float releaseMs = 20.0f;
    float clipLimit = 50.0f;
    float hardness = 50.0f;
    float contour = 0.0f;
};

class VtProgrammeAnalyser
{
public:
    static constexpr int historyBlocks = 30;  // 3 s of 100 ms blocks

    void prepare(double sampleRate);
    // Starts again from the given settings, with no history.
    void restart(const VtAutomaticSettings& from);
    // Feeds n samples of both channels.
    void analyse(const float* left, const float* right, int n);

    const VtAutomaticSettings& settings() const { return settings_; }

    struct Features
    {
        float crestDb = 0.0f;
        float transientsPerSecond = 0.0f;
        float lowShare = 0.0f;
    };
    const Features& features() const { return features_; }

    // Settings that suit a programme with these features.
    static VtAutomaticSettings targetsFor(const Features& f);

private:
    struct Block
    {
        float peak = 0.0f;
        double energy = 0.0;
        double lowEnergy = 0.0;
        int32_t onsets = 0;
        int32_t samples = 0;
    };
    void closeBlock();

    double sampleRate_ = 48000.0;
    int32_t blockLength_ = 4800;
    Block current_;
    std::array<Block, historyBlocks> history_{};
    int32_t filled_ = 0;
    int32_t head_ = 0;

    Dsp::Biquad lowPass_;
    Dsp::DirectFormII lowState_;
    float fastEnvelope_ = 0.0f;
    float slowEnvelope_ = 0.0f;
    float fastCoefficient_ = 0.0f;
    float slowCoefficient_ = 0.0f;
    bool aboveOnset_ = false;
    int32_t refractory_ = 0;
    int32_t refractoryLength_ = 2400;
    float smoothing_ = 0.05f;

    Features features_;
    VtAutomaticSettings settings_;
};
