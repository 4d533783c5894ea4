#pragma once
// A backend whose timers fire only when told to: the default until a message
// loop provides real timers, and a deterministic clock for tests.

#include "sdk/timer/timer_backend.h"

#include <cstddef>
#include <map>
#include <vector>

namespace zv_sdk_timers
{
class ManualTimerBackend : public TimerBackend
{
public:
    TimerHandle startRepeating(double periodSeconds, TimerManager& manager) override;
    void stop(TimerHandle handle) override;

    // One period of the given timer; nothing when it is not running.
    void fire(TimerHandle handle);
    // One period of every timer running now, in the order they were started;
    // a timer stopped by an earlier callout of the same round is skipped.
    void fireAll();

    std::size_t runningCount() const { return timers_.size(); }
    std::vector<TimerHandle> running() const;
    // The period a running timer was started with, 0 when it is not running.
    double period(TimerHandle handle) const;

private:
    struct Entry
    {
        double periodSeconds;
        TimerManager* manager;
    };
    std::map<TimerHandle, Entry> timers_;
    TimerHandle next_ = kNoTimer;
};
} // namespace zv_sdk_timers
