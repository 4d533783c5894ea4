/*
 * Filters audio with one pole, whose state s_ is loaded and written back by each span. onSetPin
 * picks the process function from the input states: a moving pitch needs a coefficient per sample,
 * a steady one reuses l_, and when signal and pitch are both static a settling version runs until
 * settleOnto lets process_static take over. Low and high pass share this path and differ in the
 * step type and the held value. Open must have obtained the table first, since without it onSetPin
 * installs nothing.
 */
#include "modules/builtin/ug_filter_1pole.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/module_factory.h"
#include "modules/builtin/shared_tables.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_filter_1pole() {}
void zv_static_library_init_ug_filter_1pole_hp() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"1 Pole LP", 458, 301, nullptr, &ug_filter_1pole::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"1 Pole HP", 501, 301, nullptr, &ug_filter_1pole_hp::CreateObject, 256);

// Serialises the table set-up of every one-pole filter.
std::mutex tableGuard;
constexpr float kSettled = 1e-6f;
} // namespace

void ug_filter_1pole::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Pitch", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE,
            L"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable", &pitch_);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
    ListPin(pins, &freqScale_, L"Freq Scale", DR_IN, DT_ENUM, L"0", L"1 Volt/Octave, 1 Volt/kHz ",
            IO_MINIMISED | IO_POLYPHONIC_ACTIVE, L"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

int ug_filter_1pole::Open()
{
    RunDelayed<&ug_filter_1pole::OnFirstSample>(m_clock);
    const float fs = audioMaster->SampleRate();
    // Low and high pass ask with the same name and rate, so they share a table for each
    // whole-number sample rate.
    table_ = sharedFilledTable(*this, tableGuard, L"1 pole l", static_cast<int>(fs), one_pole::kTableEntries,
                               [fs](float* t) { one_pole::fillTable(t, fs); });
    ug_base::Open();
    s_ = 0.0f;
    if (!table_)
        message(L"no coefficient table");
    return 0;
}

void ug_filter_1pole::OnFirstSample()
{
    // A static input starts settled instead of rising from 0.
    if (GetPlug(Signal)->state != ST_RUN)
        s_ = GetPlug(Signal)->getValue();
}

void ug_filter_1pole::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (!table_)
        return;
    // The coefficient is refreshed before a process function is chosen, since the fixed and
    // settling versions only read l_.
    if (plug->plugIndex == Pitch || plug->plugIndex == FreqScale)
        l_ = coefficientOf(GetPlug(Pitch)->getValue());
    // Even a static input makes the output run, because the state still has to travel to the new
    // value.
    if (plug->plugIndex == Signal)
        GetPlug(Output)->TransmitState(time, ST_RUN);

    if (GetPlug(Pitch)->state == ST_RUN)
    {
        if (lowPass_)
            SET_PROCESS_FUNC(&ug_filter_1pole::process_all_lp);
        else
            SET_PROCESS_FUNC(&ug_filter_1pole::process_all_hp);
    }
    else if (GetPlug(Signal)->state == ST_RUN)
    {
        if (lowPass_)
            SET_PROCESS_FUNC(&ug_filter_1pole::process_fixed_freq_lp);
        else
            SET_PROCESS_FUNC(&ug_filter_1pole::process_fixed_freq_hp);
    }
    else if (lowPass_)
    {
        SET_PROCESS_FUNC(&ug_filter_1pole::process_fixed_freq_lp_settling);
    }
    else
    {
        SET_PROCESS_FUNC(&ug_filter_1pole::process_fixed_freq_hp_settling);
    }
}

template <class Filter> void ug_filter_1pole::runVarying(int start, int count)
{
    const float* in = in_ + start;
    const float* pitch = pitch_ + start;
    float* out = out_ + start;
    Filter f{s_};
    for (int i = 0; i < count; ++i)
    {
        l_ = coefficientOf(pitch[i]);
        out[i] = f.step(in[i], l_);
    }
    // Carries the state into the next span; without this each span would start again from the old
    // value.
    s_ = f.s;
}

template <class Filter> void ug_filter_1pole::runFixed(int start, int count)
{
    const float* in = in_ + start;
    float* out = out_ + start;
    Filter f{s_};
    const float l = l_;
    for (int i = 0; i < count; ++i)
        out[i] = f.step(in[i], l);
    s_ = f.s;
}

void ug_filter_1pole::process_all_lp(int start, int count)
{
    runVarying<one_pole::LowPass>(start, count);
}

void ug_filter_1pole::process_all_hp(int start, int count)
{
    runVarying<one_pole::HighPass>(start, count);
}

void ug_filter_1pole::process_fixed_freq_lp(int start, int count)
{
    runFixed<one_pole::LowPass>(start, count);
}

void ug_filter_1pole::process_fixed_freq_hp(int start, int count)
{
    runFixed<one_pole::HighPass>(start, count);
}

void ug_filter_1pole::process_fixed_freq_lp_settling(int start, int count)
{
    runFixed<one_pole::LowPass>(start, count);
    // The input is static here, so one sample stands for the whole span.
    settleOnto(in_[start]);
}

void ug_filter_1pole::process_fixed_freq_hp_settling(int start, int count)
{
    runFixed<one_pole::HighPass>(start, count);
    settleOnto(in_[start]);
}

void ug_filter_1pole::settleOnto(float d)
{
    // Settled once within 1e-6, or once one more step would not move the state.
    const bool moving = lowPass_ ? (s_ - d) * l_ + d != s_ : (s_ - d) * l_ != 0.0f;
    // Near 10, floats lie about 1e-6 apart, so with a coefficient close to 1 a step can round back
    // to the same state while still 2e-6 away; the moving test ends that case. A NaN difference
    // fails the comparison, so it ends settling too and the state is replaced by the input.
    if (moving && std::fabs(d - s_) >= kSettled)
        return;
    s_ = d;
    ResetStaticOutput();
    SET_PROCESS_FUNC(&ug_filter_1pole::process_static);
}

void ug_filter_1pole::process_static(int start, int count)
{
    // The high pass holds 0 because its state now equals the input.
    std::fill_n(out_ + start, count, lowPass_ ? s_ : 0.0f);
    // The stop is stamped just after this span: clock 640 with 64 samples gives 704.
    if (countDownStaticOutput(*this, count))
        GetPlug(Output)->TransmitState(m_clock + count, ST_STOP);
}
