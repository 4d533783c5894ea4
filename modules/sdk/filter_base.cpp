/*
 * Moves a filter between three routines by swapping the sub-process pointer. startSettling keeps
 * the current routine in filterRoutine, so a subclass must install its own first;
 * subProcessSettling runs that routine and counts quiet samples. Once the count is spent,
 * OnFilterSettled installs the writer that repeats staticValue.
 */
#include "modules/sdk/filter_base.h"

#include <algorithm>
#include <cmath>

int32_t FilterBase::open()
{
    int32_t handle = 0;
    if (host)
        host->getHandle(handle);
    stabilityCountdown = handle & 63;
    MpBase2::open();
    return zmpi::MP_OK;
}

void FilterBase::OnFilterSettled()
{
    setSubProcess(&FilterBase::subProcessStatic);
    getOutputPin().setStreaming(false, blockPosition);
}

void FilterBase::startSettling()
{
    // Called again while settling, this only restarts the countdown; storing the settling routine
    // in filterRoutine would make it call itself without end.
    if (moduleSubProcess != static_cast<SubProcess>(&FilterBase::subProcessSettling))
    {
        filterRoutine = moduleSubProcess;
        setSubProcess(&FilterBase::subProcessSettling);
    }
    settleCountdown = settleStart;
}

void FilterBase::stepStabilityCountdown()
{
    if (stabilityCountdown-- <= 0)
    {
        StabilityCheck();
        stabilityCountdown = stabilityPeriod;
    }
}

void FilterBase::subProcessSettling(int32_t sampleFrames)
{
    if (settleCountdown <= 0)
    {
        setSubProcess(filterRoutine);
        OnFilterSettled();
        (this->*moduleSubProcess)(sampleFrames);
        return;
    }

    (this->*filterRoutine)(sampleFrames);
    if (sampleFrames <= 0)
        return;
    const float* out = getOutputPin().getBuffer() + blockPosition;
    staticValue = out[sampleFrames - 1];
    const int32_t watched = std::min(settleCountdown, sampleFrames);
    // Only the block's tail is checked, against its last sample. With a countdown of 32 and 64
    // frames, a deviation at sample 40 sets 31, and samples 41 to 63 bring it to 8.
    for (int32_t i = sampleFrames - watched; i < sampleFrames; ++i)
    {
        if (std::fabs(staticValue - out[i]) > settleTolerance)
            settleCountdown = settleRun;
        else
            --settleCountdown;
    }
}

void FilterBase::subProcessStatic(int32_t sampleFrames)
{
    float* out = getOutputPin().getBuffer() + blockPosition;
    std::fill(out, out + std::max(sampleFrames, 0), staticValue);
}
