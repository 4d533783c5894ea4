// The inverter, the silence gate and the IDE logger.

#include "modules/sdk/IdeLogger.h"
#include "modules/sdk/Inverter.h"
#include "modules/sdk/SilenceGate.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Checks three small modules through the rig: one that flips the sign of its input, one that turns
// quiet blocks into static zeros, and one that takes text and sends nothing on. The audio tests
// compare both the samples and the streaming state reported for output pin 1. bitsOf() lets the
// inverter test compare exact bit patterns.
uint32_t bitsOf(float v)
{
    return std::bit_cast<uint32_t>(v);
}

TEST(Inverter, FlipsTheSignBitOfEverySample)
{
    SdkRig<Inverter> rig;
    // The low bits give this NaN a recognisable payload; the expected 0xFFC01234 differs in the
    // sign bit alone.
    const float nan = std::bit_cast<float>(0x7FC01234u);
    const std::vector<float> x = {0.5f, -0.25f, 0.0f, -0.0f, nan, std::numeric_limits<float>::infinity()};
    const auto out = rig.run({{0, x}}, 6, {graphStart(), streamingEvent(0, 0, true)});
    const std::vector<uint32_t> expected = {bitsOf(-0.5f), bitsOf(0.25f), 0x80000000u, 0u, 0xFFC01234u, bitsOf(-INFINITY)};
    // Floats are compared as bits because NaN never equals itself and 0.0 equals -0.0, so a float
    // comparison would fail on the one and miss the other.
    std::vector<uint32_t> got;
    for (float y : out.at(1))
        got.push_back(bitsOf(y));
    EXPECT_EQ(got, expected);
}

TEST(Inverter, OutputStreamsAsTheInputDoes)
{
    SdkRig<Inverter> rig;
    rig.run({{0, constant(8, 0.3f)}}, 8, {graphStart(), streamingEvent(0, 0, true)});
    // A static input still has to be inverted in the buffer, although the output no longer counts
    // as streaming.
    const auto out = rig.run({{0, constant(8, 0.3f)}}, 8, {streamingEvent(0, 0, false)});
    EXPECT_EQ(out.at(1), constant(8, -0.3f));
    // Graph start reports streaming, then each pin change the input's state.
    EXPECT_EQ(rig.streamingReports(1), (std::vector<bool>{true, true, false}));
}

struct GateBlock
{
    std::vector<float> in;
    std::vector<float> out;
    bool reportsStreaming;  // the output's last reported state after the block
};

TEST(SilenceGate, QuietSubBlocksBecomeStaticZerosWhileTheInputStreams)
{
    constexpr float t = SilenceGate::kThreshold;
    // 63 quiet samples and a loud one at the very end. The expected output keeps the quiet ones
    // unchanged, so the gate decides for the whole block and must look as far as its last sample.
    std::vector<float> lastLoud(64, 1e-9f);
    lastLoud.back() = 2e-7f;
    const std::vector<std::pair<std::string, GateBlock>> blocks = {
        {"all zeros: static zeros", {constant(64, 0.0f), constant(64, 0.0f), false}},
        {"1e-7 streams again and passes", {constant(64, 1e-7f), constant(64, 1e-7f), true}},
        {"exactly +-threshold is silent", {{t, -t, t, -t}, constant(4, 0.0f), false}},
        {"4.8e-8 is not", {{4.8e-8f, 0.0f}, {4.8e-8f, 0.0f}, true}},
        {"one loud last sample copies the whole sub-block", {lastLoud, lastLoud, true}},
    };
    // One rig serves the whole table, so the rows depend on their order: each starts from the
    // state the row before it left. The last row stays streaming.
    SdkRig<SilenceGate> rig;
    rig.process(0, {graphStart(), streamingEvent(0, 0, true)});
    for (const auto& [name, block] : blocks)
    {
        const auto out = rig.run({{0, block.in}}, static_cast<int32_t>(block.in.size()));
        EXPECT_EQ(out.at(1), block.out) << name;
        EXPECT_EQ(rig.streamingReports(1).back(), block.reportsStreaming) << name;
    }
}

TEST(SilenceGate, StaticInputGivesAStaticOutputThatStillCarriesTheSignal)
{
    SdkRig<SilenceGate> rig;
    rig.process(0, {graphStart(), streamingEvent(0, 0, false)});
    // Counted after the setup, so that a report made during the run would show as a difference.
    const size_t reports = rig.streamingReports(1).size();
    const auto out = rig.run({{0, constant(32, 0.3f)}}, 16);
    EXPECT_EQ(out.at(1), constant(32, 0.3f));
    EXPECT_EQ(rig.streamingReports(1).size(), reports) << "no report while the input is static";
    EXPECT_FALSE(rig.streamingReports(1).back());
}

TEST(IdeLogger, AcceptsTextAndSendsNothing)
{
    SdkRig<IdeLogger> rig;
    const std::wstring text = L"a line for the log", more = L"and another";
    rig.process(1, {graphStart(), textEvent(0, 0, text)});
    EXPECT_EQ(rig.module->text.value, text);
    // The second text replaces the first rather than being added to it.
    rig.process(1, {textEvent(0, 0, more)});
    EXPECT_EQ(rig.module->text.value, more);
    // No value and no stream state on any pin; sleeping is all it asks.
    for (const auto& call : rig.host.calls)
        EXPECT_EQ(call.kind, zmpi_test::HostCall::Sleep) << "pin " << call.pin;
}
} // namespace
