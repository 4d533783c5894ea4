#pragma once
// The gain laws of the VCA: a volume in volts / 10 becomes a gain through one
// of four response curves. Three curves are also kept as tables of 1202
// entries (400 per 10 V, up to 30 V) for gains that change every sample; the
// "db Curve" table is the volume law of the pan modules as well.

#include <cstdint>

namespace vca_curves
{
// The values of the "Response Curve" item list.
enum Curve : int16_t
{
    DecibelOld = 0,
    Exponential = 1,
    Linear = 2,
    Decibel = 3,
};

constexpr int kTableEntries = 1202;
constexpr float kEntriesPerUnit = 400.0f; // entries per 10 V

// 10^(1.9444444 x - 1.9444444), faded to 0 by a quarter sine below x = 0.1.
float calcDecibelGainCurve(float x);

// The gain of a volume that holds still: 0 at or below 0 V (and for NaN),
// the volume limited to 30 V except on the linear curve, faded linearly to 0
// below 10 mV. Curves outside the list give 132. Never allocates.
float fixedGain(int curve, float volume);

// Fill a table of kTableEntries floats; entry 0 is 0. Run once per process.
void fillExponential(float* table);
void fillDecibel(float* table);
void fillDecibelOld(float* table);

// A table read at volume × 400 with linear interpolation: negative volumes
// (and NaN) read entry 0, 30 V and above entry 1200. Audio thread; never
// allocates.
inline float lookup(const float* table, float volume)
{
    const float k = volume * kEntriesPerUnit;
    if (!(k > 0.0f)) // also -0 and NaN
        return table[0];
    if (k >= 1200.0f)
        return table[1200];
    const int j = static_cast<int>(k);
    return table[j] + (table[j + 1] - table[j]) * (k - static_cast<float>(j));
}
} // namespace vca_curves
