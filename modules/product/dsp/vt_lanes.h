#pragma once
// Four floats side by side for the product's per-sample steps that the
// compiler leaves scalar: each lane computes what the scalar line beside
// it computes, NaNs and signed zeros included, so the bits are the same.
//
// Real-time contract: audio thread; no allocation.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sdk/core/vt_assert.h"

namespace vt_lanes
{
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));

inline Lanes broadcast(float v)
{
    return Lanes{v, v, v, v};
}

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

inline Lanes absolute(Lanes v)
{
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & 0x7fffffff);
}

// x where |x| <= FLT_MAX, else 0 (infinities and NaNs).
inline Lanes finite(Lanes x)
{
    return absolute(x) <= broadcast(FLT_MAX) ? x : Lanes{};
}

// std::clamp(v, lo, hi): lo when v < lo, else hi when hi < v.
inline Lanes clamp(Lanes v, Lanes lo, Lanes hi)
{
    return v < lo ? lo : (hi < v ? hi : v);
}

// std::min(a, b): b only when b < a.
inline Lanes smaller(Lanes a, Lanes b)
{
    return b < a ? b : a;
}

// std::max(a, b): b only when a < b.
inline Lanes larger(Lanes a, Lanes b)
{
    return a < b ? b : a;
}

// The largest of `start` and min(|x[i]|, FLT_MAX) for i below n, as
// `v = a > v ? a : v` takes them one by one: a NaN never wins and an
// infinity counts as FLT_MAX. The largest of a set is the same in whatever
// order it is taken, so four lanes give the scalar result.
inline float largestMagnitude(const float* x, int n, float start)
{
    VT_ASSERT(n >= 0);
    const Lanes top = broadcast(FLT_MAX);
    Lanes m = broadcast(start);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Lanes a = smaller(absolute(load(x + i)), top);
        m = a > m ? a : m;
    }
    float v = start;
    for (int k = 0; k < 4; ++k)
        v = m[k] > v ? m[k] : v;
    for (; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        const float bounded = FLT_MAX < a ? FLT_MAX : a;
        v = bounded > v ? bounded : v;
    }
    return v;
}

// The smallest of `start` and |x[i]| for i below n, as `v = a < v ? a : v`
// takes them one by one (a NaN never wins), four lanes at a time.
inline float smallestMagnitude(const float* x, int n, float start)
{
    VT_ASSERT(n >= 0);
    Lanes m = broadcast(start);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Lanes a = absolute(load(x + i));
        m = a < m ? a : m;
    }
    float v = start;
    for (int k = 0; k < 4; ++k)
        v = m[k] < v ? m[k] : v;
    for (; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        v = a < v ? a : v;
    }
    return v;
}

// Whether a[i] != 0 || b[i] != 0 for every i below n: no frame of the pair
// is silent (-0 is silent too, a NaN is not).
inline bool soundThroughout(const float* a, const float* b, int n)
{
    const Lanes zero = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const LaneBits silent = (load(a + i) == zero) & (load(b + i) == zero);
        if ((silent[0] | silent[1] | silent[2] | silent[3]) != 0)
            return false;
    }
    for (; i < n; ++i)
    {
        if (a[i] == 0.0f && b[i] == 0.0f)
            return false;
    }
    return true;
}

// Whether !(x[i] <= limit) for some i below n (a NaN counts).
inline bool anyAbove(const float* x, float limit, int n)
{
    const Lanes limits = broadcast(limit);
    LaneBits above = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        above |= ~(load(x + i) <= limits);
    bool any = (above[0] | above[1] | above[2] | above[3]) != 0;
    for (; i < n; ++i)
        any = any || !(x[i] <= limit);
    return any;
}
} // namespace vt_lanes
