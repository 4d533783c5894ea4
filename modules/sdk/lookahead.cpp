/*
 * Copies its input to its output and, when the time pin changes, converts that time to samples and
 * reports it to the host as latency.
 */
#include "modules/sdk/lookahead.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>

Lookahead::Lookahead()
{
    initializePin(timeMs);
    initializePin(signalIn);
    initializePin(signalOut);
}

int32_t Lookahead::latencySamples(float milliseconds, float sampleRate)
{
    // Not `max`: a NaN time reports no latency either.
    const float ms = milliseconds > 0.0f ? milliseconds : 0.0f;
    // Adding 0.5 before the truncation rounds to the nearest sample: 10 ms at 48 kHz gives 480.5
    // and so 480. A sample rate of 0, as without a host, gives 0.
    const float samples = ms * sampleRate * 0.001f + 0.5f;
    // Far beyond any real lookahead; keeps the conversion defined.
    return samples < 1e9f ? static_cast<int32_t>(samples) : 1000000000;
}

void Lookahead::onSetPins()
{
    if (timeMs.updated)
    {
        float fs = 0.0f;
        if (host)
            host->getSampleRate(fs);
        if (processorHost)
            processorHost->setLatency(latencySamples(timeMs.value, fs));
    }
    // The output takes over the input's streaming state, so a static input is passed on as static.
    signalOut.setStreaming(signalIn.isStreaming(), -1);
    setSubProcess(&Lookahead::subProcess);
}

void Lookahead::subProcess(int32_t sampleFrames)
{
    if (sampleFrames > 0)
        std::copy_n(signalIn.getBuffer() + blockPosition, sampleFrames, signalOut.getBuffer() + blockPosition);
}

std::span<const zvsdk::ModuleEntry> zvsdk::lookaheadModules()
{
    static constexpr ModuleEntry entries[] = {entry<Lookahead>(L"ZV Lookahead")};
    return entries;
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = zvsdk::registerModules(zvsdk::lookaheadModules());
} // namespace

void zv_static_library_init_Lookahead() {}
