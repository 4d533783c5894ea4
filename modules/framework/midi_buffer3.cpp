/*
 * Queues variable-length MIDI messages in a fixed ring of words, keeping each entry contiguous.
 * Add() checks the space, wraps if the entry would cross the end, writes header and body, and only
 * then moves the write index.
 */
#include "modules/framework/midi_buffer3.h"

#include <cstring>

int MidiBuffer3::freeWords() const
{
    // One word stays unused so that equal indices can only mean empty; an empty ring offers 1023
    // words.
    return write_ < read_ ? read_ - write_ - 1 : kWords - (write_ - read_) - 1;
}

void MidiBuffer3::writeHeader(int at, int64_t time, int32_t length)
{
    std::memcpy(&ring_[static_cast<size_t>(at)], &time, sizeof(time));
    std::memcpy(&ring_[static_cast<size_t>(at) + 2], &length, sizeof(length));
}

bool MidiBuffer3::Add(int64_t time, const unsigned char* bytes, int32_t length)
{
    if (length < 0 || (length > 0 && !bytes))
        return false;
    // Computed in 64 bits so that a huge length cannot overflow and slip past the check.
    const int64_t needed = int64_t{length} + kHeaderWords * 4;
    if (int64_t{freeWords()} * 4 < needed)
        return false;

    const int words = entryWords(length);
    if (write_ + words > kWords)
    {
        const int left = kWords - write_;
        if (left >= kHeaderWords)
            writeHeader(write_, kFillerTime, left * 4 - kHeaderWords * 4);
        else
            std::memset(&ring_[static_cast<size_t>(write_)], 0, static_cast<size_t>(left) * 4);
        // Skipping the tail used up space, so the room is checked again. If that fails, the
        // message is dropped but the write index stays at 0.
        write_ = 0;
        if (int64_t{freeWords()} * 4 < needed)
            return false;
    }

    writeHeader(write_, time, length);
    const auto body = static_cast<size_t>(write_) + kHeaderWords;
    // Zeroes the padding: 6 bytes take two body words, leaving two spare bytes.
    std::memset(&ring_[body], 0, static_cast<size_t>(words - kHeaderWords) * 4);
    if (length > 0)
        std::memcpy(&ring_[body], bytes, static_cast<size_t>(length));
    write_ = (write_ + words) % kWords;
    return true;
}
