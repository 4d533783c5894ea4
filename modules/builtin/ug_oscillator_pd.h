#pragma once
// "Phase Dist Osc": a shared cosine table read through a piecewise-linear
// bend of the phase whose breakpoints move with "Modulation Depth", so that a
// cosine at depth 0 turns into saw, square, pulse and similar shapes; the
// "Reso" shapes read the cosine faster under a window that restarts every
// cycle. "Wave1" and "Wave2" alternate cycle by cycle. A one-pole high-pass
// near 7 Hz takes out the DC the bent shapes carry. Always streams.

#include <cstdint>
#include <vector>

#include "modules/builtin/shared_osc_wave_table.h"
#include "modules/framework/ug_base.h"

class ug_oscillator_pd : public ug_base
{
public:
    enum Pin
    {
        Pitch,
        ModulationDepth,
        AudioOut,
        Wave1,
        Wave2,
        FreqScale,
    };
    enum Shape : int16_t
    {
        None = -1,
        Saw,
        Square,
        PulseShape,
        DblSine,
        SawPulse,
        Reso1,
        Reso2,
        Reso3,
    };
    static constexpr int kMaxRecords = 18;
    static constexpr int kMaxSlots = 8;

    static ZvModule* CreateObject() { return new ug_oscillator_pd; }
    ug_base* Create() override { return new ug_oscillator_pd; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Engine-building thread; takes the oscillator table lock, may allocate.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void FillSegmentTable();
    void ChooseProcessFunction();
    uint32_t pitchToIncrement(float v) const;

    void sub_process(int start, int count) { bend<true>(start, count); }
    void sub_process_fp(int start, int count) { bend<false>(start, count); }
    void sub_process_overload_pitch(int start, int count);
    void sub_process_overload(int start, int count);
    void process_silent(int start, int count);

    uint32_t phase = 0;
    uint32_t increment = 0;
    bool overload = false;
    float dcState = 0.0f;

private:
    struct Breakpoint
    {
        float x0; // position at depth 0, in cycles
        float y;  // table phase there, in cycles
        float d;  // bending shapes: shift per unit of depth; "Reso": the window
    };
    template <bool PitchRuns> void bend(int start, int count);
    void appendShape(int shape);
    void updateOverload();

    std::vector<SharedOscWaveTable> cosine_;
    const float* samples_ = nullptr;
    uint32_t limit_ = 0;
    float dcCoefficient_ = 0.0f;
    float sampleRate_ = 44100.0f;

    Breakpoint records_[kMaxRecords] = {};
    int recordCount_ = 0;
    int slotStart_[kMaxSlots + 1] = {};
    bool slotIsReso_[kMaxSlots] = {};
    int slotCount_ = 0;
    int slot_ = 0;
    int record_ = 0;

    int16_t wave1_ = Saw;
    int16_t wave2_ = Saw;
    int16_t freqScale_ = 0;
    float* pitch_ = nullptr;
    float* depth_ = nullptr;
    float* out_ = nullptr;
};
