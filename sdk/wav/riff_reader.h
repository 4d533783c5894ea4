#pragma once
// Walks the chunks of a RIFF/WAVE stream. Chunk lengths are checked against
// the stream's size, so nothing read from the file decides how much is
// allocated beyond what the file holds.

#include "sdk/wav/wav_format.h"

#include <cstdint>
#include <istream>

namespace wav
{
struct RiffChunk
{
    char id[4] = {};
    uint32_t length = 0;      // as declared
    int64_t bodyOffset = 0;   // stream position of the first body byte
    uint64_t available = 0;   // body bytes the stream really holds, at most `length`
};

class RiffReader
{
public:
    // Checks the "RIFF" and "WAVE" marks; throws their texts.
    explicit RiffReader(std::istream& in);

    // The next chunk header, or false at the end of the stream. Lengths are
    // unsigned 32-bit numbers. The pad byte after a chunk of odd length is
    // skipped, unless the file leaves it out (a chunk header then starts
    // right after the body, and none one byte later).
    bool next(RiffChunk& chunk);

    // Reads up to maxBytes of the chunk body into dst; returns the bytes read.
    uint64_t read(const RiffChunk& chunk, void* dst, uint64_t maxBytes);

    // The format record of a "fmt " chunk (its first 18 bytes, missing ones
    // zero); 0 bits per sample throws the reader's text.
    MYWAVEFORMATEX readFormat(const RiffChunk& chunk);

    int64_t size() const { return size_; }

private:
    // Room for a chunk header at `position` and four printable characters;
    // its length in `length`.
    bool headerAt(int64_t position, uint32_t& length);
    // How much `position` looks like the start of a chunk: 0 no id, 1 an
    // id, 2 and a length that fits in the file, 3 and the file's end or
    // another id after it.
    int headerLikeness(int64_t position);

    std::istream& in_;
    int64_t size_ = 0;
    int64_t next_ = 12;
};
} // namespace wav
