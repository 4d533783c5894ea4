/*
 * Runs each repeating timer of the timer service as a JUCE timer. Starting makes a repeater that
 * passes its handle to the manager at every tick; stopping erases it from the map, and its
 * destructor ends the ticks.
 */
#include "controller/juce/juce_timer_backend.h"

#include "sdk/core/vt_assert.h"
#include "sdk/timer/timer_manager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

class JuceTimerBackend::Repeater : public juce::Timer
{
public:
    Repeater(zv_sdk_timers::TimerManager& manager, zv_sdk_timers::TimerHandle handle)
        : manager_(manager), handle_(handle)
    {
    }
    ~Repeater() override { stopTimer(); }

    // The manager may stop this very timer from here; JUCE does not touch a
    // timer after its callback returns.
    void timerCallback() override { manager_.OnTimer(handle_); }

private:
    zv_sdk_timers::TimerManager& manager_;
    zv_sdk_timers::TimerHandle handle_;
};

namespace
{
// Without a message manager no JUCE callback can run, so that counts as still.
bool messageThreadIsStill()
{
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    return !messages || messages->currentThreadHasLockedMessageManager();
}
} // namespace

// Defined here, where Repeater is complete: the map's unique_ptr has to be able to delete it.
JuceTimerBackend::JuceTimerBackend() = default;
JuceTimerBackend::~JuceTimerBackend() = default;

zv_sdk_timers::TimerHandle JuceTimerBackend::startRepeating(double periodSeconds,
                                                            zv_sdk_timers::TimerManager& manager)
{
    VT_ASSERT(messageThreadIsStill());
    // Counted up before use, so the first handle already differs from kNoTimer.
    const zv_sdk_timers::TimerHandle handle = ++next_;
    auto repeater = std::make_unique<Repeater>(manager, handle);
    // 0.05 s becomes 50 ms; 0.0004 s rounds to 0 and is raised to 1.
    repeater->startTimer(std::max(1, static_cast<int>(std::lround(periodSeconds * 1000.0))));
    timers_.emplace(handle, std::move(repeater));
    return handle;
}

void JuceTimerBackend::stop(zv_sdk_timers::TimerHandle handle)
{
    VT_ASSERT(messageThreadIsStill());
    timers_.erase(handle);
}

void JuceTimerBackend::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    zv_sdk_timers::TimerManager::Instance().setBackend(std::make_unique<JuceTimerBackend>());
}
