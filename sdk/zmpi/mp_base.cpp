/*
 * Runs the audio side of a module: it connects the host, keeps pins by id and splits each block at
 * its events. The process methods render up to the next event with the active sub-process, deliver
 * the events of that moment as a group, and go on until the block is used up. MpBase hands the
 * offset to the sub-process as an argument, while MpBase2 keeps it in blockPosition. Streaming
 * changes and the sleep mode decide whether rendering goes straight to the module's routine or
 * through a countdown that can put the module to sleep.
 */
#include "sdk/zmpi/mp_base.h"

#include "sdk/core/vt_assert.h"
#include "sdk/zmpi/event_dispatch.h"

#include <algorithm>


// ---------------------------------------------------------------- MpPluginBase

int32_t MpPluginBase::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    // The unknown id is answered with the IMpPlugin face, so repeated requests for it give the
    // same pointer although the class has several interface bases.
    if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_PLUGIN)
        *out = static_cast<zmpi::IMpPlugin*>(this);
    else if (iid == zmpi::MP_IID_PLUGIN2)
        *out = static_cast<zmpi::IMpPlugin2*>(this);
    else if (iid == zmpi::MP_IID_LEGACY_INITIALIZATION)
        *out = static_cast<zmpi::IMpLegacyInitialization*>(this);
    else
        return zmpi::MP_NOSUPPORT;
    addRef();
    return zmpi::MP_OK;
}

int32_t MpPluginBase::setHost(zmpi::IMpUnknown* hostUnknown)
{
    // Both old hosts are let go first, so a failed call cannot leave the module tied to a previous
    // one.
    processorHost.reset();
    host.reset();
    if (!hostUnknown)
        return zmpi::MP_FAIL;

    void* found = nullptr;
    hostUnknown->queryInterface(zmpi::MP_IID_PROCESSOR_HOST, &found);
    processorHost.attach(static_cast<zmpi::IZmpiHost*>(found));

    found = nullptr;
    // This query alone decides the result; a host without the processor interface is still
    // accepted, with processorHost left null.
    const int32_t result = hostUnknown->queryInterface(zmpi::MP_IID_HOST, &found);
    host.attach(static_cast<zmpi::IMpHost*>(found));
    return result;
}

int32_t MpPluginBase::open()
{
    return zmpi::MP_OK;
}

int32_t MpPluginBase::setBuffer(int32_t pinId, float* buffer)
{
    MpPinBase* pin = getPin(pinId);
    if (!pin)
        return zmpi::MP_FAIL;
    pin->setBuffer(buffer);
    return zmpi::MP_OK;
}

int32_t MpPluginBase::process(int32_t count, zmpi::MpEvent* events)
{
    return process(count, static_cast<const zmpi::MpEvent*>(events));
}

// The two overloads forward to each other, so a module may override either one and get messages
// sent to both. If it overrides neither, the first call sets the guard, the second sees it and
// returns 0, which ends what would otherwise be endless recursion.
int32_t MpPluginBase::receiveMessageFromGui(int32_t id, int32_t size, void* data)
{
    if (guiMessageGuard)
        return 0;
    guiMessageGuard = true;
    const int32_t result = receiveMessageFromGui(id, size, static_cast<const void*>(data));
    guiMessageGuard = false;
    return result;
}

int32_t MpPluginBase::receiveMessageFromGui(int32_t id, int32_t size, const void* data)
{
    if (guiMessageGuard)
        return 0;
    guiMessageGuard = true;
    const int32_t result = receiveMessageFromGui(id, size, const_cast<void*>(data));
    guiMessageGuard = false;
    return result;
}

void MpPluginBase::onMidiMessage(int32_t pinId, const uint8_t* data, int32_t size)
{
    onMidiMessage(pinId, const_cast<uint8_t*>(data), size);
}

void MpPluginBase::onGraphStart()
{
    // Output pins announce their state once here, so that receivers do not wait for a first
    // change.
    for (const auto& [id, pin] : pins)
    {
        if (pin->getDirection() == MP_OUT)
            pin->sendFirstUpdate();
    }
}

void MpPluginBase::initializePin(int32_t id, MpPinBase& pin, MpPinBase::EventHandler handler)
{
    // Default handlers are filled in for input pins; an output pin without a handler stays without
    // one.
    if (!handler && pin.getDirection() == MP_IN)
        handler = pin.getDefaultEventHandler();
    VT_ASSERT(id >= 0);
    pin.initialize(this, id, handler);
    pins.try_emplace(id, &pin);
}

void MpPluginBase::initializePin(MpPinBase& pin, MpPinBase::EventHandler handler)
{
    // One above the highest id in use, so gaps are not filled: after ids 0 and 5 the next pin gets
    // 6.
    const int32_t id = pins.empty() ? 0 : pins.rbegin()->first + 1;
    initializePin(id, pin, handler);
}

MpPinBase* MpPluginBase::getPin(int32_t id) const
{
    const auto it = pins.find(id);
    return it == pins.end() ? nullptr : it->second;
}

void MpPluginBase::resetSleepCounter()
{
    int32_t blockSize = 0;
    // Without a host, or when it cannot tell its block size, the countdown keeps its old value.
    if (host && host->getBlockSize(blockSize) == zmpi::MP_OK)
        sleepCountdown = blockSize;
}

void MpPluginBase::wakeSubProcessAtLeastOnce()
{
    // Raises a finished countdown but never shortens a running one: 0 becomes 1, 64 stays 64.
    sleepCountdown = std::max(sleepCountdown, 1);
}

void MpPluginBase::midiHelper(const zmpi::MpEvent* event)
{
    onMidiMessage(event->pinId, event->payload(), event->payloadSize());
}

void MpPluginBase::hostSleep()
{
    if (host)
        host->sleep();
}

void MpPluginBase::deliverGroup(const zmpi::MpEvent* first, const zmpi::MpEvent* end)
{
    // The shared helper knows nothing of this class, so pin lookup, graph start and onSetPins are
    // passed in as callbacks.
    zmpi::detail::deliverGroup(
        first, end, zmpi::EVENT_PIN_SET, [this](const zmpi::MpEvent* e) { return getPin(e->pinId); },
        [this] { onGraphStart(); }, [this] { onSetPins(); });
}

bool MpPluginBase::maySleep() const
{
    return zmpi::detail::maySleep(sleepMode, streamingPinCount);
}

// ---------------------------------------------------------------- MpBase

int32_t MpBase::process(int32_t count, const zmpi::MpEvent* events)
{
    // A negative count is treated as 0. With no events the sub-process still runs once, even for 0
    // frames, so it must accept that length.
    int32_t remaining = std::max(count, 0);
    int32_t bufferOffset = 0;
    blockPosition = 0;

    const zmpi::MpEvent* event = events;
    while (event)
    {
        const int32_t delta = zmpi::detail::samplesBefore(event, bufferOffset, remaining);
        if (delta > 0)
        {
            // Tells the sleep countdown that more of this block follows. It is set back to true
            // straight after, so the last call below counts as the final segment.
            finalSegment = false;
            (this->*activeSubProcess)(bufferOffset, delta);
            finalSegment = true;
            // With 64 frames and a delta of 16, offset 0 is rendered for 16 frames, leaving 48
            // from offset 16.
            remaining -= delta;
            bufferOffset += delta;
            // Events stamped at the end of the block are not delivered.
            if (remaining == 0)
                return zmpi::MP_OK;
        }

        // A late event is moved up to the current position: time 10 at offset 16 is handled as 16,
        // because those frames are already rendered.
        const int32_t groupTime = std::max(event->time, bufferOffset);
        blockPosition = groupTime;  // handlers and onSetPins see the event's position
        const zmpi::MpEvent* end = zmpi::detail::groupEnd(event, groupTime);
        deliverGroup(event, end);
        event = end;
    }

    (this->*activeSubProcess)(bufferOffset, remaining);
    return zmpi::MP_OK;
}

void MpBase::OnPinStreamingChange(bool streaming)
{
    // Calls must report real changes, as the same state reported twice would skew the count. It is
    // updated before the choice below, which depends on it.
    streamingPinCount += streaming ? 1 : -1;
    selectSubProcess();
}

void MpBase::selectSubProcess()
{
    // Two pointers are kept: process calls activeSubProcess, while renderModule calls
    // moduleSubProcess. The module's own routine is thus still known while the countdown stands in
    // front of it.
    activeSubProcess =
        zmpi::detail::chooseSubProcess(streamingPinCount, sleepMode, moduleSubProcess, &MpBase::subProcessPreSleep);
}

void MpBase::setSubProcess(SubProcess subProcess)
{
    zmpi::detail::setSubProcess(subProcess, activeSubProcess, moduleSubProcess, &MpBase::subProcessPreSleep,
                                &MpBase::subProcessNothing);
}

void MpBase::setSleep(bool allowed)
{
    // Forbidding sleep leaves the active routine alone; a countdown already in place asks
    // maySleep, which takes the new mode into account.
    sleepMode = allowed ? 1 : 0;
    if (allowed)
        activeSubProcess = &MpBase::subProcessPreSleep;
}

void MpBase::renderModule(int32_t bufferOffset, int32_t sampleFrames)
{
    (this->*moduleSubProcess)(bufferOffset, sampleFrames);
}

void MpBase::subProcessPreSleep(int32_t bufferOffset, int32_t sampleFrames)
{
    // The same countdown as MpBase2, moving the offset argument instead of
    // blockPosition.
    zmpi::detail::countDownToSleep(
        sampleFrames, sleepCountdown, finalSegment, [this] { return maySleep(); },
        [&](int32_t n) {
            renderModule(bufferOffset, n);
            // Captured by reference, so a later piece of the same segment starts where this one
            // ended.
            bufferOffset += n;
        },
        [&](int32_t n) {
            // Switched back before rendering, so a sub-process change made by the module while it
            // renders is not overwritten. With n at 0 the switch is all that happens.
            activeSubProcess = moduleSubProcess;
            if (n > 0)
                renderModule(bufferOffset, n);
        },
        [this] { hostSleep(); });
}

// ---------------------------------------------------------------- MpBase2

int32_t MpBase2::process(int32_t count, const zmpi::MpEvent* events)
{
    // Same loop as in MpBase, but blockPosition itself is the running offset, so sub-processes
    // read their start from it.
    int32_t remaining = std::max(count, 0);
    blockPosition = 0;

    const zmpi::MpEvent* event = events;
    while (event)
    {
        const int32_t delta = zmpi::detail::samplesBefore(event, blockPosition, remaining);
        if (delta > 0)
        {
            finalSegment = false;
            (this->*activeSubProcess)(delta);
            finalSegment = true;
            remaining -= delta;
            blockPosition += delta;
            // Events stamped at the end of the block are not delivered.
            if (remaining == 0)
                return zmpi::MP_OK;
        }

        // An event stamped before blockPosition is grouped at the current position.
        const zmpi::MpEvent* end = zmpi::detail::groupEnd(event, std::max(event->time, blockPosition));
        deliverGroup(event, end);
        event = end;
    }

    (this->*activeSubProcess)(remaining);
    return zmpi::MP_OK;
}

void MpBase2::OnPinStreamingChange(bool streaming)
{
    streamingPinCount += streaming ? 1 : -1;
    selectSubProcess();
}

void MpBase2::selectSubProcess()
{
    activeSubProcess =
        zmpi::detail::chooseSubProcess(streamingPinCount, sleepMode, moduleSubProcess, &MpBase2::subProcessPreSleep);
}

void MpBase2::setSubProcess(SubProcess subProcess)
{
    zmpi::detail::setSubProcess(subProcess, activeSubProcess, moduleSubProcess, &MpBase2::subProcessPreSleep,
                                &MpBase2::subProcessNothing);
}

void MpBase2::setSleep(bool allowed)
{
    // Stored as a number because the shared helpers take the mode together with the streaming
    // count.
    sleepMode = allowed ? 1 : 0;
    if (allowed)
        activeSubProcess = &MpBase2::subProcessPreSleep;
}

void MpBase2::renderModule(int32_t sampleFrames)
{
    (this->*moduleSubProcess)(sampleFrames);
}

void MpBase2::subProcessPreSleep(int32_t sampleFrames)
{
    // Rendering in pieces moves blockPosition, but process adds the whole segment itself
    // afterwards. At position 16 with a segment of 32, a piece of 8 moves it to 24; restoring 16
    // lets process arrive at 48 instead of 56.
    const int32_t savedPosition = blockPosition;
    zmpi::detail::countDownToSleep(
        sampleFrames, sleepCountdown, finalSegment, [this] { return maySleep(); },
        [this](int32_t n) {
            renderModule(n);
            blockPosition += n;
        },
        [this](int32_t n) {
            // As in MpBase, the switch comes before the rendering, so the module's own change of
            // routine survives.
            activeSubProcess = moduleSubProcess;
            if (n > 0)
                renderModule(n);
        },
        [this] { hostSleep(); });
    blockPosition = savedPosition;
}
