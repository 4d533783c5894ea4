// The last stage: which path it takes, what it holds under the ceiling, and
// the exactness of bypass, dither and silence.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/product/vt_true_peak_stage.h"
#include "tools/test_support/no_allocations.h"

namespace
{
// Fixed inputs for both sides; the outputs of one call.
struct StageRun
{
    explicit StageRun(double rate = 48000.0) { stage.prepare(rate); }

    // The left output of n samples.
    const std::vector<float>& run(const VtTruePeakStageSettings& s, int n)
    {
        stage.setSettings(s);
        l.resize(static_cast<size_t>(n));
        r.resize(static_cast<size_t>(n));
        VtTruePeakStageInput in{};
        for (int c = 0; c < 2; ++c)
        {
            in.main[c] = main.data();
            in.limited[c] = limited.data();
            in.safety[c] = c == 0 ? safetyL.data() : safetyR.data();
            in.dry[c] = dry.data();
        }
        float* out[2] = {l.data(), r.data()};
        stage.process(in, out, n);
        return l;
    }

    static constexpr size_t n = 2048;
    VtTruePeakStage stage;
    std::vector<float> main = std::vector<float>(n, 0.5f);
    std::vector<float> limited = std::vector<float>(n, 0.8f);
    std::vector<float> safetyL = std::vector<float>(n, 0.5f);
    std::vector<float> safetyR = std::vector<float>(n, 0.25f);
    std::vector<float> dry = std::vector<float>(n, 0.3f);
    std::vector<float> l = std::vector<float>(n), r = std::vector<float>(n);
};

TEST(TruePeakStage, TakesItsPathsAfterTheLookAheadAndHoldsTheCeiling)
{
    const struct
    {
        const char* name;
        VtTruePeakStageSettings settings;
        float expected;
    } cases[] = {
        {"TPL off: the chain's output", {1.0f, false, false, false}, 0.5f},
        {"TPL on: limited under the smaller safety gain", {1.0f, true, false, false}, 0.8f * 0.25f},
        {"the ceiling bounds the chain's output", {0.4f, false, false, false}, 0.4f},
        {"bypass: the input", {0.1f, true, false, true}, 0.3f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StageRun r;
        const int lookAhead = r.stage.latency();
        EXPECT_EQ(lookAhead, 2 * 24);
        const auto out = r.run(c.settings, 512);
        EXPECT_EQ(out[static_cast<size_t>(lookAhead - 1)], 0.0f);
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(lookAhead)], c.expected);
        EXPECT_FLOAT_EQ(out.back(), c.expected);
    }
}

TEST(TruePeakStage, GainsFromThePatchAreKeptWithinZeroAndOneAndBadSamplesAreSilence)
{
    StageRun r;
    r.safetyL.assign(StageRun::n, 3.0f);
    r.safetyR.assign(StageRun::n, 2.0f);
    std::vector<float> out = r.run({1.0f, true, false, false}, 256);
    EXPECT_FLOAT_EQ(out.back(), 0.8f) << "gains above 1 count as 1";

    StageRun nan;
    nan.safetyL.assign(StageRun::n, std::numeric_limits<float>::quiet_NaN());
    out = nan.run({1.0f, true, false, false}, 256);
    EXPECT_EQ(out.back(), 0.0f) << "a gain that is not a number reduces fully";

    StageRun inf;
    inf.limited.assign(StageRun::n, std::numeric_limits<float>::infinity());
    out = inf.run({1.0f, true, false, false}, 256);
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(TruePeakStage, DitherStaysOnTheGridUnderTheCeilingAndSilenceStaysZero)
{
    StageRun r;
    const float ceiling = 0.4999f;
    r.main.assign(StageRun::n, 0.6f);
    const auto out = r.run({ceiling, false, true, false}, 1024);
    const float lsb = std::ldexp(1.0f, -23);
    for (size_t i = 48; i < out.size(); ++i)
    {
        EXPECT_EQ(std::fmod(out[i], lsb), 0.0f) << i;
        EXPECT_LE(out[i], ceiling) << i;
    }

    // 20 ms of a silent input and the output is exact zeros, dither or not.
    StageRun quiet;
    quiet.dry.assign(StageRun::n, 0.0f);
    quiet.main.assign(StageRun::n, 1.0e-3f);
    const auto silent = quiet.run({1.0f, false, true, false}, 2048);
    for (size_t i = 960 + 48; i < silent.size(); ++i)
        ASSERT_EQ(silent[i], 0.0f) << i;
}

TEST(TruePeakStage, SwitchingGlidesAndNeverAllocates)
{
    StageRun r;
    r.run({1.0f, false, false, false}, 512);
    int allocations = 0;
    {
        vt_test::NoAllocations guard;
        r.run({1.0f, true, false, false}, 512);
        allocations = guard.count();
    }
    EXPECT_EQ(allocations, 0);
    const std::vector<float>& out = r.l;
    // From the chain's 0.5 towards 0.2 over 10 ms (480 samples).
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[0], 0.49f);
    EXPECT_FLOAT_EQ(out[479], 0.2f);
}
} // namespace
