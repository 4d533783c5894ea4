#include "modules/product/volumetra_maximiser.h"

#include "modules/product/module_entry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
float toDb(float gain, float floorDb)
{
    return gain > 0.0f ? std::max(floorDb, 20.0f * std::log10(gain)) : floorDb;
}
} // namespace

VolumetraMaximiser::VolumetraMaximiser()
{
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
    // What the meters show before the first measurement.
    for (auto& p : peaks)
        p.value = meterFloorDb;
}

int32_t VolumetraMaximiser::open()
{
    const float fs = product::hostSampleRate(*this);
    chain_.prepare(fs);
    const double rate = fs > 0.0f ? fs : 48000.0;
    meterPeriod_ = std::max(1, static_cast<int32_t>(rate / meterRate));
    meterCountdown_ = meterPeriod_;
    fallPerPeriod_ = meterFallDbPerSecond / static_cast<float>(meterRate);
    runningPeak_.fill(0.0f);
    shownDb_.fill(meterFloorDb);
    clipLit_.fill(false);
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
    s.automatic = automatic.value != 0;
    s.dither = dither.value;
    s.unity = unity.value != 0;
    s.bypass = bypass.value;
    chain_.setSettings(s);

    // A reset puts its lamp out, so that the next clip lights it again.
    for (size_t k = 0; k < clipResets.size(); ++k)
    {
        if (clipResets[k].updated && clipResets[k].value && clipLit_[k])
        {
            clipLit_[k] = false;
            clips[k].setValue(false, blockPosition);
        }
    }

    leftOut.setStreaming(true);
    rightOut.setStreaming(true);
    limiterGain.setStreaming(true);
    clipperGain.setStreaming(true);
    setSubProcess(&VolumetraMaximiser::subProcess);
    setSleep(false);
}

void VolumetraMaximiser::subProcess(int32_t sampleFrames)
{
    const float* in[2] = {leftIn.getBuffer(), rightIn.getBuffer()};
    float* out[2] = {leftOut.getBuffer(), rightOut.getBuffer()};
    float* gains[2] = {limiterGain.getBuffer(), clipperGain.getBuffer()};
    if (!in[0] || !in[1] || !out[0] || !out[1])
        return;
    for (auto*& p : in)
        p += blockPosition;
    for (auto*& p : out)
        p += blockPosition;
    for (auto*& p : gains)
    {
        if (p)
            p += blockPosition;
    }

    int32_t done = 0;
    while (done < sampleFrames)
    {
        const int32_t n = std::min(sampleFrames - done, meterCountdown_);
        // Input levels before the chain runs, in case it works in place.
        for (int c = 0; c < 2; ++c)
        {
            float m = runningPeak_[static_cast<size_t>(c)];
            for (int32_t i = 0; i < n; ++i)
                m = std::max(m, std::min(std::fabs(in[c][done + i]), FLT_MAX));
            runningPeak_[static_cast<size_t>(c)] = m;
        }
        const float* ins[2] = {in[0] + done, in[1] + done};
        float* outs[2] = {out[0] + done, out[1] + done};
        float* g[2] = {gains[0] ? gains[0] + done : nullptr, gains[1] ? gains[1] + done : nullptr};
        chain_.process(ins, outs, n, g);
        for (int c = 0; c < 2; ++c)
        {
            float m = runningPeak_[static_cast<size_t>(c + 2)];
            for (int32_t i = 0; i < n; ++i)
                m = std::max(m, std::fabs(outs[c][i]));
            runningPeak_[static_cast<size_t>(c + 2)] = m;
        }
        done += n;
        meterCountdown_ -= n;
        if (meterCountdown_ <= 0)
        {
            meterCountdown_ = meterPeriod_;
            sendMeters(blockPosition + done - 1);
        }
    }
}

void VolumetraMaximiser::sendMeters(int32_t timestamp)
{
    const bool holding = hold.value;
    for (size_t k = 0; k < peaks.size(); ++k)
    {
        const float peak = runningPeak_[k];
        runningPeak_[k] = 0.0f;
        // Full scale lights the lamp; only its reset puts it out.
        if (peak >= clipLevel && !clipLit_[k])
        {
            clipLit_[k] = true;
            clips[k].setValue(true, timestamp);
        }
        const float db = toDb(peak, meterFloorDb);
        const float fallen = holding ? shownDb_[k] : shownDb_[k] - fallPerPeriod_;
        shownDb_[k] = std::max(db, std::max(fallen, meterFloorDb));
        peaks[k].setValue(shownDb_[k], timestamp);
    }
    const float reduction = std::max(0.0f, -toDb(chain_.takeSmallestGain(), meterFloorDb));
    shownReduction_ = holding ? std::max(shownReduction_, reduction) : reduction;
    grMeter.setValue(shownReduction_, timestamp);
    grReadout.setValue(shownReduction_, timestamp);
}
