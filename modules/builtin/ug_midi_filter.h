#pragma once
// "MIDI Filter": converts its input to MIDI 2.0 and splits it by channel,
// note, velocity and program change into "MIDI Out" (passed) and
// "MIDI Excluded" (the rest).

#include <cstdint>
#include <vector>

#include "modules/framework/ug_midi_device.h"
#include "sdk/midi/midi_converter2.h"

class ug_midi_filter : public ug_midi_device
{
public:
    enum Pin
    {
        MidiIn,
        MidiOut,
        ChannelLo,
        ChannelHi,
        NoteLo,
        NoteHi,
        VelocityLo,
        VelocityHi,
        ProgramChange,
        MidiExcluded,
    };

    ug_midi_filter();
    static ZvModule* CreateObject() { return new ug_midi_filter; }
    ug_base* Create() override { return new ug_midi_filter; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    // Audio thread; never allocates.
    void OnMidiData(int size, const unsigned char* bytes) override;
    // Whether a MIDI 2.0 packet passes the bounds.
    bool passes(const zmpi::midi::message_view& packet) const;

    int16_t channelLo = 1;
    int16_t channelHi = 16;
    int16_t noteLo = 0;
    int16_t noteHi = 127;
    int16_t velocityLo = 0;
    int16_t velocityHi = 127;
    int16_t programChange = 1;

private:
    void route(const zmpi::midi::message_view& packet);

    UPlug* midiOut_ = nullptr;
    UPlug* midiExcluded_ = nullptr;
    zmpi::midi_2_0::MidiConverter2 converter_{nullptr};
};

// "MIDI Automator": the user-placed module with the automation pins; what
// it receives is not used.
class ug_midi_automator : public ug_midi_device
{
public:
    ug_midi_automator();
    static ZvModule* CreateObject() { return new ug_midi_automator; }
    ug_base* Create() override { return new ug_midi_automator; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    UPlug* midiOut = nullptr;
    UPlug* hiddenOutput = nullptr;
    bool sendAllOnPatchChange = false;
};
