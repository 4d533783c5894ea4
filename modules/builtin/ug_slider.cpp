/*
 * Turns a stored patch value into a smoothed control signal. Each patch value sets a target and a
 * fixed step per sample in onSetPin; sub_process adds the step until the target is reached, writes
 * the settled value for static_output_count more samples and then sleeps. Open has to run first,
 * as it sets the output buffer and the glide rates.
 */
#include "modules/builtin/ug_slider.h"

#include <algorithm>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_slider() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Slider", 405, 144, nullptr, &ug_slider::CreateObject, 384);

} // namespace

ug_slider::ug_slider()
{
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_slider::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListMidiPins(pins);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", IO_AUTO_CONFIGURE_PARAMETER, L"", &out_);
    ListPin(pins, nullptr, L"Lo Value", DR_IN, DT_FLOAT, L"0", L"", IO_PRIVATE);
    ListPin(pins, nullptr, L"Hi Value", DR_IN, DT_FLOAT, L"10", L"", IO_PRIVATE);
    ListPin(pins, &appearance, L"Appearance", DR_IN, DT_ENUM, L"1",
            L"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button (toggle),Plain Button, Small "
            L"Knob, Small Button, Small Button (Toggle)",
            IO_MINIMISED, L"Sets the appearance of the control");
    ListPin(pins, &discard_bool, L"Show Readout", DR_IN, DT_BOOL, L"1", L"", IO_MINIMISED,
            L"Adds text readout of value");
    ListShowTitlePin(pins);
    ListPin(pins, &patch_value, L"patchValue", DR_IN, DT_FLOAT, L"0", L"", IO_PATCH_STORE | IO_PRIVATE);
    ListPin(pins, nullptr, L"patchValue", DR_OUT, DT_FLOAT, L"", L"", IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE);
    ListPin(pins, nullptr, L"Hint", DR_OUT, DT_TEXT, L"", L"", IO_MINIMISED | IO_UI_COMMUNICATION);
}

int ug_slider::Open()
{
    const int result = ug_base::Open();
    out_ = GetPlug(SignalOut)->buffer;
    const double fs = getSampleRate();
    // Rates are the share of the distance covered per sample. At 48000 Hz this one takes 720
    // samples (15 ms) to arrive and max_rate 48 samples (1 ms).
    glide_rate = 66.66666666666667 / fs;
    max_rate = 1000.0 / fs;
    return result;
}

bool ug_slider::isButton() const
{
    // "Button", "Button (toggle)", "Plain Button", "Small Button".
    return appearance == 4 || appearance == 5 || appearance == 6 || appearance == 8;
}

void ug_slider::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (plug->plugIndex != PatchValue)
        return;
    // A non-finite value would make the glide end never, and stick the
    // output there for good: the slider keeps what it has.
    if (!std::isfinite(patch_value))
        return;
    const double a = patch_value * 0.1;
    const bool first = glide_value == kNoValueYet;
    if (isButton())
    {
        if (first)
        {
            glide_value = a;
            glide_step = 0.0;
        }
        else
        {
            glide_rate = 0.25;
            // Buttons arrive in four samples: from 0 to 1 the output reads 0.25, 0.5, 0.75, 1.
            glide_step = (a - glide_value) * 0.25;
        }
        glide_target = a;
    }
    else if (first || std::abs(a - glide_value) < 9.999999974752427e-7)
    {
        glide_target = glide_value = a;
        glide_step = 0.0;
    }
    else if (a != glide_target)
    {
        glide_target = a;
        const double diff = a - glide_value;
        // A patch value more than 4.5 away takes the fastest glide at once.
        if (std::abs(diff) > 0.45)
        {
            glide_step = diff * max_rate;
        }
        else
        {
            // Each further small move glides 5% faster, and from the starting rate the 56th
            // reaches the cap.
            glide_rate = std::min(glide_rate * 1.05, max_rate);
            glide_step = diff * glide_rate;
        }
    }
    ResetStaticOutput();
    GetPlug(SignalOut)->TransmitState(time, ST_RUN);
    SET_PROCESS_FUNC(&ug_slider::sub_process);
}

void ug_slider::sub_process(int start, int count)
{
    int n = count;
    // A step of 0 means the value is at rest, so only what remains of the static count is written.
    if (glide_step == 0.0)
    {
        n = std::min(count, static_output_count);
        static_output_count -= n;
        if (static_output_count <= 0)
        {
            SET_PROCESS_FUNC(&ug_base::process_sleep);
            GetPlug(SignalOut)->TransmitState(m_clock, ST_ONE_OFF);
        }
    }
    for (int i = start; i < start + n; ++i)
    {
        glide_value += glide_step;
        // The direction of the step decides which side counts as arrived; an overshoot is pulled
        // back to the exact target, and with a step of 0 the value simply stays there.
        if ((glide_step > 0.0 && glide_value >= glide_target) || (glide_step <= 0.0 && glide_value <= glide_target))
        {
            glide_step = 0.0;
            glide_value = glide_target;
        }
        out_[i] = static_cast<float>(glide_value);
    }
}
