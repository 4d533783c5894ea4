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

// Where the taps of one new phase of a half-band stage read, from the start
// of the points: the stage's input has sizeof...(Arrays) points per
// interval, point q of an interval in the array Arrays[q]; the new point
// lies between the input's point R and R + 1, and its taps reach back to
// point R - k and on to point R + 1 + k (k = 0 to K - 1, those before it
// first). The input's point q of interval b, q possibly outside 0 to
// stride - 1, is point q mod stride of interval b + floor(q / stride).
template <std::size_t K, int R, int... Arrays>
constexpr std::array<int, 2 * K> tapOffsets()
{
    constexpr int stride = sizeof...(Arrays);
    const std::array<int, stride> arrays{Arrays...};
    const auto at = [&arrays](int q) {
        const int shift = floorDivide(q, stride);
        return arrays[static_cast<std::size_t>(q - stride * shift)] * VtTruePeakDetector::length + shift;
    };
    std::array<int, 2 * K> offsets{};
    for (std::size_t k = 0; k < K; ++k)
    {
        offsets[k] = at(R - static_cast<int>(k));
        offsets[K + k] = at(R + 1 + static_cast<int>(k));
    }
    return offsets;
}

// One new phase of a half-band stage (see tapOffsets) into the array Out:
// writes its points of the intervals from `first` to first + n, rounded up
// to whole vectors. The taps' places are constants and the weights are
// vectors already, so that a call sets up nothing.
template <int W, std::size_t K, int R, int Out, int... Arrays>
void halfBandPhase(float* points, const std::array<VtTruePeakDetector::Weight, K>& weights, int first, int n)
{
    using Lanes = typename LaneTypes<W>::Lanes;
    static constexpr std::array<int, 2 * K> offsets = tapOffsets<K, R, Arrays...>();
    float* const out = points + Out * VtTruePeakDetector::length;
    for (int b = first; b < first + n; b += W)
    {
        Lanes s = {};
#pragma GCC unroll 32
        for (std::size_t k = 0; k < K; ++k)
            s += load<W>(weights[k].data()) *
                 (load<W>(points + (offsets[k] + b)) + load<W>(points + (offsets[K + k] + b)));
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
// points of the n new samples' intervals, whose history begins at `start`,
// their largest and the crest where it may reach `refineAbove`.
template <int W>
void detect(const VtTruePeakDetector::Kernels& kernels, VtTruePeakDetector::Points& points, int start, const float* x,
            float* peaks, int n, float refineAbove)
{
    using Lanes = typename LaneTypes<W>::Lanes;
    using Bits = typename LaneTypes<W>::Bits;
    constexpr int history = VtTruePeakDetector::history;
    constexpr int lag = VtTruePeakDetector::lag;
    constexpr int halfTaps2 = VtTruePeakDetector::halfTaps2;
    constexpr std::size_t halfTaps4 = VtTruePeakDetector::halfTaps4;
    constexpr std::size_t halfTaps8 = VtTruePeakDetector::halfTaps8;
    static_assert(VtTruePeakDetector::padding >= W && std::tuple_size_v<VtTruePeakDetector::Weight> >= W);
    float* const base = points.data() + start;
    auto point = [base](int p) { return base + p * VtTruePeakDetector::length; };
    std::memcpy(point(0) + history, x, sizeof(float) * static_cast<std::size_t>(n));

    // Each stage for the intervals whose taps have all arrived.
    halfBandPhase<W, halfTaps2, 0, 4, 0>(base, kernels.a, history - halfTaps2, n);
    halfBandPhase<W, halfTaps4, 0, 2, 0, 4>(base, kernels.b, history - halfTaps2 - 2, n);
    halfBandPhase<W, halfTaps4, 1, 6, 0, 4>(base, kernels.b, history - halfTaps2 - 2, n);
    halfBandPhase<W, halfTaps8, 0, 1, 0, 2, 4, 6>(base, kernels.c, history - lag, n);
    halfBandPhase<W, halfTaps8, 1, 3, 0, 2, 4, 6>(base, kernels.c, history - lag, n);
    halfBandPhase<W, halfTaps8, 2, 5, 0, 2, 4, 6>(base, kernels.c, history - lag, n);
    halfBandPhase<W, halfTaps8, 3, 7, 0, 2, 4, 6>(base, kernels.c, history - lag, n);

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
}
} // namespace
