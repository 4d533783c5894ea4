#include "modules/builtin/ug_monostable.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/logic_level.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_monostable() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Monostable", 489, 325, nullptr, &ug_monostable::CreateObject, 256);
} // namespace

void ug_monostable::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal in", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE, L"", &in_);
    ListPin(pins, nullptr, L"Pulse Length (ds)", DR_IN, DT_AUDIO, L"0.1", L"", IO_POLYPHONIC_ACTIVE,
            L"10 Volt = 1 Second");
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
}

int ug_monostable::Open()
{
    SET_PROCESS_FUNC(&ug_monostable::sub_process);
    RunDelayed<&ug_monostable::OnFirstSample>(m_clock);
    return ug_base::Open();
}

void ug_monostable::OnFirstSample()
{
    GetPlug(SignalOut)->TransmitState(m_clock, ST_ONE_OFF);
}

void ug_monostable::input_changed(int64_t time, int position)
{
    const bool now = logic_level::next(level_, in_[position]);
    const bool rising = now && !level_;
    level_ = now;
    if (!rising || outputValue_ != 0.0f)
        return;

    outputValue_ = logic_level::kHigh;
    SET_PROCESS_FUNC(&ug_monostable::sub_process);
    ResetStaticOutput();
    GetPlug(SignalOut)->TransmitState(time, ST_ONE_OFF);

    const UPlug* length = GetPlug(PulseLength);
    float samples = getSampleRate() * length->buffer[position];
    // NaN gives the shortest pulse and a huge length stays a number the clock holds.
    samples = samples >= 1.0 ? std::min(samples, kLongestPulse) : 1.0;
    pulseEnd_ = time + static_cast<int64_t>(samples);
    // A pulse as long as the countdown could outlast it: end it by a call.
    // (Only longer ones did, which left a pulse of exactly one block high
    // for good once the module slept at its end.)
    if (samples >= static_cast<float>(audioMaster->BlockSize()))
        RunDelayed<&ug_monostable::pulse_end>(pulseEnd_);
}

void ug_monostable::endPulse(int64_t time)
{
    pulseEnd_ = kNoPulse;
    outputValue_ = 0.0f;
    SET_PROCESS_FUNC(&ug_monostable::sub_process);
    ResetStaticOutput();
    GetPlug(SignalOut)->TransmitState(time, ST_ONE_OFF);
}

void ug_monostable::pulse_end()
{
    if (pulseEnd_ != kNoPulse)
        endPulse(m_clock);
}

void ug_monostable::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    if (plug->plugIndex != SignalIn)
        return;
    inputState_ = state;
    if (state == ST_RUN)
        SET_PROCESS_FUNC(&ug_monostable::sub_process);
    else
        input_changed(time, getBlockPosition());
}

void ug_monostable::sub_process(int start, int count)
{
    int64_t t = m_clock;
    int i = 0;
    while (i < count)
    {
        if (t >= pulseEnd_)
            endPulse(t);
        const int left = count - i;
        const int stretch = pulseEnd_ - t < left ? static_cast<int>(pulseEnd_ - t) : left;
        int written = 0;
        while (written < stretch && logic_level::holds(level_, in_[start + i + written]))
            out_[start + i + written++] = outputValue_;
        i += written;
        t += written;
        if (inputState_ != ST_RUN)
        {
            static_output_count -= written;
            if (static_output_count <= 0)
                SET_PROCESS_FUNC(&ug_base::process_sleep);
        }
        if (written < stretch)
        {
            // The input breaks its level here: a sample that is then written
            // like any other on the next pass.
            input_changed(t, start + i);
        }
    }
}
