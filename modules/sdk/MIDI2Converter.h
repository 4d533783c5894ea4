#pragma once
// "ZV MIDI2 Converter": passes a MIDI stream on in one protocol, MIDI 1.0 or
// MIDI 2.0 as "Output Mode" says, converting what arrives in the other.

#include "modules/sdk/midi_converter1.h"
#include "sdk/midi/midi_converter2.h"
#include "sdk/zmpi/mp_base.h"

class MIDI2Converter : public MpBase2
{
public:
    enum Pin
    {
        MidiIn,
        MidiOut,
        OutputMode,
    };
    enum Mode
    {
        Midi1 = 0,
        Midi2 = 1,
    };

    MIDI2Converter();
    // Audio thread; never allocates.
    void onMidiMessage(int32_t pin, const uint8_t* data, int32_t size) override;

private:
    void send(const zmpi::midi::message_view& message, int32_t timestamp);

    MidiInPin pinMidiIn;
    MidiOutPin pinMidiOut;
    MpControlPin<int32_t, MP_IN, DT_ENUM> pinOutputMode;
    zmpi::midi_2_0::MidiConverter1 toMidi1;
    zmpi::midi_2_0::MidiConverter2 toMidi2;
};
