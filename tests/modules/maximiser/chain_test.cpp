// The chain's own behaviour, host-free: settings out of range, input that is
// not finite, the automatic mode, and a block path that never allocates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/modules/maximiser/chain_rig.h"
#include "tools/test_support/no_allocations.h"

using namespace maximiser_test;

namespace
{
// Drives VtMaximiser directly for settings, the automatic mode and allocations, and through
// render() for input that is not finite. The order of calls is prepare, setSettings, then process
// in place on a pair of buffers, and settings may change again between blocks. Results are read
// back through settings() for the limited values and inUse() for those the chain works with.
TEST(MaximiserChain, SettingsOutsideTheirRangesAreLimitedAndNaNsFallBack)
{
    VtMaximiser chain;
    chain.prepare(48000.0);
    VtMaximiserSettings s;
    s.loudnessDb = 99.0f;
    s.ceilingDb = std::numeric_limits<float>::quiet_NaN();
    s.clipLimit = -5.0f;
    s.releaseMs = 0.0f;
    s.contour = std::numeric_limits<float>::infinity();
    chain.setSettings(s);
    // An infinite contour ends at the top of its range, 100, as 99 dB ends at 30; only the NaN
    // ceiling takes a fallback value.
    EXPECT_EQ(chain.settings().loudnessDb, 30.0f);
    EXPECT_EQ(chain.settings().ceilingDb, 0.0f);
    EXPECT_EQ(chain.settings().clipLimit, 0.0f);
    EXPECT_EQ(chain.settings().releaseMs, 1.0f);
    EXPECT_EQ(chain.settings().contour, 100.0f);
}

TEST(MaximiserChain, InputThatIsNotFiniteComesOutAsSilenceUnderTheCeiling)
{
    auto signal = vt_render::impulse(0.5);
    // The indices count interleaved samples, so this covers frames 500 to 1499. A cycle of three
    // over two channels puts each kind of bad value on both.
    for (size_t i = 1000; i < 3000; ++i)
        signal.samples[i] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                            : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                         : -std::numeric_limits<float>::infinity();
    VtMaximiserSettings s;
    s.loudnessDb = 12.0f;
    s.ceilingDb = -3.0f;
    s.truePeak = true;
    s.contour = 50.0f;
    s.unity = true;
    const Render r = render(signal, s);
    for (float x : r.samples)
    {
        ASSERT_TRUE(std::isfinite(x));
        // The limit is 10^(-3/20), about 0.708, without tolerance.
        ASSERT_LE(std::fabs(x), std::pow(10.0f, -3.0f / 20.0f));
    }
}

TEST(MaximiserChain, TheAutomaticModeFollowsTheProgrammeAndGivesTheKnobsBack)
{
    // Targets: dense, low-heavy programme against sparse, peaky, bright one.
    const auto dense = VtProgrammeAnalyser::targetsFor({6.0f, 8.0f, 0.6f});
    // Only the order of the two sets of targets is checked below, not their values.
    const auto sparse = VtProgrammeAnalyser::targetsFor({18.0f, 0.5f, 0.05f});
    EXPECT_LT(dense.releaseMs, sparse.releaseMs) << "quick recovery between dense hits";
    EXPECT_GT(dense.clipLimit, sparse.clipLimit) << "peaky programme is clipped, dense one limited";
    EXPECT_LT(dense.hardness, sparse.hardness) << "a softer knee for heavy bass";
    EXPECT_GT(dense.contour, sparse.contour) << "bass taken down before the clipper";

    // The kick pattern: half-second hits with a strong low end.
    const auto kicks = vt_render::kickPattern();
    VtMaximiser chain;
    chain.prepare(kicks.sampleRate);
    VtMaximiserSettings s;
    s.automatic = true;
    s.loudnessDb = 6.0f;
    chain.setSettings(s);
    std::vector<float> left(512), right(512);
    // Takes whole blocks from the first ten seconds, which the signal must be long enough to fill;
    // a remainder under 512 frames is left out.
    for (int64_t at = 0; at + 512 <= 10 * kicks.sampleRate; at += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            left[static_cast<size_t>(i)] = kicks.samples[static_cast<size_t>(2 * (at + i))];
            right[static_cast<size_t>(i)] = kicks.samples[static_cast<size_t>(2 * (at + i) + 1)];
        }
        float* io[2] = {left.data(), right.data()};
        chain.process(io, io, 512);
    }
    const VtAutomaticSettings automatic = chain.inUse();
    const VtAutomaticSettings knobs{s.releaseMs, s.clipLimit, s.hardness, s.contour};
    EXPECT_NE(automatic.releaseMs, knobs.releaseMs);
    EXPECT_NE(automatic.clipLimit, knobs.clipLimit);
    EXPECT_NE(automatic.contour, knobs.contour);

    s.automatic = false;
    // No block is processed after this, so setSettings alone has to bring the knobs back.
    chain.setSettings(s);
    EXPECT_EQ(chain.inUse().releaseMs, knobs.releaseMs);
    EXPECT_EQ(chain.inUse().clipLimit, knobs.clipLimit);
    EXPECT_EQ(chain.inUse().hardness, knobs.hardness);
    EXPECT_EQ(chain.inUse().contour, knobs.contour);
}

TEST(MaximiserChain, ProcessingNeverAllocates)
{
    SKIP_WITHOUT_COUNTING();
    VtMaximiser chain;
    chain.prepare(96000.0);
    VtMaximiserSettings s;
    s.loudnessDb = 18.0f;
    s.truePeak = true;
    s.automatic = true;
    s.dither = true;
    s.unity = true;
    s.contour = 80.0f;
    chain.setSettings(s);
    const auto signal = vt_render::kickPattern();
    std::vector<float> left(1000), right(1000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Starts at frame 24000 and takes the left channel for both sides, four times as loud.
        left[i] = 4.0f * signal.samples[2 * i + 48000];
        right[i] = left[i];
    }
    float* io[2] = {left.data(), right.data()};
    // Counting starts here, after prepare and the buffers have allocated.
    vt_test::NoAllocations scope;
    for (int block = 0; block < 200; ++block)
    {
        // Blocks alternate between 37 and 1000 samples. Each works on what the last one left in
        // the buffers.
        chain.process(io, io, block % 2 ? 1000 : 37);
        // Set after the call for block 100, so block 101 alone runs bypassed and both switches are
        // covered.
        s.bypass = block == 100;
        chain.setSettings(s);
        chain.takeSmallestGain();
    }
    EXPECT_EQ(scope.count(), 0);
}
} // namespace
