#include "modules/product/dsp/vt_true_peak_detector.h"
#include "modules/product/dsp/vt_true_peak_detector_lanes.h"

#include "sdk/core/vt_assert.h"
#include "sdk/dsp/kaiser_window.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
// The weights of the samples -k and 1 + k, k = 0 to K - 1, for the point
// halfway between samples 0 and 1: a Kaiser-windowed sinc, summing to 1 over
// both sides. The windows' shapes (7.5, 7 and 5.5 for the three stages) are
// those that keep the cascade's error smallest up to 0.45 of the rate.
template <std::size_t K>
void fillHalfBand(std::array<VtTruePeakDetector::Weight, K>& c, double beta)
{
    std::array<double, K> h{};
    double sum = 0.0;
    for (std::size_t k = 0; k < K; ++k)
    {
        const double u = static_cast<double>(k) + 0.5;
        const double r = u / static_cast<double>(K);
        const double window = Dsp::kaiserWindow(r, beta);
        h[k] = std::sin(std::numbers::pi * u) / (std::numbers::pi * u) * window;
        sum += 2.0 * h[k];
    }
    for (std::size_t k = 0; k < K; ++k)
        c[k].fill(static_cast<float>(h[k] / sum));
}

// The windows' Bessel series cost more than the rest of a detector's
// construction, and every detector of the process has the same weights.
const VtTruePeakDetector::Kernels& halfBandKernels()
{
    static const VtTruePeakDetector::Kernels kernels = [] {
        VtTruePeakDetector::Kernels k;
        fillHalfBand(k.a, 7.5);
        fillHalfBand(k.b, 7.0);
        fillHalfBand(k.c, 5.5);
        return k;
    }();
    return kernels;
}

} // namespace

bool VtTruePeakDetector::hasEightLanes()
{
    return __builtin_cpu_supports("avx");
}

VtTruePeakDetector::VtTruePeakDetector(Lanes lanes) : wide_(lanes == Lanes::widest && hasEightLanes())
{
    kernels_ = halfBandKernels();
}

void VtTruePeakDetector::reset()
{
    points_.fill(0.0f);
    start_ = 0;
}

void VtTruePeakDetector::process(const float* x, float* peaks, int n, float refineAbove)
{
    VT_ASSERT(n >= 0 && n <= maxBlock);
    if (start_ + n > run)
    {
        for (int p = 0; p < 8; ++p)
            std::memmove(points_.data() + p * length, points_.data() + p * length + start_, sizeof(float) * history);
        start_ = 0;
    }
    if (wide_)
        detectEight(kernels_, points_, start_, x, peaks, n, refineAbove);
    else
        detect<4>(kernels_, points_, start_, x, peaks, n, refineAbove);
    start_ += n;
}
