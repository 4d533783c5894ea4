// The chain's delay: an impulse comes out after exactly latency() samples,
// whatever the rate and the settings, and bypass gives back the input
// delayed by the same amount, bit for bit.
#include <gtest/gtest.h>

#include "tests/modules/maximiser/chain_rig.h"
#include "tools/audio/latency.h"

using namespace maximiser_test;

namespace
{
vt_render::TestSignal impulseAt(int rate)
{
    vt_render::TestSignal s = vt_render::impulse(0.5);
    s.sampleRate = rate;
    return s;
}

TEST(MaximiserLatency, AnImpulseComesOutAfterTheReportedLatency)
{
    // 1.6 ms as "Lookahead2" rounds it: the patch declares the latency so.
    const struct
    {
        int rate;
        int latency;
    } rates[] = {{44100, 71}, {48000, 77}, {96000, 154}};
    for (const auto& r : rates)
    {
        for (bool truePeak : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << r.rate << " Hz, TPL " << truePeak);
            VtMaximiserSettings s;
            s.truePeak = truePeak;
            s.loudnessDb = 6.0f;
            const auto in = impulseAt(r.rate);
            const Render out = render(in, s);
            EXPECT_EQ(out.latency, r.latency);
            EXPECT_EQ(vt_measure::correlationLag(in.samples, out.samples, 2, 1000), r.latency);
        }
    }
}

TEST(MaximiserLatency, BypassIsTheInputDelayedBitForBit)
{
    VtMaximiserSettings s;
    s.bypass = true;
    s.loudnessDb = 20.0f;
    s.ceilingDb = -6.0f;
    s.truePeak = true;
    s.dither = true;
    s.unity = true;
    auto in = vt_render::kickPattern();
    in.samples.resize(2 * 3 * static_cast<size_t>(in.sampleRate)); // three seconds
    const Render out = render(in, s);
    const size_t delay = 2 * static_cast<size_t>(out.latency);
    ASSERT_GT(in.samples.size(), delay);
    for (size_t i = 0; i < delay; ++i)
        ASSERT_EQ(out.samples[i], 0.0f) << i;
    for (size_t i = delay; i < in.samples.size(); ++i)
        ASSERT_EQ(out.samples[i], in.samples[i - delay]) << i;
}
} // namespace
