/*
 * Lists the pins that panel controls share, for derived classes to call from their own
 * ListInterface2. Values that no code reads go to the common discard members, so several pins may
 * write to the same one.
 */
#include "modules/builtin/ug_control.h"

// Keep the order and number in step with MidiPin, because derived classes count their own indexes
// from FirstOwnPin.
void ug_control::ListMidiPins(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &discard_enum, L"Channel", DR_IN, DT_ENUM, L"-1", L"", IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE | IO_PRIVATE,
            L"MIDI Channel");
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0", L"", IO_PRIVATE);
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI, L"", L"", IO_PRIVATE);
    ListPin(pins, &midi_controller_id, L"MIDI Controller ID", DR_IN, DT_ENUM, L"-1", L"",
            IO_POLYPHONIC_ACTIVE | IO_PRIVATE);
    ListPin(pins, &ignore_program_change, L"Ignore Program Change", DR_IN, DT_BOOL, L"0", L"", IO_PRIVATE);
    ListPin(pins, &midi_nrpn, L"MIDI NRPN", DR_IN, DT_ENUM, L"0", L"range 0,16255", IO_PRIVATE);
}

void ug_control::ListShowTitlePin(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &discard_bool, L"Show Title On Panel", DR_IN, DT_BOOL, L"1", L"", IO_MINIMISED,
            L"Leaves control's title blank on Control Panel");
}
