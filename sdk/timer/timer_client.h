#pragma once
// Base of message-thread objects that want a call every so many milliseconds.
// Clients asking for the same interval share one system timer.

#include <cstdint>

namespace zv_sdk
{
class TimerClient
{
public:
    TimerClient() = default;
    // A copy is a new client: it is not registered anywhere.
    TimerClient(const TimerClient&) {}
    TimerClient& operator=(const TimerClient&) { return *this; }

    // Unregisters the client from every interval, so it is never called
    // after it is gone; leaves the timer service alone when StopAllTimers()
    // ran last.
    virtual ~TimerClient();

    // Called once per period on the message thread; false removes the client
    // from its timer.
    virtual bool OnTimer() = 0;

    void StartTimer(int32_t ms);
    // Starts at the manager's default interval.
    void StartTimer();
    // Sets the default interval for every later StartTimer() of any client;
    // timers already running keep theirs.
    void SetTimerIntervalMs(int32_t ms);
    void StopTimer();
    // Removes the client from every interval now. An owner that may go on a
    // thread other than the message thread calls it while holding that
    // thread, before anything the client's OnTimer uses goes.
    void StopAllTimers();

private:
    // Set by StartTimer, cleared by StopAllTimers: the destructor then does
    // not walk the service's timers from a thread that may not touch them.
    bool mayBeListed_ = false;
};
} // namespace zv_sdk
