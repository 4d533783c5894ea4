#pragma once
// The modules the latency pass puts in front of inputs whose signal arrives
// early, and "ZV DAW Sample Rate", the host's rate even inside an
// oversampled sub-patch.
//   "ZV LatencyAdjust"             delays an audio signal by N samples; a
//                                  classic module, run by the SDK3 host.
//   "ZV LatencyAdjust-eventbased2" delays the value and MIDI events of one
//                                  connection of any other datatype by N.
//   "ZV DAW Sample Rate"           a classic module; outputs the top audio
//                                  master's rate at graph start.
// The file also registers the description "ZV LatencyAdjust-eventbased",
// which has no factory: the engine builds the "...2" form.

#include <cstdint>
#include <vector>

#include "modules/framework/ug_base.h"
#include "sdk/zmpi/mp_base.h"

class LatencyAdjust final : public MpBase2
{
public:
    enum Pin
    {
        In,
        Out,
    };

    LatencyAdjust();
    // The module a graph module runs, when it is one; else null.
    static LatencyAdjust* of(ug_base* module);

    // Set by the latency pass before the graph opens.
    void setDelay(int samples) { delay_ = samples > 0 ? samples : 0; }
    int delay() const { return delay_; }

    // Voice clones (N still 0) take the N of the first module of their
    // chain. Allocates the delay line.
    int32_t open() override;
    // Audio thread; never allocates.
    void onGraphStart() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

private:
    AudioInPin signalIn_;
    AudioOutPin signalOut_;
    std::vector<float> line_;
    int32_t position_ = 0;
    int32_t delay_ = 0;
};

class LatencyAdjustEventBased2 : public ug_base
{
public:
    static ZvModule* CreateObject() { return new LatencyAdjustEventBased2; }
    ug_base* Create() override { return new LatencyAdjustEventBased2; }
    ug_base* Clone(CUGLookupList& lookup) override;

    // Its delay is its reported self latency. Gives it an input (plug 0) and
    // an output (plug 1) of the datatype. Allocates.
    void setDatatype(EPlugDataType type);
    EPlugDataType datatype() const { return datatype_; }

    // Audio thread: forwards every queued event, N samples later unless it
    // is stamped 0 (the values of graph start). Never allocates for values
    // that fit the event pool's blocks.
    void DoProcess(int bufferOffset, int sampleFrames) override;

private:
    EPlugDataType datatype_ = DT_NONE;
};

class DawSampleRate final : public MpBase2
{
public:
    DawSampleRate();
    // Audio thread; never allocates.
    void onGraphStart() override;

private:
    MpControlPin<float, MP_OUT> sampleRate_;
};
