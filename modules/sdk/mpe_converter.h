#pragma once
// MPE (a note per MIDI 1.0 channel, expression per channel) to MIDI 2.0 on
// one channel: each note gets a note number from a 128-slot mapper, and its
// channel's pitch bend, timbre (controller 74) and pressure become per-note
// messages of that number. Two flavours share the rules: the "ZV MPE to
// MIDI2" module and the converter of the "MIDI In" module. When every slot
// is held, the oldest note is ended before its slot is taken, so no note is
// left hanging. Audio thread: converting never allocates.

#include "sdk/midi/note_mapper.h"
#include "sdk/core/function_ref.h"
#include "sdk/midi/midi_converter2.h"

#include <array>
#include <cstdint>
#include <functional>

namespace zmpi::midi_2_0
{
class MpeNotes : public NoteMapper
{
public:
    enum class Flavour
    {
        Module,    // announces a note's pitch in the note-on attribute
        Converter, // announces it with a per-note pitch controller
    };
    using Out = vt::FunctionRef<void(const midi::message_view&)>;

    explicit MpeNotes(Flavour f) : flavour(f) {}

    // The channel nibble of a status byte, system statuses included.
    bool isMaster(uint8_t status) const
    {
        const int channel = status & 0x0F;
        return channel == masters[0] || channel == masters[1];
    }
    // One MIDI 1.0 message that is not on a master channel; what it gives
    // goes to `out` as 8-byte packets.
    void convert(midi::message_view message, const Out& out);

    Flavour flavour;
    std::array<float, 16> bend = filled(0.5f);
    std::array<float, 16> timbre = filled(0.0f);
    std::array<float, 16> pressure = filled(0.0f);
    // The lower zone's master, and the upper zone's (-1: none).
    std::array<int32_t, 2> masters = {0, -1};

private:
    static constexpr std::array<float, 16> filled(float v)
    {
        std::array<float, 16> a{};
        a.fill(v);
        return a;
    }
    void noteOn(int channel, uint8_t key, uint8_t velocity, const Out& out);
    void noteOff(int channel, uint8_t key, uint8_t velocity, const Out& out);
    // Sends one per-note message for the channel's slots (held ones only,
    // or all that carry the channel's notes).
    template <typename Message>
    void forChannel(int channel, bool heldOnly, const Out& out, Message message);

    std::array<uint32_t, kSlots> started_{}; // allocation order, to find the oldest note
    uint32_t allocations_ = 0;
};

// The converter of the "MIDI In" module: MIDI 2.0 passes unchanged, master
// channels go through a plain MIDI 1.0 to 2.0 converter.
class MpeConverter
{
public:
    using Sink = std::function<void(const midi::message_view&, int32_t)>;

    explicit MpeConverter(Sink s);
    void processMidi(midi::message_view message, int32_t timestamp);

    Sink sink;
    MpeNotes notes{MpeNotes::Flavour::Converter};
    MidiConverter2 midi2;
};
} // namespace zmpi::midi_2_0
