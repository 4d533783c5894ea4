/*
 * Builds the two K-weighting filters and fits their coefficients to a sample rate, taking the
 * stored values at 48 kHz and deriving them from the analogue prototype at other rates, with the
 * channel state left untouched.
 */
#include "modules/product/dsp/k_weighting.h"

#include <cmath>

SecondOrderIIRFilter::SecondOrderIIRFilter(double b0, double b1, double b2, double a1, double a2,
                                           Prototype prototype)
    : storedB0_(b0), storedB1_(b1), storedB2_(b2), storedA1_(a1), storedA2_(a2),
      b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2), prototype_(prototype)
{
}

void SecondOrderIIRFilter::setSampleRate(float sampleRate)
{
    if (sampleRate == 48000.0f)
    {
        b0_ = storedB0_;
        b1_ = storedB1_;
        b2_ = storedB2_;
        a1_ = storedA1_;
        a2_ = storedA2_;
        return;
    }
    // Bilinear transform of the prototype at the new rate.
    const auto& p = prototype_;
    // The prototype's w is pi * f0 / 48000, so the factor rescales it to pi * f0 / sampleRate; at
    // 96000 the tangent is taken of w / 2.
    const double k = std::tan(p.w * 48000.0 / sampleRate);
    const double k2 = k * k;
    const double a0 = 1.0 + k / p.q + k2;
    b0_ = (p.vh + p.vb * k / p.q + p.vl * k2) / a0;
    b1_ = 2.0 * (p.vl * k2 - p.vh) / a0;
    b2_ = (p.vh - p.vb * k / p.q + p.vl * k2) / a0;
    a1_ = 2.0 * (k2 - 1.0) / a0;
    a2_ = (1.0 - k / p.q + k2) / a0;
}

// K-weighting of ITU-R BS.1770: its 48 kHz coefficients and the analogue
// shelf (f0 1681.974 Hz) and high pass (f0 38.135 Hz) behind them.
SecondOrderIIRFilter makePreFilter()
{
    return {1.53512485958697,
            -2.69169618940638,
            1.19839281085285,
            -1.69065929318241,
            0.73248077421585,
            {0.7071752369554193, 1.5848647011308554, 1.2587209302325613, 1.000000000000008, 0.11008497038849221}};
}

SecondOrderIIRFilter makeRlbFilter()
{
    // Here vh equals a0 at 48 kHz, about 1.004995, so the formula gives back b0 = 1 there.
    return {1.0,
            -2.0,
            1.0,
            -1.99004745483398,
            0.99007225036621,
            {0.5003270373250421, 1.0049948987146884, 0.0, 0.0, 0.0024959607321996717}};
}
