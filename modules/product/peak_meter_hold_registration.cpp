#include "modules/link_anchors.h"
#include "modules/product/module_entry.h"
#include "modules/product/peak_meter_hold.h"

namespace product
{
std::span<const ModuleEntry> peakMeterHoldModules()
{
    static constexpr ModuleEntry entries[] = {{L"ZV PeakMeterHold", &createModule<PeakMeterHold>}};
    return entries;
}
} // namespace product

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = product::registerModules(product::peakMeterHoldModules());
} // namespace

void zv_static_library_init_PeakMeterHold() {}
