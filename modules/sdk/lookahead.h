#pragma once
// A pass-through audio module that reports a lookahead time, in
// milliseconds, to the engine as its own latency in samples. The audio
// itself passes unchanged. A negative time is taken as 0.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>

class Lookahead final : public MpBase2
{
public:
    Lookahead();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    // The latency reported for a time at a sample rate.
    static int32_t latencySamples(float milliseconds, float sampleRate);

    MpControlPin<float, MP_IN> timeMs;
    AudioInPin signalIn;
    AudioOutPin signalOut;
};
