/*
 * Carries one parameter's value between the controller and the host parameter bound to it. The
 * host's automation is left in two atomics by setFromHost and picked up by takeHostChange on the
 * controller's tick. Going out, an editor change is sent inside a gesture, while a preset's raw
 * value is decoded by data type and sent without one. Both outgoing paths mirror and clamp through
 * hostNormalised, and do nothing while no host parameter is bound.
 */
#include "controller/juce/mp_parameter_juce.h"

#include "controller/juce/zv_juce_controller.h"
#include "sdk/text/it_enum_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Leaves value untouched when the text is too short, and ignores bytes beyond the size of T. The
// copy avoids reading through a pointer that may not be aligned for T.
template <typename T>
bool read(const std::string& raw, T& value)
{
    if (raw.size() < sizeof(T))
        return false;
    std::memcpy(&value, raw.data(), sizeof(T));
    return true;
}
} // namespace

MpParameterJuce::MpParameterJuce(ZvJuceController* ownerController, int tag, bool inverted)
    : MpParameter_native(ownerController, inverted), owner(ownerController), nativeTag(tag)
{
}

void MpParameterJuce::setFromHost(float normalised)
{
    hostValueFromHost.store(normalised, std::memory_order_relaxed);
    // Stored after the value, with release order, so a reader that sees the flag also sees this
    // value or a later one.
    hostChanged.store(true, std::memory_order_release);
}

bool MpParameterJuce::takeHostChange(float& normalised)
{
    // The flag is cleared before the value is read: a host write that lands in between raises it
    // again and is picked up by the next call.
    if (!hostChanged.exchange(false, std::memory_order_acq_rel))
        return false;
    normalised = hostValueFromHost.load(std::memory_order_relaxed);
    return true;
}

float MpParameterJuce::hostNormalised(double normalised, bool inverted)
{
    double n = inverted ? 1.0 - normalised : normalised;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0. An inverted
    // 1.25 gives -0.25 and ends here as 0.
    if (!(n >= 0.0))
        n = 0.0;
    if (n > 1.0)
        n = 1.0;
    return static_cast<float>(n);
}

juce::AudioProcessorParameter* MpParameterJuce::boundHostParameter() const
{
    return hostParameter && owner->hostParameterAt(nativeTag) ? hostParameter : nullptr;
}

void MpParameterJuce::updateHostParameter()
{
    juce::AudioProcessorParameter* host = boundHostParameter();
    if (!host)
        return;
    const float n = hostNormalised(getNormalized(), reversed);
    // ParamGrabbed has opened the gesture for a grabbed parameter, so only the value is sent;
    // otherwise this one change gets a gesture of its own.
    if (isGrabbedOrEmulated())
    {
        host->setValueNotifyingHost(n);
        return;
    }
    host->beginChangeGesture();
    host->setValueNotifyingHost(n);
    host->endChangeGesture();
}

void MpParameterJuce::updateDawUnsafe(const std::string& raw)
{
    double real = 0.0;
    switch (datatype)
    {
    case DT_DOUBLE:
        if (!read(raw, real))
            return;
        break;
    case DT_BOOL:
        real = !raw.empty() && raw[0] != 0 ? 1.0 : 0.0;
        break;
    case DT_FLOAT:
    {
        float value = 0.0f;
        if (!read(raw, value))
            return;
        real = value;
        break;
    }
    case DT_INT:
    {
        int32_t value = 0;
        if (!read(raw, value))
            return;
        real = value;
        // A choice's real value is the item's position, as everywhere else.
        if (hasEnumList())
        {
            it_enum_list items(enumList);
            // A raw value that matches no item falls back to position 0.
            real = items.FindValue(value) ? items.index : 0.0;
        }
        break;
    }
    case DT_INT64:
    {
        int64_t value = 0;
        if (!read(raw, value))
            return;
        real = static_cast<double>(value);
        break;
    }
    default:
        return;
    }
    juce::AudioProcessorParameter* host = boundHostParameter();
    if (!host)
        return;
    const float n = hostNormalised(RealToNormalized(real), reversed);
    // JUCE calls the parameter's listeners inside setValueNotifyingHost, on this thread, so the
    // mark must be set before the call and cleared after it. A default id equals no running
    // thread.
    applyingThread_.store(std::this_thread::get_id(), std::memory_order_release);
    host->setValueNotifyingHost(n);
    applyingThread_.store(std::thread::id(), std::memory_order_release);
}
