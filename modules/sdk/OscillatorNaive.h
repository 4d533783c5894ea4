#pragma once
// "ZV Oscillator (naive)": a phase accumulator with sine, saw, pulse of
// variable width and triangle computed straight from the phase, without band
// limiting; hard sync, phase modulation and a pitch input in volts (1 V per
// octave, 5 V = 440 Hz) read through a shared table with cubic
// interpolation. One routine per waveform and per combination of streaming
// inputs keeps the per-sample loop free of tests for static inputs.

#include "sdk/zmpi/mp_base.h"

#include <array>

class OscillatorNaive : public MpBase2
{
public:
    enum Pin
    {
        Pitch,
        PulseWidth,
        Waveform,
        Sync,
        PhaseMod,
        AudioOut,
    };
    enum Shape
    {
        Sine,
        Saw,
        Pulse,
        Triangle,
    };
    static constexpr int kTableSize = 256;

    OscillatorNaive();
    // Gets and, when first at this sample rate, fills the shared pitch table.
    // Allocates.
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;

    // The phase step per sample for a pitch in volts / 10.
    double pitchToIncrement(float pitch) const;

    template <int ShapeV, bool PitchStreams, bool PhaseModStreams, bool SyncStreams>
    void subProcess(int32_t sampleFrames);

private:
    AudioInPin pinPitch;
    AudioInPin pinPulseWidth;
    MpControlPin<int32_t, MP_IN, DT_ENUM> pinWaveform;
    AudioInPin pinSync;
    AudioInPin pinPhaseMod;
    AudioOutPin pinAudioOut;

    double phase = 5.0;
    double increment = 0.0;
    const double* pitchTable = nullptr; // the shared table from its entry 1
    bool syncState = false;
    double previousPhaseMod = 0.0;
    // Used when the host has no shared table to give.
    std::array<double, kTableSize> ownTable{};
};
