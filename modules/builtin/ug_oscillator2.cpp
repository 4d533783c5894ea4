/*
 * Plays band-limited waveforms from shared wavetables, read by a 32-bit phase whose full range is
 * one cycle. Open finds or builds the table families; pitch becomes a phase increment, and
 * switch_wavetable picks a table whose harmonics fit it. ChooseProcessFunction stacks the
 * processing: a readTable variant at the core, a table crossfade around it while a switch is under
 * way, and sync handling outermost. The two noise types bypass that stack. phase and pmOffset_ are
 * shared by these layers, so a layer that renders a stretch twice has to put both back before its
 * second pass.
 */
#include "modules/builtin/ug_oscillator2.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Oscillator", 32819, 144, nullptr, &ug_oscillator2::CreateObject, CF_STRUCTURE_VIEW);

constexpr double kTwoPow32 = 4294967296.0;
// 2^31 × 2^(-1/6): the increment at which a harmonic sits a whole tone
// below half the sample rate, divided by that harmonic's number.
constexpr double kHarmonicLimit = 1913190429.2305396;
// 2^(-1/12), a semitone down. It puts a table's lower threshold below the point at which the table
// is selected, so a pitch wavering around that point doesn't start one crossfade after another.
constexpr double kSemitoneDown = 0.9438743126816934;
constexpr double kGroupRatio = 1.414213562373095;
constexpr float kTableFadeStep = 0.0476190485060215f; // 1/21
constexpr float kTableFadeTotal = 1.047619104385376f; // 22/21

struct Harmonic
{
    int number;
    double amplitude;
};

// The factors scale each series to a peak near 0.5. For the saw, 0.32 is about 1/π and the minus
// sign makes it rise from -0.5 to 0.5 over a cycle. For the triangle, 0.405 is about 4/π², on odd
// harmonics of alternating sign.
std::vector<Harmonic> harmonicsOf(osc_waveform2 w)
{
    std::vector<Harmonic> h;
    switch (w)
    {
    case OWS_SAW:
        for (int k = 0; k < 256; ++k)
            h.push_back({k + 1, -0.32 / (k + 1)});
        break;
    case OWS_TRIANGLE:
        for (int k = 0; k < 128; ++k)
        {
            const double n = 2.0 * k + 1.0;
            h.push_back({2 * k + 1, (k % 2 == 0 ? 0.405 : -0.405) / (n * n)});
        }
        break;
    default: // sine and cosine
        h.push_back({1, 0.5});
        break;
    }
    return h;
}

std::wstring tableName(osc_waveform2 w, int index, bool smooth)
{
    return L"ZvOsc2Wave" + std::to_wstring(static_cast<int>(w)) + L"H" + std::to_wstring(index) + L"G" +
           (smooth ? L"1" : L"0");
}

// Bands of harmonics: each table adds the harmonics up to the next start,
// about half an octave above the last.
std::vector<int> groupStarts(const std::vector<Harmonic>& h)
{
    const int n = static_cast<int>(h.size());
    std::vector<int> starts;
    int s = 0;
    while (s < n)
    {
        starts.push_back(s);
        if (s == n - 1)
            break;
        // When no harmonic lies far enough above, the last one becomes the final start, so the
        // richest table holds the whole series. For the saw the starts are harmonics 1, 2, 3, 5,
        // 8, 12, 17, 25 and so on to 210, then 256: 15 tables.
        int next = n - 1;
        for (int j = s + 1; j < n; ++j)
        {
            if (h[j].number >= h[s].number * kGroupRatio)
            {
                next = j;
                break;
            }
        }
        s = next;
    }
    return starts;
}

float interpolate(const float* s, uint32_t phase)
{
    // The top 9 bits pick one of 512 steps and the low 23 bits the position between it and the
    // next. Step 511 reads s[512], so a table must repeat its first sample after the cycle.
    const uint32_t i = phase >> 23;
    const float r = static_cast<float>(phase & 0x7FFFFF) * (1.0f / 8388608.0f);
    return s[i] + r * (s[i + 1] - s[i]);
}

// One step of the noise generator: uniform in [-0.5, 0.5).
float white(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    // Random mantissa bits under the exponent of 1.0 give a float in [1, 2), which is then centred
    // on 0.
    return std::bit_cast<float>(0x3F800000u | (state & 0x7FFFFFu)) - 1.5f;
}

// The pulse width limited to ±0.99; NaN gives a square.
float limitWidth(float c)
{
    if (c != c)
        return 0.0f;
    // At exactly ±1 the two saw reads that form the pulse would coincide and cancel to silence. A
    // width of 0.99 still leaves them 0.5% of a cycle apart.
    return std::clamp(c, -0.99f, 0.99f);
}
} // namespace

// A reference to this empty function makes a linker take this object out of a static library, and
// the registration above comes with it.
void zv_static_library_init_ug_oscillator2() {}

void ug_oscillator2::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Pitch", DR_IN, DT_AUDIO, L"5", L"100, 0, 10, 0", IO_POLYPHONIC_ACTIVE,
            L"1 Volt per Octave, 5V = Middle A", &pitch_);
    ListPin(pins, nullptr, L"Pulse Width", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE,
            L"Width of rectangular pulse. -10 to 10 Volts = 0 to 100%", &pulseWidth_);
    ListPin(pins, &waveform_, L"Waveform", DR_IN, DT_ENUM, L"1",
            L"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise", IO_POLYPHONIC_ACTIVE,
            L"Selects different wave shapes");
    ListPin(pins, nullptr, L"Audio Out", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
    ListPin(pins, nullptr, L"Sync", DR_IN, DT_AUDIO, L"0", L"100, 0, 5, -5", IO_POLYPHONIC_ACTIVE,
            L"Syncs this Oscillator to an external signal, usually another oscillator to produce a gnarly sound.",
            &sync_);
    ListPin(pins, nullptr, L"Phase Mod", DR_IN, DT_AUDIO, L"0", L"100, 0, 10, 0", IO_POLYPHONIC_ACTIVE,
            L"Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't work on Pulse "
            L"waveform.",
            &phaseMod_);
    ListPin(pins, &freqScale_, L"Freq Scale", DR_IN, DT_ENUM, L"0", L"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED,
            L"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
    ListPin(pins, nullptr, L"PM Depth", DR_IN, DT_AUDIO, L"5", L"100, 0, 10, 0", IO_POLYPHONIC_ACTIVE,
            L"Varies the phase modulation depth (0 to 10 Volts)", &pmDepth_);
    ListPin(pins, &smooth_, L"Smooth Peaks (Gibbs Effect)", DR_IN, DT_BOOL, L"1", L"", IO_MINIMISED,
            L"Improves the Wave Appearance by rolling off upper harmonics, reduces wave 'brightness' though.");
    ListPin(pins, &syncFade_, L"Sync X-Fade (Anti Alias)", DR_IN, DT_BOOL, L"1", L"", IO_MINIMISED,
            L"Reduces Alias noise when Syncing at Audio rates. Can be disabled to provide precise note-on phase sync "
            L"(usefull for phase modulation patches)");
}

void ug_oscillator2::FillWaveTable(ug_base* module, float sampleRate, std::vector<SharedOscWaveTable>& family,
                                   osc_waveform2 w, bool smooth)
{
    const int rate = static_cast<int>(sampleRate);
    family.clear();

    ULookup* found = nullptr;
    module->CreateSharedLookup2(tableName(w, 0, smooth), found, rate, SharedOscWaveTable::kWords, false,
                                SLS_ALL_MODULES);
    // Table 0 stands for the whole family because the build below creates it last. The members are
    // then collected by index until a lookup gives null.
    if (found)
    {
        for (int i = 0;; ++i)
        {
            ULookup* t = nullptr;
            module->CreateSharedLookup2(tableName(w, i, smooth), t, rate, SharedOscWaveTable::kWords, false,
                                        SLS_ALL_MODULES);
            if (!t)
                break;
            SharedOscWaveTable entry;
            // A table that is too small is entered as null rather than skipped, so that Open
            // notices it and keeps the oscillator silent.
            entry.table = t->size >= SharedOscWaveTable::kWords ? t : nullptr;
            entry.sampleRate = -1;
            family.push_back(entry);
        }
        return;
    }

    const std::vector<Harmonic> harmonics = harmonicsOf(w);
    const std::vector<int> starts = groupStarts(harmonics);
    const int tables = static_cast<int>(starts.size());
    family.resize(static_cast<size_t>(tables));

    std::vector<double> amplitude(harmonics.size());
    for (int k = 0; k < tables; ++k)
    {
        // Building runs from the fundamental alone, at the highest index, to the full series at
        // index 0. The order matters: each step writes its limit into the table at t + 1, which
        // must already exist.
        const int t = tables - 1 - k;
        SharedOscWaveTable& entry = family[static_cast<size_t>(t)];
        if (!entry.Create(module, tableName(w, t, smooth), rate))
            continue;
        float* words = entry.words();
        const int top = starts[static_cast<size_t>(k)];
        // For the table that ends at harmonic 2 this is 956595214. At a 44100 Hz sample rate that
        // is a fundamental of about 9822 Hz, with the harmonic near 19644 Hz, still below the
        // 22050 Hz where it would fold back.
        const double limit = kHarmonicLimit / harmonics[static_cast<size_t>(top)].number;
        setTableWord(words, SharedOscWaveTable::kUpperLimit, static_cast<uint32_t>(limit));
        if (t + 1 < tables)
        {
            if (float* fewer = family[static_cast<size_t>(t + 1)].words())
            {
                // Where this table reaches its limit, the one with fewer harmonics takes over.
                // Once chosen, that one is kept until the increment falls a semitone below the
                // same point.
                setTableWord(fewer, SharedOscWaveTable::kSelectThreshold, static_cast<uint32_t>(limit));
                setTableWord(fewer, SharedOscWaveTable::kLowerThreshold,
                             static_cast<uint32_t>(limit * kSemitoneDown));
            }
        }

        for (int n = 0; n <= top; ++n)
        {
            double a = harmonics[static_cast<size_t>(n)].amplitude;
            // The roll-off depends on the table's top harmonic, so the amplitudes are worked out
            // anew for each table. The fundamental has weight 0.54 + 0.46 = 1, which leaves a
            // table of one harmonic unchanged by smoothing.
            if (smooth)
            {
                // A Hamming roll-off over the table's harmonics: no Gibbs ripple.
                const float arg = static_cast<float>(std::numbers::pi *
                                                     (harmonics[static_cast<size_t>(n)].number - 1) / (top + 1));
                a *= 0.54f + 0.46f * std::cos(arg);
            }
            amplitude[static_cast<size_t>(n)] = a;
        }
        for (int m = 0; m < SharedOscWaveTable::kSamples; ++m)
        {
            // The step is 2π / 512, to match the 512 steps per cycle that interpolate reads.
            const double x = m * 0.01227184630308513;
            double sum = 0.0;
            for (int n = 0; n <= top; ++n)
            {
                const double angle = harmonics[static_cast<size_t>(n)].number * x;
                sum += amplitude[static_cast<size_t>(n)] * (w == OWS_COSINE ? std::cos(angle) : std::sin(angle));
            }
            words[SharedOscWaveTable::kFirstSample + m] = static_cast<float>(sum);
        }
    }
    if (float* first = family.empty() ? nullptr : family.front().words())
    {
        // No richer table exists to go back to, so table 0 stays in use down to an increment of 0.
        setTableWord(first, SharedOscWaveTable::kLowerThreshold, 0);
        setTableWord(first, SharedOscWaveTable::kSelectThreshold, 0);
    }
}

void ug_oscillator2::InitVoltToHzTable(ug_base* module, ULookup*& table)
{
    const float sampleRate = module->getSampleRate();
    table = nullptr;
    module->CreateSharedLookup2(L"osc VtoHz", table, static_cast<int>(sampleRate), kVoltToHzEntries, true,
                                SLS_ALL_MODULES);
    if (table && table->size < kVoltToHzEntries)
        table = nullptr;
    if (!table || table->initialised)
        return;
    // The table has 48 entries per octave, and entry 720 is 440 Hz because 720 / 48 - 15 = 0. The
    // ceiling lies above half the sample rate on purpose of range: pitchToIncrement still cuts
    // such values to 0x80000000.
    const double ceiling = 0.55 * sampleRate;
    for (int i = 0; i < kVoltToHzEntries; ++i)
        table->GetBlock()[i] = static_cast<float>(std::min(440.0 * std::exp2(i * 0.020833333333333336 - 15.0), ceiling));
    table->initialised = true;
}

int ug_oscillator2::Open()
{
    sampleRate_ = getSampleRate();
    {
        // The lock spans lookup, creation and filling, so another holder of it can't meet a family
        // that is only half built.
        std::lock_guard<std::mutex> lock(oscillatorTableLock());
        ULookup* voltToHz = nullptr;
        InitVoltToHzTable(this, voltToHz);
        voltToHz_ = voltToHz ? voltToHz->GetBlock() : nullptr;
        FillWaveTable(this, sampleRate_, sine_, OWS_SINE, true);
        if (silence_.Create(this, L"Osc-Silence", -1))
        {
            float* words = silence_.words();
            std::fill(words + SharedOscWaveTable::kFirstSample, words + SharedOscWaveTable::kWords, 0.0f);
            // Left as soon as the increment falls below the sine's limit.
            const uint32_t sineLimit = sine_.empty() || !sine_[0].table
                                           ? 0
                                           : tableWord(sine_[0].words(), SharedOscWaveTable::kUpperLimit);
            // Silence has no upper end. Every family ends in a table of harmonic 1 alone, whose
            // limit equals the sine's, so one silent table serves them all.
            setTableWord(words, SharedOscWaveTable::kUpperLimit, 0xFFFFFFFFu);
            setTableWord(words, SharedOscWaveTable::kLowerThreshold, sineLimit);
            setTableWord(words, SharedOscWaveTable::kSelectThreshold, sineLimit);
        }
        FillWaveTable(this, sampleRate_, smoothSaw_, OWS_SAW, true);
        FillWaveTable(this, sampleRate_, plainSaw_, OWS_SAW, false);
        FillWaveTable(this, sampleRate_, triangle_, OWS_TRIANGLE, false);
    }

    // Any table missing (out of memory, a clash of names) leaves the
    // oscillator silent rather than reading through a null table.
    tablesReady_ = voltToHz_ && silence_.table;
    for (const auto* f : {&sine_, &smoothSaw_, &plainSaw_, &triangle_})
    {
        tablesReady_ = tablesReady_ && !f->empty();
        for (const SharedOscWaveTable& t : *f)
            tablesReady_ = tablesReady_ && t.table;
    }
    if (tablesReady_)
    {
        currentTable = targetTable = sine_[0].words();
        samples_ = currentTable + SharedOscWaveTable::kFirstSample;
    }

    // One cycle is 2^32, so this is the phase step per hertz. At 44100 Hz, a 440 Hz tone advances
    // by about 42852281 per sample.
    incrementPerHz_ = static_cast<float>(kTwoPow32 / sampleRate_);
    // Seeding from the handle gives oscillators with different handles different noise.
    noise_ = static_cast<uint32_t>(getHandle());
    ug_base::Open();
    RunDelayed<&ug_oscillator2::OnFirstSample>(m_clock);
    return 0;
}

void ug_oscillator2::OnFirstSample()
{
    GetPlug(AudioOut)->TransmitState(m_clock, ST_RUN);
    const int pos = getBlockPosition();
    pmOffset_ = phaseModOffset(pmDepth_[pos], phaseMod_[pos]);
    // phase already contains the modulation: phase + pmOffset_ is the unmodulated phase, here 0.
    // Whoever changes the offset must add the old one back before taking off the new one, or the
    // modulation would pile up.
    phase = 0u - pmOffset_;
    syncLow_ = !(sync_[pos] > 0.0f);
}

uint32_t ug_oscillator2::phaseModOffset(float depth, float modulation)
{
    const float x = depth * modulation;
    if (!std::isfinite(x))
        return 0;
    // Whole cycles drop out. The fraction is scaled by 2^31 to fit a signed integer, then doubled
    // with unsigned wrap. Depth 0.5 times modulation 0.5 is 0.25, giving 1073741824, a quarter of
    // a cycle; -0.25 wraps to 3221225472, the same point as three quarters.
    const float fraction = x - std::trunc(x);
    return 2u * static_cast<uint32_t>(static_cast<int32_t>(fraction * 2147483648.0f));
}

uint32_t ug_oscillator2::pitchToIncrement(float v) const
{
    if (freqScale_ != 0)
        return kiloHertzIncrement(v, sampleRate_);
    if (!(v > -1.0f)) // NaN too
        return 0;
    // A value of 1.0 is 10 V, so there are 480 entries per 10 V. At 5 V, x is 0.5 × 480 + 480 =
    // 720, the 440 Hz entry. The cap on i keeps the read of i + 1 inside the table.
    const float x = std::min(v, 2.0f) * 480.0f + 480.0f;
    const float whole = std::trunc(x);
    const int i = std::min(static_cast<int>(whole), kVoltToHzEntries - 2);
    const float hz = voltToHz_[i] + (voltToHz_[i + 1] - voltToHz_[i]) * (x - whole);
    const float inc = hz * incrementPerHz_ + 0.5f;
    // Half the sample rate is the largest step. The test also keeps the signed conversion below in
    // range.
    if (inc >= 2147483648.0f)
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(inc));
}

void ug_oscillator2::onSetPin(int64_t /*time*/, UPlug* plug, state_type state)
{
    if (!tablesReady_)
    {
        SET_PROCESS_FUNC(&ug_oscillator2::process_silent);
        return;
    }
    const int pos = getBlockPosition();
    const int pin = plug->plugIndex;
    // Up to ST_ONE_OFF the pin holds its value, so the change is applied once here. A streaming
    // pin is followed sample by sample in the process functions.
    if (pin == PhaseMod && state <= ST_ONE_OFF)
    {
        const uint32_t o = phaseModOffset(pmDepth_[pos], phaseMod_[pos]);
        phase = phase + pmOffset_ - o;
        pmOffset_ = o;
    }
    if (pin == Sync && state <= ST_ONE_OFF)
    {
        const bool low = !(sync_[pos] > 0.0f);
        if (low != syncLow_)
        {
            syncLow_ = low;
            if (!low)
            {
                const uint32_t o = phaseModOffset(pmDepth_[pos], phaseMod_[pos]);
                // This is the old phase minus the new one, which is -o. Adding it to phase later
                // brings back the waveform as it would have run without the sync.
                syncJump_ = phase + o;
                phase = 0u - o;
                pmOffset_ = o;
                if (syncFade_)
                    syncFadeCount = kSyncFadeSamples;
            }
        }
    }
    if ((pin == Pitch || pin == FreqScale) && state <= ST_ONE_OFF && !noiseSelected())
    {
        increment = pitchToIncrement(pitch_[pos]);
        switch_wavetable(increment, static_cast<unsigned>(pos));
    }
    if (pin == Waveform || pin == SmoothPeaks)
        ChangeWaveform(static_cast<unsigned>(pos));
    // The choice rests on pin states and pending fades as well as the waveform, so it is made
    // again whichever pin changed.
    ChooseProcessFunction(pos);
}

void ug_oscillator2::switch_wavetable(unsigned inc, unsigned blockPosition)
{
    // A running fade is never retargeted; process_wave_crossfade asks again when it ends.
    // Returning here also leaves samples_ alone, which that function aims at the old and then the
    // new table while readTable calls in here.
    if (tableFadeCount > 0)
        return;
    if (lowerBound_ <= inc && inc <= upperBound_)
        return;
    if (targetTable && family)
    {
        const std::vector<SharedOscWaveTable>& tables = *family;
        const float* next = tables.front().words();
        if (inc > tableWord(tables.back().words(), SharedOscWaveTable::kUpperLimit))
            next = silence_.words();
        else
        {
            // The search starts at the table with the fewest harmonics, so the first threshold at
            // or below the increment marks the richest table that fits. For a saw, an increment of
            // 1000000000 exceeds 956595214, the limit of the table ending at harmonic 2, so the
            // fundamental alone is chosen.
            for (size_t t = tables.size() - 1; t >= 1; --t)
            {
                if (tableWord(tables[t].words(), SharedOscWaveTable::kSelectThreshold) <= inc)
                {
                    next = tables[t].words();
                    break;
                }
            }
        }
        targetTable = next;
        tableFadeCount = kTableFadeSamples;
        ChooseProcessFunction(static_cast<int>(blockPosition));
        upperBound_ = tableWord(next, SharedOscWaveTable::kUpperLimit);
        lowerBound_ = tableWord(next, SharedOscWaveTable::kLowerThreshold);
    }
    // The old table keeps sounding for now: a readTable call that led here finishes its stretch on
    // it, and the fade begins with the next call.
    samples_ = currentTable + SharedOscWaveTable::kFirstSample;
}

void ug_oscillator2::ChangeWaveform(unsigned blockPosition)
{
    // A fade still running belongs to the old waveform: the new one fades
    // from its own table 0 from this sample on.
    tableFadeCount = 0;
    family = nullptr;
    // Only an increment of 0xFFFFFFFF would lie in this range, so the switch_wavetable call below
    // chooses a table afresh.
    upperBound_ = lowerBound_ = 0xFFFFFFFFu;
    if (noiseSelected())
    {
        currentTable = targetTable = sine_[0].words();
        increment = 0;
        switch_wavetable(0, blockPosition);
        return;
    }
    switch (waveform_)
    {
    case Sine:
        family = &sine_;
        break;
    case Triangle:
        family = &triangle_;
        break;
    default: // saw, ramp and pulse, and any unknown value
        family = smooth_ ? &smoothSaw_ : &plainSaw_;
        break;
    }
    currentTable = targetTable = family->front().words();
    samples_ = currentTable + SharedOscWaveTable::kFirstSample;
    increment = pitchToIncrement(pitch_[blockPosition]);
    switch_wavetable(increment, blockPosition);
}

void ug_oscillator2::ChooseProcessFunction(int blockPosition)
{
    if (waveform_ == PinkNoise)
    {
        SET_PROCESS_FUNC(&ug_oscillator2::process_pink_noise);
        return;
    }
    if (waveform_ == WhiteNoise)
    {
        SET_PROCESS_FUNC(&ug_oscillator2::process_white_noise);
        return;
    }
    const bool pitchRuns = GetPlug(Pitch)->state == ST_RUN;
    const bool phaseRuns = GetPlug(PhaseMod)->state == ST_RUN;
    using F = void (ug_oscillator2::*)(int, int);
    // [pitch runs][phase runs]
    static constexpr F plain[2][2] = {{&ug_oscillator2::sub_process_fp, &ug_oscillator2::sub_process_phase},
                                      {&ug_oscillator2::sub_process_pitch, &ug_oscillator2::sub_process}};
    static constexpr F ramp[2][2] = {{&ug_oscillator2::sub_process_fp_ramp, &ug_oscillator2::sub_process_phase_ramp},
                                     {&ug_oscillator2::sub_process_pitch_ramp, &ug_oscillator2::sub_process_ramp}};
    static constexpr F pulse[2][2] = {
        {&ug_oscillator2::sub_process_fp_pulse, &ug_oscillator2::sub_process_phase_pulse},
        {&ug_oscillator2::sub_process_pitch_pulse, &ug_oscillator2::sub_process_pulse}};
    static constexpr F widthPulse[2][2] = {
        {&ug_oscillator2::sub_process_pw_fp_pulse, &ug_oscillator2::sub_process_pw_phase_pulse},
        {&ug_oscillator2::sub_process_pw_pitch_pulse, &ug_oscillator2::sub_process_pw_pulse}};

    F base = plain[pitchRuns][phaseRuns];
    if (waveform_ == Ramp)
        base = ramp[pitchRuns][phaseRuns];
    else if (waveform_ == Pulse)
    {
        if (GetPlug(PulseWidth)->state == ST_RUN)
            base = widthPulse[pitchRuns][phaseRuns];
        else
        {
            const float c = limitWidth(pulseWidth_[blockPosition]);
            // The offset is 2^31 × (1 - c): width 0 gives half a cycle, 0.5 a quarter. The 64-bit
            // step is needed because a negative c takes the result past the signed 32-bit range.
            pulseOffset_ = static_cast<uint32_t>(static_cast<int64_t>(2147483648.0f - c * 2147483648.0f));
            base = pulse[pitchRuns][phaseRuns];
        }
    }
    SET_PROCESS_FUNC(base);
    // Both inner pointers start at the plain loop. A pending table fade then goes beneath the sync
    // layer if there is one, and otherwise becomes the process function itself.
    syncInner_ = fadeInner_ = static_cast<process_func_ptr>(base);
    if (GetPlug(Sync)->state == ST_RUN || syncFadeCount > 0)
    {
        SET_PROCESS_FUNC(&ug_oscillator2::process_with_sync);
        if (tableFadeCount > 0)
            syncInner_ = static_cast<process_func_ptr>(&ug_oscillator2::process_wave_crossfade);
    }
    else if (tableFadeCount > 0)
        SET_PROCESS_FUNC(&ug_oscillator2::process_wave_crossfade);
}

template <bool PitchRuns, bool PhaseModRuns, ug_oscillator2::Shape S>
void ug_oscillator2::readTable(int start, int count)
{
    uint32_t inc = increment;
    if constexpr (PitchRuns)
    {
        // The table is chosen once per stretch, from the pitch at its start, while the increment
        // follows each sample in the loop. samples_ must be read after this, since the switch may
        // set it.
        inc = pitchToIncrement(pitch_[start]);
        switch_wavetable(inc, static_cast<unsigned>(start));
    }
    const float* s = samples_;
    uint32_t ph = phase;
    uint32_t offset = pmOffset_;
    for (int k = start; k < start + count; ++k)
    {
        float v;
        if constexpr (S == Shape::Pulse || S == Shape::WidthPulse)
        {
            uint32_t w = pulseOffset_;
            if constexpr (S == Shape::WidthPulse)
            {
                const float c = limitWidth(pulseWidth_[k]);
                // Half scale keeps the value within a signed integer, at most 1.99 × 2^30 after
                // limitWidth. Doubling brings it to the scale of pulseOffset_.
                w = 2u * static_cast<uint32_t>(static_cast<int32_t>(std::trunc(1073741824.0f - c * 1073741824.0f)));
            }
            // The saw delayed by w minus the saw itself: the slopes cancel and leave a pulse. With
            // w in cycles it is at 1 - w for the first w of the cycle and at -w for the rest. A
            // quarter gives 0.75, then -0.25, so the mean stays 0.
            v = interpolate(s, ph - w) - interpolate(s, ph);
        }
        else if constexpr (S == Shape::Ramp)
        {
            const uint32_t i = ph >> 23;
            const float r = static_cast<float>(ph & 0x7FFFFF) * (1.0f / 8388608.0f);
            // The same interpolation with its sign turned, which makes the rising saw fall.
            v = r * (s[i] - s[i + 1]) - s[i];
        }
        else
            v = interpolate(s, ph);
        out_[k] = v;

        // Pitch and modulation at k set the step to sample k + 1; the sample just written doesn't
        // see them.
        if constexpr (PitchRuns)
            inc = pitchToIncrement(pitch_[k]);
        if constexpr (PhaseModRuns)
        {
            const uint32_t o = phaseModOffset(pmDepth_[k], phaseMod_[k]);
            ph += inc + offset - o;
            offset = o;
        }
        else
            ph += inc;
    }
    phase = ph;
    pmOffset_ = offset;
}

void ug_oscillator2::process_with_sync(int start, int count)
{
    const int end = start + count;
    int pos = start;
    for (;;)
    {
        // Each pass plays the samples on which sync keeps its level, then deals with the crossing
        // at j. Flipping syncLow_ there means the next pass covers at least sample j, so the loop
        // always moves on.
        int j = pos;
        while (j < end && !(sync_[j] > 0.0f) == syncLow_)
            ++j;
        if (j > pos)
        {
            if (syncFadeCount > 0)
                process_sync_crossfade(pos, j - pos);
            else
                (this->*syncInner_)(pos, j - pos);
        }
        if (j >= end)
            break;
        syncLow_ = !syncLow_;
        if (!syncLow_)
        {
            // Restart with the part of a sample that has passed since the
            // zero crossing already played.
            const float d = sync_[j];
            // At the first sample of a block the value before it comes from lastSync_. If sync
            // goes from -0.1 to 0.3, the crossing was 0.3 / 0.4 = 0.75 of a sample ago, and the
            // phase restarts 0.75 of an increment in.
            const float e = j == 0 ? lastSync_ : sync_[j - 1];
            const uint32_t inc = pitchToIncrement(pitch_[j]);
            const uint32_t o = phaseModOffset(pmDepth_[j], phaseMod_[j]);
            float passed = d * static_cast<float>(inc) / (d - e);
            // An infinite or NaN sync sample can spoil the quotient. The restart is then at 0, and
            // the integer conversion stays in range.
            if (!(passed >= 0.0f && passed < 4294967296.0f))
                passed = 0.0f;
            const uint32_t restarted = static_cast<uint32_t>(static_cast<int64_t>(passed)) - o;
            syncJump_ = phase - restarted;
            phase = restarted;
            pmOffset_ = o;
            if (syncFade_)
                syncFadeCount = kSyncFadeSamples;
        }
        pos = j;
    }
    // The sync layer stays in place until the input has stopped and the last fade has played out.
    if (syncFadeCount == 0 && GetPlug(Sync)->state == ST_STOP)
        ChooseProcessFunction(end - 1);
    lastSync_ = sync_[end - 1];
}

void ug_oscillator2::process_sync_crossfade(int start, int count)
{
    const int g = syncFadeCount;
    const int c = std::min(g, count);
    float kept[kSyncFadeSamples];
    const uint32_t p = phase;
    const uint32_t o = pmOffset_;
    // The waveform the oscillator would have gone on with, unsynced.
    phase = p + syncJump_;
    (this->*syncInner_)(start, c);
    std::copy(out_ + start, out_ + start + c, kept);
    // The second pass starts at the restarted phase and leaves the state the oscillator goes on
    // from.
    phase = p;
    pmOffset_ = o;
    (this->*syncInner_)(start, c);
    for (int j = 0; j < c; ++j)
    {
        // The two weights, f0 - 0.2 and 1.2 - f0, add up to 1 at each sample. With g at 4 the
        // unsynced waveform gets 0.8, 0.6, 0.4 and 0.2.
        const float f0 = static_cast<float>(g) * 0.25f - 0.2f * static_cast<float>(j);
        const float f1 = static_cast<float>(g) * 0.25f - 0.2f * static_cast<float>(j + 1);
        out_[start + j] = kept[j] * f1 + out_[start + j] * (1.2f - f0);
    }
    syncFadeCount -= c;
    if (count > c)
        (this->*syncInner_)(start + c, count - c);
}

void ug_oscillator2::process_wave_crossfade(int start, int count)
{
    const int h = tableFadeCount;
    const int c = std::min(h, count);
    float kept[kTableFadeSamples];
    const uint32_t p = phase;
    const uint32_t o = pmOffset_;
    const float* old = currentTable;
    samples_ = old + SharedOscWaveTable::kFirstSample;
    (this->*fadeInner_)(start, c);
    std::copy(out_ + start, out_ + start + c, kept);
    // The new table has to play the same stretch from the same phase, or the two sides of the fade
    // would drift apart.
    phase = p;
    pmOffset_ = o;
    currentTable = targetTable;
    samples_ = currentTable + SharedOscWaveTable::kFirstSample;
    (this->*fadeInner_)(start, c);
    // l is worked out from the samples left, so a fade cut by a block's end resumes at the right
    // weight. A fresh fade starts with 20/21 of the old table and 1/21 of the new, and each pair
    // of weights adds up to 1.
    float l = 1.0f - static_cast<float>(kTableFadeSamples - h) * kTableFadeStep;
    for (int j = 0; j < c; ++j)
    {
        const float next = l - kTableFadeStep;
        out_[start + j] = kept[j] * next + out_[start + j] * (kTableFadeTotal - l);
        l = next;
    }
    tableFadeCount = h - c;
    if (count > c)
        (this->*fadeInner_)(start + c, count - c);
    if (tableFadeCount != 0)
    {
        currentTable = old;
        samples_ = old + SharedOscWaveTable::kFirstSample;
        return;
    }
    // Pitch changes during the fade didn't move the table, so the last pitch is checked now.
    // Choosing again afterwards removes the crossfade layer, unless that check has just started
    // another fade.
    const int last = start + count - 1;
    switch_wavetable(pitchToIncrement(pitch_[last]), static_cast<unsigned>(last));
    ChooseProcessFunction(last);
}

void ug_oscillator2::process_white_noise(int start, int count)
{
    for (int k = start; k < start + count; ++k)
        out_[k] = white(noise_);
}

void ug_oscillator2::process_pink_noise(int start, int count)
{
    // Six one-pole low-pass filters share one white input, and their sum approximates a spectrum
    // that falls with frequency. The closer a is to 1, the lower the band its filter adds. pink_
    // carries their state from call to call.
    static constexpr float a[6] = {0.997f, 0.985f, 0.95f, 0.85f, 0.62f, 0.25f};
    static constexpr float b[6] = {0.029591f, 0.032534f, 0.048056f, 0.090579f, 0.10899f, 0.255784f};
    for (int k = start; k < start + count; ++k)
    {
        const float w = white(noise_);
        float sum = 0.0f;
        for (int j = 0; j < 6; ++j)
        {
            pink_[j] = a[j] * pink_[j] + b[j] * w;
            sum += pink_[j];
        }
        out_[k] = sum;
    }
}

void ug_oscillator2::process_silent(int start, int count)
{
    std::fill(out_ + start, out_ + start + count, 0.0f);
}
