#pragma once
// The thread that does a module's file work, away from the audio thread.
// It calls its state's poll function over and over, resting a millisecond
// whenever a call found nothing to do; the audio thread and the worker meet
// only through the state's atomics and single-writer rings.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

// A worker thread that owns the state it works on, so that the module may let
// go of it from the audio thread without waiting: the thread finishes what
// was asked, frees the state and ends by itself. `State` has `bool poll()`,
// answering true when it did some work.
template <class State> class OwningFileWorker
{
public:
    OwningFileWorker() = default;
    OwningFileWorker(const OwningFileWorker&) = delete;
    OwningFileWorker& operator=(const OwningFileWorker&) = delete;
    ~OwningFileWorker() { release(); }

    // A fresh state with its thread. Engine-building thread; allocates.
    State& start()
    {
        release();
        (void)&waitAtUnload_;
        auto block = std::make_unique<Block>();
        finishing_.fetch_add(1);
        try
        {
            std::thread([b = block.get()] { b->run(); }).detach();
        }
        catch (...)
        {
            finishing_.fetch_sub(1);
            throw;
        }
        block_ = block.release();
        return block_->state;
    }
    // Never waits and frees nothing, so the audio thread may call it.
    void release()
    {
        if (Block* b = std::exchange(block_, nullptr))
            b->quit.store(true, std::memory_order_release);
    }
    State* get() const { return block_ ? &block_->state : nullptr; }
    // Blocks until every thread has finished and freed its state. Not from the
    // audio thread.
    static void waitUntilAllFinished()
    {
        while (finishing_.load(std::memory_order_acquire) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    struct Block
    {
        void run()
        {
            for (;;)
            {
                // The quit seen before a round that found nothing: all asked is done.
                const bool quitting = quit.load(std::memory_order_acquire);
                if (!state.poll())
                {
                    if (quitting)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            delete this;
            finishing_.fetch_sub(1, std::memory_order_release);
        }
        State state;
        std::atomic<bool> quit{false};
    };
    // The threads run this library's code: an unload or exit waits for them.
    struct WaitAtUnload
    {
        ~WaitAtUnload() { waitUntilAllFinished(); }
    };
    Block* block_ = nullptr;
    static inline std::atomic<int> finishing_{0};
    static inline WaitAtUnload waitAtUnload_;
};
