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
