// "ZV BPM Tempo": the host's tempo and transport as audio, and the one-shot
// "Processor Resumed" after a tail clear.

#include "modules/sdk/BPMTempo.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using namespace sdk_test;

TEST(BpmTempo, TempoIsATenthOfTheBpmAndTransportIsOneWhilePlaying)
{
    const std::vector<std::pair<float, float>> tempi = {{120.0f, 12.0f}, {90.5f, 9.05f}};
    for (const auto& [bpm, volts] : tempi)
    {
        for (const bool playing : {false, true})
        {
            SdkRig<BpmTempo> rig;
            rig.process(16, {graphStart(), floatEvent(0, BpmTempo::HostBpm, bpm),
                             boolEvent(0, BpmTempo::HostTransport, playing)});
            EXPECT_EQ(rig.buffers.at(BpmTempo::TempoOut)[15], volts) << bpm;
            EXPECT_EQ(rig.buffers.at(BpmTempo::TransportRun)[15], playing ? 1.0f : 0.0f) << playing;
        }
    }
}

TEST(BpmTempo, EachChangeIsOneStaticUpdateOfItsOutputOnly)
{
    SdkRig<BpmTempo> rig;
    rig.process(16, {graphStart(), floatEvent(0, BpmTempo::HostBpm, 120.0f)});
    const size_t tempoReports = rig.streamingReports(BpmTempo::TempoOut).size();
    const size_t runReports = rig.streamingReports(BpmTempo::TransportRun).size();

    rig.process(16, {boolEvent(4, BpmTempo::HostTransport, true)});
    EXPECT_EQ(rig.streamingReports(BpmTempo::TransportRun).size(), runReports + 1);
    EXPECT_FALSE(rig.streamingReports(BpmTempo::TransportRun).back());
    EXPECT_EQ(rig.streamingReports(BpmTempo::TempoOut).size(), tempoReports);
    EXPECT_EQ(rig.buffers.at(BpmTempo::TransportRun)[3], 0.0f);
    EXPECT_EQ(rig.buffers.at(BpmTempo::TransportRun)[4], 1.0f);

    rig.process(16, {floatEvent(0, BpmTempo::HostBpm, 60.0f)});
    EXPECT_EQ(rig.streamingReports(BpmTempo::TempoOut).size(), tempoReports + 1);
    EXPECT_EQ(rig.streamingReports(BpmTempo::TransportRun).size(), runReports + 1);
    EXPECT_EQ(rig.buffers.at(BpmTempo::TempoOut)[0], 6.0f);
}

TEST(BpmTempo, ATailClearSendsResumedOnceAndEndsItOneSampleIntoTheNextRun)
{
    SdkRig<BpmTempo> rig;
    rig.process(16, {graphStart()});
    rig.process(16, {intEvent(5, BpmTempo::ClearTails, 1)});
    // Both ends of the pulse: true at the change, false one sample after
    // the first frame of the sub-process that follows it.
    const auto pulse = rig.timedSent<bool>(BpmTempo::ProcessorResumed);
    ASSERT_EQ(pulse.size(), 3u);  // the graph start's false, then the pulse
    EXPECT_EQ(pulse[1], (std::pair<int64_t, bool>{16 + 5, true}));
    EXPECT_EQ(pulse[2], (std::pair<int64_t, bool>{16 + 5 + 1, false}));

    // A later clear is a new pulse.
    rig.process(16, {intEvent(2, BpmTempo::ClearTails, 2)});
    const auto second = rig.timedSent<bool>(BpmTempo::ProcessorResumed);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[3], (std::pair<int64_t, bool>{32 + 2, true}));
    EXPECT_EQ(second[4], (std::pair<int64_t, bool>{32 + 2 + 1, false}));
}
} // namespace
