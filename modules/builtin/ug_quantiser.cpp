/*
 * Chooses whether to run the rounding formula or avoid it; the loops themselves come from
 * ug_math_base. With a step of 1, 2.5 gives 3 and -2.5 gives -2.
 */
#include "modules/builtin/ug_quantiser.h"

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_quantiser() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Quantiser", 503, 303, nullptr, &ug_quantiser::CreateObject, 256);
}

void ug_quantiser::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal In", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE, L"", &in1_);
    ListPin(pins, nullptr, L"Step Size", DR_IN, DT_AUDIO, L"1", L"", IO_POLYPHONIC_ACTIVE,
            L"Quantisation step size in Volts", &in2_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
}

void ug_quantiser::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    UPlug* in = GetPlug(SignalIn);
    UPlug* step = GetPlug(StepSize);
    if (in->state == ST_RUN && step->state != ST_RUN)
    {
        // A still step of 0, below 0 or NaN fails this test and the input is passed through, with
        // no division per sample.
        if (step->getValue() > 0.0f)
        {
            ug_math_base::onSetPin(time, plug, state);
        }
        else
        {
            bypassInput_ = 0;
            SET_PROCESS_FUNC(&ug_math_base::process_bypass);
            GetPlug(SignalOut)->TransmitState(time, ST_RUN);
        }
    }
    else if (in->state != ST_RUN && isZeroOrNaN(in->getValue()))
    {
        // 0 stays 0 whatever the step does.
        chooseStatic();
        GetPlug(SignalOut)->TransmitState(time, ST_ONE_OFF);
    }
    else
    {
        // Covers a streaming step and two still pins, where formula itself raises a step that is
        // too small to 1e-9.
        ug_math_base::onSetPin(time, plug, state);
    }
}
