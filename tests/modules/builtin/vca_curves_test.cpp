// The VCA's response curves: fixed gains at the volumes the curves are known
// by, and the tables agreeing with the fixed gains at their entries.

#include "modules/builtin/dsp/vca_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace vca_curves;

// A tolerance of 0 asks for the exact value; the others allow for float rounding in the curve.
struct GainCase
{
    std::string name;
    int curve;
    float volume; // volts / 10
    double expected;
    double tolerance;
};

TEST(VcaCurves, FixedGainsAtKnownVolumes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The decibel exponent is 1.9444444 × volume - 1.9444444, so 5 V gives -0.9722222, and times
    // 20 that is -19.44 dB. At 0.5 V the fade multiplies by the sine of 0.785, about 0.707. The
    // exponential row for 50 V takes the volume as 3: exp(3 × (3 - 1)) is exp(6). The same form
    // gives 1 at 10 V and 0 at 0 V.
    const std::vector<GainCase> cases = {
        {"decibel: 10 V is 0 dB", Decibel, 1.0f, 1.0, 1e-6},
        {"decibel: 5 V is -19.44 dB", Decibel, 0.5f, std::pow(10.0, -0.9722222), 1e-6},
        {"decibel: 0.5 V lies on the sine fade", Decibel, 0.05f,
         std::pow(10.0, 1.9444444 * 0.05 - 1.9444444) * std::sin(15.707964 * 0.05), 1e-8},
        {"decibel (old): 10 V is 1", DecibelOld, 1.0f, 1.0, 1e-6},
        {"decibel (old): 2 V is -80 dB", DecibelOld, 0.2f, 1e-4, 1e-9},
        {"decibel (old): 0 V is silence", DecibelOld, 0.0f, 0.0, 0.0},
        {"exponential: 10 V is exactly 1", Exponential, 1.0f, 1.0, 0.0},
        {"exponential: 0 V is 0", Exponential, 0.0f, 0.0, 0.0},
        {"linear: 5 V is 0.5", Linear, 0.5f, 0.5, 0.0},
        {"linear: 5 mV fades to a quarter of itself over 10 mV", Linear, 0.0005f, 0.00025, 1e-9},
        {"linear: not limited at 50 V", Linear, 5.0f, 5.0, 0.0},
        {"exponential: 50 V gives the 30 V gain", Exponential, 5.0f,
         std::exp(6.0) * 1.0523957 - 0.0523957, 1e-3},
        {"negative volume is silence", Decibel, -0.3f, 0.0, 0.0},
        {"NaN volume is silence", Exponential, nan, 0.0, 0.0},
        {"an unknown curve gives 132", 7, 0.5f, 132.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(fixedGain(c.curve, c.volume), c.expected, c.tolerance) << c.name;
}

TEST(VcaCurves, TablesMatchTheFixedGainAtEveryEntry)
{
    struct Table
    {
        std::string name;
        int curve;
        void (*fill)(float*);
    };
    const std::vector<Table> tables = {
        {"exponential", Exponential, &fillExponential},
        {"decibel", Decibel, &fillDecibel},
        {"decibel (old)", DecibelOld, &fillDecibelOld},
    };
    for (const auto& t : tables)
    {
        // Starting from -1, which no gain here equals, makes an entry the fill leaves out stand
        // out from a real zero.
        std::vector<float> table(kTableEntries, -1.0f);
        t.fill(table.data());
        EXPECT_EQ(table[0], 0.0f) << t.name;
        // Entries are 1/400 of a volume unit apart, or 40 to the volt. Steps of four go up by 0.1
        // V, from 0.1 V at entry 4 to 30 V at entry 1200.
        for (int i = 4; i <= 1200; i += 4) // above the 10 mV fade
        {
            const float v = static_cast<float>(i) / 400.0f;
            const float g = fixedGain(t.curve, v);
            // The exponential gain reaches about 424 at 30 V, where a fixed 1e-5 is finer than a
            // float can resolve, so the tolerance scales with gains above 1.
            EXPECT_NEAR(table[i], g, 1e-5 * std::max(1.0f, g)) << t.name << " entry " << i;
        }
    }
}

TEST(VcaCurves, LookupInterpolatesAndClampsAtBothEnds)
{
    std::vector<float> table(kTableEntries);
    // Each entry holds its own index, so the result is the position itself: 0.50125 × 400 is
    // 200.5, halfway between entries 200 and 201.
    for (int i = 0; i < kTableEntries; ++i)
        table[i] = static_cast<float>(i); // a ramp shows the position read
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::string name;
        float volume;
        float expected;
    };
    // The rows past the ends matter because the volume becomes a table index. NaN compares false
    // with everything, so it can slip through a clamp that handles ordinary numbers; it has to
    // land on entry 0, as negative volumes do.
    const std::vector<Case> cases = {
        {"10 V reads entry 400", 1.0f, 400.0f},
        {"between entries interpolates", 0.50125f, 200.5f},
        {"30 V reads entry 1200", 3.0f, 1200.0f},
        {"above 30 V stays at entry 1200", 7.0f, 1200.0f},
        {"infinity stays at entry 1200", inf, 1200.0f},
        {"negative reads entry 0", -0.2f, 0.0f},
        {"minus zero reads entry 0", -0.0f, 0.0f},
        {"NaN reads entry 0", nan, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(lookup(table.data(), c.volume), c.expected) << c.name;
}
} // namespace
