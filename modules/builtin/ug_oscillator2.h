#pragma once
// "Oscillator": sine, saw, ramp, triangle and pulse read from band-limited
// tables shared by every oscillator of the process, plus white and pink
// noise. Pitch at 1 V per octave (5 V = 440 Hz) or 1 V per kHz, phase
// modulation, hard sync with sub-sample timing and an optional 4-sample
// blend, and a 20-sample blend whenever the pitch moves it to another table.
// The output always streams; the module never sleeps.

#include <cstdint>
#include <vector>

#include "modules/builtin/shared_osc_wave_table.h"
#include "modules/framework/ug_base.h"

// The harmonic spectra the table builder knows.
enum osc_waveform2 : int
{
    OWS_SINE = 0,
    OWS_COSINE = 1,
    OWS_SAW = 2,
    OWS_TRIANGLE = 5,
};

class ug_oscillator2 : public ug_base
{
public:
    enum Pin
    {
        Pitch,
        PulseWidth,
        Waveform,
        AudioOut,
        Sync,
        PhaseMod,
        FreqScale,
        PmDepth,
        SmoothPeaks,
        SyncXFade,
    };
    enum Wave : int16_t
    {
        Sine,
        Saw,
        Ramp,
        Triangle,
        Pulse,
        WhiteNoise,
        PinkNoise,
    };
    static constexpr int kVoltToHzEntries = 1058;
    static constexpr int kTableFadeSamples = 20;
    static constexpr int kSyncFadeSamples = 4;

    static ZvModule* CreateObject() { return new ug_oscillator2; }
    ug_base* Create() override { return new ug_oscillator2; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Engine-building thread; takes the oscillator table lock, may allocate.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Fills `family` with the tables of waveform `w` for the integer part of
    // `sampleRate` (-1: any rate), or finds them when they exist. Caller holds
    // oscillatorTableLock(); allocates.
    static void FillWaveTable(ug_base* module, float sampleRate, std::vector<SharedOscWaveTable>& family,
                              osc_waveform2 w, bool smooth);
    // "osc VtoHz" for the module's sample rate. Caller holds
    // oscillatorTableLock(); allocates.
    static void InitVoltToHzTable(ug_base* module, ULookup*& table);

    // Audio thread, from here on.
    void OnFirstSample();
    void ChangeWaveform(unsigned blockPosition);
    void switch_wavetable(unsigned increment, unsigned blockPosition);
    void ChooseProcessFunction(int blockPosition);

    // The phase step per sample for pitch `v` (volts / 10).
    uint32_t pitchToIncrement(float v) const;

    void process_with_sync(int start, int count);
    void process_sync_crossfade(int start, int count);
    void process_wave_crossfade(int start, int count);
    void process_white_noise(int start, int count);
    void process_pink_noise(int start, int count);
    void process_silent(int start, int count);

    // The sixteen table readers: streaming pitch and/or phase modulation
    // ("fp": neither), by output shape.
    enum class Shape
    {
        Plain,
        Ramp,
        Pulse,
        WidthPulse,
    };
    template <bool PitchRuns, bool PhaseModRuns, Shape S> void readTable(int start, int count);
    void sub_process(int s, int c) { readTable<true, true, Shape::Plain>(s, c); }
    void sub_process_pitch(int s, int c) { readTable<true, false, Shape::Plain>(s, c); }
    void sub_process_phase(int s, int c) { readTable<false, true, Shape::Plain>(s, c); }
    void sub_process_fp(int s, int c) { readTable<false, false, Shape::Plain>(s, c); }
    void sub_process_ramp(int s, int c) { readTable<true, true, Shape::Ramp>(s, c); }
    void sub_process_pitch_ramp(int s, int c) { readTable<true, false, Shape::Ramp>(s, c); }
    void sub_process_phase_ramp(int s, int c) { readTable<false, true, Shape::Ramp>(s, c); }
    void sub_process_fp_ramp(int s, int c) { readTable<false, false, Shape::Ramp>(s, c); }
    void sub_process_pulse(int s, int c) { readTable<true, true, Shape::Pulse>(s, c); }
    void sub_process_pitch_pulse(int s, int c) { readTable<true, false, Shape::Pulse>(s, c); }
    void sub_process_phase_pulse(int s, int c) { readTable<false, true, Shape::Pulse>(s, c); }
    void sub_process_fp_pulse(int s, int c) { readTable<false, false, Shape::Pulse>(s, c); }
    void sub_process_pw_pulse(int s, int c) { readTable<true, true, Shape::WidthPulse>(s, c); }
    void sub_process_pw_pitch_pulse(int s, int c) { readTable<true, false, Shape::WidthPulse>(s, c); }
    void sub_process_pw_phase_pulse(int s, int c) { readTable<false, true, Shape::WidthPulse>(s, c); }
    void sub_process_pw_fp_pulse(int s, int c) { readTable<false, false, Shape::WidthPulse>(s, c); }

    // The phase offset for a modulation `m` at depth `d`: twice the signed
    // fraction of d × m as a phase.
    static uint32_t phaseModOffset(float depth, float modulation);

    // State the tests look at.
    uint32_t phase = 0;
    uint32_t increment = 0;
    const float* currentTable = nullptr;
    const float* targetTable = nullptr;
    int tableFadeCount = 0;
    int syncFadeCount = 0;
    const std::vector<SharedOscWaveTable>* family = nullptr;

private:
    bool noiseSelected() const { return waveform_ == WhiteNoise || waveform_ == PinkNoise; }

    uint32_t upperBound_ = 0;
    uint32_t lowerBound_ = 0;
    const float* samples_ = nullptr;
    std::vector<SharedOscWaveTable> sine_, smoothSaw_, plainSaw_, triangle_;
    SharedOscWaveTable silence_;
    const float* voltToHz_ = nullptr;
    float incrementPerHz_ = 0.0f;
    float sampleRate_ = 44100.0f;
    bool tablesReady_ = false;

    int16_t waveform_ = Sine;
    int16_t freqScale_ = 0;
    bool smooth_ = true;
    bool syncFade_ = true;
    float* pitch_ = nullptr;
    float* pulseWidth_ = nullptr;
    float* sync_ = nullptr;
    float* phaseMod_ = nullptr;
    float* pmDepth_ = nullptr;
    float* out_ = nullptr;

    uint32_t pulseOffset_ = 0;
    uint32_t pmOffset_ = 0;
    bool syncLow_ = true;
    float lastSync_ = 0.0f;
    uint32_t syncJump_ = 0;
    process_func_ptr syncInner_ = &ug_base::process_nothing;
    process_func_ptr fadeInner_ = &ug_base::process_nothing;

    uint32_t noise_ = 0;
    float pink_[6] = {};
};
