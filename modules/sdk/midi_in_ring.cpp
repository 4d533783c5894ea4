/*
 * Passes time-stamped byte messages from one writer to one reader through a fixed array of words.
 * The two positions are running word counts that are never reduced; only their remainder by 1024
 * indexes the array, so write minus read is the number of words in use. push lays down an entry
 * and then publishes it, peek finds the next real entry and hands out a view into the array, and
 * pop gives its words back to the writer.
 */
#include "modules/sdk/midi_in_ring.h"

#include <cstring>

void MidiInRing::writeHeader(int64_t position, int64_t time, int32_t size)
{
    // An entry can start on any word, so the 8-byte time may be misaligned; memcpy copes with that
    // where a cast would not.
    int32_t* at = &words_[static_cast<size_t>(position % kWords)];
    std::memcpy(at, &time, sizeof(time));
    std::memcpy(at + 2, &size, sizeof(size));
}

void MidiInRing::readHeader(int64_t position, int64_t& time, int32_t& size) const
{
    const int32_t* at = &words_[static_cast<size_t>(position % kWords)];
    std::memcpy(&time, at, sizeof(time));
    std::memcpy(&size, at + 2, sizeof(size));
}

bool MidiInRing::push(int64_t time, const uint8_t* data, int32_t size)
{
    // A real entry stamped with the marker's time would be skipped by the reader as padding, so it
    // is refused here.
    if (size < 0 || (size > 0 && !data) || time == kWrapMarker)
        return false;
    const int64_t words = entryWords(size);
    const int64_t write = write_.load(std::memory_order_relaxed);
    const int64_t read = read_.load(std::memory_order_acquire);
    const int64_t toEnd = wordsToEnd(write);
    // Too short a tail for a header is skipped by both sides; a longer one
    // gets a wrap marker.
    const int64_t skip = words <= toEnd ? 0 : toEnd;
    if (words > kWords || skip + words > kWords - (write - read))
        return false;
    int64_t at = write;
    // With 4 words left and a 6-byte message of 5 words, skip is 4 and the marker's size 4 * 4 -
    // 12 = 4; entryWords(4) is 4 again, which takes the reader exactly to word 0.
    if (skip >= kHeaderWords)
        writeHeader(at, kWrapMarker, static_cast<int32_t>(skip * 4 - 12));
    at += skip;
    writeHeader(at, time, size);
    if (size > 0)
        std::memcpy(&words_[static_cast<size_t>(at % kWords) + kHeaderWords], data, static_cast<size_t>(size));
    write_.store(at + words, std::memory_order_release);
    return true;
}

bool MidiInRing::empty() const
{
    return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire);
}

void MidiInRing::discard(int64_t writePosition)
{
    read_.store(writePosition, std::memory_order_release);
}

bool MidiInRing::peek(Entry& entry)
{
    const int64_t write = write_.load(std::memory_order_acquire);
    int64_t read = read_.load(std::memory_order_relaxed);
    while (read != write)
    {
        const int64_t available = write - read;
        const int64_t toEnd = wordsToEnd(read);
        if (available < 0 || available > kWords)
            break; // positions out of step: drop everything
        if (toEnd < kHeaderWords)
        {
            read += toEnd;
            continue;
        }
        int64_t time = 0;
        int32_t size = 0;
        readHeader(read, time, size);
        if (size < 0)
            break;
        const int64_t words = entryWords(size);
        if (words > toEnd || words > available)
            break;
        if (time == kWrapMarker)
        {
            read += words;
            read_.store(read, std::memory_order_release);
            continue;
        }
        entry.time = time;
        entry.message = zmpi::midi::message_view(
            reinterpret_cast<const uint8_t*>(&words_[static_cast<size_t>(read % kWords) + kHeaderWords]), size);
        peeked_ = read + words;
        read_.store(read, std::memory_order_release);
        return true;
    }
    // Also reached when the ring has simply run empty; read equals write then, and the store only
    // publishes a short tail that was stepped over.
    discard(write);
    return false;
}

// Call once after a peek that returned true; a failed peek leaves peeked_ at its older value.
void MidiInRing::pop()
{
    read_.store(peeked_, std::memory_order_release);
}
