#pragma once
// "ZV Silence Gate": passes audio, but a sub-block whose samples all lie
// within +-0.8 * 2^-24 leaves as exact zeros with the output reported
// static, so the modules behind it may sleep while the input still streams.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>

class SilenceGate final : public MpBase2
{
public:
    static constexpr float kThreshold = 4.7683716e-8f;  // 0.8 * 2^-24

    SilenceGate();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    AudioInPin signalIn;
    AudioOutPin signalOut;
};
