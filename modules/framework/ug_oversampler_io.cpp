// The oversampler's input and output stages.

#include "modules/framework/ug_oversampler_io.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>

using namespace Oversampling;

namespace
{
// Obtains a process-wide table of `count` floats; `fresh` when this caller
// must fill it.
float* sharedTable(ug_base* module, const wchar_t* name, int count, bool& fresh)
{
    void* memory = nullptr;
    int needInitialise = 0;
    // A non-zero result means no memory was obtained. The caller then gets null and `fresh` keeps
    // its earlier value, so the pointer has to be tested before the table is filled.
    if (module->allocateSharedMemory(name, &memory, -1.0f, count * static_cast<int>(sizeof(float)), needInitialise,
                                     SLS_ALL_MODULES) != 0)
        return nullptr;
    fresh = needInitialise != 0;
    return static_cast<float*>(memory);
}

// Picks the kernel of a pin, in the input stage and in the output stage's FIR mode: flagged pins
// take the Gaussian, which does not overshoot at a step as a sinc does.
bool isControlVoltage(const UPlug* plug)
{
    return (plug->flags & UPF_CONTROL_VOLTAGE) != 0;
}
} // namespace

// Adds one entry to the plug list and one to outerPlugs, which must stay index for index the same:
// the process functions find a plug's partner by its index. `outerPlug` must not be null here.
UPlug* ug_oversampler_io::AddProxyPlug(UPlug* outerPlug)
{
    auto* p = new UPlug(this, outerPlug->isOutput() ? DR_IN : DR_OUT, outerPlug->datatype);
    // Carries UPF_CONTROL_VOLTAGE over to the stage plug, where Open reads it to choose the
    // kernel.
    p->flags = outerPlug->flags;
    p->pinId = outerPlug->pinId;
    AddPlug(p);
    p->CreateBuffer();
    outerPlugs.push_back(outerPlug);
    return p;
}

// Appends instead of writing at `index`, so the plugs of a clone must be visited once each, from 0
// upwards, or outerPlugs no longer lines up with them. A null `outerPlug` holds its place and the
// audio loops skip it.
UPlug* ug_oversampler_io::GetProxyPlug(int index, UPlug* outerPlug)
{
    outerPlugs.push_back(outerPlug);
    return GetPlug(index);
}

void ug_oversampler_io::sendZeroValue(UPlug* p)
{
    // All-zero bytes mean zero for integers, floats and bools alike, so one buffer of the largest
    // size sent, 8 bytes, serves them all.
    static constexpr unsigned char zeros[8] = {};
    switch (p->datatype)
    {
    case DT_ENUM:
    case DT_FLOAT:
    case DT_INT:
        p->Transmit(0, 4, zeros);
        break;
    case DT_DOUBLE:
    case DT_INT64:
        p->Transmit(0, 8, zeros);
        break;
    case DT_BOOL:
        p->Transmit(0, 1, zeros);
        break;
    case DT_MIDI:
    case DT_AUDIO:
        break;
    default:
        p->Transmit(0, 0, nullptr);
        break;
    }
}

// Keeps the remainder of each call, so calls of any length add up without drift. With factor 4 and
// phase 3, 6 inner samples move the position by 9 / 4 = 2 and leave phase 1. The position is
// updated first because it needs the old phase.
void ug_oversampler_io::advance(int count)
{
    stagePosition += (count + stagePhase) / factor;
    stagePhase = (count + stagePhase) % factor;
}

// ---------------------------------------------------------------------------

int ug_oversampler_in::Open()
{
    const int result = ug_base::Open();
    // A call writes at most one outer block into the interpolators' rings.
    const int blockSize = AudioMaster()->BlockSize();
    if (factor > 0)
    {
        // No instance may read a kernel another is still filling.
        static std::mutex safeInit;
        std::lock_guard<std::mutex> guard(safeInit);
        const int count = kUpsamplerTaps * factor;
        wchar_t name[64];
        bool fresh = false;
        // Table size and contents follow from the tap count and the factor, so both are in the
        // name and only instances that agree on them share a table.
        std::swprintf(name, std::size(name), L"OversamplerIn-SINC %d fac x%d", kUpsamplerTaps, factor);
        float* sinc = sharedTable(this, name, count, fresh);
        if (sinc && fresh)
            fillUpsamplingSinc(sinc, factor);
        std::swprintf(name, std::size(name), L"OversamplerIn-GAUS %d fac x%d", kUpsamplerTaps, factor);
        float* gauss = sharedTable(this, name, count, fresh);
        if (gauss && fresh)
            fillUpsamplingGaussian(gauss, factor);
        sincKernel = sinc;
        gaussianKernel = gauss;
    }
    RunDelayed<&ug_oversampler_in::OnFirstSample>(m_clock);
    // Sized by all plugs, audio or not, so that a plug index addresses its interpolator and its
    // stream state directly.
    interpolators.resize(static_cast<size_t>(plugCount()));
    pins.assign(static_cast<size_t>(plugCount()), PinStream{});
    for (int i = 0; i < plugCount(); ++i)
    {
        const float* kernel = isControlVoltage(GetPlug(i)) ? gaussianKernel : sincKernel;
        interpolators[static_cast<size_t>(i)].init(kernel, blockSize);
    }
    // Factor 4 gives 84 with plugs present, and 4 without.
    restartCountdown = plugCount() > 0 ? 21 * factor : factor;
    return result;
}

void ug_oversampler_in::OnFirstSample()
{
    // Without kernels (no factor or no shared memory) the stage stays silent.
    if (sincKernel && gaussianKernel)
        SET_PROCESS_FUNC(&ug_oversampler_in::subProcessUpsample);
}

// A pin whose countdown has reached zero is settled and stays so. With the phase at zero, the next
// inner sample starts a new outer sample.
void ug_oversampler_in::OnOversamplerResume()
{
    stagePhase = 0;
    for (PinStream& pin : pins)
        if (pin.countdown > 0)
            pin.countdown = restartCountdown;
}

// Reads outer audio at stagePosition and writes inner audio at bufferOffset. Every pin needs the
// same position and phase, so advance runs once, after the loop.
void ug_oversampler_in::subProcessUpsample(int bufferOffset, int count)
{
    const int blockSize = AudioMaster()->BlockSize();
    for (int i = plugCount() - 1; i >= 0; --i)
    {
        UPlug* p = GetPlug(i);
        UPlug* outer = outerPlugs[static_cast<size_t>(i)];
        if (p->datatype != DT_AUDIO || !outer || outer->connections.empty() || !outer->buffer || !p->buffer)
            continue;
        const StreamChange c = upsamplePin(interpolators[static_cast<size_t>(i)], pins[static_cast<size_t>(i)],
                                           outer->buffer + stagePosition, p->buffer + bufferOffset, count,
                                           stagePhase, factor, blockSize);
        if (c.oneOff)
            p->TransmitState(m_clock + c.at, ST_ONE_OFF);
    }
    advance(count);
}

void ug_oversampler_in::HandleEvent(ZorvaneEvent* e)
{
    // parm1 is taken as a plug index for pin events only. If there is no such plug, p is null and
    // the event is dropped.
    UPlug* p = e->eventType >= UET_EVENT_SETPIN && e->eventType <= UET_EVENT_MIDI ? GetPlug(e->parm1) : nullptr;
    switch (e->eventType)
    {
    case UET_EVENT_STREAMING_START:
        if (p)
        {
            // Sent without the latency that values get below, so the inner graph is already
            // running when the delayed signal arrives.
            p->TransmitState(e->timeStamp, ST_RUN);
            pins[static_cast<size_t>(e->parm1)].phase = PIN_STREAMING;
        }
        break;
    case UET_EVENT_STREAMING_STOP:
        // The inner graph keeps streaming while the history drains.
        if (p)
        {
            p->TransmitState(e->timeStamp, ST_RUN);
            // Loads a new countdown as well as the phase, while a streaming start leaves the
            // countdown alone.
            pins[static_cast<size_t>(e->parm1)] = PinStream{2 * latency, PIN_DRAINING};
        }
        break;
    case UET_EVENT_SETPIN:
    case UET_EVENT_MIDI:
        // A negative length is sent as 0.
        if (p)
            p->Transmit(e->timeStamp + latency, std::max(0, e->parm2), e->data());
        break;
    case UET_GRAPH_START:
        ug_base::HandleEvent(e);
        for (int k = 0; k < plugCount(); ++k)
            sendZeroValue(GetPlug(k));
        break;
    default:
        ug_base::HandleEvent(e);
        break;
    }
}

// ---------------------------------------------------------------------------

ug_base* ug_oversampler_out::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<ug_oversampler_out*>(ug_base::Clone(lookup));
    if (clone)
        clone->firFlushLength = firFlushLength;
    return clone;
}

// Must run before Open, which chooses the filter type from the setting and factor and hands
// predelay to the FIR filters. HandleEvent later uses the latency and the flush length.
void ug_oversampler_out::calcLatency(int setting, int n, int inputLatency)
{
    filterSetting = setting;
    factor = n;
    const OutputLatency l = outputStageLatency(setting, n, inputLatency);
    latency = l.selfLatency;
    firFlushLength = l.flushLength;
    predelay = l.predelay;
}

int ug_oversampler_out::Open()
{
    // Two instances never build or fill the same shared kernels at once.
    static std::mutex safeInit;
    std::lock_guard<std::mutex> guard(safeInit);
    // A call hands this stage at most one block of inner samples.
    const int blockSize = AudioMaster()->BlockSize();
    const size_t count = static_cast<size_t>(plugCount());
    // Only one of the two filter lists is filled, and firMode records which for HandleEvent.
    firMode = filterSetting > kLastIirSetting;
    if (!firMode)
    {
        IirSection sections[kMaxIirSections];
        const int n = iirSections(filterSetting, factor, sections);
        // The plugs share their coefficients, but each needs a cascade of its own because the
        // filter history belongs to one signal.
        iirCascades.assign(count, CascadeFilter2{});
        for (CascadeFilter2& c : iirCascades)
            c.init(sections, n);
    }
    else
    {
        taps = firTaps(filterSetting, factor);
        wchar_t name[64];
        bool fresh = false;
        std::swprintf(name, std::size(name), L"Oversampler-SINC %d taps x%d", taps, factor);
        float* sinc = sharedTable(this, name, taps, fresh);
        std::swprintf(name, std::size(name), L"Oversampler-GAUS %d taps x%d", taps, factor);
        float* gauss = sharedTable(this, name, taps, fresh);
        if (sinc && gauss && fresh)
        {
            fillDownsamplingSinc(sinc, taps, filterSetting, factor);
            fillDownsamplingGaussian(gauss, taps, filterSetting, factor);
        }
        sincKernel = sinc;
        gaussianKernel = gauss;
        firFilters.assign(count, SincFilter{});
        for (size_t i = 0; i < count; ++i)
        {
            const float* kernel = isControlVoltage(GetPlug(static_cast<int>(i))) ? gaussianKernel : sincKernel;
            firFilters[i].init(kernel, taps, predelay, blockSize);
        }
    }
    pins.assign(count, PinStream{});
    return ug_base::Open();
}

// The loop shared by both filter types. It reads at bufferOffset, in inner samples, and writes at
// stagePosition, in outer samples; unlike the input stage, it also runs pins whose outer plug has
// no connections.
template <class Filter, class RunPin>
void ug_oversampler_out::downsampleEach(std::vector<Filter>& filters, RunPin runPin, int bufferOffset, int count)
{
    // A settled pin fills the outer buffer, one block long.
    const int blockSize = AudioMaster()->BlockSize();
    for (int i = plugCount() - 1; i >= 0; --i)
    {
        UPlug* p = GetPlug(i);
        UPlug* outer = outerPlugs[static_cast<size_t>(i)];
        if (p->datatype != DT_AUDIO || !outer || !outer->buffer || !p->buffer)
            continue;
        const StreamChange c = runPin(filters[static_cast<size_t>(i)], pins[static_cast<size_t>(i)],
                                      p->buffer + bufferOffset, outer->buffer + stagePosition, count, stagePhase,
                                      factor, blockSize);
        // m_clock and c.at count inner samples, so the state goes through the owner and not
        // straight to the outer plug.
        if (c.oneOff && owner)
            owner->RelayOutGoingState(m_clock + c.at, outer, ST_ONE_OFF);
    }
    advance(count);
}

void ug_oversampler_out::subProcessDownsample(int bufferOffset, int count)
{
    downsampleEach(iirCascades, &downsampleIirPin, bufferOffset, count);
}

void ug_oversampler_out::subProcessFirFilter(int bufferOffset, int count)
{
    downsampleEach(firFilters, &downsampleFirPin, bufferOffset, count);
}

void ug_oversampler_out::HandleEvent(ZorvaneEvent* e)
{
    const bool pinEvent = e->eventType >= UET_EVENT_SETPIN && e->eventType <= UET_EVENT_MIDI;
    const int i = e->parm1;
    // outerPlugs is indexed directly, so the range is checked here. A bad index or a plug without
    // a partner gives null, and the pin cases below then do nothing.
    UPlug* outer = pinEvent && i >= 0 && i < static_cast<int>(outerPlugs.size()) ? outerPlugs[static_cast<size_t>(i)]
                                                                                 : nullptr;
    switch (e->eventType)
    {
    case UET_EVENT_STREAMING_START:
        if (outer)
        {
            pins[static_cast<size_t>(i)].phase = PIN_STREAMING;
            if (owner)
                owner->RelayOutGoingEvent(outer, e);
        }
        break;
    case UET_EVENT_STREAMING_STOP:
        // Outside keeps streaming until the filter has let go of the signal.
        if (outer)
        {
            // Only FIR mode loads a countdown, the flush length from calcLatency; in IIR mode the
            // pin keeps the one it has.
            PinStream& pin = pins[static_cast<size_t>(i)];
            pin.phase = PIN_DRAINING;
            if (firMode)
                pin.countdown = firFlushLength;
            // The stop is turned into a start in place, before the relay. Outside learns that the
            // signal has ended from the ST_ONE_OFF that downsampleEach relays.
            e->eventType = UET_EVENT_STREAMING_START;
            if (owner)
                owner->RelayOutGoingEvent(outer, e);
        }
        break;
    case UET_EVENT_SETPIN:
    case UET_EVENT_MIDI:
        // In step with the delayed audio.
        if (outer)
        {
            // Added before the relay because the latency, like the time stamp, is in inner samples
            // and the owner converts the sum.
            e->timeStamp += latency;
            if (owner)
                owner->RelayOutGoingEvent(outer, e);
        }
        break;
    case UET_GRAPH_START:
        ug_base::HandleEvent(e);
        // Outside modules start from zero too; nothing is re-timed for it.
        for (UPlug* p : outerPlugs)
            if (p)
                sendZeroValue(p);
        // Must match the list Open filled: the other process function would index an empty vector.
        if (firMode)
            SET_PROCESS_FUNC(&ug_oversampler_out::subProcessFirFilter);
        else
            SET_PROCESS_FUNC(&ug_oversampler_out::subProcessDownsample);
        break;
    default:
        ug_base::HandleEvent(e);
        break;
    }
}
