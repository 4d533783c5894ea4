/*
 * Runs a state machine whose state is the current sub-process: subProcess fills the buffers,
 * sendResultToGui sends them and picks the pause or sleep, subProcessCruise counts the pause down,
 * and the two wait routines look for a fall and then a rise. The pause and the waits share
 * countdown_, in samples. The counts of captures left decide whether a channel is copied and sent.
 * open() starts in subProcess, so the first capture needs no trigger.
 */
#include "modules/sdk/Scope3XP.h"

#include <algorithm>

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
// Pins come from the module database.
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<Scope3>(L"ZV Scope3 XP")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_Scope3XP() {}

std::span<const zvsdk::ModuleEntry> zvsdk::scope3Modules()
{
    return kEntries;
}

Scope3::Scope3()
{
    initializePin(CaptureA, captureA);
    initializePin(CaptureB, captureB);
    initializePin(SignalA, signalA);
    initializePin(SignalB, signalB);
    initializePin(VoiceActive, voiceActive);
    initializePin(PolyDetect, polyDetect);
}

int32_t Scope3::open()
{
    const int32_t result = MpBase::open();
    setSubProcess(&Scope3::subProcess);

    int32_t cloned = 0;
    if (host)
        host->isCloned(&cloned);
    // Sends only on a difference; without a host, cloned stays 0 and the voice counts as not
    // cloned.
    if ((cloned != 0) != polyDetect.getValue())
        polyDetect.setValue(cloned != 0, blockPosition);
    captureCount_ = captureLength;
    return result;
}

int32_t Scope3::wholeSampleRate() const
{
    float rate = 0.0f;
    if (host)
        host->getSampleRate(rate);
    // A rate beyond what an int holds (or none) waits the least.
    return rate > 0.0f && rate < 2.0e9f ? static_cast<int32_t>(rate) : 0;
}

int32_t Scope3::getTimeOut() const
{
    return wholeSampleRate() / 3;
}

void Scope3::onSetPins()
{
    // Two sends, since a capture already under way may still hold samples from before the change.
    if (signalA.isUpdated())
        capturesLeftA_ = 2;
    if (signalB.isUpdated())
        capturesLeftB_ = 2;

    // Restarts an idle module. This comes before the voice check, so a voice that ends in the same
    // update still finishes in subProcessNothing.
    if (moduleSubProcess == &MpBase::subProcessNothing)
        setSubProcess(&Scope3::subProcess);

    // A voice that ends clears its display and stops capturing.
    if (voiceActive.updated && voiceActive.getValue() <= 0.0f && polyDetect.getValue())
    {
        captureA.sendPinUpdate(0, nullptr, blockPosition);
        captureB.sendPinUpdate(0, nullptr, blockPosition);
        setSubProcess(&MpBase::subProcessNothing);
    }
    setSleep(false);
}

void Scope3::forceTrigger()
{
    startCapture();
}

void Scope3::subProcess(int32_t bufferOffset, int32_t sampleFrames)
{
    // With 350 samples captured and 96 offered, n is 50 and 46 are left over.
    const int32_t n = std::min(captureCount_ - capturePosition_, sampleFrames);
    const auto at = static_cast<size_t>(capturePosition_);
    if (const float* a = signalA.getBuffer(); a && capturesLeftA_ > 0)
        std::copy_n(a + bufferOffset, n, bufferA_.begin() + static_cast<std::ptrdiff_t>(at));
    if (const float* b = signalB.getBuffer(); b && capturesLeftB_ > 0)
        std::copy_n(b + bufferOffset, n, bufferB_.begin() + static_cast<std::ptrdiff_t>(at));
    capturePosition_ += n;
    if (capturePosition_ < captureCount_)
        return;

    sendResultToGui(bufferOffset);
    // sendResultToGui has already switched the state, so the leftover samples go to the pause or
    // to subProcessNothing and not back into this routine.
    if (sampleFrames > n)
        (this->*moduleSubProcess)(bufferOffset + n, sampleFrames - n);
}

// Sent straight from the capture buffer: the pin's own value would have to
// grow, which allocates.
void Scope3::sendCapture(MpControlPin<MpBlob, MP_OUT>& pin, const float* samples, int32_t position)
{
    pin.sendPinUpdate(captureLength * static_cast<int32_t>(sizeof(float)), samples, position);
}

void Scope3::sendResultToGui(int32_t position)
{
    if (capturesLeftA_ > 0)
    {
        // The display reads the voice's state from the last sample's place.
        bufferA_[captureLength - 1] = voiceActive.getValue();
        sendCapture(captureA, bufferA_.data(), position);
    }
    if (capturesLeftB_ > 0)
        sendCapture(captureB, bufferB_.data(), position);

    // A streaming signal keeps its count, while a static one falls from 2 to 0 in two captures.
    if (!signalA.isStreaming())
        --capturesLeftA_;
    if (!signalB.isStreaming())
        --capturesLeftB_;

    capturePosition_ = 0;
    if (capturesLeftA_ < 1 && capturesLeftB_ < 1 && !signalA.isStreaming())
    {
        setSubProcess(&MpBase::subProcessNothing);
        setSleep(true);
        return;
    }
    // At 48000 Hz the pause is 4800 samples, and the time-out that follows it 16000.
    countdown_ = wholeSampleRate() / 10;
    setSubProcess(&Scope3::subProcessCruise);
}

void Scope3::subProcessCruise(int32_t, int32_t sampleFrames)
{
    countdown_ -= sampleFrames;
    if (countdown_ < 0)
    {
        countdown_ = getTimeOut();
        setSubProcess(&Scope3::waitForTrigger1);
    }
}

void Scope3::startCapture()
{
    capturePosition_ = 0;
    setSubProcess(&Scope3::subProcess);
}

// The sample found becomes the first of the capture, because subProcess runs at once on the rest
// of the block. That call may finish the capture and change the state, so callers return on true
// without touching countdown_.
bool Scope3::captureFromRise(const float* a, int32_t bufferOffset, int32_t sampleFrames)
{
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if (a[bufferOffset + i] > 0.0f)
        {
            startCapture();
            subProcess(bufferOffset + i, sampleFrames - i);
            return true;
        }
    }
    return false;
}

// Until the time-out, a sample at or below zero must come first, so that a capture does not start
// in the middle of a positive half wave. If that sample ends the sub-block, captureFromRise gets 0
// samples and returns false.
void Scope3::waitForTrigger1(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* a = signalA.getBuffer();
    if (!a)
        return;
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if (a[bufferOffset + i] > 0.0f)
            continue;
        // At or below zero: now wait for the rise.
        capturePosition_ = 0;
        setSubProcess(&Scope3::waitForTrigger2);
        if (captureFromRise(a, bufferOffset + i + 1, sampleFrames - i - 1))
            return;
        countdown_ -= sampleFrames - i;
        if (countdown_ < 0)
            startCapture();
        return;
    }
    countdown_ -= sampleFrames;
    // The signal stayed above zero for the whole time-out. waitForTrigger2 then captures from the
    // next positive sample or, as countdown_ is already negative, starts after its first
    // sub-block.
    if (countdown_ < 0)
        setSubProcess(&Scope3::waitForTrigger2);
}

void Scope3::waitForTrigger2(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* a = signalA.getBuffer();
    if (!a || captureFromRise(a, bufferOffset, sampleFrames))
        return;
    // Goes on with what waitForTrigger1 left in countdown_, so both waits share one time-out.
    countdown_ -= sampleFrames;
    if (countdown_ < 0)
        startCapture();
}
