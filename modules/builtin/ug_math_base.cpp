/*
 * Computes sample-wise subtraction, multiplication and division of two signals, where the derived
 * classes differ only in their formula and pin texts. Each state change on an input lands in
 * onSetPin, which selects the cheapest variant that is still correct and tells the output's
 * receivers whether to expect a stream or a constant. The static path has two stages: the first
 * evaluates the formula once, the second repeats the held result until the countdown ends.
 */
#include "modules/builtin/ug_math_base.h"

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_math_base() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Subtract", 508, 312, nullptr, &ug_math_sub::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Multiply", 506, 312, nullptr, &ug_math_mult::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Divide", 507, 312, nullptr, &ug_math_div::CreateObject, 256);
}

void ug_math_base::listArithmeticPins(std::vector<InterfaceObject*>& pins, int32_t input1Flags, const wchar_t* comment)
{
    ListPin(pins, nullptr, L"Input 1", DR_IN, DT_AUDIO, L"8", L"", input1Flags, comment, &in1_);
    ListPin(pins, nullptr, L"Input 2", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE, L"", &in2_);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
}

void ug_math_sub::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    listArithmeticPins(pins, IO_POLYPHONIC_ACTIVE, L"Input 2 is Subtracted from Input 1");
}

void ug_math_mult::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    listArithmeticPins(pins, IO_LINEAR_INPUT, L"The 2 inputs are Multiplied");
}

void ug_math_div::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    listArithmeticPins(pins, IO_LINEAR_INPUT, L"Input 1 is Divided by Input 2");
}

void ug_math_base::chooseStatic()
{
    SET_PROCESS_FUNC(&ug_math_base::process_both_stop1);
    ResetStaticOutput();
}

void ug_math_base::onSetPin(int64_t time, UPlug*, state_type)
{
    UPlug* a = GetPlug(Input1);
    UPlug* b = GetPlug(Input2);
    // The larger state wins, and the branches below count on ST_RUN outranking the others: one
    // streaming input is enough to make the output stream.
    state_type s = std::max(a->state, b->state);
    if (zeroIsStatic_)
    {
        // A zero factor holds the product still even while the other input streams.
        if (a->state != ST_RUN && isZeroOrNaN(a->getValue()))
            s = ST_ONE_OFF;
        // With Input 1 streaming and Input 2 resting at 0, s drops from ST_RUN to ST_ONE_OFF and
        // the static variant is chosen.
        if (b->state != ST_RUN && isZeroOrNaN(b->getValue()))
            s = ST_ONE_OFF;
    }
    if (s == ST_RUN)
    {
        // process_B_run reads Input 1 once per call, so it is right only while that input holds
        // still; process_A_run does the same with Input 2.
        if (a->state != ST_RUN)
            SET_PROCESS_FUNC(&ug_math_base::process_B_run);
        else if (b->state != ST_RUN)
            SET_PROCESS_FUNC(&ug_math_base::process_A_run);
        else
            SET_PROCESS_FUNC(&ug_math_base::process_both_run);
    }
    else
    {
        chooseStatic();
    }
    GetPlug(Output)->TransmitState(time, s);
}

bool ug_math_base::PPGetActiveFlag()
{
    return (GetPlug(Input1)->flags & UPF_DOWNSTREAM) && (GetPlug(Input2)->flags & UPF_DOWNSTREAM);
}

void ug_math_base::process_both_stop1(int start, int count)
{
    // The constant is what the run formula gives for these inputs.
    process_A_run(start, 1);
    // For "Multiply" with inputs resting at 0.5 and 0.2, the held value is 0.5 × 10 × 0.2 = 1.0.
    // This stage needs a count of at least 1.
    heldOutput_ = out_[start];
    SET_PROCESS_FUNC(&ug_math_base::process_both_stop2);
    std::fill_n(out_ + start + 1, count - 1, heldOutput_);
    countDownStaticOutput(*this, count - 1);
}

void ug_math_base::process_both_stop2(int start, int count)
{
    std::fill_n(out_ + start, count, heldOutput_);
    countDownStaticOutput(*this, count);
}

void ug_math_base::process_bypass(int start, int count)
{
    // Any value other than 1, the default -1 included, copies the first input.
    const float* in = bypassInput_ == 1 ? in2_ : in1_;
    std::copy_n(in + start, count, out_ + start);
}
