/*
 * Hands out note slots in three attempts: a slot already carrying the id, the caller's preferred
 * slot, then a round-robin scan from the cursor.
 */
#include "sdk/midi/note_mapper.h"

namespace zmpi::midi_2_0
{
NoteMapper::NoteMapper()
{
    for (int i = 0; i < kSlots; ++i)
        slots[static_cast<size_t>(i)].outputNote = static_cast<uint8_t>(i);
}

int NoteMapper::allocateNote(int32_t noteId, int preferred)
{
    int chosen = -1;
    for (int i = 0; i < kSlots && chosen < 0; ++i)
    {
        // held is not tested, so an unheld slot that still carries the id matches too.
        if (slots[static_cast<size_t>(i)].noteId == noteId)
            chosen = i;
    }
    if (chosen < 0 && preferred >= 0 && preferred < kSlots && !slots[static_cast<size_t>(preferred)].held)
        chosen = preferred;
    if (chosen < 0)
    {
        int tried = cursor;
        for (int n = 0; n < kSlots; ++n)
        {
            tried = (tried + 1) % kSlots;
            if (!slots[static_cast<size_t>(tried)].held)
                break;
        }
        // With all slots held, 128 steps wrap back to the cursor's own slot, which is reassigned.
        chosen = tried;
        cursor = chosen;
    }
    Slot& slot = slots[static_cast<size_t>(chosen)];
    slot.held = true;
    slot.noteId = noteId;
    return chosen;
}
} // namespace zmpi::midi_2_0
