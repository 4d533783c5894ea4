/*
 * Turns MIDI 1.0 input with one note per channel into MIDI 2.0 packets addressed by note number.
 * MpeConverter::processMidi sorts the input: MIDI 2.0 goes straight to the sink, master channels
 * go through midi2, and the rest goes to MpeNotes::convert. Channel expression is remembered per
 * channel and sent at once to the slots of that channel; noteOn sends the remembered values again
 * for the slot it takes, ahead of the note-on itself.
 */
#include "modules/sdk/mpe_converter.h"

#include "sdk/midi/ump.h"

#include <algorithm>

namespace zmpi::midi_2_0
{
namespace
{
constexpr float kSeventhsToUnit = 0.007874015718698502f; // 1 / 127
constexpr float kBendToUnit = 6.104260683059692e-05f;   // 1 / 16382
constexpr uint8_t kTimbre = 74;
constexpr uint8_t kPitchIndex = 3;

// Second word of a note packet: the velocity widened to 16 bits in the upper half, the attribute
// in the lower half.
uint32_t noteWord(uint8_t velocity7, uint16_t attribute)
{
    return (uint32_t{velocity7To16(velocity7)} << 16) | attribute;
}
} // namespace

template <typename Message>
void MpeNotes::forChannel(int channel, bool heldOnly, const Out& out, Message message)
{
    for (const Slot& slot : slots)
    {
        // The id is channel * 128 + key, so channel 2, key 60 is 316, and 316 / 128 gives back 2.
        if (slot.noteId / 128 == channel && (slot.held || !heldOnly))
            out(message(slot.outputNote).view());
    }
}

void MpeNotes::convert(midi::message_view m, const Out& out)
{
    // A message must begin with its status byte; running status is not followed.
    if (m.empty() || m[0] < 0x80)
        return;
    const uint8_t kind = m[0] & 0xF0;
    const int channel = m[0] & 0x0F;
    const auto c = static_cast<size_t>(channel);
    // Channel pressure carries one data byte. Program change does too, but it is dropped below
    // whatever its size.
    const int32_t needed = kind == 0xD0 ? 2 : 3;
    if (m.size() < needed)
        return;
    switch (kind)
    {
    case 0x80: noteOff(channel, m[1] & 0x7F, m[2], out); return;
    case 0x90:
        // In MIDI 1.0 a note-on with velocity 0 means note-off.
        if (m[2] == 0)
            noteOff(channel, m[1] & 0x7F, 0, out);
        else
            noteOn(channel, m[1] & 0x7F, m[2], out);
        return;
    case 0xE0:
    {
        const int value = (m[2] & 0x7F) * 128 + (m[1] & 0x7F);
        // Centre 8192 gives 0.5 and the top 16383 gives 8191 / 16382 + 0.5 = 1. The bottom 0 lands
        // just below zero, hence the clamp.
        bend[c] = std::max(0.0f, static_cast<float>(value - 8192) * kBendToUnit + 0.5f);
        const uint32_t word = unitTo32(bend[c]);
        forChannel(channel, true, out, [&](uint8_t n) { return Packet8(0x60, n, 0, word); });
        return;
    }
    case 0xB0:
    {
        if (m[1] != kTimbre)
            return;
        timbre[c] = static_cast<float>(m[2] & 0x7F) * kSeventhsToUnit;
        const uint32_t word = unitTo32(timbre[c]);
        // The Module flavour also reaches released slots that still carry the channel's id; bend
        // above goes to held notes in both flavours.
        forChannel(channel, flavour == Flavour::Converter, out, [&](uint8_t n) { return Packet8(0x00, n, kTimbre, word); });
        return;
    }
    case 0xD0:
    {
        pressure[c] = static_cast<float>(m[1] & 0x7F) * kSeventhsToUnit;
        const uint32_t word = unitTo32(pressure[c]);
        forChannel(channel, flavour == Flavour::Converter, out, [&](uint8_t n) { return Packet8(0xA0, n, 0, word); });
        return;
    }
    default: // poly pressure, program change, system messages
        return;
    }
}

void MpeNotes::noteOff(int channel, uint8_t key, uint8_t velocity, const Out& out)
{
    const int32_t id = channel * 128 + key;
    for (Slot& slot : slots)
    {
        if (slot.noteId == id)
        {
            // The id stays in the slot, so the released note can still be found. An off whose id
            // is in no slot sends nothing.
            slot.held = false;
            out(Packet8(0x80, slot.outputNote, 0, noteWord(velocity, 0)).view());
            return;
        }
    }
}

void MpeNotes::noteOn(int channel, uint8_t key, uint8_t velocity, const Out& out)
{
    const int32_t id = channel * 128 + key;
    const bool known = std::any_of(slots.begin(), slots.end(), [id](const Slot& s) { return s.noteId == id; });
    if (!known && std::all_of(slots.begin(), slots.end(), [](const Slot& s) { return s.held; }))
    {
        // Every slot sounds: end the oldest note before its slot is reused.
        const auto oldest = static_cast<size_t>(std::min_element(started_.begin(), started_.end()) - started_.begin());
        // Cleared before allocateNote runs, so at least one slot is not held by then.
        slots[oldest].held = false;
        out(Packet8(0x80, slots[oldest].outputNote, 0, 0).view());
    }
    const auto s = static_cast<size_t>(allocateNote(id, key));
    // A running count, so the smallest entry in started_ belongs to the oldest note.
    started_[s] = ++allocations_;
    Slot& slot = slots[s];
    const uint8_t n = slot.outputNote;
    const auto c = static_cast<size_t>(channel);
    out(Packet8(0x60, n, 0, unitTo32(bend[c])).view());
    out(Packet8(0x00, n, kTimbre, unitTo32(timbre[c])).view());
    out(Packet8(0xA0, n, 0, unitTo32(pressure[c])).view());

    // The pitch is announced only when this slot last announced another key; repeating the same
    // key sends a plain note-on.
    const bool newPitch = slot.lastPitchNote != key;
    if (newPitch)
        slot.lastPitchNote = key;
    // Key 60 becomes 60 * 512 = 30720, the whole semitones sitting above nine fraction bits.
    if (flavour == Flavour::Module)
    {
        // Attribute type 3: the pitch in 7.9 fixed point, the key as whole semitones.
        out(newPitch ? Packet8(0x90, n, 3, noteWord(velocity, static_cast<uint16_t>(key * 512))).view()
                     : Packet8(0x90, n, 0, noteWord(velocity, 0)).view());
        return;
    }
    if (newPitch)
        out(Packet8(0x00, n, kPitchIndex, uint32_t{key} << 24).view());
    out(Packet8(0x90, n, 0, noteWord(velocity, 0)).view());
}

// The lambda holds this and reads sink at each call, so replacing sink also redirects
// master-channel output, and the converter must stay at its address.
MpeConverter::MpeConverter(Sink s)
    : sink(std::move(s)), midi2([this](const midi::message_view& m, int32_t t) { sink(m, t); })
{
}

void MpeConverter::processMidi(midi::message_view message, int32_t timestamp)
{
    if (message.empty())
        return;
    // Tested before the master check, because the low nibble of a packet's first byte is a group
    // and not a channel.
    if (isMidi2(message))
    {
        sink(message, timestamp);
        return;
    }
    if (notes.isMaster(message[0]))
    {
        midi2.processMidi(message, timestamp);
        return;
    }
    auto out = [&](const midi::message_view& packet) { sink(packet, timestamp); };
    notes.convert(message, out);
}
} // namespace zmpi::midi_2_0
