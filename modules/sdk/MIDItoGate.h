#pragma once
// "ZV MIDItoGate" and "ZV MIDItoGate2": a gate that is high while any note is
// held, without voice handling. The first can drop the gate for 3 samples
// when a further note starts (retrigger); the second adds a 0.5 ms trigger
// pulse at every note start. MIDI 1.0 input is read through a MIDI 2.0
// converter, so a MIDI 2.0 note-on of velocity 0 still starts a note.

#include "sdk/midi/midi_converter2.h"
#include "sdk/zmpi/mp_base.h"

#include <array>

class MidiToGate : public MpBase2
{
public:
    enum Pin
    {
        MidiIn,
        Retrigger,
        Gate,
    };
    static constexpr int32_t kRetriggerGap = 3;

    MidiToGate();
    // Audio thread; never allocates.
    void onMidiMessage(int32_t pin, const uint8_t* data, int32_t size) override;
    void onMidi2Message(const zmpi::midi::message_view& message);
    void subProcess(int32_t sampleFrames);

private:
    MidiInPin pinMidiIn;
    MpControlPin<bool, MP_IN> pinRetrigger;
    MpControlPin<bool, MP_OUT> pinGate;
    zmpi::midi_2_0::MidiConverter2 converter;
    std::array<bool, 128> held{};
    int32_t countdown = 0;
};

class MidiToGate2 : public MpBase2
{
public:
    enum Pin
    {
        MidiIn,
        Trigger,
        Gate,
    };

    MidiToGate2();
    // Sets the trigger length from the sample rate.
    int32_t open() override;
    // Audio thread; never allocates.
    void onMidiMessage(int32_t pin, const uint8_t* data, int32_t size) override;
    void onMidi2Message(const zmpi::midi::message_view& message);
    void subProcess(int32_t sampleFrames);

    int32_t triggerLength() const { return triggerSamples; }

private:
    MidiInPin pinMidiIn;
    MpControlPin<bool, MP_OUT> pinTrigger;
    MpControlPin<bool, MP_OUT> pinGate;
    zmpi::midi_2_0::MidiConverter2 converter;
    std::array<bool, 256> held{};
    int32_t countdown = 0;
    int32_t triggerSamples = 0;
};
