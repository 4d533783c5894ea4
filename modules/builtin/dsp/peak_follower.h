#pragma once
// An envelope of a signal's magnitude: a one-pole follower that rises with
// the attack coefficient and falls with the decay coefficient, both from time
// constants of 1 ms per volt, in double precision.

#include <cmath>

namespace peak_follower
{
// The shortest time constant, 1 µs (1 mV).
constexpr double kMinTime = 0.0001;

// exp(−100 / (fs × max(v, 0.0001))); NaN is taken as the shortest time.
inline double coefficient(float time, float sampleRate)
{
    const double v = time > kMinTime ? static_cast<double>(time) : kMinTime;
    return std::exp(-100.0 / (static_cast<double>(sampleRate) * v));
}

struct Follower
{
    // Moves the level one sample toward |x|: decay while the level is at or
    // above it, attack below. Audio thread; never allocates.
    float step(float input, double attack, double decay)
    {
        const double x = std::fabs(static_cast<double>(input));
        const double c = level >= x ? decay : attack;
        level = (level - x) * c + x;
        return static_cast<float>(level);
    }
    double level = 0.0;
};
} // namespace peak_follower
