// The host's tempo and time signature, kept valid for every tempo-driven module.

#include "engine/zv_audio_master.h"

#include <algorithm>

#include "engine/vst_time_info.h"
#include "engine/zv_module.h"

bool ZvAudioMaster::shouldReport(int64_t& lastReportClock) const
{
    const int64_t oneSecond = std::max<int64_t>(1, static_cast<int64_t>(sampleRate_));
    if (lastReportClock >= 0 && sampleClock_ - lastReportClock < oneSecond)
        return false;
    lastReportClock = sampleClock_;
    return true;
}

void ZvAudioMaster::UpdateTempo(my_VstTimeInfo* timeInfo)
{
    if (!timeInfo)
        return;
    if ((timeInfo->flags & my_VstTimeInfo::kVstTempoValid) == 0)
        timeInfo->tempo = 120.0;
    if ((timeInfo->flags & my_VstTimeInfo::kVstTimeSigValid) == 0)
    {
        timeInfo->timeSigNumerator = 4;
        timeInfo->timeSigDenominator = 4;
    }

    // A host's bad tempo or signature would reach every tempo-driven module:
    // the engine stays on the last valid one and says so at most once a second,
    // as its other diagnostics, through the queue to the GUI (audio thread:
    // no stream I/O here).
    if (timeInfo->tempo > 0.0)
        lastValidTempo_ = timeInfo->tempo;
    else
    {
        timeInfo->tempo = lastValidTempo_;
        if (shouldReport(lastTempoReport_))
            ugmessage(L"ERROR: DAW Tempo Invalid");
    }

    if (timeInfo->timeSigNumerator >= 1 && timeInfo->timeSigDenominator >= 1)
    {
        lastValidNumerator_ = timeInfo->timeSigNumerator;
        lastValidDenominator_ = timeInfo->timeSigDenominator;
    }
    else
    {
        timeInfo->timeSigNumerator = lastValidNumerator_;
        timeInfo->timeSigDenominator = lastValidDenominator_;
        if (shouldReport(lastTimeSignatureReport_))
            ugmessage(L"ERROR: DAW time signature Invalid");
    }

    for (IZvPatchAutomator* automator : patchAutomators_)
        automator->UpdateTempo(timeInfo);
}
