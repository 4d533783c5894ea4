#pragma once
// The thread that does a module's file work, away from the audio thread.
// It calls the module's poll function over and over, resting a millisecond
// whenever a call found nothing to do; the audio thread and the worker meet
// only through the module's atomics and single-writer rings.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class FileWorker
{
public:
    FileWorker() = default;
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;
    ~FileWorker() { stop(); }

    // `poll` answers true when it did some work. Engine-building thread; allocates.
    void start(std::function<bool()> poll)
    {
        if (thread_.joinable())
            return;
        quit_.store(false);
        thread_ = std::thread([this, poll = std::move(poll)] {
            while (!quit_.load(std::memory_order_acquire))
            {
                if (!poll())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // A last round, so that what was asked before the stop is done.
            while (poll())
            {
            }
        });
    }
    // Finishes the work asked for and joins. Not from the audio thread.
    void stop()
    {
        if (!thread_.joinable())
            return;
        quit_.store(true, std::memory_order_release);
        thread_.join();
    }
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::atomic<bool> quit_{false};
};
