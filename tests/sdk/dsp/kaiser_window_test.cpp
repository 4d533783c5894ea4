/*
 * Compares the Kaiser window with a ratio of Bessel functions summed here from their power series,
 * and checks that it is exactly zero at the edge and beyond.
 */
#include "sdk/dsp/kaiser_window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// I0 by its power series, sum of ((x/2)^k / k!)^2: independent of the
// library's Bessel function.
double besselI0BySeries(double x)
{
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        // term holds (x/2)^k / k!, built from its predecessor so that no factorial can overflow.
        term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

TEST(KaiserWindow, MatchesTheBesselSeriesInsideAndIsZeroOutside)
{
    struct Case
    {
        double u, beta;
    };
    for (const Case c : {Case{0.0, 7.5}, Case{0.5, 5.0}, Case{-0.5, 5.0}, Case{0.9, 6.65}, Case{0.999, 8.0},
                         Case{0.3, 0.0}})
    {
        const double expected = besselI0BySeries(c.beta * std::sqrt(1.0 - c.u * c.u)) / besselI0BySeries(c.beta);
        EXPECT_NEAR(Dsp::kaiserWindow(c.u, c.beta), expected, 1e-12 * expected) << c.u << " " << c.beta;
    }
    EXPECT_EQ(Dsp::kaiserWindow(0.0, 6.0), 1.0);
    // The formula alone would give 1 / I0(6) here, so the zero shows that the edge counts as
    // outside.
    EXPECT_EQ(Dsp::kaiserWindow(1.0, 6.0), 0.0);
    EXPECT_EQ(Dsp::kaiserWindow(-1.5, 6.0), 0.0);
}
} // namespace
