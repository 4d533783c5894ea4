#pragma once
// "ZV Scope3 XP": the processing side of a two-channel oscilloscope. It waits
// for a rising zero crossing of "Signal A" (or a third of a second), captures
// 400 samples of both signals and sends each capture as a blob, then pauses a
// tenth of a second and arms again. A signal that stops streaming is sent
// twice more and then left alone; with both stopped the module sleeps.
//
// Real-time contract: open() runs while the graph opens; everything else runs
// on the audio thread and never allocates.

#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>

class Scope3 : public MpBase
{
public:
    enum Pin
    {
        CaptureA,
        CaptureB,
        SignalA,
        SignalB,
        VoiceActive,
        PolyDetect,
    };
    static constexpr int32_t captureLength = 400;

    Scope3();
    int32_t open() override;
    void onSetPins() override;

    void subProcess(int32_t bufferOffset, int32_t sampleFrames);
    void subProcessCruise(int32_t bufferOffset, int32_t sampleFrames);
    void waitForTrigger1(int32_t bufferOffset, int32_t sampleFrames);
    void waitForTrigger2(int32_t bufferOffset, int32_t sampleFrames);
    void forceTrigger();

    // Samples a trigger is waited for before a capture starts anyway.
    int32_t getTimeOut() const;
    MpPinBase* getTriggerPin() { return &signalA; }

private:
    void sendResultToGui(int32_t position);
    void startCapture();
    // Starts a capture at the first sample above zero; false when none.
    bool captureFromRise(const float* a, int32_t bufferOffset, int32_t sampleFrames);
    void sendCapture(MpControlPin<MpBlob, MP_OUT>& pin, const float* samples, int32_t position);
    int32_t wholeSampleRate() const;

    MpControlPin<MpBlob, MP_OUT> captureA;
    MpControlPin<MpBlob, MP_OUT> captureB;
    AudioInPin signalA;
    AudioInPin signalB;
    MpControlPin<float, MP_IN> voiceActive;
    MpControlPin<bool, MP_OUT> polyDetect;

    int32_t captureCount_ = captureLength;
    int32_t capturePosition_ = 0;
    std::array<float, captureLength> bufferA_{};
    std::array<float, captureLength> bufferB_{};
    int32_t capturesLeftA_ = 0;
    int32_t capturesLeftB_ = 0;
    int32_t countdown_ = 0;
};
