/*
 * Judges each sub-block as a whole and either clears or copies it: a single sample of 1e-6 lets
 * the smaller ones around it through unchanged.
 */
#include "modules/sdk/SilenceGate.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<SilenceGate>(L"ZV Silence Gate")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_SilenceGate() {}

std::span<const zvsdk::ModuleEntry> zvsdk::silenceGateModules()
{
    return kEntries;
}

SilenceGate::SilenceGate()
{
    initializePin(signalIn);
    initializePin(signalOut);
}

void SilenceGate::onSetPins()
{
    // Only a static input settles the output's state here; for a streaming one the flag is left to
    // subProcess, which sees the samples.
    if (!signalIn.isStreaming())
        signalOut.setStreaming(false, -1);
    setSubProcess(&SilenceGate::subProcess);
}

void SilenceGate::subProcess(int32_t sampleFrames)
{
    const float* x = signalIn.getBuffer() + blockPosition;
    float* y = signalOut.getBuffer() + blockPosition;
    // Stops at the first sample that is not silent; a NaN is not silent.
    const bool silent = std::all_of(x, x + sampleFrames, [](float v) { return v >= -kThreshold && v <= kThreshold; });

    // Equal values mean the output's flag is out of date, so a change is reported once, at the
    // start of the sub-block, and not again for each silent one.
    if (signalIn.isStreaming() && signalOut.isStreaming() == silent)
        signalOut.setStreaming(!silent, blockPosition);
    if (silent)
        std::fill(y, y + sampleFrames, 0.0f);
    else
        std::copy(x, x + sampleFrames, y);
}
