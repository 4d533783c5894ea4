#pragma once
// "ZV Volts to MIDI CC": a control voltage (0 to 10 V) as MIDI 2.0 control
// changes with 32-bit values, sent only when the value changes. A streaming
// input sends at most one message per sub-block, its last sample.

#include "sdk/zmpi/mp_base.h"

class VoltsToMidiCc : public MpBase
{
public:
    enum Pin
    {
        Value,
        Channel,
        Controller,
        MidiOut,
    };
    // No input maps to this value: nothing was sent yet.
    static constexpr uint32_t kNothingSent = 8;

    VoltsToMidiCc();
    // Audio thread; never allocates.
    void onSetPins() override;
    void subProcess(int32_t bufferOffset, int32_t sampleFrames);
    // Sends the input's sample at the position when its value changed.
    void SendValue(int32_t position);

private:
    AudioInPin pinValue;
    MpControlPin<int32_t, MP_IN> pinChannel;
    MpControlPin<int32_t, MP_IN> pinController;
    MidiOutPin pinMidiOut;
    uint32_t lastSent = kNothingSent;
};
