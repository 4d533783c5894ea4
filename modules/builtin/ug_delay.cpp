/*
 * Implements two modulated delays with feedback and a fixed delay that reports its latency.
 * ug_delay allocates its line once in Open, then picks a template variant whenever a signal pin
 * changes; ug_delay2 differs in its pin defaults and centre. When the input is steady,
 * sub_process_static wraps the chosen variant and lets the module sleep after the line has run
 * silent. ug_compensated_delay settles one latency for the graph, sizes its ring by it and reports
 * the same figure.
 */
#include "modules/builtin/ug_delay.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/builtin/latency_time.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_delay() {}

namespace
{
// The && chain stops at the first registration that returns false, and the ones after it are then
// not made.
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Delay", 417, 32829, nullptr, &ug_delay::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Delay2", 517, 144, nullptr, &ug_delay2::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Compensated Delay", L"Compensated Delay", L"Effects", nullptr,
                                 &ug_compensated_delay::CreateObject, 256);

using delay_line::Feedback;
using delay_line::Modulation;
} // namespace

// Both modulated delays use this list, so their pin indexes agree and the handlers of ug_delay
// serve both. The order must match ug_delay::Pin.
void ug_delay::listPins(std::vector<InterfaceObject*>& pins, const wchar_t* modulationDefault,
                        const wchar_t* modulationRange, const wchar_t* modulationComment, const wchar_t* timeDefault)
{
    ListPin(pins, nullptr, L"Signal In", DR_IN, DT_AUDIO, L"", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Modulation", DR_IN, DT_AUDIO, modulationDefault, modulationRange, IO_POLYPHONIC_ACTIVE,
            modulationComment, &modulation_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
    ListPin(pins, &delayTime_, L"Delay Time (secs)", DR_IN, DT_FLOAT, timeDefault, L"", IO_MINIMISED,
            L"Max delay time in Seconds. Limited to maximum 10s.");
    ListPin(pins, &interpolate_, L"Interpolate Output", DR_IN, DT_BOOL, L"0", L"", IO_MINIMISED,
            L"Provides smoother modulation of delay time, but increases CPU load");
    ListPin(pins, nullptr, L"Feedback", DR_IN, DT_AUDIO, L"0", L"10,0,10,0", IO_POLYPHONIC_ACTIVE, L"", &feedback_);
}

void ug_delay::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    listPins(pins, L"5", L"5,-5,5,-5", L"Varies the delay time dynamically ( -5V to +5V )", L"0.25");
}

void ug_delay2::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    listPins(pins, L"10", L"10,0,10,0", L"Varies the delay time dynamically ( 0 to 10V )", L"1.0");
}

int ug_delay::Open()
{
    ug_base::Open();
    GetPlug(SignalOut)->TransmitState(m_clock, ST_RUN);
    // A line that is already allocated is kept. CreateBuffer comes after this, because it limits
    // the delay to the length allocated here.
    if (!line_.allocated())
        line_.allocate(longestNeeded(), centre_);
    CreateBuffer();
    return 0;
}

// If something other than its default feeds Delay Time, the value may change while running, so
// room is made for the longest delay. Otherwise the default decides: at 48000 Hz, 0.25 s needs
// roughly 12000 samples, against 480000 for 10 s.
int32_t ug_delay::longestNeeded() const
{
    const float rate = audioMaster->SampleRate();
    const UPlug* time = GetPlug(DelayTime);
    if (!fedOnlyByItsDefault(*time))
        return delay_line::longestLength(rate);
    return delay_line::lengthOf(designTimeValueOr(time, delayTime_), rate);
}

// The last sound needs a full line length to come out, and one more block leaves the output buffer
// silent as well.
void ug_delay::armSilenceCountdown()
{
    static_output_count = line_.length() + audioMaster->BlockSize();
}

void ug_delay::CreateBuffer()
{
    // The limit keeps a longer delay time within the allocated line, so a change at run time needs
    // no memory.
    line_.setLength(std::min(delay_line::lengthOf(delayTime_, audioMaster->SampleRate()), line_.longest()));
    armSilenceCountdown();
}

ug_base::process_func_ptr ug_delay::chooseVariant() const
{
    const bool changing = GetPlug(Modulation)->state == ST_RUN;
    const bool modulated = GetPlug(Feedback)->state == ST_RUN;
    using Self = ug_delay;
    // Indexed by Modulation streaming, interpolation and Feedback streaming, with false as 0 and
    // true as 1. A streaming Modulation without interpolation and with a steady Feedback picks
    // table[1][0][0]. The casts turn ug_delay member pointers into the base class's pointer type.
    process_func_ptr table[2][2][2] = {
        {{static_cast<process_func_ptr>(&Self::subProcess<Modulation::Fixed, false, Feedback::Fixed>),
          static_cast<process_func_ptr>(&Self::subProcess<Modulation::Fixed, false, Feedback::Modulated>)},
         {static_cast<process_func_ptr>(&Self::subProcess<Modulation::Fixed, true, Feedback::Fixed>),
          static_cast<process_func_ptr>(&Self::subProcess<Modulation::Fixed, true, Feedback::Modulated>)}},
        {{static_cast<process_func_ptr>(&Self::subProcess<Modulation::Changing, false, Feedback::Fixed>),
          static_cast<process_func_ptr>(&Self::subProcess<Modulation::Changing, false, Feedback::Modulated>)},
         {static_cast<process_func_ptr>(&Self::subProcess<Modulation::Changing, true, Feedback::Fixed>),
          static_cast<process_func_ptr>(&Self::subProcess<Modulation::Changing, true, Feedback::Modulated>)}},
    };
    return table[changing][interpolate_][modulated];
}

void ug_delay::onSetPin(int64_t time, UPlug* plug, state_type)
{
    // The delay time has no part in the choice of variant, so the process function can stay as it
    // is.
    if (plug->plugIndex == DelayTime)
    {
        CreateBuffer();
        return;
    }
    process_function = chooseVariant();
    // Only a Signal In event restarts the countdown. A Modulation or Feedback event on a silent
    // line that has already run out wakes it for one span, after which it sleeps again.
    if (plug->plugIndex == SignalIn)
    {
        armSilenceCountdown();
        GetPlug(SignalOut)->TransmitState(time, ST_RUN);
    }
    if (GetPlug(SignalIn)->state != ST_RUN)
    {
        // The variant is saved before it is replaced, since sub_process_static calls it through
        // saved_.
        saved_ = process_function;
        SET_PROCESS_FUNC(&ug_delay::sub_process_static);
    }
}

// Runs the saved variant and then inspects its output. A sample other than zero restarts the
// countdown, so feedback repeats keep the module awake until a line length plus a block has passed
// in silence: 12096 samples for a line of 12000 and a block of 96.
void ug_delay::sub_process_static(int start, int count)
{
    (this->*saved_)(start, count);
    const float* out = out_ + start;
    // NaN counts as silence here.
    if (std::any_of(out, out + count, [](float v) { return v > 0.0f || v < 0.0f; }))
    {
        armSilenceCountdown();
        return;
    }
    static_output_count -= count;
    if (static_output_count > 0)
        return;
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    // The output settles at the end of the span just written, hence the added count.
    GetPlug(SignalOut)->TransmitState(m_clock + count, ST_ONE_OFF);
}

// Compensated Delay.

ug_base* ug_compensated_delay::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<ug_compensated_delay*>(ug_base::Clone(lookup));
    // A copy takes over the latency already settled, so both delay alike. If it is still -1, the
    // copy works it out for itself.
    clone->cachedLatency_ = cachedLatency_;
    return clone;
}

void ug_compensated_delay::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &latencyMs_, L"Latency (ms)", DR_IN, DT_FLOAT, L"0", L"", IO_MINIMISED,
            L"Delays the signal by this amount AND reports it to the host for plugin delay-compensation. A "
            L"design-time constant.");
    ListPin(pins, nullptr, L"Signal In", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
}

int ug_compensated_delay::msToSamples(float ms) const
{
    // Without an engine there is no sample rate to convert with, and the result is 0.
    return audioMaster ? delay_line::msToSamples(ms, audioMaster->SampleRate()) : 0;
}

float ug_compensated_delay::readMsPinDefault() const
{
    return designTimeValueOr(GetPlug(LatencyMs), latencyMs_);
}

// A cached value below 0 means not settled yet. The first call prefers the latency recorded by the
// engine over the pin's design-time value, and later calls return the same number, so Open and
// calcDelayCompensation agree.
int ug_compensated_delay::latencyForGraph()
{
    if (cachedLatency_ < 0)
    {
        int recorded = 0;
        cachedLatency_ = recordedLatency(*this, recorded) ? recorded : msToSamples(readMsPinDefault());
    }
    return cachedLatency_;
}

int ug_compensated_delay::getReportedSelfLatency() const
{
    // A const method cannot fill the cache, so before the latency is settled the pin value is
    // converted afresh.
    return cachedLatency_ >= 0 ? cachedLatency_ : msToSamples(readMsPinDefault());
}

int ug_compensated_delay::calcDelayCompensation()
{
    // Settled before the base class does its work, with the result held in cachedLatency_ and not
    // in the field cleared below.
    latencyForGraph();
    // The engine writes every recorded latency into the field; this one is
    // the host's alone.
    latency = 0;
    return ug_base::calcDelayCompensation();
}

int ug_compensated_delay::Open()
{
    ug_base::Open();
    // One number sizes the ring and goes into the latency entry, which keeps the delay applied and
    // the delay reported equal.
    const int samples = latencyForGraph();
    prepareBuffer(samples);
    reserveLatencyEntry(*this, samples);
    SET_PROCESS_FUNC(&ug_compensated_delay::sub_process);
    GetPlug(SignalOut)->TransmitState(m_clock, ST_ONE_OFF);
    return 0;
}

void ug_compensated_delay::onSetPin(int64_t time, UPlug* plug, state_type)
{
    // The report is made under the module's handle, so it is skipped while there is no engine or
    // the handle is negative.
    if (plug->plugIndex == LatencyMs && audioMaster && getHandle() >= 0)
        audioMaster->SetModuleLatency(getHandle(), msToSamples(latencyMs_));
    if (GetPlug(SignalIn)->state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_compensated_delay::sub_process);
    }
    else
    {
        // The ring still holds earlier input when the signal settles. A ring of 480 samples and a
        // block of 96 give 576 samples before the output is constant throughout.
        static_output_count = ring_.size() + audioMaster->BlockSize();
        SET_PROCESS_FUNC(&ug_compensated_delay::sub_process_static);
    }
    // The output counts as streaming even for a steady input, because stored samples are still
    // coming out. sub_process_static announces the end.
    GetPlug(SignalOut)->TransmitState(time, ST_RUN);
}

void ug_compensated_delay::sub_process(int start, int count)
{
    ring_.process(in_ + start, out_ + start, count);
}

void ug_compensated_delay::sub_process_static(int start, int count)
{
    sub_process(start, count);
    // The settled state is sent when the countdown reports its end, timed to the end of this span.
    if (countDownStaticOutput(*this, count))
        GetPlug(SignalOut)->TransmitState(m_clock + count, ST_ONE_OFF);
}
