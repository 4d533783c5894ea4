#pragma once
// Block splitting, per-time-stamp delivery and the sleep countdown, shared by
// the module bases of both interface families. Their event records differ in
// field names and type numbers but both carry `time` and `next`.

#include <algorithm>
#include <cstdint>

namespace zmpi::detail
{
// Event kinds relative to the first type number of a family.
enum : int32_t
{
    KindPinSet = 0,
    KindStreamingStart = 1,
    KindStreamingStop = 2,
    KindMidi = 3,
    KindGraphStart = 4,
};

// Samples up to the event, never past the rest of the block.
template <typename Event>
int32_t samplesBefore(const Event* event, int32_t position, int32_t remaining)
{
    return static_cast<int32_t>(std::min<int64_t>(int64_t{event->time} - position, remaining));
}

// The end of the group that starts at `first`: the events due by the group's
// time (a late event is handled with the group due now).
template <typename Event>
const Event* groupEnd(const Event* first, int32_t groupTime)
{
    const Event* end = first->next;
    while (end && end->time <= groupTime)
        end = end->next;
    return end;
}

// The three passes over one time stamp's events: every pin event to its
// pin's preProcessEvent, then graph start to the module and every other event
// to processEvent, then onSetPins once when a value or streaming state was
// set, then postProcessEvent. Events for pins the module lacks and unknown
// types are skipped. `pinFor(event)` gives the pin or null.
template <typename Event, typename PinFor, typename GraphStart, typename SetPins>
void deliverGroup(const Event* first, const Event* end, int32_t firstType, PinFor pinFor, GraphStart graphStart,
                  SetPins setPins)
{
    const auto kind = [firstType](const Event* e) { return e->type - firstType; };
    const auto isPinEvent = [&](const Event* e) { return kind(e) >= KindPinSet && kind(e) <= KindMidi; };

    bool pinsSet = false;
    for (auto* e = first; e != end; e = e->next)
    {
        if (!isPinEvent(e))
            continue;
        if (auto* pin = pinFor(e))
        {
            pin->preProcessEvent(e);
            pinsSet |= kind(e) <= KindStreamingStop;
        }
    }

    for (auto* e = first; e != end; e = e->next)
    {
        if (kind(e) == KindGraphStart)
            graphStart();
        else if (isPinEvent(e))
        {
            if (auto* pin = pinFor(e))
                pin->processEvent(e);
        }
    }

    if (pinsSet)
        setPins();

    for (auto* e = first; e != end; e = e->next)
    {
        if (!isPinEvent(e))
            continue;
        if (auto* pin = pinFor(e))
            pin->postProcessEvent(e);
    }
}

// A module may sleep in sleep mode 1, and in automatic mode (-1) while no
// audio pin streams.
inline bool maySleep(int32_t sleepMode, int32_t streamingPinCount)
{
    return sleepMode == 1 || (sleepMode == -1 && streamingPinCount == 0);
}

// After a change of the streaming count: the module's renderer while a pin
// streams (unless sleep is always allowed), else the pre-sleep wrapper.
template <typename SubProcess>
SubProcess chooseSubProcess(int32_t streamingPinCount, int32_t sleepMode, SubProcess module, SubProcess preSleep)
{
    return streamingPinCount != 0 && sleepMode != 1 ? module : preSleep;
}

// A new renderer for the module; it becomes current at once unless the
// wrapper is current. Asking for the wrapper itself starts the countdown over
// the current renderer: the wrapper never becomes the module's renderer,
// which would make it call itself.
template <typename SubProcess>
void setSubProcess(SubProcess requested, SubProcess& active, SubProcess& module, SubProcess preSleep,
                   SubProcess nothing)
{
    if (!requested)
        requested = nothing;
    if (requested == preSleep)
    {
        active = preSleep;
        return;
    }
    if (active == module)
        active = requested;
    module = requested;
}

// The loop of the pre-sleep wrappers. While the module may sleep it renders
// runs of at most the countdown (`render(n)` renders at the current
// position and moves it on); when the countdown has run out it asks the host
// to `sleep()` in the block's final segment, and otherwise renders the whole
// segment first. When the module must run, `handOver(n)` makes its own
// renderer current and renders what is left.
template <typename MaySleep, typename Render, typename HandOver, typename Sleep>
void countDownToSleep(int32_t toRender, int32_t& countdown, const bool& finalSegment, MaySleep maySleep,
                      Render render, HandOver handOver, Sleep sleep)
{
    for (;;)
    {
        if (!maySleep())
        {
            handOver(toRender);
            return;
        }

        if (countdown <= 0)
        {
            if (finalSegment)
            {
                sleep();
                return;
            }
            countdown = toRender;
        }

        if (toRender <= 0)
            return;

        const int32_t n = std::min(countdown, toRender);
        countdown -= n;
        render(n);
        toRender -= n;
    }
}
} // namespace zmpi::detail
