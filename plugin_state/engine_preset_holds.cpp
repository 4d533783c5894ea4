#include "plugin_state/engine_preset_holds.h"

#include <algorithm>

void EnginePresetHolds::handOver(const PresetPtr& preset, const std::function<void(const DawPreset*)>& toEngine)
{
    if (!preset)
        return;
    std::lock_guard lock(mutex_);
    holds_.push_back({preset, 0});
    // First the hand-over, then the count of blocks begun: a block that
    // began before the hand-over may have taken an older preset, and that
    // block is counted in `started` (the increments and the loads are
    // sequentially consistent, and so is the engine's exchange).
    toEngine(preset.get());
    const uint64_t started = starts_.load(std::memory_order_seq_cst);
    const uint64_t ended = ends_.load(std::memory_order_seq_cst);
    for (Hold& hold : holds_)
        if (hold.supersededAtStart == 0 && hold.preset != preset)
            hold.supersededAtStart = started + 1;
    // Free of every block begun before it was superseded once that many have ended.
    std::erase_if(holds_,
                  [ended](const Hold& h) { return h.supersededAtStart != 0 && ended + 1 >= h.supersededAtStart; });
}

size_t EnginePresetHolds::heldCount()
{
    std::lock_guard lock(mutex_);
    return holds_.size();
}
