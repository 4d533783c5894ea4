/*
 * Compares two signals and outputs one of two levels. A pin change refreshes the levels and then
 * selects one of four process functions by which inputs stream, so that a steady input is read
 * once per span instead of once per sample. With both inputs steady, the constant result is
 * written until the static-output countdown ends.
 */
#include "modules/builtin/ug_comparator.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_comparator() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Comparator", 498, 303, nullptr, &ug_comparator::CreateObject, 256);
}

void ug_comparator::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Input A", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE,
            L"The 2 inputs are compared.  The output goes either high or low depending", &inA_);
    ListPin(pins, nullptr, L"Input B", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE, L"", &inB_);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
    ListPin(pins, &hiOutVal_, L"Hi Out Val", DR_IN, DT_FLOAT, L"5");
    ListPin(pins, &loOutVal_, L"Lo Out Val", DR_IN, DT_FLOAT, L"-5");
}

// The pins hold volts, while samples are a tenth of that: 5 V becomes 0.5 and -5 V becomes -0.5.
// Scaling here leaves compare() with just a choice between two ready values.
void ug_comparator::latchOutputs()
{
    hi_ = hiOutVal_ * 0.1f;
    lo_ = loOutVal_ * 0.1f;
}

void ug_comparator::onSetPin(int64_t time, UPlug*, state_type)
{
    latchOutputs();
    const state_type a = GetPlug(InputA)->state;
    const state_type b = GetPlug(InputB)->state;
    if (a == ST_RUN || b == ST_RUN)
    {
        // At least one input streams here, so a steady A means that B is the one running.
        if (a != ST_RUN)
            SET_PROCESS_FUNC(&ug_comparator::process_B_run);
        else if (b == ST_RUN)
            SET_PROCESS_FUNC(&ug_comparator::process_both_run);
        else
            SET_PROCESS_FUNC(&ug_comparator::process_A_run);
    }
    else
    {
        SET_PROCESS_FUNC(&ug_comparator::process_both_stop);
        // Restarts the countdown, so that a changed level or input is written out again before the
        // output goes idle.
        ResetStaticOutput();
    }
    // The max relies on ST_RUN ranking above the other states. Two steady inputs give a single
    // change, ST_ONE_OFF.
    GetPlug(Output)->TransmitState(time, std::max(a, b) == ST_RUN ? ST_RUN : ST_ONE_OFF);
}

void ug_comparator::process_both_run(int start, int count)
{
    const float* a = inA_ + start;
    const float* b = inB_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = compare(a[i], b[i]);
}

void ug_comparator::process_A_run(int start, int count)
{
    const float* a = inA_ + start;
    // B is steady, so its sample at the start of the span holds for all of it.
    const float b = inB_[start];
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = compare(a[i], b);
}

void ug_comparator::process_B_run(int start, int count)
{
    const float a = inA_[start];
    const float* b = inB_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = compare(a, b[i]);
}

void ug_comparator::process_both_stop(int start, int count)
{
    std::fill_n(out_ + start, count, compare(inA_[start], inB_[start]));
    countDownStaticOutput(*this, count);
}
