/*
 * Carries lines from any thread to standard output through a ring of numbered slots. post() claims
 * the next position, copies the text and publishes the slot; flush() takes published slots in
 * order, writes them and hands them back for the next lap. A slot's sequence number says whose
 * turn it is, so posting needs no lock, while a mutex keeps concurrent flushes apart. A background
 * thread flushes about every 10 ms.
 */
#include "sdk/logger/console_relay.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace zv_logger
{
ConsoleLine& ConsoleLine::operator<<(std::string_view text)
{
    for (char c : text)
        put(c);
    return *this;
}

ConsoleLine& ConsoleLine::operator<<(std::wstring_view text)
{
    for (wchar_t w : text)
    {
        auto c = static_cast<uint32_t>(w);
        // Surrogates and values beyond Unicode have no UTF-8 form and become U+FFFD. U+20AC, for
        // example, goes out as E2 82 AC.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80)
        {
            put(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            put(static_cast<char>(0xC0 | (c >> 6)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            put(static_cast<char>(0xE0 | (c >> 12)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            put(static_cast<char>(0xF0 | (c >> 18)));
            put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return *this;
}

ConsoleRelay& ConsoleRelay::instance()
{
    static ConsoleRelay relay;
    return relay;
}

ConsoleRelay::ConsoleRelay()
{
    // Sequence i means free for position i. The slots must be set before the thread starts, as it
    // flushes at once.
    for (size_t i = 0; i < kSlots; ++i)
        slots_[i].sequence.store(i, std::memory_order_relaxed);
    writer_ = std::thread([this] {
        while (!stop_.load(std::memory_order_acquire))
        {
            flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

ConsoleRelay::~ConsoleRelay()
{
    stop_.store(true, std::memory_order_release);
    if (writer_.joinable())
        writer_.join();
    // Picks up lines posted after the writer's last pass.
    flush();
}

bool ConsoleRelay::post(std::string_view line)
{
    // A bounded ring of sequenced slots: a writer claims a slot by moving the
    // shared position on, and publishes it by its sequence number.
    size_t position = enqueue_.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;)
    {
        slot = &slots_[position % kSlots];
        const size_t sequence = slot->sequence.load(std::memory_order_acquire);
        // Zero: free for this position. Negative: the slot still holds a line from the lap before,
        // so the ring is full (position 64 finds sequence 1, difference -63). Positive: another
        // writer took the position first.
        const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
        if (difference == 0)
        {
            if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
        {
            return false;
        }
        else
        {
            position = enqueue_.load(std::memory_order_relaxed);
        }
    }
    slot->length = line.size() < ConsoleLine::kCapacity ? line.size() : ConsoleLine::kCapacity;
    std::memcpy(slot->text, line.data(), slot->length);
    // Release makes the copied text visible to the reader that sees this number.
    slot->sequence.store(position + 1, std::memory_order_release);
    return true;
}

void ConsoleRelay::flush()
{
    std::lock_guard<std::mutex> reader(readerLock_);
    bool wrote = false;
    for (;;)
    {
        Slot& slot = slots_[dequeue_ % kSlots];
        // A slot claimed but not yet published also stops the pass, which keeps the lines in
        // order.
        if (slot.sequence.load(std::memory_order_acquire) != dequeue_ + 1)
            break;
        std::fwrite(slot.text, 1, slot.length, stdout);
        slot.sequence.store(dequeue_ + kSlots, std::memory_order_release);
        ++dequeue_;
        wrote = true;
    }
    if (wrote)
        std::fflush(stdout);
}
} // namespace zv_logger
