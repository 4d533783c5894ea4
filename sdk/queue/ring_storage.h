#pragma once
// The bytes of a ring that two threads share. A large ring (the engine's
// queues are megabytes) is mapped straight from the operating system, so
// that its pages cost memory only once a message first reaches them; small
// ones come from the heap. Both read as zeros before their first write.
//
// Real-time contract: construction and destruction allocate and free
// (message thread); data() is free on any thread.

#include <cstddef>

namespace zmpi::hosting
{

class RingStorage
{
public:
    // `size` bytes, at least 1.
    explicit RingStorage(size_t size);
    ~RingStorage();
    RingStorage(const RingStorage&) = delete;
    RingStorage& operator=(const RingStorage&) = delete;

    unsigned char* data() const { return bytes_; }
    size_t size() const { return size_; }
    // Bytes of the ring that are in memory now (whole pages); for tests and
    // measurements.
    size_t residentBytes() const;

private:
    unsigned char* bytes_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace zmpi::hosting
