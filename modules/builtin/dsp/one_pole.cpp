/*
 * Turns a pitch into the feedback coefficient of the filters, either tabulated ahead or computed
 * directly through cutoff. Both routes cap the frequency at 0.495 of the sample rate.
 */
#include "modules/builtin/dsp/one_pole.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace one_pole
{
void fillTable(float* table, float fs)
{
    const auto w = static_cast<float>(-2.0 * std::numbers::pi / fs);
    const float nyquistCap = 0.495f * fs;
    for (int i = 0; i < kTableEntries; ++i)
    {
        // Entry 256 stands for pitch 0.5: 256 × 0.01953125 - 5 = 0, so f is 440 Hz.
        const float f = 440.0f * std::exp2(static_cast<float>(i) * 0.01953125f - 5.0f);
        table[i] = std::exp(std::min(f, nyquistCap) * w);
    }
}

double cutoff(int scale, float pitch)
{
    const double f = scale == VoltPerKhz ? static_cast<double>(pitch) * 10000.0
                                         : 440.0 * std::exp2(static_cast<double>(pitch) * 10.0 - 5.0);
    return f > 0.0 ? f : 0.0;
}

double directCoefficient(double f, float fs)
{
    const double capped = std::min(f, 0.495 * static_cast<double>(fs));
    return std::exp(-2.0 * std::numbers::pi * capped / static_cast<double>(fs));
}
} // namespace one_pole
