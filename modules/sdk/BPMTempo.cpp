/*
 * Turns the host's tempo and transport into constant signal levels, and an update of the
 * clear-tails pin into a short pulse. onSetPins marks the outputs that changed, and subProcess
 * fills both buffers from the current pin values whenever it runs. The pulse spans the two:
 * onSetPins raises it and the next subProcess run lowers it.
 */
#include "modules/sdk/BPMTempo.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>

namespace
{
// Pins come from the module database.
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<BpmTempo>(L"ZV BPM Tempo")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_BPMTempo() {}

std::span<const zvsdk::ModuleEntry> zvsdk::bpmTempoModules()
{
    return kEntries;
}

BpmTempo::BpmTempo()
{
    initializePin(hostBpm_);
    initializePin(hostTransport_);
    initializePin(tempoOut_);
    initializePin(transportRun_);
    initializePin(clearTails_);
    initializePin(processorResumed_);
}

void BpmTempo::onSetPins()
{
    // Each new level is one static update of that output only.
    if (hostTransport_.updated)
        transportRun_.setStreaming(false, -1);
    if (hostBpm_.updated)
        tempoOut_.setStreaming(false, -1);
    if (clearTails_.updated)
    {
        processorResumed_.setValue(true, blockPosition);
        // The sub-process must run once more to end the pulse.
        wakeSubProcessAtLeastOnce();
    }
    setSubProcess(&BpmTempo::subProcess);
}

void BpmTempo::subProcess(int32_t bufferOffset, int32_t sampleFrames)
{
    float* tempo = tempoOut_.getBuffer() + bufferOffset;
    float* run = transportRun_.getBuffer() + bufferOffset;
    std::fill(tempo, tempo + sampleFrames, hostBpm_.getValue() * 0.1f);
    std::fill(run, run + sampleFrames, hostTransport_.getValue() ? 1.0f : 0.0f);
    // Stamped one sample into this run, so that the fall comes after a rise at the run's first
    // sample.
    if (processorResumed_.getValue())
        processorResumed_.setValue(false, bufferOffset + 1);
}
