/*
 * Runs a one-input, one-output module in step with the state of its input. A state change is
 * passed on to the output and picks the process function: the plain one while the input streams,
 * the counting one otherwise. The derived class supplies only the sample loop, here an absolute
 * value.
 */
#include "modules/builtin/ug_generic_1_1.h"

#include <cmath>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Rectifier", 451, 303, nullptr, &ug_rectifier::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_ug_generic_1_1() {}

void ug_generic_1_1::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal in", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE, L"", &in_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
}

int ug_generic_1_1::Open()
{
    // A pointer to a virtual method, so the derived class's sub_process is the one that runs.
    SET_PROCESS_FUNC(&ug_generic_1_1::sub_process);
    return ug_base::Open();
}

void ug_generic_1_1::onSetPin(int64_t time, UPlug* /*plug*/, state_type state)
{
    GetPlug(SignalOut)->TransmitState(time, state);
    if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_generic_1_1::sub_process);
    }
    else
    {
        // Restarts the countdown, so that the new steady value is written out in full before the
        // module sleeps.
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_generic_1_1::sub_process_static);
    }
}

void ug_generic_1_1::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}

void ug_rectifier::sub_process(int start, int count)
{
    const float* in = in_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = std::fabs(in[i]);
}
