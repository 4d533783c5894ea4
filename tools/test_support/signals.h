#pragma once
// Test signals with levels worked out by hand: a sine tone at a level in
// dBFS, and signals joined one after the other.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vt_test
{
// `seconds` of a sine at `frequency` Hz whose peak is `dbfs` below full scale
// (a full-scale sine peaks at 0 dBFS), sampled at `fs`.
inline std::vector<float> tone(double fs, double frequency, double dbfs, double seconds, double phase = 0.0)
{
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<float> x(static_cast<size_t>(seconds * fs));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / fs + phase));
    return x;
}

// `b` after `a`.
inline std::vector<float> join(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace vt_test
