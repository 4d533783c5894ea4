/*
 * Copies the audio sample when the hold voltage rises above 0 and repeats it until the next rise.
 * onSetPin picks a streaming or a counted-down loop, and both share gate_ and held_, which carry
 * across blocks.
 */
#include "modules/builtin/ug_sample_hold.h"

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_sample_hold() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Sample and Hold", 465, 144, nullptr, &ug_sample_hold::CreateObject, 256);
} // namespace

void ug_sample_hold::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Audio", DR_IN, DT_AUDIO, L"8", L"", IO_LINEAR_INPUT, L"", &audio_);
    ListPin(pins, nullptr, L"Hold", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE,
            L"Freezes input signal on leading edge", &hold_);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
}

void ug_sample_hold::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    if (plug->plugIndex == Hold)
        GetPlug(Output)->TransmitState(time, state);
    if (GetPlug(Audio)->state < ST_RUN && GetPlug(Hold)->state <= ST_ONE_OFF)
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_sample_hold::sub_process_static);
    }
    else
    {
        SET_PROCESS_FUNC(&ug_sample_hold::sub_process);
    }
}

void ug_sample_hold::sub_process(int start, int count)
{
    for (int i = start; i < start + count; ++i)
    {
        const float h = hold_[i];
        const bool g = !(h <= 0.0f); // NaN opens the gate but takes no sample
        if (g != gate_)
        {
            gate_ = g;
            // The gate flips on both edges but only the rising one samples: Hold 0, 0, 3, 3 with
            // Audio 1, 2, 7, 8 puts out the old value twice, then 7, 7.
            if (h > 0.0f)
                held_ = audio_[i];
        }
        out_[i] = held_;
    }
}

void ug_sample_hold::sub_process_static(int start, int count)
{
    // The edge test still runs here, so a one-off jump of Hold takes its sample.
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}
