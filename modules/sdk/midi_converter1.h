#pragma once
// MIDI 2.0 channel voice messages back to MIDI 1.0 bytes. MIDI 1.0 input
// passes unchanged; system and MIDI-1.0-in-UMP packets are unwrapped into the
// MIDI 1.0 message they carry; the other packet types are dropped. A per-note
// pitch controller moves the MIDI 1.0 note number later note-ons of that note
// are sent on. Audio thread: converting never allocates; construction does.

#include "sdk/core/function_ref.h"
#include "sdk/midi/message_view.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace zmpi::midi_2_0
{
class MidiConverter1
{
public:
    using Sink = std::function<void(const midi::message_view&, int32_t)>;

    // Message allocates.
    explicit MidiConverter1(Sink s);

    // Converts one message, calling `out` zero or more times with `timestamp`.
    template <typename SinkT>
    void processMidi(midi::message_view message, int32_t timestamp, SinkT&& out)
    {
        auto emit = [&](const uint8_t* bytes, int32_t size) { out(midi::message_view(bytes, size), timestamp); };
        convert(message, emit);
    }
    void processMidi(midi::message_view message, int32_t timestamp) { processMidi(message, timestamp, sink); }

    Sink sink;
    std::array<float, 256> notePitch{};   // semitones, by note byte
    std::array<uint8_t, 256> noteRemap{}; // MIDI 1.0 note number, by note byte

    // What a controller last sent, per group, channel and controller.
    struct SentController
    {
        float value = -1.0f;
        uint8_t value7 = 255;
    };
    SentController& sent(int group, int channel, int controller)
    {
        return controllers_[static_cast<size_t>((group * 16 + channel) * 128 + controller)];
    }

private:
    using Emit = vt::FunctionRef<void(const uint8_t*, int32_t)>;

    void convert(midi::message_view message, const Emit& out);
    void channelVoice(midi::message_view m, const Emit& out);

    std::unique_ptr<SentController[]> controllers_;
};
} // namespace zmpi::midi_2_0
