/*
 * Converts MIDI 2.0 packets to MIDI 1.0 bytes and hands each resulting message to the given
 * callback. convert passes other input through unchanged, unwraps packets that already carry MIDI
 * 1.0 bytes and leaves the 64-bit channel voice packets to channelVoice. Between packets the
 * object remembers the pitch set for a note, the key its note-on was sent with and the last value
 * of each controller. A pitch message must therefore come before the note-on it is to affect.
 */
#include "modules/sdk/midi_converter1.h"

#include "sdk/midi/ump.h"

#include <cmath>

namespace zmpi::midi_2_0
{
namespace
{
// The scalings as single-precision factors.
constexpr float kVelocity16To7 = 0.001937895780429244f; // 127 / 65535
constexpr float kTop24To7 = 7.569790795969311e-06f;     // 127 / 2^24
constexpr float kTop24To14 = 0.0009765030117705464f;    // 16383 / 2^24
constexpr float kTop24ToUnit = 5.960465188081798e-08f;  // 1 / 2^24
constexpr float kTop24ToSemitones = 1.0f / 65536.0f;

// Float to integer: truncated after adding 0.5.
int32_t rounded(float v)
{
    // The cast truncates towards zero, so this rounds correctly only for values that are not
    // negative, as those passed here are.
    return static_cast<int32_t>(v + 0.5f);
}

uint32_t top24(midi::message_view m)
{
    // A float holds integers of up to 24 bits exactly, so the low byte is dropped before the
    // conversion.
    return dataWord(m) >> 8;
}

// The length of the MIDI 1.0 message a status byte begins.
int32_t midi1Length(uint8_t status)
{
    switch (status & 0xF0)
    {
    case 0xC0:
    case 0xD0: return 2;
    case 0xF0:
        switch (status)
        {
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF0:
        // A length of 0 tells convert to send nothing.
        case 0xF7: return 0; // system exclusive does not travel in these packets
        default: return 1;
        }
    default: return 3;
    }
}
} // namespace

MidiConverter1::MidiConverter1(Sink s) : sink(std::move(s)), controllers_(new SentController[16 * 16 * 128])
{
    // Until a pitch message arrives, each note sounds at its own number. The tables have 256
    // entries because a whole byte indexes them.
    for (int i = 0; i < 256; ++i)
    {
        notePitch[static_cast<size_t>(i)] = static_cast<float>(i);
        noteRemap[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
}

void MidiConverter1::convert(midi::message_view m, const Emit& out)
{
    if (m.empty())
        return;
    if (!isMidi2(m))
    {
        out(m.data(), m.size());
        return;
    }
    const uint8_t type = m[0] >> 4;
    // A truncated packet is dropped here, before its later bytes are read.
    if (m.size() < packetSize(type))
        return;
    // System messages (type 1) and MIDI 1.0 channel voice messages (type 2)
    // carry MIDI 1.0 bytes already.
    if (type == 1 || type == 2)
    {
        const uint8_t status = m[1];
        // A data byte in the status position gives length 0. The test below also requires the
        // packet type to match the status: system messages from 0xF0 in type 1, channel messages
        // in type 2.
        const int32_t length = status >= 0x80 ? midi1Length(status) : 0;
        if (length > 0 && (type == 1) == (status >= 0xF0))
            out(m.data() + 1, length);
        return;
    }
    if (type == kChannelVoice2Type && m.size() == 8)
        channelVoice(m, out);
}

void MidiConverter1::channelVoice(midi::message_view m, const Emit& out)
{
    const uint8_t opcode = m[1] >> 4;
    const uint8_t channel = m[1] & 0x0F;
    const uint8_t note = m[2];
    const float velocity16 = static_cast<float>((uint32_t{m[4]} << 8) | m[5]);
    const auto velocity7 = static_cast<uint8_t>(rounded(velocity16 * kVelocity16To7));

    switch (opcode)
    {
    case 0x0: // registered per-note controller: only pitch (index 3)
        if (m[3] == 3)
            notePitch[note] = static_cast<float>(top24(m)) * kTop24ToSemitones;
        return;
    case 0x8:
    {
        // The note-off must name the key its note-on was sent with, or that note would hang. The
        // mapping goes back to the note's own number only after it has been read.
        const uint8_t bytes[3] = {static_cast<uint8_t>(0x80 | channel), noteRemap[note], velocity7};
        out(bytes, 3);
        noteRemap[note] = note;
        return;
    }
    case 0x9:
    {
        // The stored pitch is rounded to the nearest key, so 60.6 is sent as 61; the mask keeps
        // the result a valid data byte.
        noteRemap[note] = static_cast<uint8_t>(static_cast<int32_t>(std::floor(notePitch[note] + 0.5f)) & 0x7F);
        // A note-on never turns into a note-off.
        const uint8_t bytes[3] = {static_cast<uint8_t>(0x90 | channel), noteRemap[note],
                                  velocity7 < 2 ? uint8_t{1} : velocity7};
        out(bytes, 3);
        return;
    }
    case 0xA:
    {
        const uint8_t bytes[3] = {static_cast<uint8_t>(0xA0 | channel), noteRemap[note],
                                  static_cast<uint8_t>(rounded(static_cast<float>(top24(m)) * kTop24To7))};
        out(bytes, 3);
        return;
    }
    case 0xB:
    {
        const uint8_t controller = m[2];
        // Larger indices are not MIDI 1.0 data bytes, and the table has just 128 controllers per
        // channel.
        if (controller >= 128)
            return;
        const float value = static_cast<float>(top24(m)) * kTop24ToUnit;
        const auto value7 = static_cast<uint8_t>(rounded(static_cast<float>(top24(m)) * kTop24To7));
        SentController& last = sent(m[0] & 0x0F, channel, controller);
        // An exact repeat is not sent. A finer change that rounds to the same 7-bit value still
        // is, because the unit value is compared too.
        if (last.value7 == value7 && last.value == value)
            return;
        last.value7 = value7;
        last.value = value;
        const uint8_t bytes[3] = {static_cast<uint8_t>(0xB0 | channel), controller, value7};
        out(bytes, 3);
        return;
    }
    case 0xC:
    {
        if (m[3] & 1) // bank valid
        {
            // Both bank bytes go out before the program change, since a MIDI 1.0 receiver applies
            // the bank when the program change arrives.
            const uint8_t msb[3] = {static_cast<uint8_t>(0xB0 | channel), 0, static_cast<uint8_t>(m[6] & 0x7F)};
            const uint8_t lsb[3] = {static_cast<uint8_t>(0xB0 | channel), 0x20, static_cast<uint8_t>(m[7] & 0x7F)};
            out(msb, 3);
            out(lsb, 3);
        }
        const uint8_t bytes[2] = {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(m[4] & 0x7F)};
        out(bytes, 2);
        return;
    }
    case 0xD:
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(0xD0 | channel),
                                  static_cast<uint8_t>(rounded(static_cast<float>(top24(m)) * kTop24To7))};
        out(bytes, 2);
        return;
    }
    case 0xE:
    {
        // The centre, 0x80000000, has the top bits 8388608, which scale to about 8191.5 and round
        // to 8192. The low seven bits go first, giving the bytes 0x00 and 0x40.
        const int32_t t = rounded(static_cast<float>(top24(m)) * kTop24To14);
        const uint8_t bytes[3] = {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(t & 0x7F),
                                  static_cast<uint8_t>((t >> 7) & 0x7F)};
        out(bytes, 3);
        return;
    }
    default: // per-note and relative controllers, per-note bend and management
        return;
    }
}
} // namespace zmpi::midi_2_0
