/*
 * Multiplies an audio signal by a gain derived from a control volume. Open fetches three shared
 * curve tables, and onSetPin does nothing unless all of them are there. Each pin change then leads
 * onSetPin to choose the cheapest process function for the present states: table lookup or linear
 * gain for a streaming volume, a fixed gain or a copy for a static one, and a constant fill when
 * the product is static. fixedGain_ and lastStatic_ carry the gain and the last constant between
 * events.
 */
#include "modules/builtin/ug_vca.h"

#include <algorithm>
#include <mutex>

#include "engine/module_factory.h"
#include "modules/builtin/shared_tables.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_vca() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"VCA", 413, 303, nullptr, &ug_vca::CreateObject, 256);

// The one guard of the curve tables, the "db Curve" of the pan modules included.
std::mutex tableGuard;
constexpr int kAnyRate = -1;

const float* curveTable(ug_base& module, const wchar_t* name, void (*fill)(float*))
{
    return sharedFilledTable(module, tableGuard, name, kAnyRate, vca_curves::kTableEntries, fill);
}
} // namespace

const float* ug_vca::InitVolTable(ug_base& module)
{
    return curveTable(module, L"db Curve", &vca_curves::fillDecibel);
}

const float* ug_vca::InitVolTable_old(ug_base& module)
{
    return curveTable(module, L"db Curve - old", &vca_curves::fillDecibelOld);
}

void ug_vca::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"Audio Input Signal", &in_);
    ListPin(pins, nullptr, L"Volume", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE, L"", &volume_);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
    ListPin(pins, &curve_, L"Response Curve", DR_IN, DT_ENUM, L"1", L"Exponential=1,Linear,Decibel,Decibel (old)=0", 0,
            L"In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db (silence)");
}

int ug_vca::Open()
{
    // The tables come before ug_base::Open, and table_ must not stay null, since process_both_run
    // reads it without a check.
    expTable_ = curveTable(*this, L"UVCA Trunc Exp Curve", &vca_curves::fillExponential);
    dbTable_ = InitVolTable(*this);
    dbOldTable_ = InitVolTable_old(*this);
    // Until the first curve event; also what an unknown curve keeps.
    table_ = expTable_;
    ug_base::Open();
    if (!expTable_ || !dbTable_ || !dbOldTable_)
        message(L"no gain curve tables");
    return 0;
}

const float* ug_vca::tableOf(int curve) const
{
    switch (curve)
    {
    case vca_curves::Exponential:
        return expTable_;
    case vca_curves::Decibel:
        return dbTable_;
    case vca_curves::DecibelOld:
        return dbOldTable_;
    default:
        return table_; // linear and unknown curves keep the table
    }
}

void ug_vca::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (!expTable_ || !dbTable_ || !dbOldTable_)
        return;
    UPlug* signal = GetPlug(Signal);
    UPlug* volume = GetPlug(Volume);
    UPlug* output = GetPlug(Output);
    if (plug->plugIndex == ResponseCurve)
    {
        table_ = tableOf(curve_);
        // Recomputed on a curve change too, as the same volume gives another gain on another
        // curve.
        fixedGain_ = vca_curves::fixedGain(curve_, volume->getValue());
    }
    if (plug->plugIndex == Volume && volume->state != ST_RUN)
        fixedGain_ = vca_curves::fixedGain(curve_, volume->getValue());

    // Gives ST_RUN when either input streams, which relies on ST_RUN being the greatest of the
    // states.
    state_type s = std::max(signal->state, volume->state);
    // kStreaming stands for "no static 0 found" and differs from any stored static value. With
    // signal 0.5 and gain 0.8, the output is announced and lastStatic_ becomes 0.4. If the signal
    // then drops to 0, candidate 0 differs from 0.4 and is announced; a further volume change
    // finds 0 again and sends nothing.
    float candidate = kStreaming;
    if (signal->state != ST_RUN && isZeroOrNaN(signal->getValue()))
    {
        s = ST_ONE_OFF;
        candidate = 0.0f;
    }
    const float v = volume->getValue();
    // Written as a negation so that a NaN volume counts as zero gain as well.
    if (volume->state != ST_RUN && !(v > 0.0f))
    {
        candidate = 0.0f;
    }
    else if (s == ST_RUN)
    {
        if (volume->state == ST_RUN)
        {
            if (curve_ == vca_curves::Linear)
                SET_PROCESS_FUNC(&ug_vca::process_both_run_linear);
            else
                SET_PROCESS_FUNC(&ug_vca::process_both_run);
        }
        else if (fixedGain_ == 1.0f)
        {
            SET_PROCESS_FUNC(&ug_vca::process_bypass);
        }
        else
        {
            SET_PROCESS_FUNC(&ug_vca::process_vol_fixed);
        }
        output->TransmitState(time, ST_RUN);
        lastStatic_ = kStreaming;
        return;
    }

    SET_PROCESS_FUNC(&ug_vca::process_both_stop);
    // An output that already holds this static 0 is left alone.
    if (output->state == ST_RUN || candidate != lastStatic_)
    {
        ResetStaticOutput();
        output->TransmitState(time, ST_ONE_OFF);
        lastStatic_ = signal->getValue() * fixedGain_;
    }
}

bool ug_vca::PPGetActiveFlag()
{
    return (GetPlug(Signal)->flags & UPF_DOWNSTREAM) && (GetPlug(Volume)->flags & UPF_DOWNSTREAM);
}

void ug_vca::process_both_run(int start, int count)
{
    const float* in = in_ + start;
    const float* volume = volume_ + start;
    float* out = out_ + start;
    const float* table = table_;
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * vca_curves::lookup(table, volume[i]);
}

// The volume is the gain itself: 0.5 halves the signal and 1.2 amplifies it, while a negative or
// NaN volume gives 0.
void ug_vca::process_both_run_linear(int start, int count)
{
    const float* in = in_ + start;
    const float* volume = volume_ + start;
    float* out = out_ + start;
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * (volume[i] > 0.0f ? volume[i] : 0.0f);
}

void ug_vca::process_vol_fixed(int start, int count)
{
    const float* in = in_ + start;
    float* out = out_ + start;
    // The local copy spares a reload on each pass, since a write through out could otherwise alias
    // the member.
    const float g = fixedGain_;
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * g;
}

void ug_vca::process_bypass(int start, int count)
{
    std::copy_n(in_ + start, count, out_ + start);
}

// One input sample stands for the whole run, because onSetPin picks this function only for a
// static product. While the volume streams, fixedGain_ may be an older gain, but the signal is
// then 0.
void ug_vca::process_both_stop(int start, int count)
{
    std::fill_n(out_ + start, count, fixedGain_ * in_[start]);
    countDownStaticOutput(*this, count);
}
