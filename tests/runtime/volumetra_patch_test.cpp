// The embedded patch, the maximiser, run by the engine shell as the plug-in
// runs it: its builds, latency, parameters and meter feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tools/measure/latency.h"
#include "tools/measure/measurement.h"
#include "tools/test_support/patch_rig.h"
#include "tools/vt-render/test_signals.h"

using vt_test::PatchRig;
namespace handle = vt_test::handle;

namespace
{
vt_measure::Measurement measure(const std::vector<float>& interleaved, int rate)
{
    vt_measure::Meter meter(2, static_cast<unsigned>(rate));
    meter.add(interleaved.data(), static_cast<int>(interleaved.size() / 2));
    return meter.result();
}

TEST(VolumetraPatch, BuildsAtEachRateWithTheLatencyAnImpulseShows)
{
    const struct
    {
        int rate;
        int latency;
    } rates[] = {{44100, 71}, {48000, 77}, {96000, 154}};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        PatchRig rig(r.rate);
        ASSERT_TRUE(rig.built());
        auto impulse = vt_render::impulse(0.5);
        const auto out = rig.render(impulse.samples);
        EXPECT_EQ(rig.latency(), r.latency);
        EXPECT_EQ(vt_measure::correlationLag(impulse.samples, out, 2, 2000), r.latency);
    }
}

TEST(VolumetraPatch, MetersAndTheWaveformReachTheirParameters)
{
    PatchRig rig(48000);
    ASSERT_TRUE(rig.built());
    rig.set(handle::loudness, 12.0);
    rig.set(handle::ceiling, -1.0);
    rig.recording = true;
    const auto signal = vt_render::kickPattern();
    std::vector<float> excerpt(signal.samples.begin(), signal.samples.begin() + 2 * 48000 * 4);
    rig.render(excerpt);

    std::map<int, std::vector<PatchRig::Update>> byHandle;
    for (const auto& u : rig.updates)
        byHandle[u.handle].push_back(u);
    for (int h : {handle::inPeakL, handle::inPeakR, handle::outPeakL, handle::outPeakR, handle::grMeter,
                  handle::grReadout, handle::momentaryReadout, handle::shortTermReadout, handle::integratedReadout,
                  handle::scrollingWaveform})
        EXPECT_FALSE(byHandle[h].empty()) << h;
    for (const auto& [h, list] : byHandle)
        printf("%d: %zu updates, last %f\n", h, list.size(), list.back().asFloat());
}
} // namespace
