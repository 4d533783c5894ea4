/*
 * Holds two delays that line up signals and one module that reports the host's sample rate. The
 * audio delay is a ring of N samples: open() sizes it, onGraphStart() primes it, and subProcess()
 * swaps old samples for new ones. The event delay keeps no line of its own; it forwards each event
 * with a later time stamp and lets the receiver's queue do the waiting. In both, N has to be set
 * before processing starts, and cloned voices obtain it from the module they were copied from or
 * from the head of their chain.
 */
#include "modules/framework/latency_adjust.h"

#include <algorithm>
#include <utility>

#include "engine/module_factory.h"
#include "modules/framework/ug_plugin3.h"
#include "modules/link_anchors.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV LatencyAdjust" name="LA" category="Debug">
    <Audio>
      <Pin name="In" datatype="float" rate="audio" linearInput="true" />
      <Pin name="Out" datatype="float" rate="audio" direction="out" />
    </Audio>
  </Plugin>
  <Plugin id="ZV LatencyAdjust-eventbased" name="LA" category="Debug">
    <Audio />
  </Plugin>
  <Plugin id="ZV DAW Sample Rate" name="DAW Sample Rate" category="Diagnostic">
    <Audio>
      <Pin name="DAW Sample Rate" datatype="float" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

template <typename Module>
zmpi::IMpUnknown* create()
{
    return static_cast<zmpi::IMpPlugin2*>(new Module);
}

// The && chain stops at the first failure, so the XML descriptions are registered only after all
// three factories have been accepted.
[[maybe_unused]] const bool registered =
    RegisterPlugin_lib(0, L"ZV LatencyAdjust", &create<LatencyAdjust>) == 0 &&
    ModuleFactory_RegisterModule(L"ZV LatencyAdjust-eventbased2", 474, 32829, nullptr,
                                 &LatencyAdjustEventBased2::CreateObject, CF_STRUCTURE_VIEW) &&
    RegisterPlugin_lib(0, L"ZV DAW Sample Rate", &create<DawSampleRate>) == 0 && RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_DAWSampleRate() {}

// ---------------------------------------------------------------------------

LatencyAdjust::LatencyAdjust()
{
    initializePin(In, signalIn_);
    initializePin(Out, signalOut_);
}

LatencyAdjust* LatencyAdjust::of(ug_base* module)
{
    // Two casts are needed because the graph holds the adapter, not the plugin it runs. Either one
    // failing yields null, so any graph module may be passed.
    auto* adapter = dynamic_cast<ug_plugin3Base*>(module);
    return adapter ? dynamic_cast<LatencyAdjust*>(adapter->GetZmpiPlugin()) : nullptr;
}

int32_t LatencyAdjust::open()
{
    // A zero delay may mean a voice clone that was never given its N, so the first clone is asked.
    // If this module is itself the first, it reads back its own 0 and nothing changes.
    if (delay_ == 0 && host)
    {
        void* raw = nullptr;
        if (host->createCloneIterator(&raw) == zmpi::MP_OK && raw)
        {
            auto* clones = static_cast<zmpi::IMpCloneIterator*>(raw);
            zmpi::IMpUnknown* first = nullptr;
            if (clones->first() == zmpi::MP_OK && clones->next(&first) == zmpi::MP_OK)
            {
                if (auto* chainHead = dynamic_cast<LatencyAdjust*>(first))
                    delay_ = chainHead->delay_;
            }
            clones->release();
        }
    }
    // Sized here because the audio thread must not allocate. A delay of 0 leaves the line empty,
    // which subProcess() handles separately.
    line_.assign(static_cast<size_t>(delay_), 0.0f);
    position_ = 0;
    return MpBase2::open();
}

void LatencyAdjust::onGraphStart()
{
    MpBase2::onGraphStart();
    signalOut_.setStreaming(false, blockPosition);
    setSubProcess(&LatencyAdjust::subProcess);
    // Until real input has passed through, the output repeats its first value.
    std::fill(line_.begin(), line_.end(), signalIn_.getValue(0));
}

void LatencyAdjust::onSetPins()
{
    // The output's stream state changes when the input's change comes out.
    const bool streaming = signalIn_.isStreaming();
    // The position may lie beyond the current block: a change at 10 with a delay of 64 is
    // announced for 74.
    signalOut_.setStreaming(streaming, blockPosition + delay_);
    // A static input still has N samples in the line: run that much longer
    // than the one block the static output allows before sleep.
    if (!streaming)
        sleepCountdown += delay_;
}

void LatencyAdjust::subProcess(int32_t sampleFrames)
{
    const float* in = signalIn_.getBuffer() + blockPosition;
    float* out = signalOut_.getBuffer() + blockPosition;
    // Needed as more than a shortcut: with an empty ring the run length below would be 0 and the
    // loop would not end.
    if (delay_ <= 0)
    {
        std::copy(in, in + sampleFrames, out);
        return;
    }
    // When input and output share a buffer, copying a whole run out would overwrite input not yet
    // stored. Exchanging sample by sample reads each input before its place is written.
    if (in == out)
    {
        for (int32_t i = 0; i < sampleFrames; ++i)
        {
            float& slot = line_[static_cast<size_t>(position_)];
            out[i] = std::exchange(slot, in[i]);
            if (++position_ == delay_)
                position_ = 0;
        }
        return;
    }
    // Runs up to the ring's end: what the line holds there goes out, the
    // input takes its place.
    for (int32_t done = 0; done < sampleFrames;)
    {
        // With a delay of 4, position 3 and 6 frames, the runs are 1, 4 and 1, and the position
        // ends at 1. A block longer than the delay thus reads back samples stored earlier in the
        // same call.
        const int32_t n = std::min(sampleFrames - done, delay_ - position_);
        float* slot = line_.data() + position_;
        std::copy_n(slot, n, out + done);
        std::copy_n(in + done, n, slot);
        done += n;
        position_ += n;
        if (position_ == delay_)
            position_ = 0;
    }
}

// ---------------------------------------------------------------------------

void LatencyAdjustEventBased2::setDatatype(EPlugDataType type)
{
    datatype_ = type;
    // Input first, then output, since DoProcess() relies on plug 1 being the output. A repeated
    // call adds no plugs and changes only the stored datatype.
    while (plugCount() < 2)
    {
        auto* p = new UPlug(this, plugCount() == 0 ? DR_IN : DR_OUT, type);
        AddPlug(p);
        p->CreateBuffer();
    }
}

ug_base* LatencyAdjustEventBased2::Clone(CUGLookupList& lookup)
{
    // The cast relies on Create() returning this class. The datatype must be carried over here
    // because the base class does not know the field.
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
    // Drains the whole queue whatever the time stamps, since each event is only passed on with a
    // later time. Unlinking comes first so that firstEvent() advances, and release comes last
    // because the event's data is still read while forwarding.
    while (ZorvaneEvent* e = firstEvent())
    {
        unlinkEvent(e);
        if (e->eventType == UET_EVENT_SETPIN || e->eventType == UET_EVENT_MIDI)
        {
            // With a latency of 64, an event stamped 1000 arrives at 1064. Stamp 0 stays 0, so
            // start values are in place from the first sample.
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
    // The queue is empty by now, so the module can sleep once its clock has been moved past this
    // block.
    m_clock += sampleFrames;
    SleepMode();
}

// ---------------------------------------------------------------------------

DawSampleRate::DawSampleRate()
{
    initializePin(0, sampleRate_);
}

void DawSampleRate::onGraphStart()
{
    MpBase2::onGraphStart();
    // Inside an oversampler the adapter's master runs at a multiple of the
    // host's rate; the outermost master runs at the host's.
    auto* adapter = dynamic_cast<ug_base*>(host.get());
    // For a host at 44100 with fourfold oversampling, the inner master reports 176400 while this
    // one reports 44100. Without a master the pin is left unset.
    IZvAudioMaster* master = adapter ? adapter->OutermostAudioMaster() : nullptr;
    if (master)
        sampleRate_ = master->SampleRate();
}
