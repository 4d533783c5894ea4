/*
 * Routes one audio input to a chosen output, or one of several inputs to a single output. Open
 * counts the variable plugs and sizes the per-plug vectors, so it has to run before onSetPin,
 * which indexes them. onSetPin then follows the choice, passes stream states downstream and picks
 * the process function that suits a running or a static signal. In ug_switch an output that loses
 * the selection is first written with zeros for one block of samples; with a running input the
 * plain copy then takes over.
 */
#include "modules/builtin/ug_switch.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

// The body is empty: a reference to this function makes the linker take this object out of a
// static library, and the registration below comes with it.
void zv_static_library_init_ug_switch() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Switch (1->Many)", 438, 239, nullptr, &ug_switch::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Switch (Many->1)", 439, 239, nullptr, &ug_switch2::CreateObject, 256);

constexpr const wchar_t* kChoiceComment =
    L"Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";
constexpr int32_t kVariablePin = IO_RENAME | IO_AUTODUPLICATE | 0x40;

// Limits a choice to 0 .. count - 1: with three plugs, 5 gives 2 and -4 gives 0. A count of 0
// would give -1, so callers check for plugs first.
int selection(int choice, int count)
{
    return std::min(std::max(choice, 0), count - 1);
}
} // namespace

ug_switch::ug_switch()
{
    flags |= MF_SUMS_INPUTS;
    SET_PROCESS_FUNC(&ug_switch::sub_process);
}

void ug_switch::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &choice_, L"Choice", DR_IN, DT_ENUM, L"0", L"{AUTO}", 0, kChoiceComment);
    ListPin(pins, nullptr, L"Input", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Spare Output", DR_OUT, DT_AUDIO, L"", L"", kVariablePin);
}

int ug_switch::Open()
{
    ug_base::Open();
    outputs_ = std::max(plugCount() - FirstOutput, 0);
    // Starting at a full block makes each output that is not selected get its buffer cleared once.
    zeroCountdowns_.assign(static_cast<size_t>(outputs_), audioMaster->BlockSize());
    return 0;
}

void ug_switch::Resume()
{
    ug_base::Resume();
    // Unfinished countdowns start again from a full block; those at 0 or below stay finished.
    for (int& c : zeroCountdowns_)
    {
        if (c > 0)
            c = audioMaster->BlockSize();
    }
}

void ug_switch::OnNewSetting(int64_t time)
{
    if (selectedPlug_)
    {
        // Without this block of zeros the output being left would keep the last samples copied
        // into its buffer.
        zeroCountdowns_[static_cast<size_t>(selected_ - FirstOutput)] = audioMaster->BlockSize();
        selectedPlug_->TransmitState(time, ST_ONE_OFF);
    }
    selected_ = FirstOutput + selection(choice_, outputs_);
    selectedPlug_ = GetPlug(selected_);
    // A stopped input is announced as one-off, because for the newly chosen output its value is a
    // change.
    selectedPlug_->TransmitState(time, inputState_ == ST_STOP ? ST_ONE_OFF : inputState_);
    ResetStaticOutput();
}

void ug_switch::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    const bool first = selectedPlug_ == nullptr;
    if (first)
    {
        for (int i = 0; i < outputs_; ++i)
        {
            if (i != choice_)
                GetPlug(FirstOutput + i)->TransmitState(time, ST_ONE_OFF);
        }
    }
    if ((plug->plugIndex == Choice || first) && outputs_ > 0)
        OnNewSetting(time);
    if (plug->plugIndex == Input)
    {
        inputState_ = state;
        if (selectedPlug_)
            selectedPlug_->TransmitState(time, state);
    }

    // With no outputs zeroCountdowns_ is empty and selected_ is still -1, so this return must come
    // before the indexing below.
    if (outputs_ == 0)
    {
        SET_PROCESS_FUNC(&ug_base::process_sleep);
        return;
    }
    int& selectedCountdown = zeroCountdowns_[static_cast<size_t>(selected_ - FirstOutput)];
    if (inputState_ == ST_RUN)
    {
        const bool zeroing = std::any_of(zeroCountdowns_.begin(), zeroCountdowns_.end(), [](int c) { return c > 0; });
        if (zeroing)
            SET_PROCESS_FUNC(&ug_switch::sub_process2);
        else
            SET_PROCESS_FUNC(&ug_switch::sub_process);
        // Takes the selected output out of the zeroing, now that the signal is copied into it.
        selectedCountdown = -1;
    }
    else
    {
        selectedCountdown = audioMaster->BlockSize();
        SET_PROCESS_FUNC(&ug_switch::sub_process_static);
        ResetStaticOutput();
    }
}

void ug_switch::sub_process(int start, int count)
{
    if (!selectedPlug_) // nothing chosen before the first input change
        return;
    std::copy_n(in_ + start, count, selectedPlug_->buffer + start);
}

// Clears the outputs that still have samples to go, then copies the signal. With a block of 64 run
// as 40 and 24 samples, a countdown goes 64, 24, 0 and is done.
void ug_switch::sub_process2(int start, int count)
{
    bool allDone = true;
    for (int i = outputs_ - 1; i >= 0; --i)
    {
        int& c = zeroCountdowns_[static_cast<size_t>(i)];
        if (c <= 0 || i == choice_)
            continue;
        std::fill_n(GetPlug(FirstOutput + i)->buffer + start, count, 0.0f);
        c -= count;
        allDone = allDone && c <= 0;
    }
    // sub_process_static also calls this method, and the test keeps it from being replaced by the
    // plain copy.
    if (allDone && process_function == static_cast<process_func_ptr>(&ug_switch::sub_process2))
        SET_PROCESS_FUNC(&ug_switch::sub_process);
    // The copy must follow the zeros: choice_ is not limited here, so with choice 5 of three
    // outputs the loop may clear the selected one as well.
    sub_process(start, count);
}

void ug_switch::sub_process_static(int start, int count)
{
    sub_process2(start, count);
    countDownStaticOutput(*this, count);
}

ug_switch2::ug_switch2()
{
    flags |= MF_SUMS_INPUTS;
    SET_PROCESS_FUNC(&ug_switch2::sub_process);
}

void ug_switch2::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &choice_, L"Choice", DR_IN, DT_ENUM, L"0", L"{AUTO}", 0, kChoiceComment);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
    ListPin(pins, nullptr, L"Spare Input", DR_IN, DT_AUDIO, L"", L"", kVariablePin | IO_LINEAR_INPUT);
}

// Here selected_ counts from the first input, whereas ug_switch keeps a plug index. Needs at least
// one input.
void ug_switch2::select()
{
    selected_ = static_cast<int16_t>(selection(choice_, inputs_));
    selectedPlug_ = GetPlug(FirstInput + selected_);
}

state_type ug_switch2::selectedState() const
{
    return inputStates_[static_cast<size_t>(selected_)] == ST_RUN ? ST_RUN : ST_ONE_OFF;
}

int ug_switch2::Open()
{
    ug_base::Open();
    flags |= MF_SUMS_INPUTS;
    inputs_ = std::max(plugCount() - FirstInput, 0);
    inputStates_.assign(static_cast<size_t>(inputs_), ST_STOP);
    if (inputs_ > 0)
    {
        select();
        GetPlug(Output)->TransmitState(m_clock, selectedState());
    }
    else
    {
        GetPlug(Output)->TransmitState(m_clock, ST_ONE_OFF);
    }
    return 0;
}

void ug_switch2::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    if (plug->plugIndex >= FirstInput)
    {
        // Recorded even for an input that is not selected, because selectedState reads it when the
        // choice changes later.
        inputStates_[static_cast<size_t>(plug->plugIndex - FirstInput)] = state;
        if (plug != selectedPlug_)
            return; // an input that is not selected is never read
        GetPlug(Output)->TransmitState(time, state);
    }
    else if (plug->plugIndex == Choice && inputs_ > 0)
    {
        select();
        GetPlug(Output)->TransmitState(time, selectedState());
    }

    if (inputs_ == 0)
    {
        SET_PROCESS_FUNC(&ug_switch2::sub_process_no_inputs);
    }
    else if (inputStates_[static_cast<size_t>(selected_)] == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_switch2::sub_process);
    }
    else
    {
        SET_PROCESS_FUNC(&ug_switch2::sub_process_static);
        ResetStaticOutput();
    }
}

void ug_switch2::sub_process(int start, int count)
{
    if (!selectedPlug_)
        return;
    std::copy_n(selectedPlug_->buffer + start, count, out_ + start);
}

void ug_switch2::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}

void ug_switch2::sub_process_no_inputs(int start, int count)
{
    std::fill_n(out_ + start, count, 0.0f);
    countDownStaticOutput(*this, count);
}
