#pragma once
// The K-weighting of ITU-R BS.1770 as two biquads, at any sample rate: what
// the loudness meter and the maximiser's level matching weigh a signal with.

#include "sdk/core/vt_assert.h"

#include <array>

// One biquad with both channels' state. Holds the 48 kHz coefficients and
// the analogue prototype they come from, to derive the others.
class SecondOrderIIRFilter
{
public:
    struct Prototype
    {
        double q, vh, vb, vl, w;  // w = pi * f0 / 48000
    };

    SecondOrderIIRFilter(double b0, double b1, double b2, double a1, double a2, Prototype prototype);
    virtual ~SecondOrderIIRFilter() = default;

    void setSampleRate(float sampleRate);

    // Direct form II in double; the output is rounded to float.
    float process(int channel, float x)
    {
        VT_ASSERT(channel >= 0 && channel < 2);
        auto& s = state_[channel];
        const double w0 = x - a1_ * s.w1 - a2_ * s.w2;
        const double y = b0_ * w0 + b1_ * s.w1 + b2_ * s.w2;
        s.w2 = s.w1;
        s.w1 = w0;
        return static_cast<float>(y);
    }

    // Both channels as the two lanes of a pair, the state held by the
    // caller over a run of samples: each lane computes what process() does
    // for its channel, rounded to float, so the bits are the same.
    using Pair = double __attribute__((vector_size(16)));
    struct PairState
    {
        Pair w1, w2;
    };
    PairState pairState() const
    {
        return {Pair{state_[0].w1, state_[1].w1}, Pair{state_[0].w2, state_[1].w2}};
    }
    void setPairState(const PairState& s)
    {
        state_[0] = {s.w1[0], s.w2[0]};
        state_[1] = {s.w1[1], s.w2[1]};
    }
    Pair processPair(Pair x, PairState& s) const
    {
        using Floats = float __attribute__((vector_size(8)));
        const Pair w0 = x - a1_ * s.w1 - a2_ * s.w2;
        const Pair y = b0_ * w0 + b1_ * s.w1 + b2_ * s.w2;
        s.w2 = s.w1;
        s.w1 = w0;
        return __builtin_convertvector(__builtin_convertvector(y, Floats), Pair);
    }

private:
    struct ChannelState
    {
        double w1 = 0.0, w2 = 0.0;
    };

    double storedB0_, storedB1_, storedB2_, storedA1_, storedA2_;
    double b0_, b1_, b2_, a1_, a2_;
    Prototype prototype_;
    std::array<ChannelState, 2> state_{};
};

// The two stages of the K-weighting, at 48 kHz until given another rate.
SecondOrderIIRFilter makePreFilter();
SecondOrderIIRFilter makeRlbFilter();
