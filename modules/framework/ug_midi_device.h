#pragma once
// The base of the modules that receive MIDI: a channel filter in front of
// one virtual operation that gets every message. The module sleeps between
// messages. Also how every module of the engine's own sends MIDI.

#include <cstdint>
#include <vector>

#include "modules/framework/ug_base.h"

// The item list of every "Channel" pin: "All" is -1, "1" to "16" are 0 to 15.
inline constexpr const wchar_t* kMidiChannelItems = L"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

// Posts the message, at `time`, to the module of every input the MIDI output
// feeds. An unconnected output sends nothing. Audio thread; allocates only
// for messages past the event pool's blocks.
void sendMidi(UPlug* output, int64_t time, const unsigned char* bytes, int size);

class ug_midi_device : public ug_base
{
public:
    // "Channel" and "MIDI In"; derived modules list pins of their own.
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Channel messages of up to 3 bytes pass only on the filter's channel;
    // system, longer and MIDI 2.0 messages always pass.
    void HandleEvent(ZorvaneEvent* e) override;
    virtual void OnMidiData(int /*size*/, const unsigned char* /*bytes*/) {}

    void* reservedForDerived = nullptr;
    int16_t midiChannel = -1; // -1 all, else 0 to 15
};
