/*
 * Turns MIDI 1.0 messages into Universal MIDI Packets and hands each to a callback, while input
 * that is already a packet passes through as it is. convertTo sorts by status byte, builds
 * two-word packets and scales 7-bit and 14-bit values up to 16 or 32 bits. Controllers go through
 * controlChange, which remembers the selected parameter number of each channel and the data-entry
 * value between calls, so messages must arrive in stream order. System exclusive is cut into
 * packets of up to six payload bytes.
 */
#include "sdk/midi/midi_converter2.h"

#include <algorithm>

namespace zmpi::midi_2_0
{
namespace
{
constexpr uint8_t kChannelVoice = 0x40; // message type 4, group 0
constexpr uint8_t kData7Bit = 0x30;     // message type 3, group 0

constexpr uint8_t kRegisteredController = 0x20;
constexpr uint8_t kAssignableController = 0x30;

constexpr uint8_t kDataEntryMsb = 6;
constexpr uint8_t kDataEntryLsb = 38;
constexpr uint8_t kNrpnLsb = 98;
constexpr uint8_t kNrpnMsb = 99;
constexpr uint8_t kRpnLsb = 100;
constexpr uint8_t kRpnMsb = 101;

// A 30-bit value widened to 32 bits by repeating its two lowest bits.
uint32_t widen30(float scaled)
{
    // Going through int64 keeps out-of-range data bytes well defined.
    int64_t t = static_cast<int64_t>(scaled);
    // The upper bound matters for ordinary input too: full scale arrives as 2^30, one too many for
    // 30 bits, and becomes 0xFFFFFFFF after widening.
    t = std::clamp<int64_t>(t, 0, 0x3FFFFFFF);
    const auto u = static_cast<uint32_t>(t);
    return u * 4u + (u & 3u);
}

// 14-bit numbers set seven bits at a time.
uint16_t withMsb(uint16_t number, uint8_t v)
{
    return static_cast<uint16_t>(v * 128 + (number & 0x7F));
}

uint16_t withLsb(uint16_t number, uint8_t v)
{
    // 0x3F80 keeps the upper seven bits: MSB 2 and LSB 44 make 2 * 128 + 44 = 300.
    return static_cast<uint16_t>((number & 0x3F80) + v);
}

struct Packet
{
    uint8_t bytes[MidiConverter2::kPacketSize] = {};

    void setWord1(uint32_t v)
    {
        bytes[4] = static_cast<uint8_t>(v >> 24);
        bytes[5] = static_cast<uint8_t>(v >> 16);
        bytes[6] = static_cast<uint8_t>(v >> 8);
        bytes[7] = static_cast<uint8_t>(v);
    }
    // Points into this packet, so a receiver must copy what it wants to keep beyond the callback.
    midi::message_view view() const { return {bytes, MidiConverter2::kPacketSize}; }
};

Packet channelVoice(uint8_t status, uint8_t index1, uint8_t index2)
{
    Packet p;
    p.bytes[0] = kChannelVoice;
    p.bytes[1] = status;
    p.bytes[2] = index1;
    p.bytes[3] = index2;
    return p;
}
} // namespace

uint16_t velocity7To16(uint8_t v)
{
    const float scaled = static_cast<float>(v) * 516.0236206f;
    // 127 gives 65535 and 64 gives 33025 (0x8101), the fraction being cut off.
    return static_cast<uint16_t>(static_cast<int64_t>(scaled) & 0xFFFF);
}

uint32_t value7To32(uint8_t v)
{
    return widen30(static_cast<float>(v) * 8454660.0f);
}

uint32_t pitchBendTo32(uint8_t lsb, uint8_t msb)
{
    // 8193 / 2^27: makes 0x3FFF land exactly on full scale.
    const int bend = msb * 128 + lsb - 8192;
    // The centre, bend 0, gives 0.5 and so 0x80000000. At -8192 the sum falls just below zero,
    // which the next test catches.
    float f = static_cast<float>(bend) * 6.104260683e-05f + 0.5f;
    if (f < 0.0f)
        f = 0.0f;
    return widen30(f * 1073741824.0f);
}

uint32_t dataEntryTo32(uint16_t dataEntry)
{
    // The 14 bits go to the top of the word: 8192 becomes 0x80000000.
    uint32_t result = static_cast<uint32_t>(dataEntry) << 18;
    if (dataEntry >= 16)
        result |= static_cast<uint32_t>(dataEntry & 0x0E) << 5;
    return result;
}

void MidiConverter2::convertTo(midi::message_view message, const PacketOut& out)
{
    const int32_t size = message.size();
    if (message.data() == nullptr || size <= 0)
        return;

    const uint8_t status = message[0];

    // Already a Universal MIDI Packet (message types 0 to 5).
    if (size >= 4 && status < 0x60)
    {
        out(message);
        return;
    }

    // A data byte first: running status is not supported.
    if (status < 0x80)
        return;

    const uint8_t channel = status & 0x0F;
    const uint8_t kind = status & 0xF0;

    // A message shorter than its status requires gives nothing: its missing
    // bytes are not ours to read.
    const int32_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    // Status bytes from 0xF0 on are let through here because the system exclusive branch checks
    // its own length.
    if (kind != 0xF0 && size < needed)
        return;

    switch (kind)
    {
    case 0x80:
    case 0x90:
    {
        const uint8_t key = message[1];
        const uint8_t velocity = message[2];
        if (kind == 0x90 && velocity == 0)
        {
            // A note-on of velocity 0 is a note off with velocity 0.
            const Packet p = channelVoice(static_cast<uint8_t>(0x80 | channel), key, 0);
            out(p.view());
            return;
        }
        Packet p = channelVoice(status, key, 0);
        const uint16_t v16 = velocity7To16(velocity);
        // The velocity fills the upper half of the second word; the lower half, the attribute,
        // stays zero.
        p.bytes[4] = static_cast<uint8_t>(v16 >> 8);
        p.bytes[5] = static_cast<uint8_t>(v16);
        out(p.view());
        return;
    }
    case 0xA0:
    {
        Packet p = channelVoice(status, message[1], 0);
        p.setWord1(value7To32(message[2]));
        out(p.view());
        return;
    }
    case 0xB0:
        controlChange(channel, message[1], message[2], out);
        return;
    case 0xC0:
    {
        Packet p = channelVoice(status, 0, 0);
        // Byte 3 stays zero, which marks the packet as carrying no bank; bank select messages go
        // out as ordinary controller packets.
        p.bytes[4] = message[1] & 0x7F;
        out(p.view());
        return;
    }
    case 0xD0:
    {
        Packet p = channelVoice(status, 0, 0);
        p.setWord1(value7To32(message[1]));
        out(p.view());
        return;
    }
    case 0xE0:
    {
        Packet p = channelVoice(status, 0, 0);
        p.setWord1(pitchBendTo32(message[1], message[2]));
        out(p.view());
        return;
    }
    default: // 0xF0..0xFF
        // At least one payload byte is required between F0 and the final byte. Other system
        // messages give no packet.
        if (status == 0xF0 && size >= 3)
            systemExclusive(message, out);
        return;
    }
}

void MidiConverter2::controlChange(uint8_t channel, uint8_t controller, uint8_t value, const PacketOut& out)
{
    uint16_t& rpn = rpnNumber[channel];
    uint16_t& nrpn = nrpnNumber[channel];
    // Selecting one kind of parameter number clears the other.
    auto select = [](uint16_t& chosen, uint16_t& other, uint16_t number) {
        chosen = number;
        other = kNoParameter;
    };
    auto plainController = [&] {
        Packet p = channelVoice(static_cast<uint8_t>(0xB0 | channel), controller, 0);
        p.setWord1(value7To32(value));
        out(p.view());
    };

    switch (controller)
    {
    // Choosing a number sends nothing; it is used by the data entries that follow.
    case kNrpnMsb: select(nrpn, rpn, withMsb(nrpn, value)); return;
    case kNrpnLsb: select(nrpn, rpn, withLsb(nrpn, value)); return;
    case kRpnMsb: select(rpn, nrpn, withMsb(rpn, value)); return;
    case kRpnLsb: select(rpn, nrpn, withLsb(rpn, value)); return;
    // Either half sends a packet at once, joined with the other half as last stored. On channel 0,
    // controllers 101 = 0, 100 = 0 and 6 = 64 with a stored LSB of 0 give status 0x20 and the
    // value 0x80000000.
    case kDataEntryMsb: dataEntry = withMsb(dataEntry, value); break;
    case kDataEntryLsb: dataEntry = withLsb(dataEntry, value); break;
    default: plainController(); return;
    }

    // A data-entry controller: one packet carrying the whole current value.
    const uint16_t selected = rpn != kNoParameter ? rpn : nrpn;
    // With no number selected, the data entry stays an ordinary controller with its own 7-bit
    // value.
    if (selected == kNoParameter)
    {
        plainController();
        return;
    }
    const uint8_t kindNibble = rpn != kNoParameter ? kRegisteredController : kAssignableController;
    Packet p = channelVoice(static_cast<uint8_t>(kindNibble | channel), static_cast<uint8_t>(selected >> 7),
                            static_cast<uint8_t>(selected & 0x7F));
    p.setWord1(dataEntryTo32(dataEntry));
    out(p.view());
}

void MidiConverter2::systemExclusive(midi::message_view message, const PacketOut& out)
{
    // The payload lies between the leading F0 and the final byte (F7).
    const uint8_t* payload = message.data() + 1;
    int32_t remaining = message.size() - 2;
    bool first = true;
    while (remaining > 0)
    {
        const int32_t count = std::min<int32_t>(remaining, 6);
        uint8_t sysexStatus;
        // Seven or more bytes left means another packet must follow. A payload of 14 gives the
        // second bytes 0x16, 0x26 and 0x32; one of 6 gives a single 0x06.
        if (first)
            sysexStatus = remaining >= 7 ? 0x10 : 0x00; // start, or complete in one
        else
            sysexStatus = remaining >= 7 ? 0x20 : 0x30; // continue, or end
        // A fresh packet each time, so bytes past the count are zero and not left over from the
        // one before.
        Packet p;
        p.bytes[0] = kData7Bit;
        p.bytes[1] = static_cast<uint8_t>(sysexStatus | count);
        std::copy(payload, payload + count, p.bytes + 2);
        out(p.view());
        payload += count;
        remaining -= count;
        first = false;
    }
}
} // namespace zmpi::midi_2_0
