/*
 * Renders an envelope as a walk through numbered segments. OnGateChange and next_segment set
 * currentSegment and step, then ChooseSubProcess reads both with the pins and picks
 * segmentRoutine; a step of 0 means a hold, anything else a segment still moving. runSegments
 * calls that routine until the span is filled, and a routine that finishes early leaves the
 * unrendered count in leftover, so a segment can change at any sample. level carries the present
 * height across the change, which lets an attack or release start from wherever the envelope
 * stands.
 */
#include "modules/sdk/ADSR.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

#include <algorithm>
#include <cmath>

namespace
{
zmpi::IMpUnknown* createAdsr3()
{
    return static_cast<zmpi::IMpPlugin2*>(new Adsr);
}

[[maybe_unused]] const bool registered = RegisterPlugin_lib(0, L"Zorvane ADSR", &createAdsr3) == 0;

// Samples of a linear ramp over d at `step` per sample, the final sample
// (which lands on the target) included. Bounded, so odd inputs cannot
// overflow the count.
int32_t rampSamples(float d, float step)
{
    // d and step share a sign, so the quotient is positive. With d = 1 and step = 1/44.1 (1 ms at
    // 44100 Hz) it is 44.1, cut to 44, and the added sample makes 45: 44 short of the target and
    // one that lands on it.
    double whole = std::trunc(static_cast<double>(d) / static_cast<double>(step));
    if (!(whole > 0.0))
        whole = 0.0;
    return static_cast<int32_t>(std::min(whole, 1.0e9)) + 1;
}
} // namespace

// A reference to this empty function makes the linker take this object out of a static library,
// and the registration above with it.
void zv_static_library_init_ADSR() {}

// ---------------------------------------------------------------- EnvelopeBase

int32_t EnvelopeBase::open()
{
    if (host)
        host->getSampleRate(sampleRate);
    // Also true for not a number. The ramp steps divide by this rate, so it has to be positive.
    if (!(sampleRate > 0.0f))
        sampleRate = 44100.0f;
    // Starts as a finished envelope: with step at 0 it rests until a gate arrives.
    currentSegment = lastSegment;
    return MpPluginBase::open();
}

float EnvelopeBase::segmentTime(float rate)
{
    // Each 0.25 of rate is a factor of ten: 0 gives 0.001 s, 0.5 gives 0.1 s and 1 gives 10 s.
    float t = std::pow(10.0f, 4.0f * rate - 3.0f);
    // Keeps a step finite and non-zero whatever the input.
    if (!(t >= 1.0e-9f))
        t = std::isnan(t) ? 1.0e6f : 1.0e-9f;
    return std::min(t, 1.0e6f);
}

bool EnvelopeBase::outerIsGateScan() const
{
    return moduleSubProcess == static_cast<SubProcess>(&EnvelopeBase::process_with_gate);
}

void EnvelopeBase::next_segment(int32_t position)
{
    // Stays 0, a hold, at the last segment, and at the sustain segment while the gate pin is high.
    // Otherwise the 1 below only has to differ from 0; ChooseSubProcess replaces it when it
    // precomputes a ramp.
    step = 0.0f;
    if (currentSegment < lastSegment && (currentSegment != sustainSegment || !(pinGate.getValue(position) > 0.0f)))
    {
        step = 1.0f;
        ++currentSegment;
    }
    ChooseSubProcess(position);
}

void EnvelopeBase::OnGateChange(int32_t position, float gate, float trigger)
{
    const bool triggerHigh = trigger > 0.0f;
    if (triggerHigh != triggerState)
    {
        triggerState = triggerHigh;
        // A trigger edge during a held gate counts as a new gate-on.
        if (triggerHigh && gate > 0.0f)
            gateState = false;
    }
    const bool gateHigh = gate > 0.0f;
    if (gateHigh == gateState)
        return;
    gateState = gateHigh;
    const bool gateInputHigh = pinGate.getValue(position) > 0.0f;
    if (gateHigh)
    {
        // The attack starts from the present level.
        currentSegment = -1;
        step = 0.0f;
        // A sustainSegment of -1 puts the hold ahead of segment 0: gate-on parks at -1 and
        // gate-off then starts segment 0.
        if (lastSegment >= 0 && !(sustainSegment == -1 && gateInputHigh))
        {
            step = 1.0f;
            currentSegment = 0;
        }
    }
    else
    {
        // Gate-off outside the sustain segment skips whatever lies between: in Adsr a release
        // during the attack goes from 0 to 1 here and to 2 below. From the sustain segment the
        // walk simply goes on to the next one.
        if (currentSegment != sustainSegment || currentSegment >= lastSegment)
            currentSegment = static_cast<int16_t>(lastSegment - 1);
        step = 0.0f;
        if (currentSegment < lastSegment && !(currentSegment == sustainSegment && gateInputHigh))
        {
            step = 1.0f;
            ++currentSegment;
        }
    }
    ChooseSubProcess(position);
}

void EnvelopeBase::runSegments(int32_t bufferOffset, int32_t sampleFrames)
{
    // Ends because a routine that hands back the whole span has moved to a later segment or begun
    // a hold, and the hold routines leave nothing over.
    while (sampleFrames > 0)
    {
        (this->*segmentRoutine)(bufferOffset, sampleFrames);
        const int32_t rest = std::clamp(leftover, 0, sampleFrames);
        bufferOffset += sampleFrames - rest;
        sampleFrames = rest;
    }
}

void EnvelopeBase::sub_process(int32_t bufferOffset, int32_t sampleFrames)
{
    runSegments(bufferOffset, sampleFrames);
}

void EnvelopeBase::process_with_gate(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* gate = pinGate.getBuffer();
    const float* trigger = pinTrigger.getBuffer();
    const int32_t end = bufferOffset + sampleFrames;
    int32_t done = bufferOffset;
    for (int32_t i = bufferOffset; i < end; ++i)
    {
        if ((gate[i] > 0.0f) != gateState || (trigger[i] > 0.0f) != triggerState)
        {
            // Everything before sample i is rendered in the old state first, so sample i is the
            // first one of the new segment.
            runSegments(done, i - done);
            OnGateChange(i, gate[i], trigger[i]);
            done = i;
        }
    }
    runSegments(done, end - done);
}

void EnvelopeBase::sub_process3(int32_t bufferOffset, int32_t sampleFrames)
{
    float* out = pinSignalOut.getBuffer() + bufferOffset;
    std::fill(out, out + sampleFrames, overallLevel * level);
    leftover = 0;
}

void EnvelopeBase::sub_process4(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* overall = pinOverallLevel.getBuffer() + bufferOffset;
    float* out = pinSignalOut.getBuffer() + bufferOffset;
    for (int32_t i = 0; i < sampleFrames; ++i)
        out[i] = overall[i] * level;
    leftover = 0;
}

int32_t EnvelopeBase::rampSpan(int32_t bufferOffset, int32_t sampleFrames, bool& ends)
{
    ends = segmentSamplesLeft <= sampleFrames;
    const int32_t n = std::min(segmentSamplesLeft, sampleFrames);
    // A finished ramp is noticed on the following call. With 45 samples left and 64 frames, the
    // first call renders 45 and leaves 19; the second finds 0 left, switches segment at that
    // offset and passes all 19 on.
    if (n == 0)
    {
        // The ramp was complete: the next segment takes the whole call.
        leftover = sampleFrames;
        next_segment(bufferOffset);
        return 0;
    }
    segmentSamplesLeft -= n;
    leftover = sampleFrames - n;
    return n;
}

void EnvelopeBase::sub_process6(int32_t bufferOffset, int32_t sampleFrames)
{
    bool ends = false;
    const int32_t n = rampSpan(bufferOffset, sampleFrames, ends);
    if (n == 0)
        return;
    float* out = pinSignalOut.getBuffer() + bufferOffset;
    for (int32_t i = 0; i < n; ++i)
    {
        scaledLevel += scaledStep;
        out[i] = scaledLevel;
    }
    // The loop tracks only the scaled value, so level is caught up here; a gate change or a new
    // plan in mid-ramp starts from it.
    level += static_cast<float>(n) * step;
    if (ends)
    {
        // Landing on the target exactly removes the rounding of the repeated additions and the
        // overshoot of the last, partial step.
        level = target;
        out[n - 1] = target * overallLevel;
    }
}

void EnvelopeBase::sub_process5b(int32_t bufferOffset, int32_t sampleFrames)
{
    bool ends = false;
    const int32_t n = rampSpan(bufferOffset, sampleFrames, ends);
    if (n == 0)
        return;
    const float* overall = pinOverallLevel.getBuffer() + bufferOffset;
    float* out = pinSignalOut.getBuffer() + bufferOffset;
    for (int32_t i = 0; i < n; ++i)
    {
        level += step;
        out[i] = level * overall[i];
    }
    if (ends)
    {
        level = target;
        out[n - 1] = target * overall[n - 1];
    }
}

void EnvelopeBase::sub_process7(int32_t, int32_t)
{
    // The initial routine, in place until ChooseSubProcess first picks another: it uses up the
    // span and writes nothing.
    leftover = 0;
}

// ---------------------------------------------------------------- Envelope

AudioInPin* Envelope::rateInput() const
{
    return currentSegment >= 0 && currentSegment < kMaxSegments ? rateInputs[static_cast<size_t>(currentSegment)]
                                                                  : nullptr;
}

AudioInPin* Envelope::targetInput() const
{
    return currentSegment >= 0 && currentSegment < kMaxSegments ? targetInputs[static_cast<size_t>(currentSegment)]
                                                                  : nullptr;
}

void Envelope::ChooseSubProcess(int32_t position)
{
    // The last segment heads for 0 whatever its inputs; elsewhere a target pin takes precedence
    // over the fixed target.
    AudioInPin* targetPin = currentSegment == lastSegment ? nullptr : targetInput();
    const bool targetStreams = targetPin && targetPin->isStreaming();
    if (currentSegment == lastSegment)
        target = 0.0f;
    else if (targetPin)
        target = targetPin->getValue(position);
    else if (currentSegment >= 0 && currentSegment < kMaxSegments)
        target = fixedTargets[static_cast<size_t>(currentSegment)];
    else
        target = 0.0f;

    setSubProcess(pinGate.isStreaming() || pinTrigger.isStreaming() ? &EnvelopeBase::process_with_gate
                                                                    : &EnvelopeBase::sub_process);
    AudioInPin* rate = rateInput();
    bool streaming = true;
    // A hold. Only the last branch has a constant output, so only there does the output pin stop
    // streaming. At a target of 0 a streaming overall level makes no difference, hence the test
    // for it.
    if (step == 0.0f)
    {
        if (targetStreams)
        {
            segmentRoutine = static_cast<SegmentRoutine>(&Envelope::sub_process9);
        }
        else if (pinOverallLevel.isStreaming() && currentSegment == sustainSegment && target != 0.0f)
        {
            segmentRoutine = &EnvelopeBase::sub_process4;
        }
        else
        {
            overallLevel = pinOverallLevel.getValue(position);
            level = target;
            segmentRoutine = &EnvelopeBase::sub_process3;
            streaming = false;
        }
    }
    else if (targetStreams)
    {
        segmentRoutine = static_cast<SegmentRoutine>(&Envelope::sub_process8);
    }
    else if (rate && rate->isStreaming())
    {
        segmentRoutine = static_cast<SegmentRoutine>(&Envelope::sub_process5);
    }
    else
    {
        segmentRoutine = pinOverallLevel.isStreaming() ? &EnvelopeBase::sub_process5b : &EnvelopeBase::sub_process6;
        const float t = segmentTime(rate ? rate->getValue(position) : 0.0f);
        const float d = target - level;
        if (d == 0.0f)
        {
            // Nothing to cover: the segment is skipped.
            step = 0.0f;
            // The nested call has chosen the later segment's routine and set the output's
            // streaming state; going on would overwrite both. A decay to a sustain of 1 right
            // after the attack ends up here.
            next_segment(position);
            return;
        }
        // The time is for the full scale, so a shorter way takes less: from 1 to 0.7 at 0.1 s and
        // 44100 Hz, steps of 1/4410 cover the distance in about 1323 samples, or 30 ms.
        step = (d > 0.0f ? 1.0f : -1.0f) / (t * sampleRate);
        segmentSamplesLeft = rampSamples(d, step);
        overallLevel = pinOverallLevel.getValue(position);
        scaledStep = step * overallLevel;
        scaledLevel = level * overallLevel;
    }
    pinSignalOut.setStreaming(streaming, position);
}

void Envelope::followStreamingRate(int32_t bufferOffset, int32_t sampleFrames, bool targetStreams)
{
    const float* rate = rateInput() ? rateInput()->getBuffer() + bufferOffset : nullptr;
    const float* targets = targetStreams ? targetInput()->getBuffer() + bufferOffset : nullptr;
    const float* overall = pinOverallLevel.getBuffer() + bufferOffset;
    float* out = pinSignalOut.getBuffer() + bufferOffset;
    // The direction is fixed once per call. When level already equals the goal this is false, and
    // the first downward step passes the goal and ends the segment at once.
    const bool rising = (targets ? targets[0] : target) > level;
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        const float goal = targets ? targets[i] : target;
        const float delta = 1.0f / (segmentTime(rate ? rate[i] : 0.0f) * sampleRate);
        level += rising ? delta : -delta;
        if (rising ? level >= goal : level <= goal)
        {
            // The next routine produces this sample again.
            level = goal;
            target = goal;
            out[i] = goal * overall[i];
            leftover = sampleFrames - i;
            next_segment(bufferOffset + i);
            return;
        }
        out[i] = level * overall[i];
    }
    leftover = 0;
}

void Envelope::sub_process5(int32_t bufferOffset, int32_t sampleFrames)
{
    followStreamingRate(bufferOffset, sampleFrames, false);
}

void Envelope::sub_process8(int32_t bufferOffset, int32_t sampleFrames)
{
    followStreamingRate(bufferOffset, sampleFrames, true);
}

void Envelope::sub_process9(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* targets = targetInput() ? targetInput()->getBuffer() + bufferOffset : nullptr;
    const float* overall = pinOverallLevel.getBuffer() + bufferOffset;
    float* out = pinSignalOut.getBuffer() + bufferOffset;
    if (targets)
    {
        for (int32_t i = 0; i < sampleFrames; ++i)
            out[i] = overall[i] * targets[i];
        // Keeps level at the last value followed, so that the release starts from there.
        if (sampleFrames > 0)
            level = targets[sampleFrames - 1];
    }
    leftover = 0;
}

void Envelope::onSetPins()
{
    bool reset = false;
    if (pinVoiceReset.updated && pinVoiceReset.getValue() == 1.0f)
    {
        // With both states cleared, a gate that is still high counts as a new gate-on and starts
        // the attack from 0.
        level = 0.0f;
        gateState = false;
        triggerState = false;
        currentSegment = lastSegment;
        ChooseSubProcess(blockPosition);
        reset = true;
    }

    const bool overallChanged = pinOverallLevel.isUpdated();
    if (pinGate.isUpdated() || pinTrigger.isUpdated() || reset)
    {
        if (pinGate.isStreaming() || pinTrigger.isStreaming())
        {
            setSubProcess(&EnvelopeBase::process_with_gate);
            if (overallChanged)
                ChooseSubProcess(blockPosition);
        }
        else
        {
            OnGateChange(blockPosition, pinGate.getValue(), pinTrigger.getValue());
            // When the gate stops streaming without changing state, OnGateChange returns early and
            // the scan would stay installed; choosing again puts the plain routine back.
            if (outerIsGateScan() || overallChanged)
                ChooseSubProcess(blockPosition);
        }
        return;
    }

    // At rest after the last segment, rate and target inputs have no effect, so their updates are
    // ignored.
    if (step == 0.0f && currentSegment >= lastSegment)
    {
        if (overallChanged)
            ChooseSubProcess(blockPosition);
        return;
    }
    const AudioInPin* rate = rateInput();
    const AudioInPin* targetPin = targetInput();
    // Plans the rest of the segment anew from the present level, without restarting it.
    if (overallChanged || (rate && rate->isUpdated()) || (targetPin && targetPin->isUpdated()))
        ChooseSubProcess(blockPosition);
}

// ---------------------------------------------------------------- Adsr

Adsr::Adsr()
{
    initializePin(Trigger, pinTrigger);
    initializePin(Gate, pinGate);
    initializePin(Attack, pinAttack);
    initializePin(Decay, pinDecay);
    initializePin(Sustain, pinSustain);
    initializePin(Release, pinRelease);
    initializePin(OverallLevel, pinOverallLevel);
    initializePin(SignalOut, pinSignalOut);
    initializePin(VoiceReset, pinVoiceReset);

    sustainSegment = 1;
    lastSegment = 2;
    fixedTargets[0] = 1.0f;
    // Indexed by segment number. A null target falls back to fixedTargets, which gives the attack
    // its 1.
    rateInputs = {&pinAttack, &pinDecay, &pinRelease};
    targetInputs = {nullptr, &pinSustain, nullptr};
}
