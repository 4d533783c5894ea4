#pragma once
// The ring through which an outside source hands time-stamped MIDI to the
// "MIDI In" module: 1024 32-bit words between one writer and one reader.
// An entry is an int64 absolute sample time, an int32 size in bytes and the
// message padded to whole words, (size + 15) / 4 words in all; an entry
// that would not fit before the end is preceded by a wrap marker (time
// -9999) that fills the words up to it. The positions are published with
// release and read with acquire, so the reader sees whole entries only; an
// entry whose size does not fit what was written empties the ring rather
// than being read past. Both sides run without locks or allocation.

#include "sdk/midi/message_view.h"

#include <array>
#include <atomic>
#include <cstdint>

class MidiInRing
{
public:
    static constexpr int64_t kWords = 1024;
    static constexpr int64_t kWrapMarker = -9999;
    static constexpr int64_t kHeaderWords = 3;

    struct Entry
    {
        int64_t time;
        zmpi::midi::message_view message;
    };

    // Writer side: false (and nothing written) when the entry does not fit.
    bool push(int64_t time, const uint8_t* data, int32_t size);

    // Reader side. `peek` skips wrap markers; the entry's bytes stay valid
    // until `pop`.
    bool empty() const;
    bool peek(Entry& entry);
    void pop();

private:
    static int64_t entryWords(int32_t size) { return (static_cast<int64_t>(size) + 15) / 4; }
    int64_t wordsToEnd(int64_t position) const { return kWords - position % kWords; }
    void writeHeader(int64_t position, int64_t time, int32_t size);
    void readHeader(int64_t position, int64_t& time, int32_t& size) const;
    // Empties the ring from the reader's side.
    void discard(int64_t writePosition);

    std::array<int32_t, kWords> words_{};
    std::atomic<int64_t> read_{0};
    std::atomic<int64_t> write_{0};
    int64_t peeked_ = 0; // the read position after the entry last peeked
};
