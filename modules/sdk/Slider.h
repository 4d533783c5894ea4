#pragma once
// "ZV Slider": the value of a patch parameter as an audio-rate control
// signal whose changes glide (adaptive linear ramps), so that a moved
// control, a preset or host automation moves the signal without steps.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/smart_audio_pin.h"

class Slider : public MpBase2
{
public:
    Slider();
    // Selects the adaptive curve, which reads the host's sample rate.
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<float, MP_IN> value; // "S0", in volts: 10 stands for 1.0
    SmartAudioPin signalOut;
};
