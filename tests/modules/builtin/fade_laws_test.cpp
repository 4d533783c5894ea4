// The fade laws of pan and cross-fade: the tables' landmarks and the gains of
// a control value that holds still.

#include "modules/builtin/dsp/fade_laws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace fade_laws;

// The member initialisers size both vectors before the constructor body runs, so the fill
// functions have kTableEntries floats to write to, although the members are declared below it.
struct Tables
{
    Tables()
    {
        fillSine(sine.data());
        fillSquareRoot(root.data());
    }
    std::vector<float> sine = std::vector<float>(kTableEntries);
    std::vector<float> root = std::vector<float>(kTableEntries);
};

TEST(FadeLaws, TableLandmarks)
{
    const Tables t;
    // Index 512 stands for full gain: sine[256] is the sine of 45 degrees and root[128] the square
    // root of 128 / 512. The ends are compared exactly, so a side faded out fully is truly silent.
    EXPECT_EQ(t.sine[0], 0.0f);
    EXPECT_EQ(t.sine[512], 1.0f);
    EXPECT_NEAR(t.sine[256], std::sqrt(0.5), 1e-7);
    EXPECT_EQ(t.root[0], 0.0f);
    EXPECT_EQ(t.root[512], 1.0f);
    EXPECT_NEAR(t.root[128], 0.5, 1e-7);
}

TEST(FadeLaws, FixedGainsOfControlValues)
{
    const Tables t;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double half = std::sqrt(0.5);
    struct Case
    {
        std::string name;
        int law;
        const float* table;
        float control; // volts / 10
        double g1;
        double g2;
    };
    // With p = control + 0.5 held to 0 .. 1, g2 is the law at p and g1 the law at 1 - p. A control
    // of 0.25 gives p = 0.75, so the square root law yields sqrt(0.25) = 0.5 and sqrt(0.75). The
    // linear law needs no table.
    const std::vector<Case> cases = {
        {"sine law at -5 V: all to the first", SineLaw, t.sine.data(), -0.5f, 1.0, 0.0},
        {"sine law at 0 V: both at -3 dB", SineLaw, t.sine.data(), 0.0f, half, half},
        {"sine law at +5 V: all to the second", SineLaw, t.sine.data(), 0.5f, 0.0, 1.0},
        {"linear at 0 V: both halves", Linear, nullptr, 0.0f, 0.5, 0.5},
        {"linear at -2.5 V", Linear, nullptr, -0.25f, 0.75, 0.25},
        {"square root at 0 V", SquareRoot, t.root.data(), 0.0f, half, half},
        {"square root at +2.5 V", SquareRoot, t.root.data(), 0.25f, 0.5, std::sqrt(0.75)},
        {"beyond -5 V clamps", SineLaw, t.sine.data(), -3.0f, 1.0, 0.0},
        {"beyond +5 V clamps", Linear, nullptr, 4.0f, 0.0, 1.0},
        {"NaN takes the second end", SineLaw, t.sine.data(), nan, 0.0, 1.0},
    };
    for (const auto& c : cases)
    {
        const Gains g = fixedGains(c.law, c.table, c.control);
        EXPECT_NEAR(g.g1, c.g1, 1e-6) << c.name;
        EXPECT_NEAR(g.g2, c.g2, 1e-6) << c.name;
    }
}

TEST(FadeLaws, LookupOutsideTheTableReadsTheEnds)
{
    const Tables t;
    EXPECT_EQ(lookup(t.sine.data(), -40.0f), 0.0f);
    EXPECT_EQ(lookup(t.sine.data(), 512.0f), 1.0f);
    EXPECT_EQ(lookup(t.sine.data(), 700.0f), 1.0f);
    // NaN reads the first entry here, whereas fixedGains puts a NaN control at the second end.
    EXPECT_EQ(lookup(t.sine.data(), std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Halfway between entries 64 and 65 the result is their mean, as linear interpolation gives.
    EXPECT_NEAR(lookup(t.root.data(), 64.5f), (std::sqrt(64.0 / 512) + std::sqrt(65.0 / 512)) / 2, 1e-6);
}
} // namespace
