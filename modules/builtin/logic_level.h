#pragma once
// Reading an audio signal as a logic value: a low level goes high above
// 3.33 V, a high level goes low below 1.67 V, and in between it holds, so a
// noisy or slowly moving signal flips once. Logic outputs are 5 V and 0.

namespace logic_level
{
inline constexpr float kHighThreshold = 1.0f / 3.0f; // 0x3EAAAAAB
inline constexpr float kLowThreshold = 1.0f / 6.0f;  // 0x3E2AAAAB
inline constexpr float kHigh = 0.5f;
inline constexpr float kLow = 0.0f;

// The level after sample v; NaN keeps it.
inline bool next(bool level, float v)
{
    return level ? !(v < kLowThreshold) : v > kHighThreshold;
}

// Whether v keeps the level as it is.
inline bool holds(bool level, float v)
{
    return next(level, v) == level;
}
} // namespace logic_level
