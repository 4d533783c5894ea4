// The latencies modules report, and the plug-in latency the host is told.

#include "engine/zv_audio_master.h"

#include "engine/special_io_module.h"
#include "engine/zv_shell_dsp.h"

// Records what each module reports in the shell's map and, when an entry changes, leaves a latency
// check for the next host block. Entries set aside earlier by ReserveModuleLatency are moved in,
// so a report from the running graph need not allocate.
void ZvAudioMaster::SetModuleLatency(int handle, int latency)
{
    if (!shell_)
        return;
    auto& latencies = shell_->GetModuleLatencies();
    const auto it = latencies.find(handle);
    if (it != latencies.end())
    {
        if (it->second == latency)
            return;
        it->second = latency;
    }
    else
    {
        // A module with no entry that reports zero has changed nothing, so no check is asked for.
        if (latency == 0)
            return;
        if (auto entry = spareLatencyEntries_.extract(handle))
        {
            entry.mapped() = latency;
            latencies.insert(std::move(entry));
        }
        else
        {
            latencies.emplace(handle, latency);
        }
    }
    latencyCheckRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::ReserveModuleLatency(int handle)
{
    if (!shell_)
        return;
    auto& latencies = shell_->GetModuleLatencies();
    if (latencies.count(handle) || !spareLatencyEntries_.emplace(handle, 0).second)
        return;
    // Buckets for recorded and spare entries together, say 3 + 2 = 5, so that moving the spares in
    // later causes no rehash.
    latencies.reserve(latencies.size() + spareLatencyEntries_.size());
}

int ZvAudioMaster::getLatencySamples()
{
    return audioOut_ ? audioOut_->getOverallPluginLatencySamples() : 0;
}
