#pragma once
// A soak thread that the message thread can hold between its steps and stop,
// every wait for it bounded. The thread only reads and writes atomics here,
// never a lock, so it never waits for the thread that holds it.

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace vt_soak
{
// Polls `done` until it holds; false when `wait` passed first.
template <typename Done>
bool waitUntil(std::chrono::milliseconds wait, Done done)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class HoldableThread
{
public:
    using Wait = std::chrono::milliseconds;

    HoldableThread() = default;
    HoldableThread(const HoldableThread&) = delete;
    HoldableThread& operator=(const HoldableThread&) = delete;
    ~HoldableThread() { finish(); }

    // Runs `body` on the thread; it loops until stopping() and calls
    // pauseIfHeld() between its steps.
    template <typename Body>
    void start(Body body)
    {
        thread_ = std::thread([this, body = std::move(body)]() mutable {
            body();
            ended_.store(true);
        });
    }
    // Asks the thread to end and joins it, however long that takes. The
    // owner calls this before its own members go.
    void finish()
    {
        stopping_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    // Asks the thread to end and joins it once it has; false when it has not
    // ended within `wait` (it is left running then).
    bool stop(Wait wait)
    {
        stopping_.store(true);
        if (!thread_.joinable())
            return true;
        if (!waitUntil(wait, [this] { return ended_.load(); }))
            return false;
        thread_.join();
        return true;
    }
    // True once the thread waits between steps; false when it was not there
    // within `wait`, or has ended.
    bool hold(Wait wait)
    {
        holdRequested_.store(true);
        return waitUntil(wait, [this] { return held_.load() || ended_.load(); }) && held_.load();
    }
    void release() { holdRequested_.store(false); }
    bool held() const { return held_.load(); }

    // On the thread itself.
    bool stopping() const { return stopping_.load(); }
    // Waits here while a hold is asked for, saying it is held; true when it
    // did (whatever the thread knew before may have changed meanwhile).
    bool pauseIfHeld()
    {
        if (!holdRequested_.load())
            return false;
        held_.store(true);
        while (holdRequested_.load() && !stopping_.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        held_.store(false);
        return true;
    }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> holdRequested_{false};
    std::atomic<bool> held_{false};
    std::thread thread_;
};
} // namespace vt_soak
