#pragma once
// Building blocks of gain computers, processed sample by sample: a stereo
// peak detector, a hard-knee gain computer, a running-minimum hold, a
// smoother of two moving averages, an integrator and the converters between
// a time and a one-pole coefficient.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>
#include <vector>

// The run of bit-identical samples that ends a module's input so far. A
// gain at rest (1 while nothing is limited) repeats one value for long
// stretches; a module whose history holds only that value can give its
// settled output without computing it.
struct InputRun
{
    float value = 0.0f;
    int64_t length = 0;

    // Whether all `count` samples continue the run (a NaN never does).
    bool continuedBy(const float* in, int32_t count) const;
    // Extends or restarts the run with the samples just taken.
    void note(const float* in, int32_t count);
};

// Writes count copies of value (audio thread; never allocates).
void fillGain(float* out, int32_t count, float value);

// max(|Left|, |Right|).
class Peak : public MpBase2
{
public:
    Peak();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    AudioInPin left;
    AudioInPin right;
    AudioOutPin peak;
};

// Thresh / x above the threshold, else 1.
class HardKnee : public MpBase2
{
public:
    HardKnee();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<float, MP_IN> thresh;
    AudioInPin input;
    AudioOutPin gainOut;

private:
    float threshold_ = 0.0f;
};

// The smallest input of a window of N samples' time. A low sample is held
// for the largest power of two not above N samples: the minimum of that many
// samples, from the running minimum of the block being filled and the
// minima to the end of the block before it (a few steps per sample).
class PeakHold : public MpBase2
{
public:
    // Longer times are held this long (about 2.7 s at 48 kHz).
    static constexpr int32_t maxWindow = 131072;

    PeakHold();
    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<float, MP_IN> timeMs;
    AudioInPin gainIn;
    AudioOutPin gainOut;

    int32_t windowLength() const { return length_; }

private:
    int32_t length_ = 1;
    int32_t held_ = 1;
    // The block being filled, then the minima from each position to the end
    // of the block before it; held_ samples each.
    std::vector<float> window_ = std::vector<float>(2, 1.0f);
    int32_t position_ = 0;
    float prefix_ = 1.0f;
    InputRun run_;
};

// A box filter of La samples followed by one of Lb samples (a trapezoidal
// kernel with unity gain), as an exact integer recursion that cannot drift.
class SmootherGausian : public MpBase2
{
public:
    // Kernel sums stay below 2^32, so the 64-bit sums of 32-bit samples are
    // exact.
    static constexpr int32_t maxSmoothingSamples = 131072;
    // Inputs are scaled by 2^24 into 32-bit integers.
    static constexpr float inputScale = 16777216.0f;
    // The ring of the longest smoothing, reserved at open.
    static const size_t largestRing;

    SmootherGausian();
    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<float, MP_IN> smoothingMs;
    AudioInPin input;
    AudioOutPin gainOut;

    int32_t lengthA() const { return lengthA_; }
    int32_t lengthB() const { return lengthB_; }
    int32_t ringLength() const { return static_cast<int32_t>(ring_.size()); }

private:
    void setLengths(int32_t lengthA, int32_t lengthB);

    int32_t lengthA_ = 1;
    int32_t lengthB_ = 1;
    std::vector<int32_t> ring_ = std::vector<int32_t>(4, 0);
    uint32_t mask_ = 3;
    uint32_t write_ = 0;
    int64_t y1_ = 0;
    int64_t y2_ = 0;
    float scale_ = 1.0f / inputScale;
    InputRun run_;
};

// Running sum of the input.
class Integrator : public MpBase2
{
public:
    Integrator();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    AudioInPin input;
    AudioOutPin output;

private:
    float total_ = 0.0f;
};

// A time in volts (1 V = 10 ms) to the per-sample coefficient that decays by
// 60 dB in that time, scaled by 0.1.
class Ms2Factor : public MpBase2
{
public:
    Ms2Factor();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    static float convert(float volts, double sampleRate);

    AudioInPin input;
    AudioOutPin output;
};

// The inverse of Ms2Factor.
class Factor2Ms : public MpBase2
{
public:
    Factor2Ms();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    static float convert(float factor, double sampleRate);

    AudioInPin input;
    AudioOutPin output;
};
