/*
 * Answers questions about an input by walking upstream to the plug that really feeds it, then
 * judging that plug's owner by its setter flags. The value and text readers write their result
 * only on success, which lets callers preset a fallback. The latency functions instead go through
 * the outermost audio master's shell to a table keyed by module handle.
 */
#include "modules/builtin/latency_time.h"

#include <cstring>

#include "engine/zv_shell_dsp.h"
#include "modules/framework/latency_adjust.h"

namespace
{
// The plug a value leaving `source` comes from, past event latency adjusters.
const UPlug* throughAdjusters(const UPlug* source)
{
    // An adjuster's plug 0 is taken as its input. The limit of 16 hops ends the walk even if the
    // connections form a loop; an adjuster with nothing connected yields null.
    for (int hop = 0; source && hop < 16; ++hop)
    {
        const ug_base* owner = source->Owner();
        if (!dynamic_cast<const LatencyAdjustEventBased2*>(owner))
            break;
        const UPlug* in = owner->GetPlug(0);
        source = in ? in->firstConnection() : nullptr;
    }
    return source;
}
} // namespace

bool fedOnlyByItsDefault(const UPlug& input)
{
    for (const ZvPlug* connection : input.connections)
    {
        const UPlug* source = throughAdjusters(static_cast<const UPlug*>(connection));
        const ug_base* owner = source ? source->Owner() : nullptr;
        // An adjuster with no source behind it also ends here, so it counts as not fed by a
        // default, unlike an input with no connections at all.
        if (!owner || (owner->flags & MF_DEFAULT_SETTER) == 0)
            return false;
    }
    return true;
}

bool designTimeValue(const UPlug& input, float& value)
{
    const UPlug* source = throughAdjusters(input.firstConnection());
    if (!source || source->datatype != DT_FLOAT)
        return false;
    const ug_base* owner = source->Owner();
    if (!owner)
        return false;
    if ((owner->flags & MF_PARAMETER_SETTER) != 0)
    {
        // The value the parameter has sent through the setter's plug.
        const RawView sent = source->lastValueRaw();
        // The size must match exactly before the copy, so a parameter that has sent nothing is
        // refused and the caller's value stays untouched.
        if (sent.size != sizeof(value))
            return false;
        std::memcpy(&value, sent.data, sizeof(value));
        return true;
    }
    // A default setter is read from its plug's variable, not from what it last sent, so the value
    // is available before anything has been sent.
    if ((owner->flags & MF_DEFAULT_SETTER) == 0 || !source->io_variable)
        return false;
    std::memcpy(&value, source->io_variable, sizeof(value));
    return true;
}

bool designTimeText(const UPlug& input, std::wstring& text)
{
    const UPlug* source = throughAdjusters(input.firstConnection());
    const ug_base* owner = source ? source->Owner() : nullptr;
    if (!owner || source->datatype != DT_TEXT || (owner->flags & (MF_DEFAULT_SETTER | MF_PARAMETER_SETTER)) == 0)
        return false;
    const RawView held = source->lastValueRaw();
    if (!held.data)
        return false;
    // The held size is in bytes, so the length is divided by the character size and no terminator
    // is needed.
    text.assign(static_cast<const wchar_t*>(held.data), held.size / sizeof(wchar_t));
    return true;
}

float designTimeValueOr(const UPlug* input, float own)
{
    float value = own;
    // The result can be ignored: on failure value still holds own.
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
    // An existing entry keeps its recorded latency; try_emplace stores samples only when the
    // handle has none.
    if (IZvShellDsp* shell = shellOf(module); shell && module.getHandle() >= 0)
        shell->GetModuleLatencies().try_emplace(module.getHandle(), samples);
}
