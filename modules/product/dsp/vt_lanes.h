#pragma once
// Four floats side by side for the product's per-sample steps that the
// compiler leaves scalar: each lane computes what the scalar line beside
// it computes, NaNs and signed zeros included, so the bits are the same.
//
// Real-time contract: audio thread; no allocation.

#include <cfloat>
#include <cstdint>
#include <cstring>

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
} // namespace vt_lanes
