/*
 * Inverts a logic level. Both a steady input value, taken in onSetPin, and the samples of a
 * streaming one, scanned in sub_process, go through follow, which keeps the level, the output
 * value and the countdown to sleep in step.
 */
#include "modules/builtin/ug_logic_not.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/logic_level.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_logic_not() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"NOT Gate", 456, 325, nullptr, &ug_logic_not::CreateObject, 256);
} // namespace

int ug_logic_not::Open()
{
    RunDelayed<&ug_logic_not::OnFirstSample>(m_clock);
    return ug_generic_1_1::Open();
}

void ug_logic_not::OnFirstSample()
{
    // Announces the starting output, high for a low input, since follow reports only changes.
    GetPlug(SignalOut)->TransmitState(m_clock, ST_ONE_OFF);
}

bool ug_logic_not::follow(int64_t time, float v)
{
    const bool now = logic_level::next(level_, v);
    if (now == level_)
        return false;
    level_ = now;
    outputValue_ = now ? logic_level::kLow : logic_level::kHigh;
    SET_PROCESS_FUNC(&ug_logic_not::sub_process);
    ResetStaticOutput();
    GetPlug(SignalOut)->TransmitState(time, ST_ONE_OFF);
    return true;
}

void ug_logic_not::onSetPin(int64_t time, UPlug* /*plug*/, state_type state)
{
    inputState_ = state;
    if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_logic_not::sub_process);
        // Leaves a full countdown ready for when the input stops streaming.
        ResetStaticOutput();
        return;
    }
    // A steady input is judged at once from its sample at the current block position.
    follow(time, in_[getBlockPosition()]);
}

void ug_logic_not::sub_process(int start, int count)
{
    int sinceChange = count;
    for (int i = 0; i < count;)
    {
        // The run of samples that keep the level.
        int end = i;
        while (end < count && logic_level::holds(level_, in_[start + end]))
            ++end;
        std::fill(out_ + start + i, out_ + start + end, outputValue_);
        i = end;
        if (i < count)
        {
            // With 64 samples and a flip at 40, only the last 24 count towards sleep.
            if (follow(m_clock + i, in_[start + i]))
                sinceChange = count - i;
            out_[start + i] = outputValue_;
            // Moves on even if the level did not change, so the loop always ends.
            ++i;
        }
    }
    if (inputState_ != ST_RUN)
    {
        static_output_count -= sinceChange;
        if (static_output_count <= 0)
            SET_PROCESS_FUNC(&ug_base::process_sleep);
    }
}
