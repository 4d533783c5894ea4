/*
 * Runs VtMaximiser on the stereo input, decides which of two output pairs carries the result, and
 * reports levels and settings on control pins. open() prepares the chain, the meters and the path
 * counters; onSetPins() then hands the control values to the chain and selects subProcess(). That
 * method cuts a block where the meters fall due, and for a piece it measures the input, routes,
 * processes, measures the output and, at the end of a meter period, reports. The TPL choice
 * reaches routePaths() through the settings stored in the chain, not through the pin.
 */
#include "modules/product/volumetra_maximiser.h"

#include "modules/product/module_entry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// The gain is tested before the logarithm, since log10 gives minus infinity for 0 and NaN below
// it; these cases, and a NaN gain, return the floor. A gain of 0.5 gives about -6.02 dB unless
// floorDb is higher.
float toDb(float gain, float floorDb)
{
    return gain > 0.0f ? std::max(floorDb, 20.0f * std::log10(gain)) : floorDb;
}
} // namespace

VolumetraMaximiser::VolumetraMaximiser()
{
    // The order of these calls numbers the pins and must match the pin list in the registration's
    // XML: leftIn is 0, leftOut 18, truePeakRight 40. A pin inserted midway shifts the numbers of
    // those after it.
    int32_t pin = 0;
    initializePin(pin++, leftIn);
    initializePin(pin++, rightIn);
    initializePin(pin++, loudness);
    initializePin(pin++, ceiling);
    initializePin(pin++, clipLimit);
    initializePin(pin++, hardness);
    initializePin(pin++, release);
    initializePin(pin++, contour);
    initializePin(pin++, truePeak);
    initializePin(pin++, automatic);
    initializePin(pin++, dither);
    initializePin(pin++, unity);
    initializePin(pin++, bypass);
    initializePin(pin++, hold);
    for (auto& p : clipResets)
        initializePin(pin++, p);
    initializePin(pin++, leftOut);
    initializePin(pin++, rightOut);
    initializePin(pin++, limiterGain);
    initializePin(pin++, clipperGain);
    for (auto& p : peaks)
        initializePin(pin++, p);
    for (auto& p : clips)
        initializePin(pin++, p);
    initializePin(pin++, grMeter);
    initializePin(pin++, grReadout);
    initializePin(pin++, ceilingGain);
    initializePin(pin++, truePeakThreshold);
    initializePin(pin++, releaseInUse);
    initializePin(pin++, automaticRelease);
    initializePin(pin++, holding);
    initializePin(pin++, externalTruePeak);
    initializePin(pin++, truePeakOut);
    initializePin(pin++, truePeakLeft);
    initializePin(pin++, truePeakRight);
    // What the meters show before the first measurement.
    for (auto& p : peaks)
        p.value = Meters::floorDb;
}

int32_t VolumetraMaximiser::open()
{
    const float fs = product::hostSampleRate(*this);
    chain_.prepare(fs);
    meters_.prepare(fs > 0.0f ? fs : 48000.0);
    // 0.1 s is 4800 samples at 48 kHz, the rate also assumed here when the host gives none.
    hangoverLength_ = static_cast<int64_t>(hangoverSeconds * (fs > 0.0f ? fs : 48000.0));
    blockSize_ = product::hostBlockSize(*this);
    // Both paths stream from the start; the one TPL does not select stops
    // after its hangover.
    for (Path* p : {&main_, &truePeakPath_})
    {
        p->streaming = true;
        p->hangover = hangoverLength_;
        p->silenced = 0;
    }
    return MpPluginBase::open();
}

void VolumetraMaximiser::onSetPins()
{
    VtMaximiserSettings s;
    s.loudnessDb = loudness.value;
    s.ceilingDb = ceiling.value;
    s.clipLimit = clipLimit.value;
    s.hardness = hardness.value;
    s.releaseMs = release.value;
    s.contour = contour.value;
    s.truePeak = truePeak.value != 0;
    s.externalTruePeak = externalTruePeak.value;
    s.automatic = automatic.value != 0;
    s.dither = dither.value;
    s.unity = unity.value != 0;
    s.bypass = bypass.value;
    chain_.setSettings(s);

    // A reset puts its lamp out, so that the next clip lights it again.
    for (size_t k = 0; k < clipResets.size(); ++k)
    {
        // Only an updated pin that is true counts, so letting the button go does nothing.
        // resetLamp() stands last because it changes the meter's state.
        if (clipResets[k].updated && clipResets[k].value && meters_.resetLamp(static_cast<int>(k)))
            clips[k].setValue(false, blockPosition);
    }
    sendSettings(blockPosition);

    // Repeats the state routePaths() keeps instead of forcing true, so a control change does not
    // restart a stopped pair.
    for (const Path* p : {&main_, &truePeakPath_})
    {
        for (AudioOutPin* pin : p->pins)
            pin->setStreaming(p->streaming);
    }
    limiterGain.setStreaming(true);
    clipperGain.setStreaming(true);
    setSubProcess(&VolumetraMaximiser::subProcess);
    setSleep(false);
}

// The selected path has its hangover refilled for each piece, so it streams throughout and one of
// the two is there to return. The other is judged on what is left before n is taken off: with 4800
// samples and pieces of 256 it streams for 19 more pieces (4864 samples) and stops at the start of
// the 20th. While both stream, the chain writes into main_.
VolumetraMaximiser::Path& VolumetraMaximiser::routePaths(int32_t at, int32_t n)
{
    const bool truePeak = chain_.settings().truePeak;
    for (Path* p : {&main_, &truePeakPath_})
    {
        const bool selected = (p == &truePeakPath_) == truePeak;
        if (selected)
            p->hangover = hangoverLength_;
        const bool on = p->hangover > 0;
        if (on != p->streaming)
        {
            p->streaming = on;
            p->silenced = 0;
            for (AudioOutPin* pin : p->pins)
                pin->setStreaming(on, at);
        }
        if (!selected)
            p->hangover = std::max<int64_t>(0, p->hangover - n);
    }
    return main_.streaming ? main_ : truePeakPath_;
}

void VolumetraMaximiser::subProcess(int32_t sampleFrames)
{
    const float* in[2] = {leftIn.getBuffer(), rightIn.getBuffer()};
    float* gains[2] = {limiterGain.getBuffer(), clipperGain.getBuffer()};
    if (!in[0] || !in[1])
        return;
    for (const Path* p : {&main_, &truePeakPath_})
    {
        for (const AudioOutPin* pin : p->pins)
        {
            if (!pin->getBuffer())
                return;
        }
    }
    for (auto*& p : in)
        p += blockPosition;
    for (auto*& p : gains)
    {
        if (p)
            p += blockPosition;
    }

    int32_t done = 0;
    while (done < sampleFrames)
    {
        // Ending the piece where the meters fall due keeps a report to one period, whatever the
        // host's block size.
        const int32_t n = std::min(sampleFrames - done, meters_.untilDue());
        const int32_t at = blockPosition + done;
        // Input levels before the chain runs, in case it works in place.
        for (int c = 0; c < 2; ++c)
            meters_.measure(c, in[c] + done, n);
        const Path& written = routePaths(at, n);
        const float* ins[2] = {in[0] + done, in[1] + done};
        float* outs[2] = {written.pins[0]->getBuffer() + at, written.pins[1]->getBuffer() + at};
        float* g[2] = {gains[0] ? gains[0] + done : nullptr, gains[1] ? gains[1] + done : nullptr};
        chain_.process(ins, outs, n, g);
        for (int c = 0; c < 2; ++c)
            meters_.measure(c + 2, outs[c], n);
        for (Path* p : {&main_, &truePeakPath_})
        {
            if (p == &written)
                continue;
            for (int c = 0; c < 2; ++c)
            {
                float* to = p->pins[c]->getBuffer() + at;
                // A pair in its hangover carries the same signal as the one the chain wrote.
                if (p->streaming)
                    std::copy_n(outs[c], n, to);
                else if (p->silenced < blockSize_)
                    std::fill_n(to, n, 0.0f);
            }
            if (!p->streaming)
                p->silenced += n;
        }
        done += n;
        if (meters_.advance(n))
        {
            sendMeters(blockPosition + done - 1);
            sendSettings(blockPosition + done - 1);
        }
    }
}

void VolumetraMaximiser::sendMeters(int32_t timestamp)
{
    const bool hold = this->hold.value;
    for (size_t k = 0; k < peaks.size(); ++k)
    {
        const auto reading = meters_.take(static_cast<int>(k), hold);
        if (reading.newlyLit)
            clips[k].setValue(true, timestamp);
        peaks[k].setValue(reading.db, timestamp);
    }
    // Turns the smallest gain into a positive amount: 0.5 shows as about 6.02 dB, and a gain above
    // 1 as 0. With hold on, the largest amount stays; with it off, the next report replaces it.
    const float reduction = std::max(0.0f, -toDb(chain_.takeSmallestGain(), Meters::floorDb));
    shownReduction_ = hold ? std::max(shownReduction_, reduction) : reduction;
    grMeter.setValue(shownReduction_, timestamp);
    grReadout.setValue(shownReduction_, timestamp);
}

void VolumetraMaximiser::sendSettings(int32_t timestamp)
{
    // Decibels to linear gain: a ceiling of -6 dB gives about 0.501, 0 dB gives 1.
    const float ceiling = std::pow(10.0f, chain_.settings().ceilingDb / 20.0f);
    ceilingGain.setValue(ceiling, timestamp);
    truePeakThreshold.setValue(ceiling, timestamp);
    // The automatic mode's release moves slowly: its value a meter period
    // late is in time.
    releaseInUse.setValue(chain_.inUse().releaseMs, timestamp);
    automaticRelease.setValue(chain_.settings().automatic, timestamp);
    holding.setValue(hold.value, timestamp);
    truePeakOut.setValue(chain_.settings().truePeak, timestamp);
}
