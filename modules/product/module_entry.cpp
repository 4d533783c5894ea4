/*
 * Bridges module tables to the plug-in factory, and module objects to their host's audio settings.
 */
#include "modules/product/module_entry.h"

#include "engine/module_factory.h"

namespace product
{
bool registerModules(std::span<const ModuleEntry> entries)
{
    // A failed entry clears this flag, yet the loop goes on, so later entries are still filed.
    bool filed = true;
    for (const auto& entry : entries)
        filed &= RegisterPlugin_lib(0, entry.id, entry.create) == 0;
    return filed;
}

float hostSampleRate(const MpPluginBase& module)
{
    float rate = 0.0f;
    if (module.host)
        module.host->getSampleRate(rate);
    return rate;
}

int32_t hostBlockSize(const MpPluginBase& module)
{
    int32_t size = 0;
    if (module.host)
        module.host->getBlockSize(size);
    return size;
}
} // namespace product
