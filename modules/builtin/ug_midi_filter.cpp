/*
 * Sorts MIDI into two streams and defines the pins of a separate automation module. The filter
 * feeds its input to a converter, and each resulting packet goes through route, which asks passes
 * for a verdict and sends the packet to one of the two outputs. Nothing that reaches route is
 * dropped, and what leaves is the converted MIDI 2.0 form rather than the bytes that came in. The
 * bounds are plain fields read afresh for each packet, so a pin change applies from the next
 * packet on.
 */
#include "modules/builtin/ug_midi_filter.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"MIDI Filter", 492, 292, nullptr, &ug_midi_filter::CreateObject,
                                 CF_STRUCTURE_VIEW) &&
    ModuleFactory_RegisterModule(L"MIDI Automator", 490, 32829, nullptr, &ug_midi_automator::CreateObject, 320);

constexpr uint8_t kChannelVoice = 4;
} // namespace

void zv_static_library_init_ug_midi_filter() {}
void zv_static_library_init_ug_midi_automator() {}

ug_midi_filter::ug_midi_filter() = default;

// The calls must keep the order of enum Pin, since route looks up its outputs by those numbers.
void ug_midi_filter::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"", L"", 0, L"MIDI Input Plug");
    ListPin(pins, &midiOut_, L"MIDI Out", DR_OUT, DT_MIDI, L"", L"", 0, L"MIDI Output Plug");
    ListPin(pins, &channelLo, L"Channel Lo", DR_IN, DT_ENUM, L"1", L"range 1,16", IO_POLYPHONIC_ACTIVE,
            L"MIDI Channel Low");
    ListPin(pins, &channelHi, L"Channel Hi", DR_IN, DT_ENUM, L"16", L"range 1,16", IO_POLYPHONIC_ACTIVE,
            L"MIDI Channel Hi");
    ListPin(pins, &noteLo, L"Note Lo", DR_IN, DT_ENUM, L"0", L"range 0,127", IO_POLYPHONIC_ACTIVE, L"Note Low");
    ListPin(pins, &noteHi, L"Note Hi", DR_IN, DT_ENUM, L"127", L"range 0,127", IO_POLYPHONIC_ACTIVE, L"Note Hi");
    ListPin(pins, &velocityLo, L"Velocity Lo", DR_IN, DT_ENUM, L"0", L"range 0,127", IO_POLYPHONIC_ACTIVE,
            L"Velocity Low");
    ListPin(pins, &velocityHi, L"Velocity Hi", DR_IN, DT_ENUM, L"127", L"range 0,127", IO_POLYPHONIC_ACTIVE,
            L"Velocity Hi");
    ListPin(pins, &programChange, L"Program Change", DR_IN, DT_ENUM, L"1", L"Off,On", 0, L"Program Change");
    ListPin(pins, &midiExcluded_, L"MIDI Excluded", DR_OUT, DT_MIDI, L"", L"", 0, L"MIDI Output Plug");
}

void ug_midi_filter::OnMidiData(int size, const unsigned char* bytes)
{
    converter_.processMidi(zmpi::midi::message_view(bytes, size), -1,
                           [this](const zmpi::midi::message_view& packet, int32_t) { route(packet); });
}

bool ug_midi_filter::passes(const zmpi::midi::message_view& packet) const
{
    // Anything that is not a 64-bit channel voice packet fails here and so leaves through "MIDI
    // Excluded".
    if (packet.size() != 8 || (packet[0] >> 4) != kChannelVoice)
        return false;
    const int channel = packet[1] & 0x0F;
    // The pins count channels from 1 and the packet from 0, hence the -1 below and the strict
    // comparison above. With Lo 3 and Hi 4, packet channels 2 and 3 pass.
    if (!(channelLo - 1 <= channel && channel < channelHi))
        return false;
    const int opcode = packet[1] >> 4;
    const int note = packet[2];
    // Byte 2 is a note number only for note messages and per-note pressure; the other cases leave
    // this result unused.
    const bool noteInRange = noteLo <= note && note <= noteHi;
    switch (opcode)
    {
    case 8: // note off: by its note alone, so that a held note is released
        return noteInRange;
    case 9:
    {
        const int velocity16 = (packet[4] << 8) | packet[5];
        // Scales 16 bits to 0 to 127 with rounding: 65535 becomes 127 and 32768 becomes 64.
        int velocity = static_cast<int>(velocity16 * 0.001937895780429244 + 0.5);
        // In MIDI 2.0 a note-on with velocity 0 is still a note-on, so the smallest result is 1. A
        // Velocity Lo of 0 therefore acts like 1, and a Velocity Hi of 0 stops all note-ons.
        if (velocity < 2)
            velocity = 1;
        return noteInRange && velocityLo <= velocity && velocity <= velocityHi;
    }
    case 10:
        return noteInRange && programChange != 0;
    case 12:
        return programChange != 0;
    // Other channel voice messages, such as control changes and pitch bend, are judged by their
    // channel alone.
    default:
        return true;
    }
}

void ug_midi_filter::route(const zmpi::midi::message_view& packet)
{
    sendMidi(passes(packet) ? GetPlug(MidiOut) : GetPlug(MidiExcluded), m_clock, packet.data(), packet.size());
}

// ---------------------------------------------------------------------------

ug_midi_automator::ug_midi_automator()
{
    flags |= MF_PATCH_AUTOMATOR;
}

void ug_midi_automator::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &midiChannel, L"Channel", DR_IN, DT_ENUM, L"-1", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE, L"MIDI Channel selection");
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0", L"", 0,
            L"Use this to automate the controls from a MIDI sequence");
    ListPin(pins, &midiOut, L"MIDI Out", DR_OUT, DT_MIDI, L"", L"", 0,
            L"Sends MIDI controller messages when control is changed");
    ListPin(pins, &hiddenOutput, L"Hidden Output", DR_OUT, DT_MIDI, L"0", L"", IO_PRIVATE,
            L"Allows routing setup to position this ug correctly in sortorder");
    ListPin(pins, nullptr, L"Send All On Patch Change", DR_IN, DT_BOOL, L"0", L"", IO_MINIMISED,
            L"Sends all MIDI Controllers when patch changes, usefull when using ZV as a front-end for imbedded VSTs");
}
