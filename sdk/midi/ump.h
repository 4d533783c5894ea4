#pragma once
// Shared reading and writing of MIDI 2.0 Universal MIDI Packets: which
// protocol a message on a pin is, packet sizes, the 32-bit data word and the
// scaling of a 0 to 1 value into it.

#include "sdk/midi/message_view.h"

#include <cmath>
#include <cstdint>

namespace zmpi::midi_2_0
{
constexpr uint8_t kChannelVoice2Type = 4;

// A message shorter than 4 bytes, or whose first byte is 0x60 or above
// (system exclusive or a UMP of types 6 to 15), counts as MIDI 1.0.
constexpr bool isMidi2(midi::message_view m)
{
    return m.data() != nullptr && m.size() >= 4 && m.data()[0] < 0x60;
}

// The size in bytes of a packet of each message type.
constexpr int32_t packetSize(uint8_t type)
{
    constexpr int32_t sizes[16] = {4, 4, 4, 8, 8, 16, 4, 4, 8, 8, 8, 12, 12, 16, 16, 16};
    return sizes[type & 0xF];
}

// A whole 8-byte MIDI 2.0 channel voice message (type 4, any group).
constexpr bool isChannelVoice2(midi::message_view m)
{
    return m.data() != nullptr && m.size() == 8 && (m.data()[0] >> 4) == kChannelVoice2Type;
}

// The data word (bytes 4 to 7, most significant first) of an 8-byte packet.
constexpr uint32_t dataWord(midi::message_view m)
{
    return (uint32_t{m[4]} << 24) | (uint32_t{m[5]} << 16) | (uint32_t{m[6]} << 8) | m[7];
}

// 0 to 1 as a 32-bit value: 30 bits widened by repeating the lowest two, so
// 0 gives 0 and full scale 0xFFFFFFFF. NaN and values below 0 give 0.
inline uint32_t unitTo32(float f)
{
    const double scaled = std::trunc(static_cast<double>(f) * 1073741824.0);
    if (!(scaled > 0.0))
        return 0;
    const uint32_t v = scaled >= 1073741823.0 ? 0x3FFFFFFFu : static_cast<uint32_t>(scaled);
    return v * 4u + (v & 3u);
}

// One 8-byte channel voice packet of group 0, built on the stack.
struct Packet8
{
    uint8_t bytes[8] = {};

    Packet8(uint8_t status, uint8_t index1, uint8_t index2, uint32_t word = 0)
        : bytes{0x40,
                status,
                index1,
                index2,
                static_cast<uint8_t>(word >> 24),
                static_cast<uint8_t>(word >> 16),
                static_cast<uint8_t>(word >> 8),
                static_cast<uint8_t>(word)}
    {
    }
    midi::message_view view() const { return {bytes, 8}; }
};
} // namespace zmpi::midi_2_0
