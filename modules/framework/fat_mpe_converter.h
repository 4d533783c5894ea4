#pragma once
// MPE (one note per channel, expression per channel) to per-note MIDI 2.0 on
// channel 0: each note played on a member channel of an MPE zone gets a note
// number of its own from a 128-slot mapper, and the channel's pitch bend,
// pressure and timbre become per-note messages of that number. Messages of
// manager channels and of channels outside every zone pass unchanged.
// Audio thread; never allocates once constructed.

#include <array>
#include <cstdint>
#include <functional>

#include "sdk/midi/message_view.h"
#include "sdk/midi/note_mapper.h"

namespace zmpi::midi_2_0
{
struct DecodedNote
{
    int note;
    int attributeType;
    float velocity;  // 0 to 1
    float attribute; // 9.7 fixed point read as a number
};
DecodedNote decodeNote(midi::message_view message);

class FatMpeConverter
{
public:
    // Every message emitted or passed on, with the integer given to processMidi.
    using Output = std::function<void(const midi::message_view&, int32_t)>;

    explicit FatMpeConverter(Output out) : output(std::move(out)) {}

    // Drops anything but a whole MIDI 2.0 channel voice message (its size is
    // checked against its type before a byte of it is read).
    void processMidi(midi::message_view message, int32_t integer);

    // Presets of the host's MPE mode: 2 a lower zone of 15 members, 1 none.
    void setLowerZoneOnly();
    void clearZones();

    NoteMapper notes;
    Output output;
    std::array<float, 16> pitchBend = filled(0.5f);
    std::array<float, 16> pressure = filled(0.0f);
    std::array<float, 16> timbre = filled(0.0f);
    int32_t lowerManager = -1;
    int32_t upperManager = -1;
    int32_t lowerMembers = 0;
    int32_t upperMembers = 0;
    bool mpeActive = false;

private:
    static std::array<float, 16> filled(float v)
    {
        std::array<float, 16> a{};
        a.fill(v);
        return a;
    }
    void configureZone(int channel, int members);
    void convertMemberMessage(midi::message_view message, int channel, int32_t integer);
    void emit(uint8_t status, uint8_t note, uint8_t index, uint32_t value, int32_t integer);
};
} // namespace zmpi::midi_2_0
