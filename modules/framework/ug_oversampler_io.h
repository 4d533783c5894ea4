#pragma once
// The two stage modules an oversampler places inside its inner graph. Each
// stage plug stands for one plug of the oversampler (its outer plug): the
// input stage up-samples outer audio into the inner graph and passes values,
// MIDI and stream states in, 13 outer samples late to stay in step with the
// interpolated audio; the output stage filters and decimates inner audio
// back to the outer rate and hands what leaves to the oversampler, which
// re-times it to the outer clock.
//
// Real-time contract: Open allocates (message or build thread); process
// functions and HandleEvent run on the audio thread and never allocate.

#include <cstdint>
#include <vector>

#include "modules/framework/oversampler_filters.h"
#include "modules/framework/ug_base.h"

// What a stage asks of the oversampler that owns it.
class IOversamplerStageOwner
{
public:
    // An event that left the inner graph on `plug`, an oversampler plug, at
    // inner time; the owner re-times it and sends it outside.
    virtual void RelayOutGoingEvent(UPlug* plug, ZorvaneEvent* e) = 0;
    virtual void RelayOutGoingState(int64_t innerTime, UPlug* plug, state_type state) = 0;

protected:
    ~IOversamplerStageOwner() = default;
};

class ug_oversampler_io : public ug_base
{
public:
    ug_oversampler_io() { flags |= MF_VOICE_AGGREGATOR; }

    // A stage plug standing for `outerPlug`, of the opposite direction, with
    // a buffer; its index is the stage's next plug index (build thread).
    UPlug* AddProxyPlug(UPlug* outerPlug);
    // The existing stage plug `index` of a cloned stage, now standing for
    // `outerPlug` (build thread).
    UPlug* GetProxyPlug(int index, UPlug* outerPlug);

    IOversamplerStageOwner* owner = nullptr;
    int32_t stagePosition = 0;  // outer samples into the outer buffers
    int32_t factor = 0;
    int32_t stagePhase = 0;     // inner samples processed, modulo factor
    std::vector<UPlug*> outerPlugs;
    std::vector<Oversampling::PinStream> pins;

protected:
    // At graph start every non-audio, non-MIDI plug sends a zero of its
    // datatype at time 0, so inputs are defined before the first value.
    static void sendZeroValue(UPlug* p);
    // Stream phases after the position moved on by one call.
    void advance(int count);
};

class ug_oversampler_in : public ug_oversampler_io
{
public:
    ug_base* Create() override { return new ug_oversampler_in; }
    int Open() override;
    void HandleEvent(ZorvaneEvent* e) override;
    // Its own lag only: nothing upstream of it is inside the inner graph.
    int calcReportedLatency() override { return latency; }

    // The oversampler resumed: pins still counting start their count again.
    void OnOversamplerResume();
    void subProcessUpsample(int bufferOffset, int count);
    void OnFirstSample();

    const float* sincKernel = nullptr;
    const float* gaussianKernel = nullptr;
    std::vector<Oversampling::UpsamplingInterpolator3<Oversampling::kUpsamplerTaps>> interpolators;
    int32_t restartCountdown = 0;
};

class ug_oversampler_out : public ug_oversampler_io
{
public:
    ug_base* Create() override { return new ug_oversampler_out; }
    ug_base* Clone(CUGLookupList& lookup) override;
    int Open() override;
    void HandleEvent(ZorvaneEvent* e) override;

    // Self latency and flush length for the filter setting and factor, behind
    // an input stage whose self latency is already set.
    void calcLatency(int setting, int factor, int inputLatency);
    void subProcessDownsample(int bufferOffset, int count);
    void subProcessFirFilter(int bufferOffset, int count);

    int32_t filterSetting = 0;
    int32_t taps = 0;
    const float* sincKernel = nullptr;
    const float* gaussianKernel = nullptr;
    std::vector<Oversampling::SincFilter> firFilters;
    std::vector<Oversampling::CascadeFilter2> iirCascades;
    bool firMode = false;
    int32_t firFlushLength = 0;
    int32_t predelay = 0;

private:
    // Every audio pin, last first, through its filter.
    template <class Filter, class RunPin>
    void downsampleEach(std::vector<Filter>& filters, RunPin runPin, int bufferOffset, int count);
};
