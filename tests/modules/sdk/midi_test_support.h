#pragma once
// MIDI for the SDK module tests: MIDI events for a module's input and the
// messages a module sent, as byte vectors.

#include "modules/sdk/sdk_host.h"

#include <cstdint>
#include <vector>

namespace sdk_test
{
using Bytes = std::vector<uint8_t>;

// A MIDI event; a payload over 8 bytes is referenced, so it must outlive the
// process call.
inline zmpi::MpEvent midiEvent(int32_t time, int32_t pin, const Bytes& message)
{
    if (message.size() <= 8)
        return zmpi_test::mpEvent(time, zmpi::EVENT_MIDI, pin, message);
    zmpi::MpEvent e = zmpi_test::mpEvent(time, zmpi::EVENT_MIDI, pin);
    e.size = static_cast<int32_t>(message.size());
    e.payloadPointer = message.data();
    return e;
}

// An 8-byte packet from its four header bytes and its data word.
inline Bytes ump(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint32_t word = 0)
{
    return {b0, b1, b2, b3, static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

struct TimedMessage
{
    int32_t time;
    Bytes bytes;
    bool operator==(const TimedMessage&) const = default;
};

// What the module sent on a pin, in order, with the block positions.
inline std::vector<TimedMessage> sentMessages(const zmpi_test::CallLog& host, int32_t pin)
{
    std::vector<TimedMessage> sent;
    for (const auto& call : host.calls)
    {
        if (call.kind == zmpi_test::HostCall::SetPin && call.pin == pin)
            sent.push_back({call.timestamp, call.bytes});
    }
    return sent;
}

} // namespace sdk_test
