#pragma once
// The cross-fade laws of "Pan" and "X-Mix": a control voltage (volts / 10,
// -0.5 to +0.5) splits into two gains, linearly or through a table of 514
// entries read at 512 × the fraction (square root or quarter sine).

#include <cmath>

namespace fade_laws
{
enum Law : short
{
    Linear = 0,     // equal intensity
    SineLaw = 1,    // equal power
    SquareRoot = 2,
};

constexpr int kTableEntries = 514;
constexpr float kTableSpan = 512.0f;

// Fill once per process.
void fillSquareRoot(float* table); // sqrtf(i / 512)
void fillSine(float* table);       // sinf(i × π / 1024); entry 512 is 1

// The fraction of the fade toward the first gain: 0.5 − control, clamped
// to 0..1 (NaN gives 0).
inline float fadeFraction(float control)
{
    const float x = 0.5f - control;
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// The table at position k with linear interpolation; below 0 (or NaN) the
// first entry, from 512 on entry 512. Audio thread; never allocates.
inline float lookup(const float* table, float k)
{
    if (!(k > 0.0f))
        return table[0];
    if (k >= kTableSpan)
        return table[512];
    const int j = static_cast<int>(k);
    return table[j] + (table[j + 1] - table[j]) * (k - static_cast<float>(j));
}

struct Gains
{
    float g1; // the left output, or "Input B" of a cross-fade
    float g2; // the right output, or "Input A"
};

// The two gains of a control value that holds still; `table` is read unless
// the law is linear.
inline Gains fixedGains(int law, const float* table, float control)
{
    const float x = fadeFraction(control);
    if (law == Linear)
        return {x, 1.0f - x};
    return {lookup(table, kTableSpan * x), lookup(table, kTableSpan - kTableSpan * x)};
}
} // namespace fade_laws
