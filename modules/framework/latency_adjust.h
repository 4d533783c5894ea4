#pragma once
// The modules the latency pass puts in front of inputs whose signal arrives
// early, and "ZV DAW Sample Rate", the host's rate even inside an
// oversampled sub-patch.
//   "ZV LatencyAdjust"             delays an audio signal by N samples.
//   "ZV LatencyAdjust-eventbased2" delays the value and MIDI events of one
//                                  connection of any other datatype by N.

#include <vector>

#include "modules/framework/ug_base.h"

class LatencyAdjust : public ug_base
{
public:
    enum Pin
    {
        In,
        Out,
    };

    static ZvModule* CreateObject() { return new LatencyAdjust; }
    ug_base* Create() override { return new LatencyAdjust; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    // Set by the latency pass before the graph opens.
    void setDelay(int samples) { delay_ = samples; }
    int delay() const { return delay_; }

    // Voice clones take the delay of the first module of their chain.
    // Allocates the delay line.
    int Open() override;
    void HandleEvent(ZorvaneEvent* e) override;
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    ug_base* Clone(CUGLookupList& lookup) override;

    // Audio thread; never allocates.
    void subProcess(int bufferOffset, int sampleFrames);
    // The same, counting down to sleep once the input is static.
    void subProcessCountdown(int bufferOffset, int sampleFrames);

private:
    float* in_ = nullptr;
    float* out_ = nullptr;
    std::vector<float> line_;
    int position_ = 0;
    int delay_ = 0;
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

class DawSampleRate : public ug_base
{
public:
    static ZvModule* CreateObject() { return new DawSampleRate; }
    ug_base* Create() override { return new DawSampleRate; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    void HandleEvent(ZorvaneEvent* e) override;

    float sampleRate = 0.0f;
};
