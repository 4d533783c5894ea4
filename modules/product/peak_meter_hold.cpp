/*
 * Stores the maximum of each block of roughly 10 ms in a ring as long as the hold time, and sends
 * out the ring's maximum when a block closes. onSetPins sizes the ring, starts subProcess and
 * restarts the sleep countdown, which lets the module sleep once the input has stopped streaming
 * and the ring has turned over.
 */
#include "modules/product/peak_meter_hold.h"

#include "modules/product/module_entry.h"

#include <algorithm>
#include <cfloat>

PeakMeterHold::PeakMeterHold()
{
    initializePin(0, timeS);
    initializePin(1, in);
    initializePin(2, peakOut);
}

int32_t PeakMeterHold::open()
{
    const float fs = product::hostSampleRate(*this);
    const float samples = fs * 0.01f;
    // At 48000 Hz this is 480 samples; a missing host gives rate 0 and so a length of 1.
    blockLength_ = samples >= 1.0f && samples < 2.0e9f ? static_cast<int32_t>(samples) : 1;
    ring_.reserve(static_cast<size_t>(maxTime * 100.0f));
    return MpPluginBase::open();
}

void PeakMeterHold::onSetPins()
{
    if (timeS.updated)
    {
        // Below one block (or NaN) a ring would have no entries.
        const float time = timeS.value >= minTime ? std::min(timeS.value, maxTime) : minTime;
        const auto length = std::max(1, static_cast<int32_t>(time * 100.0f));
        // Drops the held blocks, even at an unchanged length; 2.5 s makes 250 entries.
        ring_.assign(static_cast<size_t>(length), unwritten);
        if (writePosition_ >= length)
            writePosition_ = 0;
    }
    setSubProcess(&PeakMeterHold::subProcess);
    setSleep(false);
    blocksUntilSleep_ = static_cast<int32_t>(ring_.size());
}

void PeakMeterHold::subProcess(int32_t sampleFrames)
{
    const float* x = in.getBuffer() + blockPosition;

    countdown_ -= sampleFrames;
    if (countdown_ < 0)
    {
        // Blocks close on sub-block boundaries, about every 10 ms.
        const float first = sampleFrames > 0 ? x[0] : blockMax_;
        ring_[static_cast<size_t>(writePosition_)] = first > blockMax_ ? first : blockMax_;
        blockMax_ = unwritten;
        if (++writePosition_ == static_cast<int32_t>(ring_.size()))
            writePosition_ = 0;
        // Carries the overshoot over: 20 left minus 64 frames is -44, so a 480-sample block
        // restarts at 436.
        countdown_ = std::max(countdown_ + blockLength_, 0);

        const float m = *std::max_element(ring_.begin(), ring_.end());
        peakOut.setValue(std::clamp(10.0f * m, -FLT_MAX, FLT_MAX), 0);

        if (blocksUntilSleep_ < 0 && !in.isStreaming())
            setSleep(true);
        if (blocksUntilSleep_ >= 0)
            --blocksUntilSleep_;
    }

    // The largest value counts, sign included; a NaN never wins.
    float m = blockMax_;
    for (int32_t i = 0; i < sampleFrames; ++i)
        m = x[i] > m ? x[i] : m;
    blockMax_ = m;
}
