/*
 * Follows the magnitude of the input, rising by the attack coefficient and falling by the decay
 * one. onSetPin keeps both coefficients up to date and picks the loop: per-sample coefficients
 * while either time streams, the stored pair while the signal alone streams, and a settling loop
 * when everything holds still. Settling hands over to process_static once the level has arrived,
 * and that ends the stream. follower_ carries the level across these switches.
 */
#include "modules/builtin/ug_peak_det.h"

#include <algorithm>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_peak_det() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Peak Follower", 441, 303, nullptr, &ug_peak_det::CreateObject, 256);

// Settled: within 1e-6 (as a float) of the held magnitude.
constexpr double kSettled = static_cast<double>(1e-6f);
} // namespace

void ug_peak_det::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal in", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE, L"Input signal", &in_);
    ListPin(pins, nullptr, L"Attack", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE,
            L"Rate at which current_level rises to track input level", &attackIn_);
    ListPin(pins, nullptr, L"Decay", DR_IN, DT_AUDIO, L"7", L"", IO_POLYPHONIC_ACTIVE,
            L"Rate at which current_level falls to track input level", &decayIn_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"0", L"", 0, L"current_level Signal", &out_);
}

void ug_peak_det::onSetPin(int64_t time, UPlug* plug, state_type)
{
    const float fs = audioMaster->SampleRate();
    // A stored coefficient goes stale while its pin streams, but nothing reads it then, and the
    // event that ends the stream comes through here.
    if (plug->plugIndex == Attack)
        attack_ = peak_follower::coefficient(plug->getValue(), fs);
    else if (plug->plugIndex == Decay)
        decay_ = peak_follower::coefficient(plug->getValue(), fs);

    if (GetPlug(Attack)->state == ST_RUN || GetPlug(Decay)->state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_peak_det::sub_process_all_run);
    }
    else
    {
        ResetStaticOutput();
        if (GetPlug(SignalIn)->state == ST_RUN)
            SET_PROCESS_FUNC(&ug_peak_det::sub_process);
        else
            SET_PROCESS_FUNC(&ug_peak_det::sub_process_settling);
    }
    // Running while it settles; stopped only when it goes to sleep.
    GetPlug(SignalOut)->TransmitState(time, ST_RUN);
}

void ug_peak_det::sub_process_all_run(int start, int count)
{
    const float fs = audioMaster->SampleRate();
    const float* in = in_ + start;
    const float* attack = attackIn_ + start;
    const float* decay = decayIn_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
    {
        const double x = std::fabs(static_cast<double>(in[i]));
        // Only the coefficient the step uses is worked out.
        const double c = follower_.level >= x ? peak_follower::coefficient(decay[i], fs)
                                              : peak_follower::coefficient(attack[i], fs);
        // c goes in as both coefficients, so the step uses it whichever way the level moves.
        out[i] = follower_.step(in[i], c, c);
    }
}

void ug_peak_det::sub_process(int start, int count)
{
    const float* in = in_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = follower_.step(in[i], attack_, decay_);
}

void ug_peak_det::sub_process_settling(int start, int count)
{
    // The input holds still here, so its first sample stands for the whole block.
    const float x = in_[start];
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = follower_.step(x, attack_, decay_);
    // Tested once per block, on the magnitude: for an input of -2 a level of 2.0000005 counts as
    // settled, 2.000002 does not.
    if (std::fabs(follower_.level - std::fabs(static_cast<double>(x))) < kSettled)
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_peak_det::process_static);
    }
}

void ug_peak_det::process_static(int start, int count)
{
    // Writes the exact magnitude, which drops the last gap of under 1e-6.
    std::fill_n(out_ + start, count, std::fabs(in_[start]));
    // The stop is stamped just past the samples written here.
    if (countDownStaticOutput(*this, count))
        GetPlug(SignalOut)->TransmitState(m_clock + count, ST_STOP);
}
