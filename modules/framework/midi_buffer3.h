#pragma once
// The ring of outgoing MIDI of the host output module: 1024 32-bit words,
// each entry a 64-bit time stamp, a 32-bit byte length and the bytes padded
// to whole words. The writer never passes its reader; a full ring drops
// messages. An entry that does not fit before the end is preceded by a filler
// (time stamp kFillerTime) over the rest of the ring; when fewer than
// kHeaderWords words are left there, they stay unmarked and a reader wraps on
// seeing that little room. Nothing is ever written past the ring.

#include <array>
#include <cstdint>

class MidiBuffer3
{
public:
    static constexpr int kWords = 1024;
    static constexpr int kHeaderWords = 3;
    static constexpr int64_t kFillerTime = -9999;

    // The words one entry of `length` bytes takes.
    static constexpr int entryWords(int32_t length) { return (length + 15) / 4; }

    // Audio thread; never allocates. False when the message was dropped.
    bool Add(int64_t time, const unsigned char* bytes, int32_t length);
    // Free space in words.
    int freeWords() const;

    int readIndex() const { return read_; }
    int writeIndex() const { return write_; }
    // The reader's side: it advances the read index past what it took.
    void setReadIndex(int index) { read_ = index >= 0 && index < kWords ? index : 0; }
    const uint32_t* words() const { return ring_.data(); }

private:
    void writeHeader(int at, int64_t time, int32_t length);

    std::array<uint32_t, kWords> ring_{};
    int read_ = 0;
    int write_ = 0;
};
