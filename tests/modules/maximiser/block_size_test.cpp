// The chain decides its contour, level matching and automatic settings on a
// grid of its own: the pieces a host's blocks cut change nothing.
#include <gtest/gtest.h>

#include "tests/modules/maximiser/chain_rig.h"

using namespace maximiser_test;

namespace
{
TEST(MaximiserChain, TheOutputDoesNotDependOnTheBlockSize)
{
    vt_render::TestSignal signal = vt_render::demoMixSignal();
    signal.samples.resize(2 * 3 * static_cast<size_t>(signal.sampleRate));
    VtMaximiserSettings s;
    s.loudnessDb = 12.0f;
    s.ceilingDb = -1.0f;
    s.contour = 60.0f;
    s.unity = true;
    s.automatic = true;
    s.truePeak = true;
    const Render whole = render(signal, s, 4096);
    for (const int block : {1, 2, 3, 64, 100, 511})
    {
        SCOPED_TRACE(block);
        EXPECT_EQ(render(signal, s, block).samples, whole.samples);
    }
}
} // namespace
