#pragma once
// The segment envelope: up to eight slopes, each from the present level
// toward a target at a rate from a pin, one of them the sustain segment that
// holds while the gate is high, the last one run after the gate falls.
// "ADSR" is attack, decay to the sustain level, and release. The value is
// multiplied by "Overall Level" on its way out. Each segment runs the
// cheapest routine its pins' states allow, and a constant output sleeps.

#include <array>

#include "modules/builtin/ug_control.h"

class ug_envelope_base : public ug_control
{
public:
    static constexpr int kMaxSegments = 8;

    int Open() override;
    void Resume() override;

    virtual void ChooseSubProcess() = 0;
    // Advances the segment and chooses its routine. Audio thread.
    virtual void next_segment();

    // Audio thread; never allocate.
    void sub_process(int start, int count);
    void process_with_gate(int start, int count);
    void OnGateChange(float gate);
    void VoiceReset();

    // Segment routines: each processes up to `frames` frames from `offset`
    // and answers with how many it consumed (fewer when its segment ends).
    int sub_process3(int offset, int frames);
    int sub_process4(int offset, int frames);
    int sub_process5(int offset, int frames);
    int sub_process5b(int offset, int frames);
    int sub_process6(int offset, int frames);
    int sub_process7(int offset, int frames);
    int sub_process8(int offset, int frames);
    int sub_process9(int offset, int frames);

protected:
    using SegmentFunction = int (ug_envelope_base::*)(int offset, int frames);

    // Seconds for a change of 1.0 (10 V) at rate r: 2^(10 r - 6.67).
    static float rateTime(float r);
    float stepFor(float r) const;
    bool gateStreams() const;
    // The value of a plug at the present sample.
    float valueNow(int plugIndex) const;
    void runSegments(int start, int count);
    // A slope whose rate pin streams, toward `goal` (stride 0: a constant,
    // 1: a streaming target).
    int slopeByRate(int offset, int frames, const float* goal, int goalStride);


    int16_t sustain_segment = 0;
    int16_t end_segment = 0;
    int16_t cur_segment = 0;
    int32_t samples_remaining = 0;
    float increment = 0.0f;
    float level = 0.0f;
    float scaled_increment = 0.0f;
    float scaled_level = 0.0f;
    int32_t outputPin_ = -1;
    int32_t gatePin_ = -1;
    int32_t overallPin_ = -1;
    SegmentFunction segment_sub_process = &ug_envelope_base::sub_process7;
    bool gate_high = false;
    float overall_level = 0.0f;
    float target = 0.0f;
    bool released = true;
    float* out_ = nullptr;
    std::array<float, kMaxSegments> segment_levels{};
    std::array<UPlug*, kMaxSegments> rate_plugs{};
    std::array<UPlug*, kMaxSegments> level_plugs{};
    // The sample clock of the frame being processed (or of the event).
    int64_t now_ = 0;
};

class ug_envelope : public ug_envelope_base
{
public:
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void ChooseSubProcess() override;
};

class ug_adsr : public ug_envelope
{
public:
    enum Pin
    {
        Gate,
        Attack,
        Decay,
        Sustain,
        Release,
        OverallLevel,
        SignalOut,
    };

    ug_adsr();
    static ZvModule* CreateObject() { return new ug_adsr; }
    ug_base* Create() override { return new ug_adsr; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
};
