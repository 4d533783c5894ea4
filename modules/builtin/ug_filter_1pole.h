#pragma once
// "1 Pole LP" and "1 Pole HP": one-pole filters whose cutoff follows "Pitch",
// 1 V per octave (5 V = 440 Hz) or 1 V per kHz. With a fixed cutoff and a
// static input the filter settles onto the input, holds the result for one
// block and sleeps.

#include "modules/builtin/dsp/one_pole.h"
#include "modules/framework/ug_base.h"

class ug_filter_1pole : public ug_base
{
public:
    enum Pin
    {
        Signal,
        Pitch,
        Output,
        FreqScale,
    };

    explicit ug_filter_1pole(bool lowPass = true) : lowPass_(lowPass) {}
    static ZvModule* CreateObject() { return new ug_filter_1pole; }
    ug_base* Create() override { return new ug_filter_1pole; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; fills the shared coefficient table once per rate.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void OnFirstSample();

    void process_all_lp(int start, int count);
    void process_all_hp(int start, int count);
    void process_fixed_freq_lp(int start, int count);
    void process_fixed_freq_hp(int start, int count);
    void process_fixed_freq_lp_settling(int start, int count);
    void process_fixed_freq_hp_settling(int start, int count);
    void process_static(int start, int count);

    float state() const { return s_; }
    float coefficient() const { return l_; }

private:
    float coefficientOf(float pitch) const
    {
        return one_pole::coefficient(table_, freqScale_, pitch, audioMaster->SampleRate());
    }
    template <class Filter> void runVarying(int start, int count);
    template <class Filter> void runFixed(int start, int count);
    // After a span toward the static input `d`: holds it once settled.
    void settleOnto(float d);

    bool lowPass_;
    int16_t freqScale_ = one_pole::VoltPerOctave;
    float s_ = 0.0f;
    float l_ = 0.0f;
    const float* table_ = nullptr;
    float* in_ = nullptr;
    float* pitch_ = nullptr;
    float* out_ = nullptr;
};

class ug_filter_1pole_hp : public ug_filter_1pole
{
public:
    ug_filter_1pole_hp() : ug_filter_1pole(false) {}
    static ZvModule* CreateObject() { return new ug_filter_1pole_hp; }
    ug_base* Create() override { return new ug_filter_1pole_hp; }
};
