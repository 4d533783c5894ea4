#include "modules/link_anchors.h"
#include "modules/product/module_entry.h"
#include "modules/product/volumetra_graph.h"

namespace product
{
std::span<const ModuleEntry> peakHistoryModules()
{
    static constexpr ModuleEntry entries[] = {{L"VT SignalPeakScroller", &createModule<VolumetraGraph>}};
    return entries;
}
} // namespace product

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = product::registerModules(product::peakHistoryModules());
} // namespace

void zv_static_library_init_VolumetraGraph() {}
