#include "modules/builtin/ug_logic_counter.h"

#include "engine/module_factory.h"
#include "modules/builtin/logic_level.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_logic_counter() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Step Counter2", 525, 325, nullptr, &ug_logic_counter2::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Step Counter", 493, 32829, nullptr, &ug_logic_counter::CreateObject, 256);
} // namespace

void ug_logic_counter::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Clock", DR_IN, DT_AUDIO, L"", L"", IO_POLYPHONIC_ACTIVE);
    ListPin(pins, nullptr, L"Reset", DR_IN, DT_AUDIO, L"", L"", IO_POLYPHONIC_ACTIVE);
    ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", IO_AUTODUPLICATE);
}

int ug_logic_counter::Open()
{
    const int result = ug_logic_complex::Open();
    step_count = plugCount() - FirstOut;
    if (step_count > 0)
        output(0).Set(m_clock, logic_level::kHigh, output(0).transition);
    return result;
}

void ug_logic_counter::input_changed()
{
    const float r = GetPlug(Reset)->getValue();
    const float c = GetPlug(Clock)->getValue();
    const int32_t before = step;

    if (reset_high)
    {
        if (!(r >= logic_level::kLowThreshold))
            reset_high = false;
    }
    else if (r > logic_level::kHighThreshold)
    {
        reset_high = true;
        step = 0;
    }

    if (clock_high)
    {
        if (!(c >= logic_level::kLowThreshold))
            clock_high = false;
    }
    else if (c > logic_level::kHighThreshold)
    {
        clock_high = true;
        if (!reset_high && countsAt(m_clock))
        {
            if (++step >= step_count)
                step = 0;
        }
    }

    if (step != before && step_count > 0)
    {
        output(before).Set(m_clock, logic_level::kLow, output(before).transition);
        output(step).Set(m_clock, logic_level::kHigh, output(step).transition);
    }
}
