#include "modules/link_anchors.h"
#include "modules/product/module_entry.h"
#include "modules/product/pn_pdr.h"

namespace product
{
std::span<const ModuleEntry> releaseSmootherModules()
{
    static constexpr ModuleEntry entries[] = {{L"PN PDR", &createModule<PN_PDR>}};
    return entries;
}
} // namespace product

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = product::registerModules(product::releaseSmootherModules());
} // namespace

void zv_static_library_init_PN_PDR() {}
