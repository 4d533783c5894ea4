/*
 * Limits a signal sample by sample between an upper and a lower signal. onSetPin looks at the
 * three inputs together and picks the process function: sub_process while one of them streams,
 * process_all_stop once they are all steady. The steady path works out a single value, repeats it
 * over the span and runs down the countdown that onSetPin restarted.
 */
#include "modules/builtin/ug_clipper.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Clipper", 419, 317, nullptr, &ug_clipper::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_ug_clipper() {}

// The order must match the Pin enum, whose values are the indexes given to GetPlug.
void ug_clipper::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal In", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE, L"", &in_);
    ListPin(pins, nullptr, L"Hi Limit", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE,
            L"Clips any input signal above this voltage", &hi_);
    ListPin(pins, nullptr, L"Lo Limit", DR_IN, DT_AUDIO, L"-2", L"-100, 0, 0, -10", IO_POLYPHONIC_ACTIVE,
            L"Clips any input signal below this voltage", &lo_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
}

int ug_clipper::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_clipper::sub_process);
    return 0;
}

void ug_clipper::onSetPin(int64_t time, UPlug* /*plug*/, state_type /*state*/)
{
    const state_type s = largestState({GetPlug(SignalIn), GetPlug(HiLimit), GetPlug(LoLimit)});
    if (s == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_clipper::sub_process);
    }
    else
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_clipper::process_all_stop);
    }
    // Downstream sees the combined state, so a moving limit marks the output as streaming even
    // when Signal In is steady.
    GetPlug(SignalOut)->TransmitState(time, s);
}

void ug_clipper::sub_process(int start, int count)
{
    const float* in = in_ + start;
    const float* hi = hi_ + start;
    const float* lo = lo_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = clip(in[i], hi[i], lo[i]);
}

void ug_clipper::process_all_stop(int start, int count)
{
    // Steady inputs hold one value over the span, so its first sample is enough: 0.7 with limits
    // 0.5 and -0.2 fills the span with 0.5.
    const float v = clip(in_[start], hi_[start], lo_[start]);
    std::fill(out_ + start, out_ + start + count, v);
    countDownStaticOutput(*this, count);
}
