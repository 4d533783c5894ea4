#pragma once
// Single-producer, single-consumer byte ring shared by two threads.
//
// The writer pushes bytes and publishes them with Send(); the reader sees only
// published bytes. One byte always stays unused so that equal indices mean
// "empty". Neither pushString nor popString checks the room: the writer asks
// freeSpace() first, the reader asks readyBytes() first.

#include <atomic>
#include <cstdint>

#include "sdk/queue/ring_storage.h"

namespace zmpi::hosting
{

class IWriteableQue
{
public:
    virtual ~IWriteableQue() = default;

    virtual int totalSpace() = 0;
    virtual int freeSpace() = 0;
    virtual void pushString(int length, const unsigned char* bytes) = 0;
    virtual void Send() = 0;
    virtual void popString(int length, void* destination) = 0;
    virtual bool isEmpty() = 0;
    virtual int readyBytes() = 0;
    virtual void Reset() = 0;
};

class InterThreadQueBase : public IWriteableQue
{
};

class lock_free_fifo : public InterThreadQueBase
{
public:
    explicit lock_free_fifo(int capacity);
    lock_free_fifo(const lock_free_fifo&) = delete;
    lock_free_fifo& operator=(const lock_free_fifo&) = delete;

    int totalSpace() override { return size - 1; }
    int freeSpace() override;
    void pushString(int length, const unsigned char* bytes) override;
    void Send() override;
    void popString(int length, void* destination) override;
    bool isEmpty() override;
    int readyBytes() override;
    void Reset() override;

    // Reader side: drops `length` published bytes without copying them.
    void discard(int length);

    // Bytes of the ring in memory now; for tests and measurements.
    size_t residentBytes() const { return buffer.residentBytes(); }

    // Any thread: where the published bytes end now.
    int publishedPosition() const { return committedIndex.load(std::memory_order_acquire); }
    // Reader side: drops the published bytes before `position` (one that
    // publishedPosition gave). A position the reader has already passed, or
    // one outside the ring, drops nothing.
    void discardUpTo(int position);

private:
    // Lengths outside 0..size-1 cannot be a sound push or pop; taking them
    // would run past the storage.
    bool usableLength(int length) const { return length > 0 && length < size; }

    int32_t size;
    // Pages of a large ring are resident only once messages reach them.
    RingStorage buffer;

    // Each index on its own cache line: the writer and the reader then never
    // share a line they both write.
    alignas(64) int32_t writeIndex = 0;
    alignas(64) std::atomic<int32_t> readIndex{0};
    alignas(64) std::atomic<int32_t> committedIndex{0};
};

} // namespace zmpi::hosting
