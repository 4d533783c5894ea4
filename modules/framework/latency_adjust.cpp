#include "modules/framework/latency_adjust.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"ZV LatencyAdjust", L"LA", L"Debug", nullptr, &LatencyAdjust::CreateObject,
                                 CF_STRUCTURE_VIEW) &&
    ModuleFactory_RegisterModule(L"ZV LatencyAdjust-eventbased2", 474, 32829, nullptr,
                                 &LatencyAdjustEventBased2::CreateObject, CF_STRUCTURE_VIEW) &&
    ModuleFactory_RegisterModule(L"ZV DAW Sample Rate", L"DAW Sample Rate", L"Diagnostic", nullptr,
                                 &DawSampleRate::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_DAWSampleRate() {}

// ---------------------------------------------------------------------------

void LatencyAdjust::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
}

int LatencyAdjust::Open()
{
    if (delay_ == 0 && CloneOf() != this)
        delay_ = static_cast<LatencyAdjust*>(CloneOf())->delay_;
    delay_ = std::max(delay_, 0);
    line_.assign(static_cast<size_t>(delay_), 0.0f);
    position_ = 0;
    ug_base::Open();
    SET_PROCESS_FUNC(&LatencyAdjust::subProcess);
    return 0;
}

ug_base* LatencyAdjust::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<LatencyAdjust*>(ug_base::Clone(lookup));
    if (clone)
        clone->delay_ = 0; // taken from the chain's first module when it opens
    return clone;
}

void LatencyAdjust::HandleEvent(ZorvaneEvent* e)
{
    ug_base::HandleEvent(e);
    if (e->eventType != UET_GRAPH_START)
        return;
    // Until real input arrives the output repeats the first input value.
    const float first = in_ ? in_[getBlockPosition()] : 0.0f;
    std::fill(line_.begin(), line_.end(), first);
    if (UPlug* out = GetPlug(Out))
        out->TransmitState(m_clock, ST_ONE_OFF);
    SET_PROCESS_FUNC(&LatencyAdjust::subProcess);
}

void LatencyAdjust::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    if (plug->plugIndex != In)
        return;
    if (UPlug* out = GetPlug(Out))
        out->TransmitState(time + delay_, state);
    if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&LatencyAdjust::subProcess);
        return;
    }
    // Runs until the delay line holds only the static value.
    ResetStaticOutput();
    static_output_count += delay_;
    SET_PROCESS_FUNC(&LatencyAdjust::subProcessCountdown);
}

void LatencyAdjust::subProcess(int bufferOffset, int sampleFrames)
{
    if (!in_ || !out_)
        return;
    const float* in = in_ + bufferOffset;
    float* out = out_ + bufferOffset;
    if (delay_ <= 0)
    {
        std::copy(in, in + sampleFrames, out);
        return;
    }
    for (int i = 0; i < sampleFrames; ++i)
    {
        float& slot = line_[static_cast<size_t>(position_)];
        out[i] = slot;
        slot = in[i];
        if (++position_ == delay_)
            position_ = 0;
    }
}

void LatencyAdjust::subProcessCountdown(int bufferOffset, int sampleFrames)
{
    subProcess(bufferOffset, sampleFrames);
    static_output_count -= std::min(sampleFrames, static_output_count);
    if (static_output_count <= 0)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}

// ---------------------------------------------------------------------------

void LatencyAdjustEventBased2::setDatatype(EPlugDataType type)
{
    datatype_ = type;
    while (plugCount() < 2)
    {
        auto* p = new UPlug(this, plugCount() == 0 ? DR_IN : DR_OUT, type);
        AddPlug(p);
        p->CreateBuffer();
    }
}

ug_base* LatencyAdjustEventBased2::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<LatencyAdjustEventBased2*>(ug_base::Clone(lookup));
    if (clone)
    {
        clone->datatype_ = datatype_;
        clone->latency = latency;
    }
    return clone;
}

void LatencyAdjustEventBased2::DoProcess(int /*bufferOffset*/, int sampleFrames)
{
    UPlug* out = GetPlug(1);
    while (ZorvaneEvent* e = firstEvent())
    {
        unlinkEvent(e);
        if (e->eventType == UET_EVENT_SETPIN || e->eventType == UET_EVENT_MIDI)
        {
            const int64_t time = e->timeStamp == 0 ? 0 : e->timeStamp + latency;
            const int type = e->eventType == UET_EVENT_MIDI ? DT_MIDI : datatype_;
            for (size_t i = 0; out && i < out->connections.size(); ++i)
            {
                UPlug* to = out->connection(i);
                to->Owner()->SetPinValue(time, to->plugIndex, type, e->data(), e->parm2);
            }
        }
        else
        {
            ug_base::HandleEvent(e);
        }
        ReleaseEvent(e);
    }
    m_clock += sampleFrames;
    SleepMode();
}

// ---------------------------------------------------------------------------

void DawSampleRate::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &sampleRate, L"DAW Sample Rate", DR_OUT, DT_FLOAT);
}

int DawSampleRate::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    return 0;
}

void DawSampleRate::HandleEvent(ZorvaneEvent* e)
{
    ug_base::HandleEvent(e);
    if (e->eventType != UET_GRAPH_START)
        return;
    IZvAudioMaster* master = OutermostAudioMaster();
    const float rate = master ? master->SampleRate() : 0.0f;
    if (rate != sampleRate)
    {
        sampleRate = rate;
        if (UPlug* p = GetPlug(0))
            SendPinsCurrentValue(m_clock, p);
    }
}
