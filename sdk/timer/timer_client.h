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
    // after it is gone.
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
};
} // namespace zv_sdk
