#pragma once
// The Kaiser window, for the windowed-sinc interpolators of the true-peak
// detector and the measurement tools.

#include <cmath>

namespace Dsp
{
// The window at u (-1 to 1 across its width) for shape beta; 0 outside.
inline double kaiserWindow(double u, double beta)
{
    return std::abs(u) >= 1.0 ? 0.0 : std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - u * u)) / std::cyl_bessel_i(0.0, beta);
}
} // namespace Dsp
