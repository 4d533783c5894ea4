#pragma once
// Feedback delays: the modules a loop may pass through. Each builds itself as
// a pair, an in side that takes the signal and an out side that delivers it,
// joined by a private MIDI link that orders the out side after the in side.
// Sorting cuts the link of a pair that closes a loop: the out side then runs
// first and what the in side takes in reaches the out side's consumers one
// engine block later. A pair whose link survives lies in no loop and is
// removed once the graph is sorted, its sources wired straight to its
// destinations, so it costs nothing.

#include <array>
#include <cstdint>

#include "modules/framework/ug_base.h"

class ug_feedback_delay_out;

// Removes a pair whose link survived sorting (in no loop), wiring the in
// side's sources to the out side's destinations; both sides are destroyed.
// Build thread, after sorting.
void BypassFeedbackModule(ug_base* inSide, int voice);

// "Feedback Delay": audio. The in side writes its input straight into the
// out side's output buffer and forwards stream states one block later.
class ug_feedback_delay : public ug_base
{
public:
    enum Pin
    {
        AudioIn,
        AudioOut,
        DelayTimeOut,
        Link,
    };

    static ZvModule* CreateObject() { return new ug_feedback_delay; }
    ug_base* Create() override { return new ug_feedback_delay; }
    ug_base* Clone(CUGLookupList& lookup) override;
    void DoProcess(int bufferOffset, int sampleFrames) override;
    // Builds the out side and links the two; build thread, allocates.
    void BuildHelperModule() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    std::unique_ptr<FeedbackTrace> PPSetDownstream() override;
    void PPPropogateVoiceNum(int voiceNumber) override;
    void BypassRedundentModules(int voice) override { BypassFeedbackModule(this, voice); }

    void sub_process(int start, int count);
    void sub_process_static(int start, int count);
    void sub_process_silence(int start, int count);

    ug_feedback_delay_out* partner = nullptr;
    // The first static value is always forwarded.
    float lastValue = -123456.0f;
    state_type lastState = ST_STOP;
    int32_t latency = 0;
    float delayTime = 0.0f;

private:
    void chooseProcess(state_type state);

    float* in_ = nullptr;
    int64_t endClock_ = 0;
    bool cancellation_ = false;
};

class ug_feedback_delay_out : public ug_base
{
public:
    enum Pin
    {
        Link,
        AudioOut,
        DelayTimeOut,
        Spare,
    };
    // State changes waiting to go out; a longer queue keeps the newest in
    // its last entry, so that the audio thread never allocates.
    static constexpr size_t kPendingCapacity = 64;

    ug_base* Create() override { return new ug_feedback_delay_out; }
    ug_base* Clone(CUGLookupList& lookup) override;
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    void PPSetUpstream() override;
    void PPPropogateVoiceNumUp(int voiceNumber) override;

    // A state change at the in side, `samples` into the out side's next run.
    // Audio thread; never allocates.
    void StatusChangeFromFeedbackIn(int samples, state_type state);
    void OnFirstSample();
    void sub_process(int start, int count);

    float* audioOut = nullptr;
    float delayTime = 0.0f;
    ug_feedback_delay* partner = nullptr;

    struct Pending
    {
        int32_t samples;
        state_type state;
    };
    std::array<Pending, kPendingCapacity> pending{};
    size_t pendingCount = 0;
};

// The typed pairs: every value or MIDI event at the in side is sent out by the
// out side one block later. Side 0 is the in side, 1 the out side.
template <int Datatype, int Side> class ug_feedback_delay_base : public ug_base
{
public:
    using Partner = ug_feedback_delay_base<Datatype, 1 - Side>;
    static constexpr bool kInSide = Side == 0;

    static ZvModule* CreateObject() { return new ug_feedback_delay_base; }
    ug_base* Create() override { return new ug_feedback_delay_base; }
    ug_base* Clone(CUGLookupList& lookup) override;
    // Audio thread; never allocates for values of up to eight bytes.
    void HandleEvent(ZorvaneEvent* e) override;
    void BuildHelperModule() override;
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    void PPSetUpstream() override;
    void PPPropogateVoiceNumUp(int voiceNumber) override;
    void BypassRedundentModules(int voice) override
    {
        if constexpr (kInSide)
            BypassFeedbackModule(this, voice);
    }

    Partner* partner = nullptr;
    int32_t latency = 0;
    bool cancellation = false;
};
