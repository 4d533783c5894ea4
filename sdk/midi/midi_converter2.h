#pragma once
// MIDI 1.0 messages to MIDI 2.0 Universal MIDI Packets (group 0). Runs on the
// audio thread: packets are built on the stack, nothing is allocated.

#include "sdk/core/function_ref.h"
#include "sdk/midi/message_view.h"

#include <array>
#include <cstdint>
#include <functional>

namespace zmpi::midi_2_0
{
// The MIDI 1.0 to 2.0 value scalings, all products in single precision.
uint16_t velocity7To16(uint8_t v);
uint32_t value7To32(uint8_t v);
uint32_t pitchBendTo32(uint8_t lsb, uint8_t msb);
uint32_t dataEntryTo32(uint16_t dataEntry);

class MidiConverter2
{
public:
    using Sink = std::function<void(const midi::message_view&, int32_t)>;

    static constexpr uint16_t kNoParameter = 0xFFFF;
    static constexpr int kPacketSize = 8;

    explicit MidiConverter2(Sink s) : sink(std::move(s)) {}

    // Converts one message and hands every resulting packet, in order, to
    // `out` with `timestamp` unchanged (-1 when the caller has none).
    template <typename SinkT>
    void processMidi(midi::message_view message, int32_t timestamp, SinkT&& out)
    {
        convert(message, [&](const midi::message_view& packet) { out(packet, timestamp); });
    }

    // The same, delivering to the sink given at construction.
    void processMidi(midi::message_view message, int32_t timestamp)
    {
        processMidi(message, timestamp, sink);
    }

    Sink sink;
    std::array<uint16_t, 16> rpnNumber = filled(kNoParameter);
    std::array<uint16_t, 16> nrpnNumber = filled(kNoParameter);
    uint16_t dataEntry = 0;

private:
    // Converting needs no std::function and no allocation.
    using PacketOut = vt::FunctionRef<void(const midi::message_view&)>;

    template <typename F>
    void convert(midi::message_view message, F&& f)
    {
        convertTo(message, PacketOut(f));
    }

    void convertTo(midi::message_view message, const PacketOut& out);
    void controlChange(uint8_t channel, uint8_t controller, uint8_t value, const PacketOut& out);
    static void systemExclusive(midi::message_view message, const PacketOut& out);

    static constexpr std::array<uint16_t, 16> filled(uint16_t v)
    {
        std::array<uint16_t, 16> a{};
        a.fill(v);
        return a;
    }
};
} // namespace zmpi::midi_2_0
