#include "modules/builtin/latency_time.h"

#include <cstring>

#include "engine/zv_shell_dsp.h"

bool designTimeValue(const UPlug& input, float& value)
{
    const UPlug* source = input.firstConnection();
    if (!source || source->datatype != DT_FLOAT)
        return false;
    const ug_base* owner = source->Owner();
    if (!owner)
        return false;
    if ((owner->flags & MF_PARAMETER_SETTER) != 0)
    {
        // The value the parameter has sent through the setter's plug.
        const RawView sent = source->lastValueRaw();
        if (sent.size != sizeof(value))
            return false;
        std::memcpy(&value, sent.data, sizeof(value));
        return true;
    }
    if ((owner->flags & MF_DEFAULT_SETTER) == 0 || !source->io_variable)
        return false;
    std::memcpy(&value, source->io_variable, sizeof(value));
    return true;
}

float designTimeValueOr(const UPlug* input, float own)
{
    float value = own;
    if (input)
        designTimeValue(*input, value);
    return value;
}

namespace
{
IZvShellDsp* shellOf(const ug_base& module)
{
    IZvAudioMaster* master = module.OutermostAudioMaster();
    return master ? master->getShell() : nullptr;
}
} // namespace

bool recordedLatency(const ug_base& module, int& samples)
{
    IZvShellDsp* shell = shellOf(module);
    if (!shell || module.getHandle() < 0)
        return false;
    const auto& latencies = shell->GetModuleLatencies();
    const auto it = latencies.find(module.getHandle());
    if (it == latencies.end())
        return false;
    samples = it->second;
    return true;
}

void reserveLatencyEntry(ug_base& module, int samples)
{
    if (IZvShellDsp* shell = shellOf(module); shell && module.getHandle() >= 0)
        shell->GetModuleLatencies().try_emplace(module.getHandle(), samples);
}
