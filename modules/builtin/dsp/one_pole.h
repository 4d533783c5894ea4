#pragma once
// A one-pole low-pass whose cutoff follows a pitch voltage: 1 V per octave
// (5 V = 440 Hz) through a table of 514 coefficients per sample rate, or
// 1 V per kHz by the direct formula. The high-pass output is the input less
// the low-pass.

namespace one_pole
{
enum FreqScale : short
{
    VoltPerOctave = 0,
    VoltPerKhz = 1,
};

constexpr int kTableEntries = 514;

// Entry i: the coefficient at pitch i / 512, in single precision. Once per
// sample rate.
void fillTable(float* table, float sampleRate);

// The cutoff in Hz of a pitch (volts / 10). Negative cutoffs are taken as 0
// and NaN as 0, which leaves the filter holding its state instead of growing
// without bound.
double cutoff(int scale, float pitch);

// The feedback coefficient l of a pitch: interpolated in `table` for a pitch
// of 0 to 10 V on the octave law, else exp(-2π min(f, 0.495 fs) / fs).
// Audio thread; never allocates.
inline float coefficient(const float* table, int scale, float pitch, float sampleRate);

struct LowPass
{
    // y = (s − x) l + x
    float step(float x, float l)
    {
        s = (s - x) * l + x;
        return s;
    }
    float s = 0.0f;
};

struct HighPass
{
    // The low-pass moves on; the output is x less it.
    float step(float x, float l)
    {
        const float r = (s - x) * l;
        s = x + r;
        return -r;
    }
    float s = 0.0f;
};

double directCoefficient(double f, float sampleRate);

inline float coefficient(const float* table, int scale, float pitch, float sampleRate)
{
    if (scale == VoltPerOctave && pitch >= 0.0f && pitch <= 1.0f)
    {
        const float k = pitch * 512.0f;
        const int i = static_cast<int>(k);
        return table[i] + (table[i + 1] - table[i]) * (k - static_cast<float>(i));
    }
    return static_cast<float>(directCoefficient(cutoff(scale, pitch), sampleRate));
}
} // namespace one_pole
