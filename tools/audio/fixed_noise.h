#pragma once
// White noise from a fixed seed (xorshift32), so that generated signals are
// the same on every machine.

#include <cstdint>

namespace vt_render
{
struct FixedNoise
{
    uint32_t state = 0x9E3779B9u;
    // Uniform in [-1, 1).
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};
} // namespace vt_render
