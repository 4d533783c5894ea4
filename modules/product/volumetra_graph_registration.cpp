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
