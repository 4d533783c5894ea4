// The peak meter hold: 10 ms block maxima held for "Time (s)", sent times 10
// and only on change, the clamped times and the sleep once the input rests.

#include "modules/product/peak_meter_hold.h"
#include "modules/product/product_host.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using namespace product_test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

enum Pin
{
    Time,
    In,
    PeakOut
};

std::vector<zmpi::MpEvent> start(float time)
{
    return {graphStart(), floatEvent(0, Time, time), streamingEvent(0, In, true)};
}

TEST(PeakMeterHold, SinglePeakIsHeldForTheTime)
{
    ModuleRig<PeakMeterHold> rig(48000.0f, 480);
    std::vector<float> in(48000 * 3, 0.1f);
    in[10000] = 0.5f;
    rig.run({{In, in}}, 480, start(2.0f));

    EXPECT_EQ(rig.module->ringLength(), 200);
    const auto sent = rig.timedSent<float>(PeakOut);
    // Graph start, the first block, the peak, and its fall 2 s later.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].second, 0.0f);
    EXPECT_FLOAT_EQ(sent[1].second, 1.0f);
    EXPECT_FLOAT_EQ(sent[2].second, 5.0f);
    EXPECT_FLOAT_EQ(sent[3].second, 1.0f);
    // Blocks close at the start of sub-blocks: the peak shows at the end of
    // its block and goes 200 blocks later.
    EXPECT_EQ(sent[2].first, 10080);
    EXPECT_EQ(sent[3].first - sent[2].first, 200 * 480);
}

TEST(PeakMeterHold, ConstantLevelChangesTheOutputOnce)
{
    for (const int32_t chunk : {32, 480, 512})
    {
        ModuleRig<PeakMeterHold> rig(48000.0f, 512);
        rig.run({{In, std::vector<float>(48000 * 3, 0.25f)}}, chunk, start(1.0f));
        EXPECT_EQ(rig.sent<float>(PeakOut), (std::vector<float>{0.0f, 2.5f})) << chunk;
    }
}

TEST(PeakMeterHold, NegativeLevelCountsBySign)
{
    ModuleRig<PeakMeterHold> rig(48000.0f, 480);
    rig.run({{In, std::vector<float>(48000, -0.3f)}}, 480, start(0.05f));
    const auto sent = rig.timedSent<float>(PeakOut);
    // The first block's maximum starts at 0; once it leaves the 5-block
    // window the level reads -3.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, 0.0f);
    EXPECT_FLOAT_EQ(sent[1].second, -3.0f);
    EXPECT_EQ(sent[1].first, 5 * 480);
}

TEST(PeakMeterHold, TimesAreKeptBetweenABlockAndAMinute)
{
    const struct
    {
        const char* name;
        float time;
        int32_t ring;
    } cases[] = {
        {"2 s", 2.0f, 200},    {"10 ms", 0.01f, 1},   {"1 ms", 0.001f, 1}, {"zero", 0.0f, 1},
        {"negative", -4.0f, 1}, {"NaN", nan, 1},       {"hour", 3600.0f, 6000}, {"infinite", inf, 6000},
    };
    for (const auto& c : cases)
    {
        ModuleRig<PeakMeterHold> rig(48000.0f, 480);
        std::vector<float> in(4800, 0.2f);
        in[100] = 0.6f;
        rig.run({{In, in}}, 480, start(c.time));
        EXPECT_EQ(rig.module->ringLength(), c.ring) << c.name;
        // Graph start, the first block (closed as the first sub-block
        // starts), the peak, and with a one-block hold its fall.
        const auto sent = rig.sent<float>(PeakOut);
        ASSERT_GE(sent.size(), 3u) << c.name;
        EXPECT_FLOAT_EQ(sent[1], 2.0f) << c.name;
        EXPECT_FLOAT_EQ(sent[2], 6.0f) << c.name;
        EXPECT_EQ(sent.size() == 4u && sent[3] == 2.0f, c.ring == 1) << c.name;
    }
}

TEST(PeakMeterHold, SleepsOnceTheInputRestsLongerThanTheHold)
{
    ModuleRig<PeakMeterHold> rig(48000.0f, 480);
    rig.run({{In, std::vector<float>(4800, 0.2f)}}, 480, start(0.05f));
    EXPECT_EQ(rig.host.sleeps(), 0);

    rig.process(480, {streamingEvent(0, In, false)});
    for (int block = 0; block < 5; ++block)
        rig.process(480);
    EXPECT_EQ(rig.host.sleeps(), 0) << "the ring's blocks are still closing";
    for (int block = 0; block < 3; ++block)
        rig.process(480);
    EXPECT_GT(rig.host.sleeps(), 0);

    // A pin event wakes it and the output follows the input again.
    const int sleeps = rig.host.sleeps();
    std::fill(rig.buffers[In].begin(), rig.buffers[In].end(), 0.7f);
    rig.process(480, {streamingEvent(0, In, true)});
    for (int block = 0; block < 20; ++block)
        rig.process(480);
    EXPECT_EQ(rig.host.sleeps(), sleeps);
    EXPECT_FLOAT_EQ(*rig.lastSent(PeakOut), 7.0f);
}
} // namespace
