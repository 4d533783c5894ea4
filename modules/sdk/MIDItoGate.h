#pragma once
// "ZV MIDItoGate" and "ZV MIDItoGate2": a gate that is high while any note is
// held, without voice handling. The first can drop the gate for 3 samples
// when a further note starts (retrigger); the second adds a 0.5 ms trigger
// pulse at every note start. MIDI 1.0 input is read through a MIDI 2.0
// converter, so a MIDI 2.0 note-on of velocity 0 still starts a note.

#include "sdk/midi/midi_converter2.h"
#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstddef>

// What both gates share: the MIDI input read as MIDI 2.0, a flag per note
// number and a countdown in samples.
template <size_t Notes>
class MidiNoteGate : public MpBase2
{
public:
    // Audio thread; never allocates.
    void onMidiMessage(int32_t, const uint8_t* data, int32_t size) override
    {
        converter.processMidi(zmpi::midi::message_view(data, size), blockPosition);
    }
    virtual void onMidi2Message(const zmpi::midi::message_view& message) = 0;

protected:
    MidiNoteGate() : converter([this](const zmpi::midi::message_view& m, int32_t) { onMidi2Message(m); })
    {
        initializePin(0, pinMidiIn);
    }
    bool anyHeld() const
    {
        for (bool h : held)
            if (h)
                return true;
        return false;
    }

    MidiInPin pinMidiIn;
    zmpi::midi_2_0::MidiConverter2 converter;
    std::array<bool, Notes> held{};
    int32_t countdown = 0;
};

class MidiToGate : public MidiNoteGate<128>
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
    void onMidi2Message(const zmpi::midi::message_view& message) override;
    void subProcess(int32_t sampleFrames);

private:
    MpControlPin<bool, MP_IN> pinRetrigger;
    MpControlPin<bool, MP_OUT> pinGate;
};

class MidiToGate2 : public MidiNoteGate<256>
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
    void onMidi2Message(const zmpi::midi::message_view& message) override;
    void subProcess(int32_t sampleFrames);

    int32_t triggerLength() const { return triggerSamples; }

private:
    MpControlPin<bool, MP_OUT> pinTrigger;
    MpControlPin<bool, MP_OUT> pinGate;
    int32_t triggerSamples = 0;
};
