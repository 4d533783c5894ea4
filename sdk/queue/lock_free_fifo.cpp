/*
 * Moves bytes between two threads using three indices. The writer advances writeIndex privately
 * and Send copies it to committedIndex; the reader consumes up to there and advances readIndex,
 * which returns the room to the writer. Each release store pairs with an acquire load on the other
 * side, so bytes are written before they are seen and read before they are overwritten.
 */
#include "sdk/queue/lock_free_fifo.h"

#include <algorithm>
#include <cstring>

#include "sdk/core/vt_assert.h"

namespace zmpi::hosting
{

// A minimum size of 1 keeps the modulo by size valid; such a ring can carry nothing.
lock_free_fifo::lock_free_fifo(int capacity)
    : size(std::max(capacity, 1))
    , buffer(static_cast<size_t>(std::max(capacity, 1)))
{
}

int lock_free_fifo::freeSpace()
{
    const int32_t read = readIndex.load(std::memory_order_acquire);
    // With size 8, read 2 and write 5, this gives -3 + 8 - 1 = 4 free bytes; equal indices give 7.
    int32_t d = read - writeIndex;
    if (writeIndex >= read)
        d += size;
    return d - 1;
}

void lock_free_fifo::pushString(int length, const unsigned char* bytes)
{
    if (!usableLength(length))
        return;
    VT_ASSERT(length <= freeSpace()); // the writer asked first

    // The copy splits at the end of the storage: with size 8, index 6 and length 4, two bytes go
    // to the end, two to the start, and the index becomes 2.
    const int32_t first = std::min(length, size - writeIndex);
    std::memcpy(buffer.data() + writeIndex, bytes, static_cast<size_t>(first));
    if (first < length)
        std::memcpy(buffer.data(), bytes + first, static_cast<size_t>(length - first));

    // The 64-bit sum cannot overflow even when size is near the int limit.
    writeIndex = static_cast<int32_t>((static_cast<int64_t>(writeIndex) + length) % size);
}

void lock_free_fifo::Send()
{
    committedIndex.store(writeIndex, std::memory_order_release);
}

void lock_free_fifo::popString(int length, void* destination)
{
    if (!usableLength(length))
        return;

    auto* out = static_cast<unsigned char*>(destination);
    const int32_t read = readIndex.load(std::memory_order_relaxed);
    const int32_t first = std::min(length, size - read);
    std::memcpy(out, buffer.data() + read, static_cast<size_t>(first));
    if (first < length)
        std::memcpy(out + first, buffer.data(), static_cast<size_t>(length - first));

    readIndex.store(static_cast<int32_t>((static_cast<int64_t>(read) + length) % size),
                    std::memory_order_release);
}

void lock_free_fifo::discard(int length)
{
    if (!usableLength(length))
        return;

    const int32_t read = readIndex.load(std::memory_order_relaxed);
    readIndex.store(static_cast<int32_t>((static_cast<int64_t>(read) + length) % size),
                    std::memory_order_release);
}

void lock_free_fifo::discardUpTo(int position)
{
    if (position < 0 || position >= size)
        return;
    const int32_t read = readIndex.load(std::memory_order_relaxed);
    const auto distance = [&](int32_t to) { return to >= read ? to - read : to - read + size; };
    // With size 8 and read 3, position 2 lies 7 bytes ahead, so it counts as already passed unless
    // 7 bytes are ready.
    if (distance(position) > readyBytes())
        return;
    readIndex.store(position, std::memory_order_release);
}

bool lock_free_fifo::isEmpty()
{
    return readIndex.load(std::memory_order_relaxed) == committedIndex.load(std::memory_order_acquire);
}

int lock_free_fifo::readyBytes()
{
    int32_t d = committedIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_relaxed);
    if (d < 0)
        d += size;
    return d;
}

void lock_free_fifo::Reset()
{
    // This writes the indices of both sides, so neither thread may be using the ring meanwhile.
    writeIndex = 0;
    committedIndex.store(0);
    readIndex.store(0);
}

} // namespace zmpi::hosting
