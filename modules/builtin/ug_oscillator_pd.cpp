/*
 * Plays one cosine table at a bent phase, so that a depth signal reshapes the wave while the pitch
 * stays put. Open prepares the table, its increment limit and the breakpoint records; onSetPin
 * refreshes the increment or the records and then picks a process function. The bend loop maps the
 * phase through the current shape's records, reads the table and removes DC, moving to the other
 * shape at each cycle end when two are set. An increment above the limit swaps in a function that
 * writes zeros.
 */
#include "modules/builtin/ug_oscillator_pd.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/module_factory.h"
#include "modules/builtin/ug_oscillator2.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"Phase Dist Osc", 32822, 32820, nullptr, &ug_oscillator_pd::CreateObject, CF_STRUCTURE_VIEW);

constexpr double kTwoPow32 = 4294967296.0;

// One row of breakpoints. Plain shapes join them with straight lines from position to table phase;
// resonant ones keep the positions fixed and use the third column as a window level.
struct ShapeRecords
{
    int count;
    float r[6][3];
    bool reso;
};

// Per shape: (position at depth 0, table phase, shift per unit of depth or window).
constexpr ShapeRecords kShapes[] = {
    {3, {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}}, false},                                          // Saw
    {6, {{0, 0, 0}, {0, 0, 0.25f}, {0.5f, 0.5f, -0.25f}, {0.5f, 0.5f, 0.25f}, {1, 1, -0.25f}, {1, 1, 0}}, false}, // Square
    {4, {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}}, false},                                  // Pulse
    {3, {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}}, false},                                             // Dbl Sine
    {4, {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}}, false},                               // Saw-Pulse
    {2, {{0, 0, 1}, {1, 1, 0}}, true},                                                                // Reso1
    {3, {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}}, true},                                               // Reso2
    {3, {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}}, true},                                               // Reso3
};
constexpr int kShapeCount = static_cast<int>(std::size(kShapes));
} // namespace

// The body is empty because the reference is what counts: it makes the linker keep this object
// file from a static library, so the registration above runs at static initialisation.
void zv_static_library_init_ug_oscillator_pd() {}

void ug_oscillator_pd::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Pitch", DR_IN, DT_AUDIO, L"5", L"100, 0, 10, 0", IO_POLYPHONIC_ACTIVE,
            L"1 Volt per Octave, 5V = Middle A", &pitch_);
    ListPin(pins, nullptr, L"Modulation Depth", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE,
            L"Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%", &depth_);
    ListPin(pins, nullptr, L"Audio Out", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
    ListPin(pins, &wave1_, L"Wave1", DR_IN, DT_ENUM, L"0", L"Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3",
            IO_POLYPHONIC_ACTIVE, L"Selects different wave shapes");
    ListPin(pins, &wave2_, L"Wave2", DR_IN, DT_ENUM, L"0",
            L"None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", IO_POLYPHONIC_ACTIVE,
            L"Selects different wave shapes");
    ListPin(pins, &freqScale_, L"Freq Scale", DR_IN, DT_ENUM, L"0", L"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED,
            L"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

int ug_oscillator_pd::Open()
{
    sampleRate_ = getSampleRate();
    {
        // The tables are shared across the process, so both the lookup and the two threshold
        // writes stay inside the lock.
        std::lock_guard<std::mutex> lock(oscillatorTableLock());
        // One cosine family serves every rate.
        ug_oscillator2::FillWaveTable(this, -1.0f, cosine_, OWS_COSINE, true);
        if (!cosine_.empty() && cosine_[0].table)
        {
            setTableWord(cosine_[0].words(), SharedOscWaveTable::kLowerThreshold, 0);
            setTableWord(cosine_[0].words(), SharedOscWaveTable::kSelectThreshold, 0);
        }
    }
    ug_base::Open();
    increment = 0;
    if (!cosine_.empty() && cosine_[0].table)
    {
        samples_ = cosine_[0].samples();
        limit_ = tableWord(cosine_[0].words(), SharedOscWaveTable::kUpperLimit);
    }
    FillSegmentTable();
    dcCoefficient_ = 2.0f * std::sin(7.0f * std::numbers::pi_v<float> / sampleRate_);
    GetPlug(AudioOut)->TransmitState(m_clock, ST_RUN);
    return 0;
}

// A shape outside the list, such as -1 for None, adds no slot.
void ug_oscillator_pd::appendShape(int shape)
{
    if (shape < 0 || shape >= kShapeCount || slotCount_ >= kMaxSlots)
        return;
    const ShapeRecords& s = kShapes[shape];
    if (recordCount_ + s.count > kMaxRecords)
        return;
    slotStart_[slotCount_] = recordCount_;
    slotIsReso_[slotCount_] = s.reso;
    ++slotCount_;
    for (int i = 0; i < s.count; ++i)
        records_[recordCount_++] = {s.r[i][0], s.r[i][1], s.r[i][2]};
}

// Lays the shapes end to end: Saw then Square gives slots starting at records 0 and 3, with 9
// records in all. The phase is kept, so a change in mid-cycle carries on from the same position.
void ug_oscillator_pd::FillSegmentTable()
{
    record_ = 0;
    slot_ = 0;
    recordCount_ = 0;
    slotCount_ = 0;
    appendShape(wave1_);
    // Without a first shape there is nothing to alternate with.
    if (slotCount_ == 1)
        appendShape(wave2_);
    slotStart_[slotCount_] = 0;
}

uint32_t ug_oscillator_pd::pitchToIncrement(float v) const
{
    if (freqScale_ != 0)
        return kiloHertzIncrement(v, sampleRate_);
    // NaN fails both comparisons and gives 0 as well. The phase then stands still and the DC
    // removal lets the output settle to zero.
    if (!(v > -11.0f && v < 12.0f))
        return 0;
    // A v of 0.5 is 5 V, so 2^0 × 440 = 440 Hz; at 44100 Hz that is a step of about 42,852,281.
    const float hz = std::exp2f(v * 10.0f - 5.0f) * 440.0f;
    const double steps = hz * kTwoPow32 / sampleRate_ + 0.5;
    // A cycle or more per sample would wrap round to a low pitch: it stays
    // beyond the limit instead, and so silent.
    if (steps >= kTwoPow32)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<int64_t>(steps));
}

// Runs for each sample of a streaming pitch, so the process function is chosen again only when the
// state flips. An increment equal to the limit still sounds.
void ug_oscillator_pd::updateOverload()
{
    const bool over = increment > limit_;
    if (over != overload)
    {
        overload = over;
        ChooseProcessFunction();
    }
}

void ug_oscillator_pd::ChooseProcessFunction()
{
    if (!samples_ || slotCount_ == 0)
    {
        SET_PROCESS_FUNC(&ug_oscillator_pd::process_silent);
        return;
    }
    const bool pitchRuns = GetPlug(Pitch)->state == ST_RUN;
    if (overload)
    {
        // A streaming pitch must be watched while muted, since it can fall below the limit without
        // a pin event. A steady one waits for onSetPin.
        if (pitchRuns)
            SET_PROCESS_FUNC(&ug_oscillator_pd::sub_process_overload_pitch);
        else
            SET_PROCESS_FUNC(&ug_oscillator_pd::sub_process_overload);
    }
    else if (pitchRuns)
        SET_PROCESS_FUNC(&ug_oscillator_pd::sub_process);
    else
        SET_PROCESS_FUNC(&ug_oscillator_pd::sub_process_fp);
}

void ug_oscillator_pd::onSetPin(int64_t /*time*/, UPlug* plug, state_type state)
{
    const int pin = plug->plugIndex;
    if ((pin == Pitch || pin == FreqScale) && state <= ST_ONE_OFF)
    {
        increment = pitchToIncrement(pitch_[getBlockPosition()]);
        // Set directly, as the function is chosen below in any case.
        overload = increment > limit_;
    }
    if (pin == Wave1 || pin == Wave2)
        FillSegmentTable();
    ChooseProcessFunction();
}

template <bool PitchRuns> void ug_oscillator_pd::bend(int start, int count)
{
    const float* s = samples_;
    for (int k = start; k < start + count; ++k)
    {
        float depth = depth_[k];
        // The cap stops moving breakpoints short of meeting: the middle of Saw reaches 0.015, not
        // 0.
        depth = depth > 0.97f ? 0.97f : (depth > 0.0f ? depth : 0.0f); // NaN: 0
        // Dropping 9 bits leaves 23, which a float holds exactly, so x stays below 1.
        const float x = static_cast<float>(phase >> 9) * (1.0f / 8388608.0f);
        const bool reso = slotIsReso_[slot_];
        const int first = slotStart_[slot_];
        const int last = slot_ + 1 < slotCount_ ? slotStart_[slot_ + 1] - 1 : recordCount_ - 1;
        // Square at depth 0.5 has positions 0, 0.125, 0.375, 0.625, 0.875 and 1 for phases 0, 0,
        // 0.5, 0.5, 1 and 1: hold, rise, hold, rise, hold.
        auto at = [&](int j) { return reso ? records_[j].x0 : records_[j].x0 + records_[j].d * depth; };

        // The search resumes from the last segment, and the clamp keeps r + 1 inside this shape's
        // records. It must also step back, because a change of depth can move a breakpoint past x.
        int r = std::clamp(record_, first, last - 1);
        while (r + 1 < last && x >= at(r + 1))
            ++r;
        while (r > first && x < at(r))
            --r;
        record_ = r;
        const float xr = at(r);
        const float span = at(r + 1) - xr;
        // Saw at depth 0.5 and x = 0.5 lies in the segment from 0.25 to 1, so t is 1/3 and u about
        // 0.667.
        const float t = span > 0.0f ? (x - xr) / span : 0.0f;

        float u;
        float window = 1.0f;
        if (reso)
        {
            window = records_[r].d + t * (records_[r + 1].d - records_[r].d);
            // The cosine runs up to 10.7 times per cycle and may stop part-way through a turn. The
            // window reaches 0 at the cycle end, which hides that jump.
            u = (10.0f * depth + 1.0f) * x;
        }
        else
            u = records_[r].y + t * (records_[r + 1].y - records_[r].y);

        // Going through a 64-bit integer drops whole turns: u = 1.5 becomes 0x80000000, index 256.
        // A direct cast of a float beyond the 32-bit range would be undefined.
        const auto v = static_cast<uint32_t>(static_cast<int64_t>(u * 4294967296.0f));
        const uint32_t i = v >> 23;
        // The index goes up to 511, so the table must have a readable sample at 512.
        const float c = s[i] + static_cast<float>(v & 0x7FFFFF) * (1.0f / 8388608.0f) * (s[i + 1] - s[i]);
        const float raw = reso ? (c - 0.5f) * window + 0.5f : c;
        const float out = raw - dcState;
        out_[k] = out;

        if constexpr (PitchRuns)
        {
            // The new pitch applies from the next sample. If it overloads, this loop still
            // finishes its count.
            increment = pitchToIncrement(pitch_[k]);
            updateOverload();
        }
        // Unsigned wrap marks the cycle end: 0xF0000000 + 0x20000000 gives 0x10000000, which is
        // smaller. One step can wrap at most once.
        const uint32_t before = phase;
        phase += increment;
        if (phase < before)
        {
            // A cycle ended: the next shape takes over.
            ++slot_;
            if (slot_ >= slotCount_ || slotStart_[slot_] == 0)
                slot_ = 0;
            record_ = slotStart_[slot_];
        }
        // Feeding back the output makes dcState a slow average of the raw signal, and so a
        // high-pass at about 7 Hz.
        dcState += out * dcCoefficient_;
    }
}

void ug_oscillator_pd::sub_process_overload_pitch(int start, int count)
{
    // Only the first sample of the call is tested, and the whole call stays silent. Phase and
    // dcState are left alone, so sound resumes where it stopped.
    increment = pitchToIncrement(pitch_[start]);
    updateOverload();
    std::fill(out_ + start, out_ + start + count, 0.0f);
}

void ug_oscillator_pd::sub_process_overload(int start, int count)
{
    std::fill(out_ + start, out_ + start + count, 0.0f);
}

void ug_oscillator_pd::process_silent(int start, int count)
{
    std::fill(out_ + start, out_ + start + count, 0.0f);
}
