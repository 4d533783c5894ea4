#pragma once
// Source of the repeating system timers behind the timer service. Every
// callout a backend makes happens on the message thread; every call, there or
// on a thread that keeps the message thread still meanwhile.

#include <cstdint>

namespace zv_sdk_timers
{
class TimerManager;

// Identifies one running system timer; never reused within a backend.
using TimerHandle = std::uintptr_t;
inline constexpr TimerHandle kNoTimer = 0;

class TimerBackend
{
public:
    virtual ~TimerBackend() = default;

    // Starts a repeating timer whose every period calls
    // manager.OnTimer(handle), the first one a period from now. Returns
    // kNoTimer when the system refuses to create it.
    virtual TimerHandle startRepeating(double periodSeconds, TimerManager& manager) = 0;

    // Stops a timer for good; it makes no callout afterwards.
    virtual void stop(TimerHandle handle) = 0;
};
} // namespace zv_sdk_timers
