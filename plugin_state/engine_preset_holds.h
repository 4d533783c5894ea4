#pragma once
// Keeps the presets handed to the engine alive for as long as a block may
// still read them. The engine takes a handed-over preset by plain pointer at
// the start of a block and applies it within that block; a preset that a
// later hand-over superseded is let go once every block that began before
// the superseding hand-over has ended. The state manager frees what nobody
// holds on its timer, so the audio thread never frees a preset.
//
// Threads: blockStarted and blockEnded on the audio thread (two atomic
// increments; never allocates or locks); handOver and heldCount on any other
// thread, serialised by a mutex.

#include "plugin_state/processor_state_mgr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class EnginePresetHolds
{
public:
    // Gives the preset to the engine through `toEngine`, which stores it where
    // the next block takes it; holds it from before the engine can see it.
    // Allocates.
    void handOver(const PresetPtr& preset, const std::function<void(const DawPreset*)>& toEngine);

    // Audio thread, around every block that may take a preset.
    void blockStarted() { starts_.fetch_add(1, std::memory_order_seq_cst); }
    void blockEnded() { ends_.fetch_add(1, std::memory_order_seq_cst); }

    size_t heldCount();

private:
    struct Hold
    {
        PresetPtr preset;
        // Blocks begun when a later hand-over superseded it, plus one; 0
        // while it is the latest.
        uint64_t supersededAtStart = 0;
    };
    std::mutex mutex_;
    std::vector<Hold> holds_;
    std::atomic<uint64_t> starts_{0};
    std::atomic<uint64_t> ends_{0};
};
