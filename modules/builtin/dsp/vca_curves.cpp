/*
 * Evaluates the volume curves in two ways: fixedGain computes one gain directly, while the fill
 * functions sample the same curves at 1/400 steps for lookup to interpolate. The constants ending
 * in PerEntry are the direct slopes divided by 400, so a changed slope must change in both places.
 */
#include "modules/builtin/dsp/vca_curves.h"

#include <algorithm>
#include <cmath>

namespace vca_curves
{
namespace
{
constexpr float kDbSlope = 1.9444444f;       // 35 dB per 10 V, as a power of ten
constexpr float kExpScale = 1.0523957f;      // makes the curve 1 at 10 V
constexpr float kExpOffset = -0.0523957f;    // and 0 at 0 V
constexpr float kQuarterSine = 15.707964f;   // a quarter turn over 1 V
constexpr float kDbSlopePerEntry = 0.004861111f;
constexpr float kQuarterSinePerEntry = 0.03926991f;
constexpr float kExpPerEntry = 0.0075f;

// Tables store magnitudes below 1e-20 as 0, like the engine's shared tables.
float flushTiny(float v)
{
    return (v != 0.0f && v > -1e-20f && v < 1e-20f) ? 0.0f : v;
}
} // namespace

float calcDecibelGainCurve(float x)
{
    float g = std::pow(10.0f, kDbSlope * x - kDbSlope);
    // At x = 0.1 the sine's argument is a quarter turn and its value 1, so the fade joins the
    // plain power curve without a jump.
    if (x < 0.1f)
        g *= std::sin(kQuarterSine * x);
    return g;
}

float fixedGain(int curve, float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    if (curve != Linear)
        v = std::min(v, 3.0f);
    float g;
    switch (curve)
    {
    case DecibelOld:
    {
        const float d = 5.0f * v - 5.0f;
        // Below v = 0.2 a steeper line takes over; both exponents are -4 there, so the curve stays
        // continuous.
        g = d < -4.0f ? std::pow(10.0f, 15.0f * v - 7.0f) : std::pow(10.0f, d);
        break;
    }
    case Exponential:
        g = std::exp(3.0f * v - 3.0f) * kExpScale + kExpOffset;
        break;
    case Linear:
        g = v;
        break;
    case Decibel:
        g = calcDecibelGainCurve(v);
        break;
    default:
        g = 132.0f;
        break;
    }
    // At v = 0.0005 this halves the gain. The tables have no such step: their entry 1 lies at 25
    // mV, and interpolation from the zero entry does the fading.
    if (static_cast<double>(v) < 0.001)
        g *= 1000.0f * v;
    return g;
}

void fillExponential(float* table)
{
    table[0] = 0.0f;
    for (int i = 1; i < kTableEntries; ++i)
        table[i] = flushTiny(std::exp(static_cast<float>(i) * kExpPerEntry - 3.0f) * kExpScale + kExpOffset);
}

void fillDecibel(float* table)
{
    table[0] = 0.0f;
    for (int i = 1; i < kTableEntries; ++i)
    {
        const auto fi = static_cast<float>(i);
        float g = std::pow(10.0f, fi * kDbSlopePerEntry - kDbSlope);
        if (fi * 0.0025f < 0.1f)
            g *= std::sin(fi * kQuarterSinePerEntry);
        table[i] = flushTiny(g);
    }
}

void fillDecibelOld(float* table)
{
    table[0] = 0.0f;
    for (int i = 1; i < kTableEntries; ++i)
    {
        const auto fi = static_cast<float>(i);
        float d = fi * 0.125f - 50.0f;
        // Both lines give -40 at entry 80, which is v = 0.2, the same knee as in fixedGain.
        if (d < -40.0f)
            d = fi * 0.375f - 70.0f;
        table[i] = flushTiny(std::pow(10.0f, 0.1f * d));
    }
}
} // namespace vca_curves
