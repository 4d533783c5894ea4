/*
 * Set prepares a ramp as a start value and up to three running differences, and process then
 * writes it by additions alone, snapping to the target at the end. The plug is told when a ramp
 * starts and when it arrives. Only processOrHold marks the output done after arrival, and it then
 * repeats the constant until the hold runs out.
 */
#include "modules/builtin/smart_output.h"

#include <algorithm>

#include "modules/framework/ug_base.h"

void smart_output::Set(int64_t time, float newValue, int samples)
{
    // A repeated target is ignored only after arrival; during a ramp it starts a new transition
    // from current.
    if (newValue == target && done)
        return;
    done = false;
    const float d = newValue - current;

    if (samples <= 0 || mode == Immediate || mode == Linear)
    {
        const int n = (samples <= 0 || mode == Immediate) ? 1 : samples;
        const float step = d / static_cast<float>(n);
        d1 = step;
        d2 = 0.0f;
        d3 = 0.0f;
        value = current + step;
        remaining = n - 1;
    }
    else
    {
        // Forward differences of current + d (3 (k/h)^2 - 2 (k/h)^3) at k = 1.
        const float h = static_cast<float>(samples);
        const float h3 = h * h * h;
        // With h = 4 and d = 1 the start is 10/64 and the differences are 22/64, 0 and -12/64, so
        // the samples run 10/64, 32/64, 54/64 and then the target.
        value = current + d * (3.0f * h - 2.0f) / h3;
        d1 = d * (9.0f * h - 14.0f) / h3;
        d2 = d * (6.0f * h - 24.0f) / h3;
        d3 = -12.0f * d / h3;
        remaining = samples - 1;
    }
    target = newValue;

    if (samples >= 2 && output_plug)
        output_plug->TransmitState(time, ST_RUN);
}

bool smart_output::process(int bufferOffset, int sampleFrames)
{
    float* out = buffer + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        out[i] = value;
        bool ended;
        // A straight line ends by reaching the target, not by counting, so rounding in the step
        // cannot stop it short; a zero step ends at once.
        if (mode == Linear)
            ended = d1 > 0.0f ? value >= target : value <= target;
        else
            ended = remaining < 1;

        if (ended)
        {
            value = current = target;
            std::fill(out + i, out + sampleFrames, target);
            if (output_plug)
            {
                ug_base* owner = output_plug->Owner();
                IZvAudioMaster* master = owner ? owner->AudioMaster() : nullptr;
                const int64_t blockStart = master ? master->BlockStartClock() : 0;
                output_plug->TransmitState(blockStart + bufferOffset + i, ST_ONE_OFF);
            }
            return false;
        }

        value += d1;
        if (mode != Linear)
        {
            d1 += d2;
            d2 += d3;
            --remaining;
        }
    }
    // This is the next value not yet written, so a Set between blocks departs from it without a
    // jump.
    current = value;
    return true;
}

void smart_output::startAtZero(UPlug* plug, int32_t holdFrames)
{
    output_plug = plug;
    hold_count = holdFrames;
    // Clearing done makes the first process call report the arrival, even though value and target
    // are both 0.
    done = false;
    current = value = target = 0.0f;
    d1 = d2 = d3 = 0.0f;
    remaining = 0;
}

bool smart_output::processOrHold(int bufferOffset, int sampleFrames, int32_t holdFrames)
{
    if (!done)
    {
        if (!process(bufferOffset, sampleFrames))
        {
            done = true;
            // The hold starts with the next call, since process has already filled the rest of
            // this block with the target.
            hold_count = holdFrames;
        }
        return true;
    }
    if (hold_count <= 0)
        return false;
    std::fill(buffer + bufferOffset, buffer + bufferOffset + std::min(hold_count, sampleFrames), current);
    hold_count -= sampleFrames;
    return true;
}
