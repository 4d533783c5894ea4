#pragma once
// "Zorvane Inverter2": negates an audio signal by flipping the sign bit, so
// +0.0 gives -0.0 and a NaN keeps its payload.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>

class Inverter final : public MpBase2
{
public:
    Inverter();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    AudioInPin signalIn;
    AudioOutPin signalOut;
};
