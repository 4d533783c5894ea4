#pragma once
// The 128 note slots that MPE conversions map their notes into: a note of
// channel c and key k (id c x 128 + k) keeps its slot, and a new note takes
// its own key's slot when that is free, else the next free one round robin.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zmpi::midi_2_0
{
class NoteMapper
{
public:
    struct Slot
    {
        int32_t noteId = 0;        // member channel x 128 + note number
        int16_t lastPitchNote = 0; // the note number last announced
        uint8_t outputNote = 0;    // the slot's own number
        bool held = false;
    };
    static constexpr int kSlots = 128;

    NoteMapper();

    // The slot already playing the id, else the preferred one when free,
    // else the next free one after the round-robin cursor (the last tried
    // when all are held). The slot is held with the id.
    int allocateNote(int32_t noteId, int preferred);

    std::array<Slot, kSlots> slots;
    int32_t cursor = 0;
};
} // namespace zmpi::midi_2_0
