/*
 * Registers the Waveshaper2B module at load from a one-entry table, which waveshaperModules() also
 * hands out as a span.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"
#include "modules/sdk/waveshaper_base.h"

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<Waveshaper2b>(L"ZV Waveshaper2B")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_Waveshapers() {}

std::span<const zvsdk::ModuleEntry> zvsdk::waveshaperModules()
{
    return kEntries;
}
