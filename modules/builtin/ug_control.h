#pragma once
// The base of panel controls: the MIDI-learn settings a control keeps and the
// six leading pins that the panel modules share. A patch that sets them
// loads; the processing side does not act on them.

#include <cstdint>
#include <vector>

#include "modules/framework/ug_base.h"

class ug_control : public ug_base
{
public:
    // The leading pins; a control's own pins follow from FirstOwnPin.
    enum MidiPin
    {
        Channel,
        MidiIn,
        MidiOut,
        MidiControllerId,
        IgnoreProgramChange,
        MidiNrpn,
        FirstOwnPin,
    };

protected:
    // "Channel", "MIDI In", "MIDI Out", "MIDI Controller ID", "Ignore
    // Program Change", "MIDI NRPN", in that order.
    void ListMidiPins(std::vector<InterfaceObject*>& pins);
    // "Show Title On Panel", which every control has among its own pins.
    void ListShowTitlePin(std::vector<InterfaceObject*>& pins);

    int16_t midi_controller_id = -1;
    int16_t midi_nrpn = 0;
    bool ignore_program_change = false;
    // Where pins that nothing reads write their values.
    int16_t discard_enum = 0;
    bool discard_bool = false;
};
