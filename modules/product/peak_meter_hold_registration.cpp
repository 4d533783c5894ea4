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
