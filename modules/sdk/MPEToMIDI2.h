#pragma once
// "ZV MPE to MIDI2": with "MPE Mode" on, turns an MPE stream (a lower zone
// with its master on channel 1) into per-note MIDI 2.0 on one channel; off,
// passes everything unchanged. Switching the mode tells the receiver the
// pitch-bend range of every channel.

#include "modules/sdk/mpe_converter.h"
#include "sdk/zmpi/mp_base.h"

class MPEToMIDI2 : public MpBase2
{
public:
    enum Pin
    {
        MidiIn,
        MidiOut,
        MpeMode,
    };

    MPEToMIDI2();
    // Audio thread; never allocates.
    void onMidiMessage(int32_t pin, const uint8_t* data, int32_t size) override;
    void onSetPins() override;

    const zmpi::midi_2_0::MpeNotes& notes() const { return notes_; }

private:
    MidiInPin pinMidiIn;
    MidiOutPin pinMidiOut;
    MpControlPin<int32_t, MP_IN, DT_ENUM> pinMpeMode;
    zmpi::midi_2_0::MpeNotes notes_{zmpi::midi_2_0::MpeNotes::Flavour::Module};
    int32_t mode_ = 0;
};
