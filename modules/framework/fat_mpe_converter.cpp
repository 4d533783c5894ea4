/*
 * Turns per-channel expression into per-note messages by giving each member-channel note a slot
 * with its own output note number. processMidi() filters the packet, applies a zone configuration,
 * then either passes the message through or hands it to convertMemberMessage(), which sends its
 * results through emit(). The three per-channel arrays remember the latest bend, pressure and
 * timbre, so a later note on the channel can start with them. Slots tie later channel messages
 * back to the notes they affect.
 */
#include "modules/framework/fat_mpe_converter.h"

#include "sdk/midi/ump.h"

#include <algorithm>
#include <cmath>

namespace zmpi::midi_2_0
{
namespace
{
constexpr uint8_t kChannelVoice2 = 4;
constexpr uint8_t kRegisteredController = 0x2;
constexpr uint8_t kPerNoteController = 0x0;
constexpr uint8_t kPerNotePitchBend = 0x6;
constexpr uint8_t kNoteOff = 0x8;
constexpr uint8_t kNoteOn = 0x9;
constexpr uint8_t kPolyPressure = 0xA;
constexpr uint8_t kControlChange = 0xB;
constexpr uint8_t kChannelPressure = 0xD;
constexpr uint8_t kPitchBend = 0xE;
constexpr uint8_t kTimbreController = 74;
constexpr uint8_t kPitchController = 3;

// The top 24 bits of a 32-bit value as 0 to just below 1.
float unitValue(midi::message_view m)
{
    // 24 bits fit a float's mantissa exactly, so even all ones gives 16777215/16777216 and does
    // not round up to 1.
    const uint32_t top = (uint32_t{m[4]} << 16) | (uint32_t{m[5]} << 8) | m[6];
    return static_cast<float>(top) / 16777216.0f;
}

uint32_t velocityWord(float velocity)
{
    // The velocity sits in the top 16 bits; the attribute below is 0.
    const float scaled = velocity * 65535.0f;
    // Clamped before the cast, because converting an out-of-range float to an unsigned integer is
    // undefined. A velocity of 0.5 scales to 32767.5, truncates to 0x7FFF and leaves as
    // 0x7FFF0000.
    const uint32_t v = scaled <= 0.0f ? 0u : scaled >= 65535.0f ? 65535u : static_cast<uint32_t>(scaled);
    return v << 16;
}
} // namespace

DecodedNote decodeNote(midi::message_view m)
{
    // Multiplying by 65537 repeats the 16 bits in the lower half of a 32-bit value, so 0xFFFF
    // becomes 0xFFFFFFFF and reads as 1.0 once rounded to float. An attribute word of 0x7800 reads
    // as 60.0.
    const uint32_t velocity = (uint32_t{m[4]} << 8) | m[5];
    const uint32_t attribute = (uint32_t{m[6]} << 8) | m[7];
    return {m[2], m[3], static_cast<float>(velocity * 65537.0 / 4294967296.0), static_cast<float>(attribute) / 512.0f};
}

void FatMpeConverter::setLowerZoneOnly()
{
    lowerManager = 0;
    lowerMembers = 15;
    upperManager = -1;
    upperMembers = 0;
    mpeActive = true;
}

void FatMpeConverter::clearZones()
{
    lowerManager = upperManager = -1;
    lowerMembers = upperMembers = 0;
    mpeActive = false;
}

void FatMpeConverter::configureZone(int channel, int members)
{
    if (channel == 15)
    {
        upperMembers = members;
        if (members >= 1)
        {
            upperManager = 15;
            // The newest zone wins and the other shrinks. With 15 lower members, configuring 5
            // upper ones leaves 9: channels 1 to 9 are lower, 10 to 14 upper, and 15 manages the
            // upper zone.
            lowerMembers = std::min(lowerMembers, 14 - members);
        }
        else
            upperManager = -1;
    }
    else
    {
        lowerMembers = members;
        if (members >= 1)
        {
            lowerManager = 0;
            upperMembers = std::min(upperMembers, 14 - members);
        }
        else
            lowerManager = -1;
    }
    mpeActive = lowerMembers != 0 || upperMembers != 0;
}

void FatMpeConverter::processMidi(midi::message_view message, int32_t integer)
{
    if (message.empty())
        return;
    const uint8_t type = message[0] >> 4;
    if (message.size() != packetSize(type) || type != kChannelVoice2)
        return;
    const int channel = message[1] & 0x0F;
    const uint8_t status = message[1] >> 4;

    // The member count sits in the top seven bits of the value, so a byte of 0x1E means 15. The
    // zones change before the routing below, which therefore already treats this same message
    // under the new layout.
    if (status == kRegisteredController && (channel == 0 || channel == 15) && message[2] == 0 && message[3] == 6)
        configureZone(channel, message[4] / 2);

    // Managers must be picked out first: the range tests below would also accept channel 0 for a
    // lower zone and channel 15 for an upper one.
    if (channel == lowerManager || channel == upperManager)
    {
        output(message, integer);
        return;
    }
    const bool member = (lowerMembers > 0 && channel <= lowerMembers) ||
                        (upperMembers > 0 && channel >= 15 - upperMembers);
    if (member)
        convertMemberMessage(message, channel, integer);
    else
        output(message, integer);
}

void FatMpeConverter::convertMemberMessage(midi::message_view m, int channel, int32_t integer)
{
    const auto ch = static_cast<size_t>(channel);
    switch (m[1] >> 4)
    {
    case kNoteOff:
    {
        // The id packs channel and note, so channel 2 with note 60 is 316, and dividing by 128
        // gives the channel back.
        const int32_t id = channel * 128 + m[2];
        for (auto& slot : notes.slots)
        {
            if (slot.noteId == id)
            {
                // The slot keeps its noteId after release, so pressure and timbre changes still
                // reach the note while it fades. A note-off that matches no slot is dropped.
                slot.held = false;
                emit(kNoteOff, slot.outputNote, 0, velocityWord(decodeNote(m).velocity), integer);
                return;
            }
        }
        return;
    }
    case kNoteOn:
    {
        const int note = m[2];
        auto& slot = notes.slots[static_cast<size_t>(notes.allocateNote(channel * 128 + note, note))];
        // Expression goes out ahead of the note-on so that the note starts with the channel's
        // current values rather than those left by the slot's previous note.
        emit(kPerNotePitchBend, slot.outputNote, 0, unitTo32(pitchBend[ch]), integer);
        emit(kPerNoteController, slot.outputNote, kTimbreController, unitTo32(timbre[ch]), integer);
        emit(kPolyPressure, slot.outputNote, 0, unitTo32(pressure[ch]), integer);
        // The pitch is sent only when the slot last played a different note; repeating the same
        // note in the same slot skips it.
        if (slot.lastPitchNote != note)
        {
            slot.lastPitchNote = static_cast<int16_t>(note);
            emit(kPerNoteController, slot.outputNote, kPitchController, static_cast<uint32_t>(note) << 24, integer);
        }
        emit(kNoteOn, slot.outputNote, 0, velocityWord(decodeNote(m).velocity), integer);
        return;
    }
    case kControlChange:
        if (m[2] != kTimbreController)
            return;
        timbre[ch] = unitValue(m);
        for (const auto& slot : notes.slots)
        {
            if (slot.noteId / 128 == channel)
                emit(kPerNoteController, slot.outputNote, kTimbreController, unitTo32(timbre[ch]), integer);
        }
        return;
    case kChannelPressure:
        pressure[ch] = unitValue(m);
        for (const auto& slot : notes.slots)
        {
            if (slot.noteId / 128 == channel)
                emit(kPolyPressure, slot.outputNote, 0, unitTo32(pressure[ch]), integer);
        }
        return;
    case kPitchBend:
        pitchBend[ch] = unitValue(m);
        for (const auto& slot : notes.slots)
        {
            // Unlike pressure and timbre, a bend reaches held notes only, so moving the channel's
            // bend for a new note does not detune one that is already released.
            if (slot.held && slot.noteId / 128 == channel)
                emit(kPerNotePitchBend, slot.outputNote, 0, unitTo32(pitchBend[ch]), integer);
        }
        return;
    // Anything else on a member channel is swallowed, as are controllers other than timbre above.
    default:
        return;
    }
}

void FatMpeConverter::emit(uint8_t status, uint8_t note, uint8_t index, uint32_t value, int32_t integer)
{
    // The first byte fixes group 0 and the shifted status leaves the channel nibble 0, whatever
    // the source used; note-on becomes 0x90. The array is local, so the view given to the output
    // is valid only during the call.
    const uint8_t bytes[8] = {0x40,
                              static_cast<uint8_t>(status << 4),
                              note,
                              index,
                              static_cast<uint8_t>(value >> 24),
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value)};
    output(midi::message_view(bytes, 8), integer);
}
} // namespace zmpi::midi_2_0
