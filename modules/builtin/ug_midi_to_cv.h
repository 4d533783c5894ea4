#pragma once
// "ZV MIDICVRedirect": the engine puts one in front of the MIDI input of a
// note source (or of a classic module declared cloned). It hands the MIDI of
// its channel to the container's voice allocation, with a voice-control
// state (key tunings) of its own.

#include <vector>

#include "engine/voice_control_state.h"
#include "modules/framework/ug_midi_device.h"

class ug_midi_to_cv_redirect : public ug_midi_device
{
public:
    enum Pin
    {
        MidiIn,
        Channel,
        MidiOut,
    };

    static ZvModule* CreateObject() { return new ug_midi_to_cv_redirect; }
    ug_base* Create() override { return new ug_midi_to_cv_redirect; }
    void assignPlugVariable(int pinId, UPlug* plug) override;
    int Open() override;
    // Audio thread; never allocates.
    void OnMidiData(int size, const unsigned char* bytes) override;

    // The channel a message is on, for the "Channel" test: MIDI 1.0 from its
    // status byte, MIDI 2.0 channel voice from its second byte, else 0.
    static int channelOf(int size, const unsigned char* bytes);

    VoiceControlState voiceControl;
};
