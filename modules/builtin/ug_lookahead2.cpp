/*
 * Copies its input to its output unchanged and turns the time on the "ms" pin into a latency in
 * samples for the engine. Whichever of calcDelayCompensation and Open runs first fixes that
 * latency for this object, and it is not computed again here. A later change of the pin leaves the
 * stored figure alone and only passes the new one to the engine. The state of the signal input
 * picks between a plain copy and a copy that also counts down towards idling.
 */
#include "modules/builtin/ug_lookahead2.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/dsp/delay_line.h"
#include "modules/builtin/latency_time.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_lookahead2() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Lookahead2", L"Lookahead2", L"Special", nullptr, &ug_lookahead2::CreateObject,
                                 256) &&
    ModuleFactory_RegisterModule(L"ZV: Cancellation Helper", L"Cancellation Helper", L"Debug", nullptr,
                                 &ug_cancellation_helper::CreateObject, 256);
}

void ug_lookahead2::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &ms_, L"ms", DR_IN, DT_FLOAT, L"1", L"", 0, L"Look-ahead time in milliseconds.");
    ListPin(pins, nullptr, L"Signal In", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"5", L"", 0, L"", &out_);
}

int ug_lookahead2::msToSamples(float ms) const
{
    return audioMaster ? delay_line::lookaheadSamples(ms, audioMaster->SampleRate()) : 0;
}

float ug_lookahead2::getLookaheadMs() const
{
    return designTimeValueOr(GetPlug(Ms), ms_);
}

int ug_lookahead2::latencyForGraph() const
{
    if (latency != 0)
        return latency; // set by the description or a clone's original
    // What was recorded at run time wins over the design-time value, so a rebuilt graph keeps a
    // time that changed while it ran.
    int recorded = 0;
    return recordedLatency(*this, recorded) ? recorded : msToSamples(getLookaheadMs());
}

void ug_lookahead2::fixLatency()
{
    if (latencyFixed_)
        return;
    latency = latencyForGraph();
    latencyFixed_ = true;
}

int ug_lookahead2::getReportedSelfLatency() const
{
    return latencyFixed_ ? latency : latencyForGraph();
}

int ug_lookahead2::calcDelayCompensation()
{
    fixLatency();
    return ug_base::calcDelayCompensation();
}

int ug_lookahead2::Open()
{
    // Has no effect if calcDelayCompensation came first; either way the entry reserved below needs
    // the final figure.
    fixLatency();
    ug_base::Open();
    reserveLatencyEntry(*this, latency);
    SET_PROCESS_FUNC(&ug_lookahead2::sub_process);
    GetPlug(SignalOut)->TransmitState(0, ST_ONE_OFF);
    return 0;
}

void ug_lookahead2::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (plug->plugIndex == Ms && audioMaster && getHandle() >= 0)
    {
        // Sample counts are compared, not milliseconds, so a change too small to move the count
        // asks for nothing.
        const int samples = msToSamples(ms_);
        if (samples != latency)
            audioMaster->SetModuleLatency(getHandle(), samples);
    }
    const state_type in = GetPlug(SignalIn)->state;
    if (in == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_lookahead2::sub_process);
    }
    else
    {
        // The new constant must be written out again, so the countdown starts afresh.
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_lookahead2::sub_process_static);
    }
    GetPlug(SignalOut)->TransmitState(time, in == ST_RUN ? ST_RUN : ST_ONE_OFF);
}

void ug_lookahead2::sub_process(int start, int count)
{
    std::copy_n(in_ + start, count, out_ + start);
}

void ug_lookahead2::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}
