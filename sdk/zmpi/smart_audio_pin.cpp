#include "sdk/zmpi/smart_audio_pin.h"

#include "sdk/zmpi/mp_base.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int32_t kMaxSteps = std::numeric_limits<int32_t>::max();

// At least 1 sample and short enough to count in int32; a NaN gives 1.
double clampTransitionTime(float samples)
{
    if (!(samples >= 1.0f))
        return 1.0;
    return std::min<double>(samples, kMaxSteps);
}

int32_t wholeSamples(double samples)
{
    return samples >= kMaxSteps ? kMaxSteps : static_cast<int32_t>(samples);
}

// Samples a ramp of `rate` (fraction of the distance per sample) takes to
// arrive, the arriving sample included. Counted rather than found by
// comparing the accumulated value with the target: the sum of the steps
// drifts by a few ulps and would often arrive one sample late. The slack
// absorbs the rounding of 1 / rate.
int32_t rampSteps(double rate)
{
    const double samples = 1.0 / rate;
    if (!(samples > 1.0))
        return 1;
    if (samples >= kMaxSteps)
        return kMaxSteps;
    return std::max(1, static_cast<int32_t>(std::ceil(samples * (1.0 - 1e-9))));
}

void fill(float* out, int32_t from, int32_t to, double value)
{
    if (out && to > from)
        std::fill(out + from, out + to, static_cast<float>(value));
}
} // namespace

// ---------------------------------------------------------------- SmartAudioPin

void SmartAudioPin::setTransitionTime(float samples)
{
    transitionTime = clampTransitionTime(samples);
    rate = 1.0 / transitionTime;
}

void SmartAudioPin::setCurveType(int32_t type)
{
    curveType = type;
    float sampleRate = 0.0f;
    auto* h = host();
    if (!h || h->getSampleRate(sampleRate) != zmpi::MP_OK || !(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return;  // keep the rates rather than divide by a missing rate
    rate = 66.66666666666667 / sampleRate;  // 15 ms
    minimumRate = 20.0 / sampleRate;        // 50 ms
    maximumRate = 1000.0 / sampleRate;      // 1 ms
}

void SmartAudioPin::setValue(float value, int32_t timestamp)
{
    // Before the first rendered sample there is nothing to glide from.
    if (activeSubProcess == &SmartAudioPin::subProcessFirstSample || transitionTime == 0.0)
    {
        setValueInstant(value, timestamp);
        return;
    }

    targetValue = value;
    if (targetValue == currentValue)
    {
        activeSubProcess = &SmartAudioPin::subProcessStatic;
        if (isStreaming())
            setStreaming(false, timestamp);
        return;
    }

    const double distance = targetValue - currentValue;
    if (curveType == 0 || curveType == 2)
    {
        if (curveType == 2)
        {
            // Values arriving while the pin glides speed the glide up; values
            // arriving after it settled slow it down.
            const bool ramping = activeSubProcess == &SmartAudioPin::subProcessRamp;
            if (!ramping && rate > minimumRate)
                rate *= 0.9;
            if (ramping && rate < maximumRate)
                rate *= 1.05;
        }
        increment = distance * rate;
        remainingSteps = rampSteps(rate) - 1;
        activeSubProcess = &SmartAudioPin::subProcessRamp;
    }
    else
    {
        // Forward differences of start + d(3u^2 - 2u^3), u = n / T, taken at
        // n = 1: three additions per sample and no powers.
        const double t = transitionTime;
        const double m = distance / (t * t * t);
        remainingSteps = wholeSamples(t) - 1;
        currentValue += (3.0 * t - 2.0) * m;
        increment = (9.0 * t - 14.0) * m;
        secondDifference = (6.0 * t - 24.0) * m;
        thirdDifference = -12.0 * m;
        activeSubProcess = &SmartAudioPin::subProcessCurve;
    }
    setStreaming(true, timestamp);
}

void SmartAudioPin::setValueInstant(float value, int32_t timestamp)
{
    activeSubProcess = &SmartAudioPin::subProcessStatic;
    if (static_cast<double>(value) != currentValue || isStreaming())
        setStreaming(false, timestamp);
    targetValue = currentValue = value;
}

void SmartAudioPin::pulse(float value, int32_t timestamp)
{
    targetValue = currentValue = value;
    activeSubProcess = &SmartAudioPin::subProcessPulse;
    setStreaming(false, timestamp);
    remainingSteps = wholeSamples(transitionTime);
}

float* SmartAudioPin::output(int32_t bufferOffset) const
{
    return buffer_ ? buffer_ + bufferOffset : nullptr;
}

void SmartAudioPin::arrive(float* out, int32_t bufferOffset, int32_t index, int32_t sampleFrames)
{
    remainingSteps = -1;
    currentValue = targetValue;
    activeSubProcess = &SmartAudioPin::subProcessStatic;
    setStreaming(false, bufferOffset + index);
    fill(out, index, sampleFrames, targetValue);
}

void SmartAudioPin::subProcessFirstSample(int32_t bufferOffset, int32_t sampleFrames, bool& /*canSleep*/)
{
    // Declared streaming at graph start; the first rendered sample is static.
    setStreaming(false, bufferOffset);
    activeSubProcess = &SmartAudioPin::subProcessStatic;
    fill(output(bufferOffset), 0, sampleFrames, targetValue);
}

void SmartAudioPin::subProcessStatic(int32_t bufferOffset, int32_t sampleFrames, bool& /*canSleep*/)
{
    fill(output(bufferOffset), 0, sampleFrames, targetValue);
}

// The loop of ramp and cubic: `step(out, i)` renders sample i until the
// count of steps before the target has run out.
template <typename Step>
void SmartAudioPin::glide(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep, Step step)
{
    canSleep = false;
    sampleFrames = std::max(sampleFrames, 0);
    float* out = output(bufferOffset);
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if (remainingSteps - i <= 0)
        {
            arrive(out, bufferOffset, i, sampleFrames);
            return;
        }
        step(out, i);
    }
    remainingSteps -= sampleFrames;
}

void SmartAudioPin::subProcessRamp(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep)
{
    glide(bufferOffset, sampleFrames, canSleep, [this](float* out, int32_t i) {
        currentValue += increment;
        if (out)
            out[i] = static_cast<float>(currentValue);
    });
}

void SmartAudioPin::subProcessCurve(int32_t bufferOffset, int32_t sampleFrames, bool& canSleep)
{
    glide(bufferOffset, sampleFrames, canSleep, [this](float* out, int32_t i) {
        if (out)
            out[i] = static_cast<float>(currentValue);
        currentValue += increment;
        increment += secondDifference;
        secondDifference += thirdDifference;
    });
}

void SmartAudioPin::subProcessPulse(int32_t bufferOffset, int32_t sampleFrames, bool& /*canSleep*/)
{
    sampleFrames = std::max(sampleFrames, 0);
    float* out = output(bufferOffset);
    if (remainingSteps == 0)
    {
        targetValue = 0.0;
        activeSubProcess = &SmartAudioPin::subProcessStatic;
        setStreaming(false, bufferOffset);
        fill(out, 0, sampleFrames, 0.0);
        return;
    }
    if (sampleFrames <= remainingSteps)
    {
        remainingSteps -= sampleFrames;
        // Keeps the module awake until the pulse has ended.
        if (plugin_)
            plugin_->resetSleepCounter();
        fill(out, 0, sampleFrames, targetValue);
        return;
    }
    const int32_t end = remainingSteps;
    fill(out, 0, end, targetValue);
    remainingSteps = 0;
    targetValue = 0.0;
    setStreaming(false, bufferOffset + end);
    fill(out, end, sampleFrames, 0.0);
}

// ---------------------------------------------------------------- RampGenerator

void RampGenerator::setTransitionTime(float samples)
{
    const double t = clampTransitionTime(samples);
    if (t != transitionTime)
    {
        transitionTime = t;
        rate = 1.0 / t;
    }
}

void RampGenerator::setTarget(float value)
{
    targetValue = value;
    increment = (targetValue - currentValue) * rate;
}

void RampGenerator::setValueInstant(float value)
{
    targetValue = currentValue = value;
    increment = 0.0;
}

void RampGenerator::jumpToTarget()
{
    currentValue = targetValue;
    increment = 0.0;
}

float RampGenerator::getNext()
{
    currentValue += increment;
    // Without a step there is no glide: the target is taken at once, from
    // above as from below.
    const bool arrived = increment > 0.0   ? currentValue >= targetValue
                         : increment < 0.0 ? currentValue <= targetValue
                                           : true;
    if (arrived)
    {
        currentValue = targetValue;
        increment = 0.0;
    }
    return static_cast<float>(currentValue);
}
