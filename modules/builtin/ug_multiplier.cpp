/*
 * Chooses, whenever an input changes state, how the product of two audio inputs is produced. When
 * both inputs stream, or one streams against an ordinary held value, a per-sample loop inherited
 * from the base does the multiplying. Cases with a constant result go to chooseStatic, and the
 * output's state tells downstream modules whether to expect a stream.
 */
#include "modules/builtin/ug_multiplier.h"

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_multiplier() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Ring Modulator", 461, 317, nullptr, &ug_multiplier::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Level Adj", 411, 303, nullptr, &ug_multiplier::CreateObject, 256);
}

void ug_multiplier::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Input 1", DR_IN, DT_AUDIO, L"8", L"", IO_LINEAR_INPUT,
            L"The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 ", &in1_);
    ListPin(pins, nullptr, L"Input 2", DR_IN, DT_AUDIO, L"8", L"", IO_LINEAR_INPUT, L"", &in2_);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
}

void ug_multiplier::onSetPin(int64_t time, UPlug*, state_type)
{
    UPlug* a = GetPlug(Input1);
    UPlug* b = GetPlug(Input2);
    // The choice is made from scratch on each call, so a bypass left from an earlier state has to
    // be cleared first.
    bypassInput_ = -1;
    state_type s = ST_ONE_OFF;
    if (a->state == ST_RUN && b->state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_math_base::process_both_run);
        s = ST_RUN;
    }
    else if (a->state == ST_RUN || b->state == ST_RUN)
    {
        const bool firstRuns = a->state == ST_RUN;
        const float held = (firstRuns ? b : a)->getValue();
        // A held zero makes the product constant although the other input streams, so the output
        // goes out as ST_ONE_OFF, not ST_RUN.
        if (isZeroOrNaN(held))
        {
            chooseStatic();
        }
        else
        {
            if (held == 1.0f) // 10 V: unity
            {
                bypassInput_ = firstRuns ? 0 : 1;
                SET_PROCESS_FUNC(&ug_math_base::process_bypass);
            }
            else if (firstRuns)
            {
                SET_PROCESS_FUNC(&ug_math_base::process_A_run);
            }
            else
            {
                SET_PROCESS_FUNC(&ug_math_base::process_B_run);
            }
            s = ST_RUN;
        }
    }
    else
    {
        chooseStatic();
    }
    GetPlug(Output)->TransmitState(time, s);
}
