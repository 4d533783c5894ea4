#include "modules/product/ebu128_loudness_meter.h"
#include "modules/product/module_entry.h"

namespace product
{
std::span<const ModuleEntry> loudnessMeterModules()
{
    static constexpr ModuleEntry entries[] = {{L"ZV Loudness", &createModule<Ebu128LoudnessMeter>}};
    return entries;
}
} // namespace product
