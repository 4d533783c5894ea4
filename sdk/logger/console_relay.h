#pragma once
// Lines for the process's standard output from any thread, the audio thread
// included: post() copies a line into a fixed ring without a lock or an
// allocation, and a background thread writes the lines out in order. One
// stream orientation only (narrow, UTF-8): on glibc a wide write after a
// narrow one on the same stream is lost. A line that does not fit the ring
// is dropped; one longer than a slot is cut.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace zv_logger
{
// A line being put together in place; cut at its capacity. Any thread;
// never allocates.
class ConsoleLine
{
public:
    static constexpr size_t kCapacity = 1024;

    ConsoleLine& operator<<(std::string_view text);
    // Encoded as UTF-8.
    ConsoleLine& operator<<(std::wstring_view text);
    void clear() { length_ = 0; }
    std::string_view view() const { return {text_, length_}; }

private:
    void put(char c)
    {
        if (length_ < kCapacity)
            text_[length_++] = c;
    }
    char text_[kCapacity];
    size_t length_ = 0;
};

class ConsoleRelay
{
public:
    static constexpr size_t kSlots = 64;

    // Message thread: the first call starts the writer.
    static ConsoleRelay& instance();

    // Any thread; never allocates or blocks. False when the ring is full.
    bool post(std::string_view line);
    // Writes out what is waiting now, on the calling thread.
    void flush();

    ~ConsoleRelay();

private:
    ConsoleRelay();

    struct Slot
    {
        std::atomic<size_t> sequence;
        size_t length = 0;
        char text[ConsoleLine::kCapacity];
    };

    Slot slots_[kSlots];
    std::atomic<size_t> enqueue_{0};
    size_t dequeue_ = 0;  // guarded by readerLock_
    std::mutex readerLock_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};
} // namespace zv_logger
