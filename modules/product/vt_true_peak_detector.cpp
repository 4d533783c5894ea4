#include "modules/product/vt_true_peak_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Passband edge as a fraction of the Nyquist frequency, and the Kaiser
// window's shape.
constexpr double cutoff = 0.97;
constexpr double beta = 6.0;

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

VtTruePeakDetector::VtTruePeakDetector()
{
    const double half = taps / 2.0;
    for (int p = 1; p < phases; ++p)
    {
        double sum = 0.0;
        std::array<double, taps> h{};
        for (int j = 0; j < taps; ++j)
        {
            // Distance from tap j to the point p/8 past the centre tap.
            const double u = (half - 1.0) + static_cast<double>(p) / phases - j;
            const double v = cutoff * u;
            const double sinc = v == 0.0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
            const double r = u / half;
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
            h[static_cast<size_t>(j)] = cutoff * sinc * window;
            sum += h[static_cast<size_t>(j)];
        }
        // Unity gain at DC for every phase.
        for (int j = 0; j < taps; ++j)
            byTap_[static_cast<size_t>(j)][static_cast<size_t>(p - 1)] = static_cast<float>(h[static_cast<size_t>(j)] / sum);
    }
}
