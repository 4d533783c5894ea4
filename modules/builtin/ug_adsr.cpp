/*
 * Generates a multi-segment envelope: the level moves toward one target after another and is
 * scaled by the overall level on output. A gate edge, from a pin event or found by scanning a
 * streaming gate, goes through OnGateChange to next_segment and on to ChooseSubProcess, which
 * picks both the process function and the segment routine. runSegments calls that routine until
 * the block is used up, and a routine that ends its segment calls next_segment in turn. Two fields
 * tie this together: now_ must be the current sample before a pin is read, and an increment of 0
 * marks a held level.
 */
#include "modules/builtin/ug_adsr.h"

#include <algorithm>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_adsr() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"ADSR", 402, 144, nullptr, &ug_adsr::CreateObject, 256);
} // namespace

// ---- the segment engine

float ug_envelope_base::rateTime(float r)
{
    // Each 0.1 added to r doubles the time: r = 0 gives about 0.0098 s, r = 0.5 about 0.315 s.
    return exp2f(r * 10.0f + -6.666667f);
}

float ug_envelope_base::stepFor(float r) const
{
    // Level change per sample. At 48000 Hz and r = 0.5 a full change takes about 15119 samples, so
    // the step is 1/15119.
    return 1.0f / (getSampleRate() * rateTime(r));
}

bool ug_envelope_base::gateStreams() const
{
    return GetPlug(gatePin_)->state == ST_RUN;
}

float ug_envelope_base::valueNow(int plugIndex) const
{
    const UPlug* p = GetPlug(plugIndex);
    // With a block of 64 starting at 1000, a now_ of 1010 reads index 10. A clock outside the
    // block falls back to index 0, so the read stays within the buffer.
    const int64_t position = now_ - audioMaster->BlockStartClock();
    const int blockSize = audioMaster->BlockSize();
    return p->buffer[position >= 0 && position < blockSize ? position : 0];
}

int ug_envelope_base::Open()
{
    ug_base::Open();
    increment = 0.0f;
    // Beginning at end_segment means idle: the choice below then holds the output at 0 until a
    // gate rises.
    cur_segment = end_segment;
    // Looked up by name, so a derived class may order its pins freely but has to keep these three
    // names.
    outputPin_ = GetPlug(std::wstring(L"Signal Out"))->plugIndex;
    gatePin_ = GetPlug(std::wstring(L"Gate"))->plugIndex;
    overallPin_ = GetPlug(std::wstring(L"Overall Level"))->plugIndex;
    out_ = GetPlug(outputPin_)->buffer;
    now_ = m_clock;
    ResetStaticOutput();
    ChooseSubProcess();
    return 0;
}

void ug_envelope_base::Resume()
{
    ug_base::Resume();
    increment = 0.0f;
    level = 0.0f;
    cur_segment = end_segment;
    gate_high = false;
    // Else a gate held high across the voice's sleep would start nothing.
    released = true;
    Wake();
    // The gate is read at the first sample after waking, not here, and a high one starts the
    // attack.
    RunDelayed<&ug_envelope_base::VoiceReset>(m_clock);
}

void ug_envelope_base::VoiceReset()
{
    now_ = m_clock;
    OnGateChange(valueNow(gatePin_));
}

void ug_envelope_base::OnGateChange(float gate)
{
    // A NaN gate counts as low.
    const bool high = gate > 0.0f;
    if (high == gate_high)
        return;
    gate_high = high;
    if (high)
    {
        if (!released)
            return;
        released = false;
        // next_segment adds one, so the envelope enters segment 0. The level is left alone, and a
        // new attack climbs from wherever the last release had got to.
        cur_segment = -1;
    }
    else
    {
        if (released)
            return;
        released = true;
        // From any segment but the sustain hold: straight to the release.
        if (cur_segment != sustain_segment || cur_segment >= end_segment)
            cur_segment = static_cast<int16_t>(end_segment - 1);
    }
    // For "ADSR", a gate that falls in the attack sets segment 1 and one that falls in the sustain
    // is already there; both step on to segment 2, the release.
    next_segment();
}

void ug_envelope_base::next_segment()
{
    increment = 0.0f;
    // The sustain segment is left once the gate is low, and end_segment is not left at all. In
    // both holds increment stays 0, which ChooseSubProcess takes as the sign to hold.
    if (cur_segment < end_segment && (cur_segment != sustain_segment || !(valueNow(gatePin_) > 0.0f)))
    {
        // Merely marks the level as moving; ChooseSubProcess puts the signed step in its place
        // when rate and target are constant.
        increment = 1.0f;
        ++cur_segment;
    }
    if (!gateStreams())
        SET_PROCESS_FUNC(&ug_envelope_base::sub_process);
    ChooseSubProcess();
}

void ug_envelope_base::runSegments(int start, int count)
{
    while (count > 0)
    {
        // A routine may answer 0 after switching segments; the loop then calls the newly chosen
        // one for the same frames. now_ advances with the frames so that the next choice reads its
        // pins at the right sample.
        const int n = (this->*segment_sub_process)(start, count);
        start += n;
        count -= n;
        now_ += n;
    }
}

void ug_envelope_base::sub_process(int start, int count)
{
    now_ = m_clock;
    runSegments(start, count);
}

void ug_envelope_base::process_with_gate(int start, int count)
{
    now_ = m_clock;
    const float* gate = GetPlug(gatePin_)->buffer;
    const int end = start + count;
    int i = start;
    while (i < end)
    {
        int j = i;
        // Finds the stretch over which the gate keeps its state. If it falls at sample 10 of 64,
        // samples 0 to 9 run first, then the edge is handled, then 10 to 63. OnGateChange updates
        // gate_high even when it starts nothing, so the scan moves on.
        while (j < end && (gate[j] > 0.0f) == gate_high)
            ++j;
        runSegments(i, j - i);
        if (j < end)
            OnGateChange(gate[j]); // the new segment starts at this very sample
        i = j;
    }
}

int ug_envelope_base::sub_process6(int offset, int frames)
{
    // The segment ended with the previous call. The switch is made now, when now_ points at the
    // first sample of the next segment.
    if (samples_remaining <= 0)
    {
        next_segment();
        return 0;
    }
    const int n = std::min(frames, samples_remaining);
    float* out = out_ + offset;
    for (int i = 0; i < n; ++i)
        out[i] = (scaled_level += scaled_increment);
    samples_remaining -= n;
    if (samples_remaining == 0)
    {
        // Landing exactly on the target removes the rounding built up by repeated addition and the
        // fraction cut off samples_remaining.
        level = target;
        out[n - 1] = target * overall_level;
    }
    else
    {
        // The loop advances only scaled_level, so level is brought up to date here; a pin change
        // in mid-slope recomputes the slope from it.
        level += static_cast<float>(n) * increment;
    }
    return n;
}

int ug_envelope_base::sub_process5b(int offset, int frames)
{
    if (samples_remaining <= 0)
    {
        next_segment();
        return 0;
    }
    const int n = std::min(frames, samples_remaining);
    const float* overall = GetPlug(overallPin_)->buffer + offset;
    float* out = out_ + offset;
    for (int i = 0; i < n; ++i)
    {
        // The overall level streams, so the unscaled level is stepped and multiplied afresh for
        // each sample.
        level += increment;
        out[i] = level * overall[i];
    }
    samples_remaining -= n;
    if (samples_remaining == 0)
    {
        level = target;
        out[n - 1] = target * overall[n - 1];
    }
    return n;
}

int ug_envelope_base::slopeByRate(int offset, int frames, const float* goal, int goalStride)
{
    // The direction is settled once per call, from the goal's first sample. A level already at the
    // goal counts as rising and ends the slope at once.
    const bool rising = !(goal[0] - level < 0.0f);
    const float* rate = rate_plugs[static_cast<size_t>(cur_segment)]->buffer + offset;
    const float* overall = GetPlug(overallPin_)->buffer + offset;
    float* out = out_ + offset;
    for (int i = 0; i < frames; ++i)
    {
        const float step = stepFor(rate[i]);
        const float g = goal[i * goalStride];
        level += rising ? step : -step;
        if (rising ? level >= g : level <= g)
        {
            // This sample starts the next segment.
            level = g;
            // next_segment reads pins at now_, so it is moved to this sample for the call and then
            // put back, because runSegments adds the returned i itself. Sample i is left for the
            // next routine to write.
            now_ += i;
            next_segment();
            now_ -= i;
            return i;
        }
        out[i] = level * overall[i];
    }
    return frames;
}

int ug_envelope_base::sub_process5(int offset, int frames)
{
    // A stride of 0 makes each frame compare with the one value in target.
    return slopeByRate(offset, frames, &target, 0);
}

int ug_envelope_base::sub_process8(int offset, int frames)
{
    return slopeByRate(offset, frames, level_plugs[static_cast<size_t>(cur_segment)]->buffer + offset, 1);
}

int ug_envelope_base::sub_process9(int offset, int frames)
{
    const float* goal = level_plugs[static_cast<size_t>(cur_segment)]->buffer + offset;
    const float* overall = GetPlug(overallPin_)->buffer + offset;
    float* out = out_ + offset;
    for (int i = 0; i < frames; ++i)
        out[i] = goal[i] * overall[i];
    // Remembers where the hold got to, so that the release starts from the last value sent.
    level = goal[frames - 1];
    return frames;
}

int ug_envelope_base::sub_process4(int offset, int frames)
{
    const float* overall = GetPlug(overallPin_)->buffer + offset;
    float* out = out_ + offset;
    for (int i = 0; i < frames; ++i)
        out[i] = level * overall[i];
    return frames;
}

int ug_envelope_base::sub_process3(int offset, int frames)
{
    std::fill_n(out_ + offset, frames, overall_level * level);
    const bool done = frames >= static_output_count;
    static_output_count -= frames;
    if (done)
    {
        // A streaming gate brings no pin event for its edges, so the module must stay awake to
        // scan it. The switch to sub_process7 then leaves the buffer as it is, already full of the
        // constant.
        if (!gateStreams())
            SET_PROCESS_FUNC(&ug_base::process_sleep);
        segment_sub_process = &ug_envelope_base::sub_process7;
    }
    return frames;
}

int ug_envelope_base::sub_process7(int /*offset*/, int frames)
{
    return frames;
}

// ---- the choice of routine and the reaction to pins

void ug_envelope::ChooseSubProcess()
{
    // end_segment may equal the table size, so the index is clamped before the tables are read.
    const int segment = std::clamp<int>(cur_segment, 0, kMaxSegments - 1);
    UPlug* levelPlug = cur_segment < end_segment ? level_plugs[static_cast<size_t>(segment)] : nullptr;
    UPlug* ratePlug = rate_plugs[static_cast<size_t>(segment)];
    bool targetStreams = false;
    if (cur_segment >= end_segment)
        target = 0.0f;
    else if (levelPlug)
    {
        target = valueNow(levelPlug->plugIndex);
        targetStreams = levelPlug->state == ST_RUN;
    }
    else
        target = segment_levels[static_cast<size_t>(segment)];

    if (gateStreams())
        SET_PROCESS_FUNC(&ug_envelope_base::process_with_gate);
    else
        SET_PROCESS_FUNC(&ug_envelope_base::sub_process);

    const bool overallStreams = GetPlug(overallPin_)->state == ST_RUN;
    state_type outState = ST_RUN;
    if (increment == 0.0f)
    {
        if (targetStreams)
            segment_sub_process = &ug_envelope_base::sub_process9;
        else if (overallStreams && cur_segment == sustain_segment)
            segment_sub_process = &ug_envelope_base::sub_process4;
        else
        {
            overall_level = valueNow(overallPin_);
            // A held level jumps straight to a changed target, with no slope.
            level = target;
            segment_sub_process = &ug_envelope_base::sub_process3;
            ResetStaticOutput();
            outState = ST_ONE_OFF;
        }
    }
    else if (targetStreams)
        segment_sub_process = &ug_envelope_base::sub_process8;
    else if (ratePlug && ratePlug->state == ST_RUN)
        segment_sub_process = &ug_envelope_base::sub_process5;
    else
    {
        segment_sub_process = overallStreams ? &ug_envelope_base::sub_process5b : &ug_envelope_base::sub_process6;
        const float step = ratePlug ? stepFor(valueNow(ratePlug->plugIndex)) : 1.0f;
        const float difference = target - level;
        increment = difference < 0.0f ? -step : step;
        // Going from 1.0 to 0.7 at rate 0.5 and 48000 Hz gives -0.3 / (-1/15119), about 4535.7,
        // cut to 4535 samples. Difference and increment share their sign, so the quotient is not
        // negative.
        const float samples = difference / increment;
        // NaN or a vanishing step still ends the slope, after one sample at
        // the least and within what the counter holds.
        samples_remaining = samples >= 1.0f ? static_cast<int32_t>(std::min(samples, 2.0e9f)) : 1;
        overall_level = valueNow(overallPin_);
        scaled_increment = increment * overall_level;
        scaled_level = level * overall_level;
    }
    GetPlug(outputPin_)->TransmitState(now_, outState);
}

void ug_envelope::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    now_ = time;
    const int index = plug->plugIndex;
    if (index == gatePin_)
    {
        if (state == ST_RUN)
        {
            // The edges are looked for in the samples themselves, so no gate value is read here.
            SET_PROCESS_FUNC(&ug_envelope_base::process_with_gate);
            return;
        }
        OnGateChange(valueNow(gatePin_));
        // When the gate stops streaming without changing state, OnGateChange returns early and the
        // scanning function would stay in place.
        if (process_function == static_cast<process_func_ptr>(&ug_envelope_base::process_with_gate))
            ChooseSubProcess();
        return;
    }
    if (increment == 0.0f && cur_segment >= end_segment)
        return; // idle
    if (cur_segment < 0 || cur_segment >= kMaxSegments)
        return;
    const UPlug* rate = rate_plugs[static_cast<size_t>(cur_segment)];
    const UPlug* target = level_plugs[static_cast<size_t>(cur_segment)];
    // Choosing again in mid-segment keeps the present level and works out the rest of the slope
    // from there. Pins of other segments are read when their turn comes.
    if (index == overallPin_ || plug == rate || plug == target)
        ChooseSubProcess();
}

// ---- "ADSR"

ug_adsr::ug_adsr()
{
    // Segment 0 is the attack up to 1.0, segment 1 the decay that then holds, and segment 2, equal
    // to end_segment, the release toward 0.
    sustain_segment = 1;
    end_segment = 2;
    segment_levels[0] = 1.0f;
    segment_levels[2] = 0.0f;
}

void ug_adsr::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    // The order has to match the Pin enum, because Open fetches the rate and level plugs by those
    // indices.
    ListPin(pins, nullptr, L"Gate", DR_IN, DT_AUDIO, L"1", L"", IO_POLYPHONIC_ACTIVE,
            L"Triggers the Attack phase when greater then 0 V ");
    ListPin(pins, nullptr, L"Attack", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE,
            L"Controls the rate of the attack, 0 V is quickest, 10 V slowest");
    ListPin(pins, nullptr, L"Decay", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE, L"The Decay rate");
    ListPin(pins, nullptr, L"Sustain", DR_IN, DT_AUDIO, L"7", L"", IO_POLYPHONIC_ACTIVE,
            L"The 'hold' level, while the gate is high (key is down)");
    ListPin(pins, nullptr, L"Release", DR_IN, DT_AUDIO, L"4", L"", IO_POLYPHONIC_ACTIVE, L"The Release rate");
    ListPin(pins, nullptr, L"Overall Level", DR_IN, DT_AUDIO, L"10", L"", IO_POLYPHONIC_ACTIVE,
            L"Controls the overall output level.  Handy for adding Velocity sensitivity");
    ListPin(pins, nullptr, L"Signal Out", DR_OUT, DT_AUDIO, L"0", L"", 0, L"");
}

int ug_adsr::Open()
{
    // Both tables are filled before the base Open, which calls ChooseSubProcess and so reads them.
    // A null level plug makes the segment use its fixed level.
    rate_plugs = {GetPlug(Attack), GetPlug(Decay), GetPlug(Release)};
    level_plugs = {nullptr, GetPlug(Sustain), nullptr};
    return ug_envelope::Open();
}
