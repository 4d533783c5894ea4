/*
 * Renders each block in segments cut at event times: process runs the active sub-process up to the
 * next event group, delivers that group to the pins, and renders the rest after the last group.
 * Pins join the processor's list while it is under construction, or later through init. Audio pins
 * report streaming changes, which adjust streamingPinCount and make selectSubProcess choose again
 * between the module's own sub-process and the countdown to sleep. Pin updates reach the host only
 * after open has found its processor interface.
 */
#include "sdk/zmpi/processor.h"

#include "sdk/core/vt_assert.h"
#include "sdk/zmpi/event_dispatch.h"

#include <algorithm>

namespace zmpi
{
thread_local Processor* Processor::constructingInstance = nullptr;


// ---------------------------------------------------------------- pins

PinBase::PinBase()
{
    // The next free slot becomes the index, so the third pin to register gets 2. A pin built with
    // no processor under construction keeps index -1 and no owner until initialize binds it.
    if (Processor* owner = Processor::constructingInstance)
    {
        index_ = static_cast<int32_t>(owner->pins.size());
        owner_ = owner;
        owner->pins.push_back(this);
    }
}

void PinBase::processEvent(const api::Event* event)
{
    if (eventHandler_ && owner_)
        (owner_->*eventHandler_)(event);
}

void PinBase::initialize(Processor* owner, int32_t index, EventHandler handler)
{
    owner_ = owner;
    index_ = index;
    eventHandler_ = handler;
}

int32_t PinBase::resolveTimestamp(int32_t timestamp) const
{
    return timestamp == -1 && owner_ ? owner_->blockPosition : timestamp;
}

api::IProcessorHost* PinBase::host() const
{
    return owner_ ? owner_->host.get() : nullptr;
}

void PinBase::sendPinUpdate(std::span<const uint8_t> bytes, int32_t timestamp)
{
    // Without an owner or a host the update is dropped silently.
    if (auto* h = host())
        h->setPin(resolveTimestamp(timestamp), index_, static_cast<int32_t>(bytes.size()), bytes.data());
}

float AudioPinBase::getValue(int32_t offset) const
{
    if (!buffer_)
        return 0.0f;
    if (offset < 0)
        offset = owner_ ? owner_->blockPosition : 0;
    return buffer_[offset];
}

void AudioInPin::preProcessEvent(const api::Event* event)
{
    if (event->type != api::EventPinStreamingStart && event->type != api::EventPinStreamingStop)
        return;
    updated_ = true;
    const bool streaming = event->type == api::EventPinStreamingStart;
    // Only a real change is reported. Counting a repeated start event would raise
    // streamingPinCount twice, and a single stop could not bring it back down.
    if (streaming != streaming_)
    {
        streaming_ = streaming;
        if (owner_)
            owner_->onPinStreamingChange(streaming);
    }
    // A static input still gets one more sample rendered.
    if (!streaming_ && owner_)
        owner_->sleepCountdown = std::max(owner_->sleepCountdown, 1);
}

void AudioInPin::postProcessEvent(const api::Event* event)
{
    if (event->type == api::EventPinStreamingStart || event->type == api::EventPinStreamingStop)
        updated_ = false;
}

void AudioOutPin::setStreaming(bool streaming, int32_t timestamp)
{
    if (!owner_)
        return;
    timestamp = resolveTimestamp(timestamp);
    if (streaming != streaming_)
    {
        streaming_ = streaming;
        owner_->onPinStreamingChange(streaming);
    }
    auto* h = host();
    if (!streaming_ && h)
        owner_->sleepCountdown = h->getBlockSize();
    if (h)
        h->setPinStreaming(timestamp, index_, streaming);
}

void AudioOutPin::sendFirstUpdate()
{
    if (!owner_)
        return;
    // The output counts as streaming from graph start, so a later setStreaming(false) has a count
    // to take back. A second graph start informs the host again but does not count the pin twice.
    if (!streaming_)
    {
        streaming_ = true;
        owner_->onPinStreamingChange(true);
    }
    if (auto* h = host())
        h->setPinStreaming(owner_->blockPosition, index_, true);
}

MidiInPin::MidiInPin()
{
    // A pin that registers itself does not pass through init, which is where
    // getDefaultEventHandler is asked, so the handler is set here.
    eventHandler_ = &Processor::midiHelper;
}

// ---------------------------------------------------------------- processor

Processor::Processor()
{
    // The base constructor runs before the derived module's pin members are built, so they find
    // their owner already in place.
    constructingInstance = this;
}

Processor::~Processor()
{
    // Never leave the thread pointing at a dead processor.
    if (constructingInstance == this)
        constructingInstance = nullptr;
}

int32_t Processor::queryInterface(const api::Guid* iid, void** out)
{
    if (!out)
        return MP_FAIL;
    *out = nullptr;
    if (iid && (*iid == api::IUnknown::guid || *iid == api::IProcessor::guid))
    {
        *out = static_cast<api::IProcessor*>(this);
        addRef();
        return MP_OK;
    }
    return MP_NOSUPPORT;
}

int32_t Processor::open(api::IUnknown* hostUnknown)
{
    host.reset();
    if (!hostUnknown)
        return MP_FAIL;
    // Success is judged by the pointer and not by the returned code: if the host leaves it null,
    // open fails.
    void* found = nullptr;
    hostUnknown->queryInterface(&api::IProcessorHost::guid, &found);
    host.attach(static_cast<api::IProcessorHost*>(found));
    return host ? MP_OK : MP_FAIL;
}

int32_t Processor::setBuffer(int32_t pinIndex, float* buffer)
{
    if (pinIndex < 0 || pinIndex >= static_cast<int32_t>(pins.size()))
        return MP_FAIL;
    if (PinBase* pin = pinAt(pinIndex))
        pin->setBuffer(buffer);
    return MP_OK;
}

PinBase* Processor::pinAt(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(pins.size()))
        return nullptr;
    return pins[static_cast<size_t>(index)];
}

int32_t Processor::process(int32_t count, const api::Event* events)
{
    // A negative count renders nothing, yet the events are still delivered. With a count of 64 and
    // a delta of 16 before the only group, 16 samples are rendered, the group is delivered at
    // position 16, and the closing call renders 48. That closing call is made even when 0 samples
    // remain.
    int32_t remaining = std::max(count, 0);
    blockPosition = 0;

    const api::Event* event = events;
    while (event)
    {
        const int32_t delta = detail::samplesBefore(event, blockPosition, remaining);
        if (delta > 0)
        {
            // Tells the countdown to sleep that this stretch does not end the block. It must be
            // true again before the closing call.
            finalSegment = false;
            (this->*activeSubProcess)(delta);
            finalSegment = true;
            remaining -= delta;
            blockPosition += delta;
        }

        // An event stamped earlier than blockPosition is grouped as if it were due now, because
        // those samples have already been rendered.
        const api::Event* end = detail::groupEnd(event, std::max(event->time, blockPosition));
        detail::deliverGroup(
            event, end, api::EventPinSet, [this](const api::Event* e) { return pinAt(e->pinIndex); },
            [this] { onGraphStart(); }, [this] { onSetPins(); });
        event = end;
    }

    (this->*activeSubProcess)(remaining);
    return MP_OK;
}

void Processor::onGraphStart()
{
    for (PinBase* pin : pins)
    {
        // The list can hold null entries for indices that init skipped.
        if (pin && pin->getDirection() == PinDirection::Out)
            pin->sendFirstUpdate();
    }
}

void Processor::init(int32_t index, PinBase& pin, PinBase::EventHandler handler)
{
    VT_ASSERT(index >= 0);
    if (index < 0)
        return;
    pin.initialize(this, index, handler ? handler : pin.getDefaultEventHandler());
    // Skipped slots become null: binding index 2 into an empty list makes it 3 long, with 0 and 1
    // empty.
    pins.resize(static_cast<size_t>(index) + 1, nullptr);
    pins[static_cast<size_t>(index)] = &pin;
}

void Processor::setSubProcess(SubProcess subProcess)
{
    // process calls activeSubProcess, while the countdown renders through moduleSubProcess, so a
    // new choice concerns both pointers.
    detail::setSubProcess(subProcess, activeSubProcess, moduleSubProcess, &Processor::subProcessPreSleep,
                          &Processor::subProcessNothing);
}

void Processor::setSleep(bool allowed)
{
    if (allowed)
    {
        // Enters the countdown at once, whatever the number of streaming pins.
        sleepMode = 1;
        activeSubProcess = &Processor::subProcessPreSleep;
    }
    else
    {
        // The active sub-process stays as it is. A countdown in progress sees the new mode when it
        // next asks maySleep.
        sleepMode = 0;
    }
}

void Processor::resetSleepCounter()
{
    if (host)
        sleepCountdown = host->getBlockSize();
}

void Processor::onPinStreamingChange(bool streaming)
{
    // The audio pins call this only when their own flag flips, which keeps the count from
    // drifting. The sub-process is then chosen from the new count, so the order of these two steps
    // matters.
    streamingPinCount += streaming ? 1 : -1;
    selectSubProcess();
}

void Processor::selectSubProcess()
{
    activeSubProcess =
        detail::chooseSubProcess(streamingPinCount, sleepMode, moduleSubProcess, &Processor::subProcessPreSleep);
}

void Processor::midiHelper(const api::Event* event)
{
    onMidiMessage(event->pinIndex,
                  {event->payload(), static_cast<size_t>(event->payloadSize())});
}

void Processor::renderModule(int32_t sampleFrames)
{
    (this->*moduleSubProcess)(sampleFrames);
}

void Processor::subProcessPreSleep(int32_t sampleFrames)
{
    // The countdown may render in pieces and moves blockPosition along with them, but process adds
    // the whole delta itself. Starting at 16, a piece of 24 moves the position to 40; it must
    // return to 16 or those samples would be counted twice.
    const int32_t savedPosition = blockPosition;
    detail::countDownToSleep(
        sampleFrames, sleepCountdown, finalSegment, [this] { return detail::maySleep(sleepMode, streamingPinCount); },
        [this](int32_t n) {
            // Rendering comes before the advance, because pins resolve a timestamp of -1 to
            // blockPosition and the piece starts there.
            renderModule(n);
            blockPosition += n;
        },
        [this](int32_t n) {
            // The switch comes before rendering, so if the module changes its sub-process or
            // streaming state while it renders, that newer choice is not overwritten. With n at 0
            // only the switch happens.
            activeSubProcess = moduleSubProcess;
            if (n > 0)
                renderModule(n);
        },
        [this] {
            if (host)
                host->sleep();
        });
    blockPosition = savedPosition;
}
} // namespace zmpi
