/*
 * Carries MIDI between modules: sendMidi posts a message to each input wired to an output, and
 * HandleEvent drops channel messages that miss the channel filter before OnMidiData gets the rest.
 */
#include "modules/framework/ug_midi_device.h"

void sendMidi(UPlug* output, int64_t time, const unsigned char* bytes, int size)
{
    if (!output)
        return;
    for (size_t i = 0; i < output->connections.size(); ++i)
    {
        UPlug* to = output->connection(i);
        to->Owner()->SetPinValue(time, to->plugIndex, DT_MIDI, bytes, size);
    }
}

void ug_midi_device::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &midiChannel, L"Channel", DR_IN, DT_ENUM, L"-1", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE, L"MIDI Channel");
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0");
}

int ug_midi_device::Open()
{
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    ug_base::Open();
    return 0;
}

void ug_midi_device::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    const int size = e->parm2;
    const unsigned char* bytes = e->data();
    if (size <= 0)
        return;
    // The low nibble of a status byte below 0xF0 is the channel: 0x93 passes when midiChannel is 3
    // or -1 and is dropped otherwise.
    if (size <= 3 && bytes[0] < 0xF0 && midiChannel != -1 && midiChannel != (bytes[0] & 0x0F))
        return;
    OnMidiData(size, bytes);
}
