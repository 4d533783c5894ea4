#pragma once
// "Zorvane ADSR": a linear attack-decay-sustain-release envelope on audio
// rate inputs. EnvelopeBase walks numbered segments under gate and trigger;
// Envelope adds the voice reset and picks each segment's sample routine;
// Adsr is three segments of it. With static inputs a segment is a
// precomputed ramp of known length; per-sample work happens only while a
// rate or target input streams, and the output stops streaming once nothing
// moves, so the module can sleep.

#include "sdk/zmpi/mp_base.h"

#include <array>

class EnvelopeBase : public MpBase
{
public:
    using SegmentRoutine = void (EnvelopeBase::*)(int32_t bufferOffset, int32_t sampleFrames);

    int32_t open() override;
    virtual void ChooseSubProcess(int32_t position) = 0;

    // Outer routines: segments only, or segments with the gate and trigger
    // scanned sample by sample.
    void sub_process(int32_t bufferOffset, int32_t sampleFrames);
    void process_with_gate(int32_t bufferOffset, int32_t sampleFrames);

    // Segment routines; each sets `leftover`.
    void sub_process3(int32_t bufferOffset, int32_t sampleFrames);
    void sub_process4(int32_t bufferOffset, int32_t sampleFrames);
    void sub_process5b(int32_t bufferOffset, int32_t sampleFrames);
    void sub_process6(int32_t bufferOffset, int32_t sampleFrames);
    void sub_process7(int32_t bufferOffset, int32_t sampleFrames);

    float currentLevel() const { return level; }
    int16_t segment() const { return currentSegment; }

protected:
    void OnGateChange(int32_t position, float gate, float trigger);
    void next_segment(int32_t position);
    // The time in seconds for a change of the full scale, from a rate input
    // value (0 V = 1 ms, 5 V = 0.1 s, 10 V = 10 s).
    static float segmentTime(float rate);
    bool outerIsGateScan() const;

    AudioInPin pinTrigger;
    AudioInPin pinGate;
    AudioInPin pinOverallLevel;
    AudioOutPin pinSignalOut;

    int32_t leftover = 0;
    int16_t sustainSegment = -1;
    int16_t lastSegment = -1;
    int16_t currentSegment = -1;
    int32_t segmentSamplesLeft = 0;
    float step = 0.0f; // 1.0 also stands for "a segment starts, its step still to compute"
    float level = 0.0f;
    float scaledStep = 0.0f;
    float scaledLevel = 0.0f;
    SegmentRoutine segmentRoutine = &EnvelopeBase::sub_process7;
    bool gateState = false;
    bool triggerState = false;
    float overallLevel = 0.0f;
    float target = 0.0f;
    float sampleRate = 44100.0f;

private:
    void runSegments(int32_t bufferOffset, int32_t sampleFrames);
    // The samples of the running ramp in this call, `ends` when its last
    // is among them; 0 when it was already complete and the next segment
    // has taken over.
    int32_t rampSpan(int32_t bufferOffset, int32_t sampleFrames, bool& ends);
};

class Envelope : public EnvelopeBase
{
public:
    static constexpr int kMaxSegments = 8;

    void ChooseSubProcess(int32_t position) override;
    void onSetPins() override;

    void sub_process5(int32_t bufferOffset, int32_t sampleFrames);
    void sub_process8(int32_t bufferOffset, int32_t sampleFrames);
    void sub_process9(int32_t bufferOffset, int32_t sampleFrames);

protected:
    AudioInPin* rateInput() const;
    AudioInPin* targetInput() const;
    // A per-sample ramp whose rate, and optionally target, stream.
    void followStreamingRate(int32_t bufferOffset, int32_t sampleFrames, bool targetStreams);

    std::array<float, kMaxSegments> fixedTargets{};
    std::array<AudioInPin*, kMaxSegments> rateInputs{};
    std::array<AudioInPin*, kMaxSegments> targetInputs{};
    MpControlPin<float, MP_IN> pinVoiceReset;
};

class Adsr : public Envelope
{
public:
    enum Pin
    {
        Trigger,
        Gate,
        Attack,
        Decay,
        Sustain,
        Release,
        OverallLevel,
        SignalOut,
        VoiceReset,
    };

    Adsr();

private:
    AudioInPin pinAttack;
    AudioInPin pinDecay;
    AudioInPin pinSustain;
    AudioInPin pinRelease;
};
