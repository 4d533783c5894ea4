#pragma once
// TPDF dither of +-1 LSB: the difference of two uniform values in [0, 1) from
// one linear congruential state, so that runs repeat bit for bit.
//
// Real-time contract: no allocation, no lock.

#include <cstdint>

inline float vtTpdfOffset(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    const float r1 = static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    state = state * 1664525u + 1013904223u;
    const float r2 = static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    return r1 - r2;
}
