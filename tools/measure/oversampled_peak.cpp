#include "tools/measure/oversampled_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vt_measure
{
namespace
{
constexpr double kBeta = 7.0; // side lobes near -70 dB

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

double kernel(double t)
{
    const double u = t / OversampledPeak::kHalfTaps;
    if (std::abs(u) >= 1.0)
        return 0.0;
    const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    return sinc * besselI0(kBeta * std::sqrt(1.0 - u * u)) / besselI0(kBeta);
}
} // namespace

OversampledPeak::OversampledPeak(int channels)
    : channels_(static_cast<size_t>(std::max(channels, 0))), taps_(kFactor - 1)
{
    for (int k = 0; k < kFactor - 1; ++k)
    {
        const double fraction = static_cast<double>(k + 1) / kFactor;
        for (int j = 0; j < 2 * kHalfTaps; ++j)
            taps_[static_cast<size_t>(k)][static_cast<size_t>(j)] = kernel(fraction - (j - kHalfTaps + 1));
    }
    // Silence before the signal: its first gap is interpolated too.
    for (auto& c : channels_)
        c.history.assign(kHalfTaps, 0.0);
}

void OversampledPeak::add(const float* interleaved, int frames)
{
    const size_t count = channels_.size();
    for (size_t ch = 0; ch < count; ++ch)
    {
        Channel& c = channels_[ch];
        for (int f = 0; f < frames; ++f)
            c.history.push_back(interleaved[static_cast<size_t>(f) * count + ch]);
        scan(c);
    }
}

void OversampledPeak::finish()
{
    for (auto& c : channels_)
    {
        c.history.insert(c.history.end(), kHalfTaps, 0.0);
        scan(c);
    }
}

// Every gap n..n+1 whose 2 * kHalfTaps neighbours are all there, from
// n = kHalfTaps - 1 (the history keeps exactly the samples before it).
void OversampledPeak::scan(Channel& c) const
{
    const auto& h = c.history;
    size_t n = kHalfTaps - 1;
    for (; n + kHalfTaps < h.size(); ++n)
    {
        const double* x = h.data() + n - (kHalfTaps - 1);
        double peak = std::max(c.peak, std::abs(h[n + 1]));
        for (const auto& taps : taps_)
        {
            double y = 0.0;
            for (int j = 0; j < 2 * kHalfTaps; ++j)
                y += x[j] * taps[static_cast<size_t>(j)];
            peak = std::max(peak, std::abs(y));
        }
        c.peak = peak;
    }
    c.history.erase(c.history.begin(), c.history.begin() + static_cast<std::ptrdiff_t>(n - (kHalfTaps - 1)));
}

double OversampledPeak::peak() const
{
    double p = 0.0;
    for (const auto& c : channels_)
        p = std::max(p, c.peak);
    return p;
}
} // namespace vt_measure
