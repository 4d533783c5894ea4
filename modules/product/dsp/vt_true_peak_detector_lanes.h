#pragma once
// The true-peak detector's cascade on vectors of W intervals, included by
// the detector's two translation units: one built for the baseline (W = 4)
// and one for AVX (W = 8). Every lane computes what the scalar formula
// gives, so both widths give the same bits. Everything here has internal
// linkage, so that the two builds never stand in for each other.
//
// Real-time contract: audio thread; no allocation.

#include "modules/product/dsp/vt_true_peak_detector.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace
{
template <int W>
struct LaneTypes
{
    typedef float Lanes __attribute__((vector_size(sizeof(float) * W)));
    typedef int Bits __attribute__((vector_size(sizeof(int) * W)));
};

template <int W>
inline typename LaneTypes<W>::Lanes load(const float* p)
{
    typename LaneTypes<W>::Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int W>
inline void store(float* p, typename LaneTypes<W>::Lanes v)
{
    std::memcpy(p, &v, sizeof v);
}

template <int W>
inline typename LaneTypes<W>::Lanes magnitude(typename LaneTypes<W>::Lanes v)
{
    using Bits = typename LaneTypes<W>::Bits;
    return reinterpret_cast<typename LaneTypes<W>::Lanes>(reinterpret_cast<Bits>(v) & 0x7fffffff);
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
template <int W, std::size_t K, int Stride>
void halfBandPhase(const std::array<const float*, Stride>& in, int r, const float* c, float* out, int first, int n)
{
    using Lanes = typename LaneTypes<W>::Lanes;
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
    for (int b = first; b < first + n; b += W)
    {
        Lanes s = {};
#pragma GCC unroll 20
        for (std::size_t k = 0; k < K; ++k)
            s += weights[k] * (load<W>(before[k] + b) + load<W>(after[k] + b));
        store<W>(out + b, s);
    }
}

inline float absolute(float x)
{
    return x < 0.0f ? -x : x;
}

// The vertex of the parabola through three equally spaced points when the
// middle one is the largest of them (the vertex then lies within half a
// spacing of it, at most an eighth of the middle point above it);
// otherwise the middle point, whose crest the neighbouring interval finds.
inline float crest(float before, float middle, float after)
{
    const float bend = 2.0f * middle - before - after;
    if (!(middle >= before && middle >= after && bend > 0.0f))
        return middle;
    const float slope = after - before;
    return middle + slope * slope / (8.0f * bend);
}

// The detector's work for one call (VtTruePeakDetector::process): the
// points of the n new samples' intervals, their largest, the crest where
// it may reach `refineAbove`, and the history moved on.
template <int W>
void detect(const VtTruePeakDetector::Kernels& kernels, VtTruePeakDetector::Points& points, const float* x,
            float* peaks, int n, float refineAbove)
{
    using Lanes = typename LaneTypes<W>::Lanes;
    using Bits = typename LaneTypes<W>::Bits;
    constexpr int history = VtTruePeakDetector::history;
    constexpr int lag = VtTruePeakDetector::lag;
    constexpr int halfTaps2 = VtTruePeakDetector::halfTaps2;
    static_assert(VtTruePeakDetector::padding >= W);
    auto point = [&points](int p) { return points[static_cast<std::size_t>(p)].data(); };
    std::memcpy(point(0) + history, x, sizeof(float) * static_cast<std::size_t>(n));

    // Each stage for the intervals whose taps have all arrived.
    halfBandPhase<W, VtTruePeakDetector::halfTaps2, 1>({point(0)}, 0, kernels.a.data(), point(4), history - halfTaps2,
                                                        n);
    for (int r = 0; r < 2; ++r)
        halfBandPhase<W, VtTruePeakDetector::halfTaps4, 2>({point(0), point(4)}, r, kernels.b.data(),
                                                            point(2 + 4 * r), history - halfTaps2 - 2, n);
    for (int r = 0; r < 4; ++r)
        halfBandPhase<W, VtTruePeakDetector::halfTaps8, 4>({point(0), point(2), point(4), point(6)}, r,
                                                            kernels.c.data(), point(1 + 2 * r), history - lag, n);

    // The largest of the eight points, W intervals at a time; the parabola
    // where it may count.
    const int first = history - lag;
    const float enough = refineAbove / 1.125f;
    const Lanes enoughs = Lanes{} + enough;
    std::array<float, VtTruePeakDetector::maxBlock + VtTruePeakDetector::padding> largest;
    for (int i = 0; i < n; i += W)
    {
        const int b = first + i;
        Lanes m = magnitude<W>(load<W>(point(0) + b));
        for (int p = 1; p < 8; ++p)
        {
            const Lanes v = magnitude<W>(load<W>(point(p) + b));
            m = m > v ? m : v;
        }
        store<W>(largest.data() + i, m);
        // Mostly no point comes near: nothing to refine.
        const Bits near = m >= enoughs;
        int any = 0;
        for (int j = 0; j < W; ++j)
            any |= near[j];
        if (!any)
            continue;
        for (int j = 0; j < W && i + j < n; ++j)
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

    for (auto& p : points)
        std::memmove(p.data(), p.data() + n, sizeof(float) * history);
}
} // namespace
