#include "modules/product/module_entry.h"

namespace product
{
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
