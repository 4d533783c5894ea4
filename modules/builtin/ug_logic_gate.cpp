/*
 * Evaluates a logic gate over any number of audio inputs. sub_process follows the level of each
 * input sample by sample, and on a flip RecalcOutput asks the derived class for the new result and
 * announces it if it differs. onSetPin only records the input states, which decide whether the
 * module may sleep once its output has been steady long enough.
 */
#include "modules/builtin/ug_logic_gate.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/logic_level.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_logic_gate() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"NOR Gate", 357, 325, nullptr, &ug_logic_NOR::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"NAND Gate", 455, 325, nullptr, &ug_logic_NAND::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"XOR Gate", 454, 325, nullptr, &ug_logic_XOR::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"OR Gate", 453, 325, nullptr, &ug_logic_OR::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"AND Gate", 452, 325, nullptr, &ug_logic_AND::CreateObject, 256);
} // namespace

ug_logic_gate::ug_logic_gate()
{
    SET_PROCESS_FUNC(&ug_logic_gate::sub_process);
}

void ug_logic_gate::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
    ListPin(pins, nullptr, L"Input", DR_IN, DT_AUDIO, L"", L"", IO_POLYPHONIC_ACTIVE | IO_AUTODUPLICATE | 0x40);
}

int ug_logic_gate::Open()
{
    // The output is plug 0, so the inputs number one less than the plugs.
    inputCount_ = std::max(plugCount() - FirstInput, 0);
    levels_.assign(static_cast<size_t>(inputCount_), false);
    inputStates_.assign(static_cast<size_t>(inputCount_), ST_ONE_OFF);
    inputPlugs_.clear();
    for (int i = 0; i < inputCount_; ++i)
        inputPlugs_.push_back(GetPlug(FirstInput + i));
    const int result = ug_base::Open();
    // Sends the result for all inputs low, which is already high for a NOR gate, without waiting
    // for an input to change.
    RunDelayed<&ug_logic_gate::OnFirstSample>(m_clock);
    return result;
}

void ug_logic_gate::OnFirstSample()
{
    RecalcOutput(m_clock);
}

int ug_logic_gate::highCount() const
{
    return static_cast<int>(std::count(levels_.begin(), levels_.end(), true));
}

void ug_logic_gate::RecalcOutput(int64_t time)
{
    const float value = OnInputLogicChange() ? logic_level::kHigh : logic_level::kLow;
    // Input flips that leave the result alone send nothing: a second high input on an OR gate, for
    // example.
    if (value == outputValue_)
        return;
    outputValue_ = value;
    GetPlug(Output)->TransmitState(time, ST_ONE_OFF);
    ResetStaticOutput();
    SET_PROCESS_FUNC(&ug_logic_gate::sub_process);
}

void ug_logic_gate::onSetPin(int64_t /*time*/, UPlug* plug, state_type state)
{
    const int input = plug->plugIndex - FirstInput;
    if (input < 0 || input >= inputCount_)
        return;
    // Worked out afresh over all inputs, since the one that just changed may have been the only
    // one streaming.
    largestState_ = ST_STOP;
    for (int i = 0; i < inputCount_; ++i)
    {
        auto& s = inputStates_[static_cast<size_t>(i)];
        if (i == input)
            s = state;
        else if (s == ST_ONE_OFF)
            s = ST_STOP;
        largestState_ = std::max(largestState_, s);
    }
    SET_PROCESS_FUNC(&ug_logic_gate::sub_process);
}

void ug_logic_gate::sub_process(int start, int count)
{
    int lastChange = -1;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
    {
        bool changed = false;
        for (int k = 0; k < inputCount_; ++k)
        {
            const bool level = levels_[static_cast<size_t>(k)];
            const bool now = logic_level::next(level, inputPlugs_[static_cast<size_t>(k)]->buffer[start + i]);
            if (now != level)
            {
                levels_[static_cast<size_t>(k)] = now;
                changed = true;
            }
        }
        if (changed)
        {
            // Called before the sample is written, so the new level starts on the very sample of
            // the flip.
            RecalcOutput(m_clock + i);
            lastChange = i;
        }
        out[i] = outputValue_;
    }
    // While an input streams the gate must stay awake, as a flip could come at any sample without
    // a pin event.
    if (largestState_ < ST_RUN)
    {
        // Only samples since the last flip count as steady, as RecalcOutput may have restarted the
        // countdown there. With 64 samples and a flip at 10, 54 are taken off.
        static_output_count -= lastChange < 0 ? count : count - lastChange;
        if (static_output_count <= 0)
            SET_PROCESS_FUNC(&ug_base::process_sleep);
    }
}
