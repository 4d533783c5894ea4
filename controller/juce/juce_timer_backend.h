#pragma once
// The timer service's system timers as JUCE timers, so that the 50 ms grab
// timers of the parameters and the state manager's timer run on the host's
// message thread. Starting and stopping happen there or under a
// MessageThreadHold: a timer is freed only while none of its callbacks runs,
// and the map is never changed under a callback.

#include "sdk/timer/timer_backend.h"

#include <map>
#include <memory>

class JuceTimerBackend : public zv_sdk_timers::TimerBackend
{
public:
    JuceTimerBackend();
    ~JuceTimerBackend() override;

    zv_sdk_timers::TimerHandle startRepeating(double periodSeconds, zv_sdk_timers::TimerManager& manager) override;
    void stop(zv_sdk_timers::TimerHandle handle) override;

    // Message thread: puts the timer service on JUCE timers, once per process.
    static void install();

private:
    class Repeater;
    std::map<zv_sdk_timers::TimerHandle, std::unique_ptr<Repeater>> timers_;
    zv_sdk_timers::TimerHandle next_ = zv_sdk_timers::kNoTimer;
};
