/*
 * Keeps a table of started timers and calls the manager's OnTimer for one of them, or for each in
 * turn, only when a caller fires them.
 */
#include "sdk/timer/manual_timer_backend.h"

#include "sdk/timer/timer_manager.h"

namespace zv_sdk_timers
{
TimerHandle ManualTimerBackend::startRepeating(double periodSeconds, TimerManager& manager)
{
    // Counting up before use makes the first handle 1, since 0 is kNoTimer.
    const TimerHandle handle = ++next_;
    timers_.emplace(handle, Entry{periodSeconds, &manager});
    return handle;
}

void ManualTimerBackend::stop(TimerHandle handle)
{
    timers_.erase(handle);
}

void ManualTimerBackend::fire(TimerHandle handle)
{
    const auto it = timers_.find(handle);
    if (it != timers_.end())
        it->second.manager->OnTimer(handle);
}

void ManualTimerBackend::fireAll()
{
    // running() returns a copy, so a callout may start or stop timers while this loop runs.
    for (TimerHandle handle : running())
        fire(handle);
}

std::vector<TimerHandle> ManualTimerBackend::running() const
{
    std::vector<TimerHandle> handles;
    handles.reserve(timers_.size());
    for (const auto& [handle, entry] : timers_)
        handles.push_back(handle);
    return handles;
}

double ManualTimerBackend::period(TimerHandle handle) const
{
    const auto it = timers_.find(handle);
    return it == timers_.end() ? 0.0 : it->second.periodSeconds;
}
} // namespace zv_sdk_timers
