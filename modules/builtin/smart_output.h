#pragma once
// An audio-rate volts output written from values that arrive as events: each
// new value is reached by a ramp (one-sample step, straight line or cubic
// S-curve) so that nothing clicks. The output pin is reported as streaming
// while it moves and static once it has arrived. Its owner keeps writing the
// arrived constant for one block (hold_count) and then sleeps.

#include <cstdint>

class UPlug;

struct smart_output
{
    enum Mode : int32_t
    {
        Immediate = 0,
        Linear = 1,
        Cubic = 2,
    };

    smart_output() = default;
    smart_output(int32_t transitionSamples, int32_t curve) : transition(transitionSamples), mode(curve) {}

    // Starts a transition to `newValue` lasting `samples` samples at sample
    // clock `time`. Audio thread; never allocates.
    void Set(int64_t time, float newValue, int samples);
    // Writes `sampleFrames` frames of the transition from `bufferOffset`;
    // true while it continues after them. Audio thread; never allocates.
    bool process(int bufferOffset, int sampleFrames);

    // At open: bound to `plug`, moving from 0 to 0, so the first processed
    // frame writes 0 and reports the output static; then held for
    // `holdFrames` (a block).
    void startAtZero(UPlug* plug, int32_t holdFrames);
    // Held for `holdFrames` more, when it still holds (after a resume).
    void rearmHold(int32_t holdFrames)
    {
        if (hold_count > 0)
            hold_count = holdFrames;
    }
    // The owner's block step: a moving output is processed, and on arrival
    // held for `holdFrames`; an arrived one writes its value while it holds.
    // False once it has nothing more to write (the owner may sleep). Audio
    // thread; never allocates.
    bool processOrHold(int bufferOffset, int sampleFrames, int32_t holdFrames);

    float current = 0.0f;
    UPlug* output_plug = nullptr;
    int32_t transition = 4; // the owner's usual length, passed to Set
    int32_t mode = Linear;
    int32_t hold_count = 0;
    float* buffer = nullptr;
    bool done = true;
    float d1 = 0.0f;
    float d2 = 0.0f;
    float d3 = 0.0f;
    float value = 0.0f;
    int32_t remaining = 0;
    float target = 0.0f;
};
