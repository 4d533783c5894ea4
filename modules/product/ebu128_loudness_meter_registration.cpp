#include "modules/link_anchors.h"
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

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = product::registerModules(product::loudnessMeterModules());
} // namespace

void zv_static_library_init_Ebu128LoudnessMeter() {}
