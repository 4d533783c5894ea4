#include "modules/product/vt_true_peak_detector.h"

#include "sdk/core/vt_assert.h"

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
void fillHalfBand(std::array<float, K>& c, double beta)
{
    std::array<double, K> h{};
    double sum = 0.0;
    const double i0 = std::cyl_bessel_i(0.0, beta);
    for (std::size_t k = 0; k < K; ++k)
    {
        const double u = static_cast<double>(k) + 0.5;
        const double r = u / static_cast<double>(K);
        const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / i0;
        h[k] = std::sin(std::numbers::pi * u) / (std::numbers::pi * u) * window;
        sum += 2.0 * h[k];
    }
    for (std::size_t k = 0; k < K; ++k)
        c[k] = static_cast<float>(h[k] / sum);
}

using Lanes = float __attribute__((vector_size(16)));
using Bits = int __attribute__((vector_size(16)));

inline Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Lanes v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Lanes magnitude(Lanes v)
{
    return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(v) & 0x7fffffff);
}

inline Lanes larger(Lanes a, Lanes b)
{
    return a > b ? a : b;
}

constexpr int floorDivide(int q, int d)
{
    return q >= 0 ? q / d : -((-q + d - 1) / d);
}

// One new phase of a half-band stage whose input has `Stride` points per
// interval (the arrays `in`, point 0 first). The new point lies between the
// input's point r and r + 1 of each interval; the input's point q of
// interval b, q possibly outside 0 to Stride - 1, is
// in[q mod Stride][b + floor(q / Stride)]. Writes out[b] for b from `first`
// to first + n, rounded up to whole vectors.
template <std::size_t K, int Stride>
void halfBandPhase(const std::array<const float*, Stride>& in, int r, const std::array<float, K>& c, float* out,
                   int first, int n)
{
    std::array<const float*, K> before{}, after{};
    for (std::size_t k = 0; k < K; ++k)
    {
        const int qb = r - static_cast<int>(k);
        const int qa = r + 1 + static_cast<int>(k);
        before[k] = in[static_cast<std::size_t>(qb - Stride * floorDivide(qb, Stride))] + floorDivide(qb, Stride);
        after[k] = in[static_cast<std::size_t>(qa - Stride * floorDivide(qa, Stride))] + floorDivide(qa, Stride);
    }
    std::array<Lanes, K> weights;
    for (std::size_t k = 0; k < K; ++k)
        weights[k] = Lanes{} + c[k];
    for (int b = first; b < first + n; b += 4)
    {
        Lanes s = {};
#pragma GCC unroll 20
        for (std::size_t k = 0; k < K; ++k)
            s += weights[k] * (load(before[k] + b) + load(after[k] + b));
        store(out + b, s);
    }
}

float absolute(float x)
{
    return x < 0.0f ? -x : x;
}

// The vertex of the parabola through three equally spaced points when the
// middle one is the largest of them (the vertex then lies within half a
// spacing of it, at most an eighth of the middle point above it);
// otherwise the middle point, whose crest the neighbouring interval finds.
float crest(float before, float middle, float after)
{
    const float bend = 2.0f * middle - before - after;
    if (!(middle >= before && middle >= after && bend > 0.0f))
        return middle;
    const float slope = after - before;
    return middle + slope * slope / (8.0f * bend);
}
} // namespace

VtTruePeakDetector::VtTruePeakDetector()
{
    fillHalfBand(a_, 7.5);
    fillHalfBand(b_, 7.0);
    fillHalfBand(c_, 5.5);
}

void VtTruePeakDetector::reset()
{
    for (auto& p : points_)
        p.fill(0.0f);
}

void VtTruePeakDetector::process(const float* x, float* peaks, int n, float refineAbove)
{
    VT_ASSERT(n >= 0 && n <= maxBlock);
    auto point = [this](int p) { return points_[static_cast<std::size_t>(p)].data(); };
    std::memcpy(point(0) + history, x, sizeof(float) * static_cast<std::size_t>(n));

    // Each stage for the intervals whose taps have all arrived.
    halfBandPhase<halfTaps2, 1>({point(0)}, 0, a_, point(4), history - halfTaps2, n);
    for (int r = 0; r < 2; ++r)
        halfBandPhase<halfTaps4, 2>({point(0), point(4)}, r, b_, point(2 + 4 * r), history - halfTaps2 - 2, n);
    for (int r = 0; r < 4; ++r)
        halfBandPhase<halfTaps8, 4>({point(0), point(2), point(4), point(6)}, r, c_, point(1 + 2 * r), history - lag,
                                    n);

    // The largest of the eight points, four intervals at a time; the
    // parabola where it may count.
    const int first = history - lag;
    const float enough = refineAbove / 1.125f;
    const Lanes enoughs = Lanes{} + enough;
    std::array<float, maxBlock + 4> largest;
    for (int i = 0; i < n; i += 4)
    {
        const int b = first + i;
        Lanes m = magnitude(load(point(0) + b));
        for (int p = 1; p < 8; ++p)
            m = larger(m, magnitude(load(point(p) + b)));
        store(largest.data() + i, m);
        // Mostly no point comes near: nothing to refine.
        const Bits near = m >= enoughs;
        if (!(near[0] | near[1] | near[2] | near[3]))
            continue;
        for (int j = 0; j < 4 && i + j < n; ++j)
        {
            const int at = b + j;
            float top = m[j];
            if (top >= enough)
            {
                int p = 0;
                while (p < 7 && absolute(point(p)[at]) != top)
                    ++p;
                const float before = p == 0 ? point(7)[at - 1] : point(p - 1)[at];
                const float after = p == 7 ? point(0)[at + 1] : point(p + 1)[at];
                top = crest(absolute(before), top, absolute(after));
            }
            largest[static_cast<std::size_t>(i + j)] = top;
        }
    }
    std::memcpy(peaks, largest.data(), sizeof(float) * static_cast<std::size_t>(n));

    for (auto& p : points_)
        std::memmove(p.data(), p.data() + n, sizeof(float) * history);
}
