#pragma once
// An audio output that renders its own signal: the module gives it target
// values at sample positions and the pin glides to them (linear, cubic
// S-curve or adaptive linear), jumps, or emits a pulse. It streams only while
// it glides and reports the exact sample where it arrives, so the module and
// everything downstream may sleep. RampGenerator is the same linear glide as
// a plain value for modules that want per-sample values without a pin.

#include "sdk/zmpi/mp_pins.h"

#include <cstdint>

class SmartAudioPin : public AudioOutPin
{
public:
    using SubProcess = void (SmartAudioPin::*)(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep);

    // Transition length in samples, at least 1; also the pulse length.
    void setTransitionTime(float samples);
    // 0 linear, 2 adaptive linear, anything else cubic. Reads the host's
    // sample rate and resets the rate for every type: a linear ramp of a
    // module's own length calls setTransitionTime afterwards.
    void setCurveType(int32_t type);

    // A timestamp of -1 is the module's block position.
    void setValue(float value, int32_t timestamp = -1);
    void setValueInstant(float value, int32_t timestamp = -1);
    // The value for the whole samples of the transition time, then 0.
    void pulse(float value, int32_t timestamp = -1);

    float getInstantValue() const { return static_cast<float>(currentValue); }

    // The module calls the current renderer from its own sub-process with
    // canSleep set; a running glide clears it.
    SubProcess activeSubProcess = &SmartAudioPin::subProcessFirstSample;

    void subProcessFirstSample(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep);
    void subProcessStatic(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep);
    void subProcessRamp(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep);
    void subProcessCurve(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep);
    void subProcessPulse(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep);

private:
    // The glide arrives: static at the target from sample `index` of the
    // call on, which is filled to its end.
    void arrive(float* out, int32_t bufferOffset, int32_t index, int32_t sampleFrames);
    template <typename Step>
    void glide(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep, Step step);
    float* output(int32_t bufferOffset) const;

    double transitionTime = 40.0;
    double rate = 0.025;
    double currentValue = 0.0;   // for a cubic: the value of the next sample
    double targetValue = 0.0;
    int32_t curveType = 0;
    double increment = 0.0;
    double secondDifference = 0.0;
    double thirdDifference = 0.0;
    // Samples rendered before the one that holds the target (ramp and
    // cubic), or left in a pulse.
    int32_t remainingSteps = 0;
    double maximumRate = 0.0;
    double minimumRate = 0.0;
};

class RampGenerator
{
public:
    // At least 1 sample; an unchanged length keeps the rate.
    void setTransitionTime(float samples);
    void setTarget(float value);
    void setValueInstant(float value);
    void jumpToTarget();
    // One step, stopping exactly at the target.
    float getNext();
    float getInstantValue() const { return static_cast<float>(currentValue); }
    float getTargetValue() const { return static_cast<float>(targetValue); }

private:
    double increment = 0.0;
    double currentValue = 0.0;
    double targetValue = 0.0;
    double rate = 0.0;
    double transitionTime = 0.0;
};
