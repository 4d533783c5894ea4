// "Phase Dist Osc": the bent shapes against hand-worked points of their
// cycles, the depth limits, two shapes alternating cycle by cycle, silence
// above the highest usable pitch and the DC blocker.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_oscillator_pd.h"

using namespace builtin_test;

namespace
{
// 0.48 V at 1 V per kHz: 480 Hz, 100 samples a cycle at 48 kHz.
std::string pd(const std::string& wave1, const std::string& wave2, const std::string& depthVolts,
               const std::string& pitch = "0.48")
{
    return R"(<Module><Plugs><Plug Idx="0" Default=")" + pitch + R"(" /><Plug Idx="1" Default=")" + depthVolts +
           R"(" /><Plug Idx="3" Default=")" + wave1 + R"(" /><Plug Idx="4" Default=")" + wave2 +
           R"(" /><Plug Idx="5" Default="1" /></Plugs></Module>)";
}

struct PdRig
{
    explicit PdRig(const std::string& xml, int blocks = 4)
    {
        osc = static_cast<ug_oscillator_pd*>(rig.add(L"Phase Dist Osc", xml.c_str()));
        probe = rig.probe();
        Rig::wire(osc, ug_oscillator_pd::AudioOut, probe, 0);
        osc->SetUnusedPlugs2();
        rig.open();
        for (int i = 0; i < blocks; ++i)
            rig.process(96);
    }
    float at(size_t k) const { return probe->samples.at(k); }
    Rig rig;
    ug_oscillator_pd* osc = nullptr;
    Probe* probe = nullptr;
};

double cosine(double cycles)
{
    return 0.5 * std::cos(2.0 * std::numbers::pi * cycles);
}

TEST(PhaseDistortion, AtDepthZeroTheBendingShapesAreACosine)
{
    for (const char* shape : {"0", "1", "2", "4"})
    {
        const PdRig r(pd(shape, "-1", "0"));
        EXPECT_EQ(r.at(0), 0.5f) << shape;
        for (size_t k = 0; k < 200; ++k)
            ASSERT_NEAR(r.at(k), cosine(k / 100.0), 0.01) << "shape " << shape << " sample " << k;
    }
    const PdRig dbl(pd("3", "-1", "0"));
    for (size_t k = 0; k < 200; ++k)
        ASSERT_NEAR(dbl.at(k), cosine(2.0 * k / 100.0), 0.01) << "Dbl Sine, sample " << k;
}

TEST(PhaseDistortion, BentShapesAtHalfDepth)
{
    struct Case
    {
        const char* name;
        const char* shape;
        size_t sample; // of a 100-sample cycle
        double expected;
    };
    // 5 V: depth 0.5. Saw: its midpoint moves to 0.25, where the table is half
    // way. Square: flat at +0.5 up to 0.125, at -0.5 from 0.375 to 0.625.
    // Pulse: flat at +0.5 up to 0.25, -0.5 at the cycle's middle.
    // Saw-Pulse: the cosine's first half, its second half between 0.5 and 0.75,
    // then flat.
    const std::vector<Case> cases = {
        {"saw at its moved midpoint", "0", 25, -0.5},   {"saw at the cycle's middle", "0", 50, cosine(2.0 / 3.0)},
        {"square, first flat", "1", 10, 0.5},            {"square, middle flat", "1", 50, -0.5},
        {"square, last flat", "1", 95, 0.5},             {"pulse, first flat", "2", 20, 0.5},
        {"pulse at the middle", "2", 50, -0.5},          {"saw-pulse first half", "4", 25, cosine(0.25)},
        {"saw-pulse rising part", "4", 60, cosine(0.7)}, {"saw-pulse flat end", "4", 90, 0.5},
    };
    for (const Case& c : cases)
    {
        const PdRig r(pd(c.shape, "-1", "5"));
        EXPECT_NEAR(r.at(c.sample), c.expected, 0.02) << c.name;
    }
}

TEST(PhaseDistortion, DepthIsHeldBetweenZeroAndNinePointSevenVolts)
{
    EXPECT_EQ(PdRig(pd("1", "-1", "9.7")).probe->samples, PdRig(pd("1", "-1", "15")).probe->samples);
    EXPECT_EQ(PdRig(pd("1", "-1", "0")).probe->samples, PdRig(pd("1", "-1", "-3")).probe->samples);
    EXPECT_NE(PdRig(pd("1", "-1", "9")).probe->samples, PdRig(pd("1", "-1", "9.7")).probe->samples);
}

TEST(PhaseDistortion, TwoShapesAlternateCycleByCycle)
{
    const PdRig alternating(pd("0", "3", "0"));
    EXPECT_NEAR(alternating.at(50), -0.5, 0.01) << "cycle 1: cosine";
    EXPECT_NEAR(alternating.at(150), 0.5, 0.01) << "cycle 2: cosine at twice the rate";
    EXPECT_NEAR(alternating.at(125), -0.5, 0.01);
    EXPECT_NEAR(alternating.at(250), -0.5, 0.01) << "cycle 3: cosine again";
    const PdRig single(pd("0", "-1", "0"));
    EXPECT_NEAR(single.at(150), -0.5, 0.01) << "with Wave2 None every cycle is Wave1";
}

TEST(PhaseDistortion, ResoShapesReadTheCosineUnderAWindow)
{
    // Reso1 at depth 0: (c - 0.5)(1 - x) + 0.5 with c = 0.5 cos(2 pi x).
    const PdRig r(pd("5", "-1", "0"));
    for (size_t k : {0u, 25u, 50u, 75u})
    {
        const double x = k / 100.0;
        EXPECT_NEAR(r.at(k), (cosine(x) - 0.5) * (1.0 - x) + 0.5, 0.02) << k;
    }
    // At 9.7 V the cosine runs 10.7 times per cycle.
    const PdRig fast(pd("5", "-1", "9.7"));
    for (size_t k : {10u, 30u, 45u})
    {
        const double x = k / 100.0;
        EXPECT_NEAR(fast.at(k), (cosine(10.7 * x) - 0.5) * (1.0 - x) + 0.5, 0.02) << k;
    }
}

TEST(PhaseDistortion, SilentAboveTheTableLimitWithThePhaseHeld)
{
    // 22 kHz is above 0.4454 x 48 kHz.
    const PdRig r(pd("0", "-1", "5", "22"));
    for (size_t k = 0; k < r.probe->samples.size(); ++k)
        ASSERT_EQ(r.at(k), 0.0f) << k;
    EXPECT_TRUE(r.osc->overload);
    EXPECT_EQ(r.osc->phase, 0u);
    // At 1 V per octave 12 V and more count as no pitch at all.
    const PdRig far(R"(<Module><Plugs><Plug Idx="0" Default="130" /></Plugs></Module>)");
    EXPECT_EQ(far.osc->increment, 0u);
}

TEST(PhaseDistortion, TheOutputCarriesNoDcOverTime)
{
    // Reso1 at depth 0 averages 0.25 over a cycle before the high-pass.
    PdRig r(pd("5", "-1", "0"), 1);
    for (int i = 0; i < 500; ++i)
        r.rig.process(96);
    auto mean = [&](size_t first) {
        double sum = 0.0;
        for (size_t k = first; k < first + 100; ++k)
            sum += r.at(k);
        return sum / 100.0;
    };
    EXPECT_NEAR(mean(0), 0.25, 0.02);
    EXPECT_NEAR(mean(47000), 0.0, 1e-3) << "about a second later";
}
} // namespace

namespace
{
TEST(PhaseDistortion, AStreamingPitchGoesSilentAboveTheLimitAndComesBack)
{
    Rig rig;
    Source* pitch = rig.source();
    auto* osc = static_cast<ug_oscillator_pd*>(rig.add(
        L"Phase Dist Osc", R"(<Module><Plugs><Plug Idx="1" Default="0" /><Plug Idx="5" Default="1" /></Plugs></Module>)"));
    Probe* probe = rig.probe();
    Rig::wire(pitch, 0, osc, ug_oscillator_pd::Pitch);
    Rig::wire(osc, ug_oscillator_pd::AudioOut, probe, 0);
    // 480 Hz, 22 kHz from sample 500, 480 Hz again from 1000 (1 V per kHz).
    pitch->wave.assign(500, 0.048f);
    pitch->wave.resize(1000, 2.2f);
    pitch->wave.resize(2000, 0.048f);
    osc->SetUnusedPlugs2();
    rig.open();
    pitch->stream();
    for (int i = 0; i < 20; ++i)
        rig.process(96);
    const std::vector<float>& y = probe->samples;
    for (size_t k = 0; k < 200; ++k)
        ASSERT_NEAR(y[k], cosine(k / 100.0), 0.01) << k;
    // Overloaded from the span after the rise to the span after the fall.
    for (size_t k = 576; k < 1000; ++k)
        ASSERT_EQ(y[k], 0.0f) << k;
    float peak = 0.0f;
    for (size_t k = 1152; k < 1400; ++k)
        peak = std::max(peak, std::abs(y[k]));
    EXPECT_GT(peak, 0.4f);
}
} // namespace
