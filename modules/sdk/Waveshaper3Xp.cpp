/*
 * Registers the two XP waveshapers at load; waveshaperXpModules() returns a span over the same
 * table, which has static storage and so stays valid.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"
#include "modules/sdk/waveshaper_base.h"

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<ZvWaveshaper3Xp>(L"ZV Waveshaper3 XP"),
    zvsdk::entry<ZvWaveshaper2Xp>(L"ZV Waveshaper2 XP"),
};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_Waveshaper3Xp() {}

std::span<const zvsdk::ModuleEntry> zvsdk::waveshaperXpModules()
{
    return kEntries;
}
