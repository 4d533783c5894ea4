/*
 * Mixes two inputs under a control signal, using the gains and law tables inherited from ug_pan.
 * onSetPin decides by the state of Mix first: a streaming Mix needs gains per sample, a steady one
 * lets g1_ and g2_ be fixed once and reused by sub_process. When all three signals are steady,
 * sub_process_static runs the same mix and counts down to idle.
 */
#include "modules/builtin/ug_cross_fade.h"

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_cross_fade() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"X-Mix", 442, 303, nullptr, &ug_cross_fade::CreateObject, 256);
}

void ug_cross_fade::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Input A", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Input B", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &inB_);
    ListPin(pins, nullptr, L"Mix", DR_IN, DT_AUDIO, L"0", L"5,-5,5,-5", IO_POLYPHONIC_ACTIVE,
            L"Varies the mix from +5V - Input A, to -5V - Input B", &control_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
    ListPin(pins, &fadeLaw_, L"Fade Law", DR_IN, DT_ENUM, L"1", L"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root",
            IO_MINIMISED, L"Chooses different cross fade laws");
}

void ug_cross_fade::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (!hasTables())
        return;
    UPlug* mix = GetPlug(Mix);
    UPlug* out = GetPlug(SignalOut);
    // The law's table is chosen before the gains are fixed, so that they can follow the new law.
    if (plug->plugIndex == FadeLaw)
        chooseLawTable();
    // A new law needs new gains even though Mix has not moved. If Mix is streaming, the gains
    // fixed here go unused, and Mix's own event fixes them again when it stops.
    if ((plug == mix || plug->plugIndex == FadeLaw) && plug->state != ST_RUN)
        fixGains(mix->getValue());

    if (mix->state == ST_RUN)
    {
        // The linear law is computed directly and needs no table lookup.
        if (fadeLaw_ == fade_laws::Linear)
            SET_PROCESS_FUNC(&ug_cross_fade::sub_process_mix_linear);
        else
            SET_PROCESS_FUNC(&ug_cross_fade::sub_process_mix);
        out->TransmitState(time, ST_RUN);
    }
    else if (GetPlug(InputA)->state != ST_RUN && GetPlug(InputB)->state != ST_RUN)
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_cross_fade::sub_process_static);
        out->TransmitState(time, ST_ONE_OFF);
    }
    else
    {
        SET_PROCESS_FUNC(&ug_cross_fade::sub_process);
        out->TransmitState(time, ST_RUN);
    }
}

void ug_cross_fade::sub_process_mix_linear(int start, int count)
{
    const float* a = in_ + start;
    const float* b = inB_ + start;
    const float* mix = control_ + start;
    float* out = out_ + start;
    // Fraction 0 gives A and 1 gives B. With a = 0.4, b = 0.8 and a fraction of 0.25 the result is
    // 0.5.
    for (int i = 0; i < count; ++i)
        out[i] = a[i] + (b[i] - a[i]) * fade_laws::fadeFraction(mix[i]);
}

void ug_cross_fade::sub_process_mix(int start, int count)
{
    const float* a = in_ + start;
    const float* b = inB_ + start;
    const float* mix = control_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
    {
        // Both gains come from one table, read from opposite ends. Mix at +5 V is 0.5, which puts
        // B's gain at position 0 and A's at kTableSpan; at 0 V both are read at the middle.
        g1_ = fade_laws::lookup(law_, fade_laws::kTableSpan * (0.5f - mix[i]));
        g2_ = fade_laws::lookup(law_, fade_laws::kTableSpan * (0.5f + mix[i]));
        out[i] = g1_ * b[i] + g2_ * a[i];
    }
}

void ug_cross_fade::sub_process(int start, int count)
{
    const float* a = in_ + start;
    const float* b = inB_ + start;
    float* out = out_ + start;
    // Local copies, because writes through the float pointer out could otherwise alias the members
    // and force a reload per sample.
    const float g1 = g1_;
    const float g2 = g2_;
    for (int i = 0; i < count; ++i)
        out[i] = g1 * b[i] + g2 * a[i];
}

void ug_cross_fade::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}
