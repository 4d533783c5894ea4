#pragma once
// "ZV BPM Clock3": a square pulse (1.0 for the first half of each cycle,
// 0.0 for the second) whose cycle lasts a number of beats or a fraction of a
// beat, phase-locked to the host's song position: transport starts and
// position jumps set the phase from the position, and small drifts are
// corrected at each position update. The output is static between changes.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>

// Beats per cycle: division d > 0 gives d pulses per beat, 0 eight beats,
// -1 ... -3 that many beats, d <= -4 bars of the time signature times -d / 4
// (-4 one bar, -8 two bars).
float CalculateMuliplier(int32_t division, int32_t numerator, int32_t denominator);

class BpmClock3 final : public MpBase
{
public:
    enum Pin
    {
        Tempo,         // beats per minute
        SongPosition,  // in beats (quarter notes)
        Division,
        Output,
        Transport,     // running
        Numerator,
        Denominator,
        BarStart,      // position of the current bar's start, in beats
    };

    BpmClock3();
    void onSetPins() override;
    void subProcess2(int32_t bufferOffset, int32_t sampleFrames);

private:
    // Cycles per sample for a division.
    double incrementFor(int32_t division) const;
    // Where in its cycle the clock should be at a song position.
    double expectedPhase(double position, int32_t division) const;
    float sampleRate() const;
    int32_t blockSize() const;

    MpControlPin<float, MP_IN> tempo_;
    MpControlPin<float, MP_IN> songPosition_;
    MpControlPin<int32_t, MP_IN> division_;
    AudioOutPin output_;
    MpControlPin<bool, MP_IN> transport_;
    MpControlPin<int32_t, MP_IN> numerator_;
    MpControlPin<int32_t, MP_IN> denominator_;
    MpControlPin<float, MP_IN> barStart_;

    double phase_ = 1.0;
    double increment_ = 0.0;
    float outputValue_ = 0.0f;
    int32_t hold_ = 1000000;  // samples the output value is still written for
    bool resyncPending_ = false;
    double positionBase_ = 0.0;
    double beatsPerSample_ = 0.0;
};
