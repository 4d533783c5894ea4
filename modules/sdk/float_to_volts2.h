#pragma once
// A control value as an audio-rate signal in volts (the value 10 is 1.0),
// each change smoothed into a ramp: adaptive, a fixed 4 samples, a fixed
// 30 ms, or none. The output streams only while a ramp runs.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate; all divisions happen in open and onSetPins.

#include "sdk/zmpi/processor.h"

#include <cfloat>
#include <cstdint>

class FloatToVolts2 final : public zmpi::Processor
{
public:
    enum Smoothing : int32_t
    {
        Auto = 0,
        Fast = 1,
        Smooth = 2,
        None = 3,
    };
    // Marks the current value as not yet set.
    static constexpr double unset = DBL_MAX;

    int32_t open(zmpi::api::IUnknown* host) override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    zmpi::ControlPin<int32_t, zmpi::PinDirection::In> smoothing;
    zmpi::ControlPin<float, zmpi::PinDirection::In> floatIn;
    zmpi::AudioOutPin voltsOut;

    double increment = 0.0;
    double current = unset;
    double target = 0.0;
    double adaptiveRate = 0.0;
    double maximumRate = 0.0;
    double minimumRate = 0.0;
    float rampLength = -1.0f;

private:
    void jumpTo(double v);
};

// The module's description as registered with its factory.
extern const char* const floatToVolts2Xml;
zmpi::api::IUnknown* createFloatToVolts2();
