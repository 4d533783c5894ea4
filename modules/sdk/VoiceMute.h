#pragma once
// "ZV Voice Mute": fades a voice out when the voice allocator switches it
// off, so that a polyphonic signal summed into a monophonic input never stops
// with a click. The engine puts one on every connection from a polyphonic
// audio output to a monophonic module. A released voice fades over 20 ms, a
// voice taken for a new note over 5 ms; a voice switched on again is passed
// at full level at once.

#include "sdk/zmpi/mp_base.h"

class VoiceMute : public MpBase
{
public:
    enum Pin
    {
        Input1,
        VoiceActive,
        Output,
        LegacyMode,
    };
    enum class State
    {
        PassThrough,
        PreGate,
        Muting,
        Silent,
    };

    VoiceMute();
    // Attaches the fade tables, filling them when this instance is the first
    // at its sample rate. Allocates.
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;

    void subProcess(int32_t bufferOffset, int32_t sampleFrames);
    void subProcessMuting(int32_t bufferOffset, int32_t sampleFrames);
    void subProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
    void subProcess3SamplePreGate(int32_t bufferOffset, int32_t sampleFrames);

    State state() const { return state_; }
    int32_t fastFadeSamples() const { return fastFadeLength; }
    int32_t slowFadeSamples() const { return slowFadeLength; }
    const float* fastTable() const { return fastCurve; }
    const float* slowTable() const { return slowCurve; }

private:
    void select(State s);

    AudioInPin pinInput1;
    MpControlPin<float, MP_IN> pinVoiceActive;
    MpControlPin<bool, MP_IN> pinLegacyMode;
    AudioOutPin pinOutput;

    int32_t fadeRemaining = 0;
    const float* fadeCurve = nullptr;
    float* fastCurve = nullptr;
    float* slowCurve = nullptr;
    int32_t fastFadeLength = 0;
    int32_t slowFadeLength = 0;
    int32_t preGateCount = 0;
    bool wasActive = false;
    State state_ = State::PassThrough;
};
