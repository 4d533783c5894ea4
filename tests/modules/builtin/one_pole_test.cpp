// The one-pole filters' coefficient laws and their step responses.

#include "modules/builtin/dsp/one_pole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace one_pole;
constexpr float fs = 48000.0f;

double pole(double hz)
{
    // The reference that the coefficients are held against, in double precision. For 440 Hz it is
    // about 0.944.
    return std::exp(-2.0 * std::numbers::pi * hz / fs);
}

struct OnePole : testing::Test
{
    // The table member is already sized when this body runs, which matters because fillTable gets
    // just a raw pointer. GoogleTest builds a new fixture for each test.
    OnePole() { fillTable(table.data(), fs); }
    std::vector<float> table = std::vector<float>(kTableEntries);
};

TEST_F(OnePole, CoefficientOfPitch)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::string name;
        int scale;
        float pitch;
        double expected;
    };
    // Pitches are in volts/10, so 0.6 is 6 V, an octave above 5 V: 2 x 440 = 880 Hz. An expected
    // 1.0 is the coefficient that leaves a filter's state unchanged.
    const std::vector<Case> cases = {
        {"5 V per octave is 440 Hz", VoltPerOctave, 0.5f, pole(440.0)},
        {"6 V per octave is 880 Hz", VoltPerOctave, 0.6f, pole(880.0)},
        {"0 V per octave is 13.75 Hz", VoltPerOctave, 0.0f, pole(13.75)},
        {"10 V per octave is 14.08 kHz, read at the end of the table", VoltPerOctave, 1.0f, pole(14080.0)},
        {"12 V per octave caps at 0.495 fs", VoltPerOctave, 1.2f, pole(0.495 * fs)},
        {"-2 V per octave is 1.72 Hz", VoltPerOctave, -0.2f, pole(440.0 * std::exp2(-7.0))},
        {"1 V per kHz is 1 kHz", VoltPerKhz, 0.1f, pole(1000.0)},
        {"0.5 V per kHz is 500 Hz", VoltPerKhz, 0.05f, pole(500.0)},
        {"a negative pitch per kHz holds the state", VoltPerKhz, -0.3f, 1.0},
        {"NaN holds the state", VoltPerKhz, nan, 1.0},
        {"NaN on the octave law holds the state", VoltPerOctave, nan, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(coefficient(table.data(), c.scale, c.pitch, fs), c.expected, 2e-6) << c.name;
}

TEST_F(OnePole, FiveVoltsReadsEntry256Exactly)
{
    // Compared exactly, since this pitch falls on a table entry and interpolation must add
    // nothing.
    EXPECT_EQ(coefficient(table.data(), VoltPerOctave, 0.5f, fs), table[256]);
}

TEST_F(OnePole, StepResponses)
{
    const float l = coefficient(table.data(), VoltPerOctave, 0.5f, fs);
    LowPass lp;
    HighPass hp;
    // After n steps the low pass still lacks pole^n of the step, and the high pass outputs just
    // that remainder. The first outputs are about 0.056 and 0.944.
    for (int n = 1; n <= 200; ++n)
    {
        const float y = lp.step(1.0f, l);
        const float h = hp.step(1.0f, l);
        const double decay = std::pow(pole(440.0), n);
        ASSERT_NEAR(y, 1.0 - decay, 1e-5) << n;
        ASSERT_NEAR(h, decay, 1e-5) << n;
    }
}

TEST_F(OnePole, NegativeCutoffStaysBounded)
{
    // A negative cutoff once gave a coefficient above 1: the state grew without bound.
    const float l = coefficient(table.data(), VoltPerKhz, -0.5f, fs);
    LowPass lp;
    // Differs from both 0 and the input of 1, so a reset or a drift would show.
    lp.s = 0.25f;
    for (int n = 0; n < 10000; ++n)
        lp.step(1.0f, l);
    EXPECT_EQ(lp.s, 0.25f);
}
} // namespace
