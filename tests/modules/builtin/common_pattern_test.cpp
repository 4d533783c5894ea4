// The run/static scheme every built-in module follows, shown on "Clipper" and
// "Rectifier": streaming inputs give per-sample processing, inputs that all
// hold give one constant for one block and then sleep, and an event wakes the
// module again.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_clipper.h"
#include "modules/builtin/ug_generic_1_1.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using P = Probe::Seen;

struct ClipCase
{
    const char* name;
    const char* hiVolts;
    const char* loVolts;
    // Runs in parallel with out: out[i] is what in[i] must become. Both need the same length, and
    // at most the 96 samples the test processes, since the check loop indexes out and the probe by
    // the length of in.
    std::vector<float> in;
    std::vector<float> out;
    friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
};

class ClipperTable : public testing::TestWithParam<ClipCase>
{
};

// The limits reach the module as plug defaults in volts, so "5" clips at 0.5. The rows also fix
// which limit wins: with high 0.1 and low 0.4, a 0.3 exceeds the high limit and comes out as 0.1,
// while 0.1 does not exceed it and is raised to 0.4. A NaN comes out as the low limit.
TEST_P(ClipperTable, ClipsEachSampleOfAStreamingSignal)
{
    const ClipCase& c = GetParam();
    Rig rig;
    Source* src = rig.source();
    const std::string xml = std::string(R"(<Module><Plugs><Plug Idx="1" Default=")") + c.hiVolts +
                            R"(" /><Plug Idx="2" Default=")" + c.loVolts + R"(" /></Plugs></Module>)";
    ug_base* clipper = rig.add(L"Clipper", xml.c_str());
    ASSERT_NE(clipper, nullptr);
    Probe* probe = rig.probe();
    Rig::wire(src, 0, clipper, ug_clipper::SignalIn);
    Rig::wire(clipper, ug_clipper::SignalOut, probe, 0);
    src->wave = c.in;
    rig.open();
    // Sent after open() and before the first block, while the sample clock is still 0; the ST_RUN
    // entry at time 0 checked at the end depends on that.
    src->stream();
    rig.process(96);

    for (size_t i = 0; i < c.in.size(); ++i)
    {
        SCOPED_TRACE(i);
        // NaN compares unequal to itself, so EXPECT_EQ could not accept an expected NaN.
        if (std::isnan(c.out[i]))
            EXPECT_TRUE(std::isnan(probe->samples[i]));
        else
            EXPECT_EQ(probe->samples[i], c.out[i]) << "input " << c.in[i];
    }
    // The last number is the probe's own Value input at the time of the event, unwired here and so
    // 0. It is not a sample of the signal.
    EXPECT_EQ(probe->audioSeen(), (std::vector<P>{{0, 0, ST_RUN, 0.0f}}));
}

// Limits in volts; the signal is in units of 10 V.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipperTable,
    testing::Values(
        ClipCase{"default limits 5 V and -2 V",
                 "5",
                 "-2",
                 {0.7f, 0.5f, 0.3f, 0.0f, -0.2f, -0.9f, kNaN, kInf, -kInf},
                 {0.5f, 0.5f, 0.3f, 0.0f, -0.2f, -0.2f, -0.2f, 0.5f, -0.2f}},
        ClipCase{"low limit above the high one",
                 "1",
                 "4",
                 {0.0f, 0.3f, 0.05f, 0.1f, 0.5f, -1.0f, kNaN},
                 {0.4f, 0.1f, 0.4f, 0.4f, 0.1f, 0.4f, 0.4f}},
        ClipCase{"equal limits", "-3", "-3", {1.0f, -0.3f, -1.0f}, {-0.3f, -0.3f, -0.3f}}),
    caseName<ClipCase>);

// The default setter feeds all three inputs as constants: 3 V lies between -2 V and 5 V, so the
// output is 0.3 throughout. The sleeping flag is still clear after the first block, which carries
// the constant, and is set by the end of the second.
TEST(StaticModule, WithEveryInputUnconnectedWritesOneBlockOfItsConstantThenSleeps)
{
    Rig rig;
    ug_base* clipper =
        rig.add(L"Clipper", R"(<Module><Plugs><Plug Idx="0" Default="3" /><Plug Idx="1" Default="5" />
                                <Plug Idx="2" Default="-2" /></Plugs></Module>)");
    Probe* probe = rig.probe();
    Rig::wire(clipper, ug_clipper::SignalOut, probe, 0);
    rig.open();

    rig.process(96);
    EXPECT_FALSE(clipper->sleeping);
    EXPECT_EQ(probe->samples, std::vector<float>(96, 0.3f));
    rig.process(96);
    EXPECT_TRUE(clipper->sleeping) << "asleep once a block of the constant is out";
    // The probe goes on reading the sleeping module's output buffer, so this block is right only
    // while nothing else writes there.
    rig.process(96);
    EXPECT_EQ(probe->samples, std::vector<float>(3 * 96, 0.3f)) << "the buffer keeps the constant";

    // Three inputs changed at time 0 and each sent a one-off: it arrives once.
    EXPECT_EQ(probe->audioSeen(), (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}}));
}

TEST(StaticModule, StaysInItsRunVariantWhileAnotherInputStreams)
{
    Rig rig;
    Source* signal = rig.source();
    Source* limit = rig.source();
    // -10 V puts the low limit at -1, below the signal and the high limit, so the high limit alone
    // decides the result.
    ug_base* clipper = rig.add(L"Clipper", R"(<Module><Plugs><Plug Idx="2" Default="-10" /></Plugs></Module>)");
    Probe* probe = rig.probe();
    Rig::wire(signal, 0, clipper, ug_clipper::SignalIn);
    Rig::wire(limit, 0, clipper, ug_clipper::HiLimit);
    Rig::wire(clipper, ug_clipper::SignalOut, probe, 0);
    signal->wave = {0.6f};
    // The step to 0.25 sits at clock 100, four samples into the second block.
    limit->wave.assign(100, 0.5f);
    limit->wave.push_back(0.25f);
    rig.open();
    signal->stream();
    // Source goes on writing its wave whatever state it has announced; hold() just tells the
    // clipper that the limit is constant from now on.
    limit->hold();
    rig.process(96);
    EXPECT_EQ(probe->samples, std::vector<float>(96, 0.5f));

    // The limit's new value arrives as a one-off while the signal streams.
    rig.process(4);
    // The clock is now 96 + 4 = 100, so the one-off carries the same time as the step in the wave:
    // sample 99 must still be clipped at 0.5 and sample 100 already at 0.25.
    limit->hold();
    rig.process(92);
    EXPECT_EQ(probe->samples[99], 0.5f);
    EXPECT_EQ(probe->samples[100], 0.25f);
    EXPECT_EQ(probe->samples[191], 0.25f);
    EXPECT_FALSE(clipper->sleeping);
    EXPECT_EQ(probe->audioSeen(), (std::vector<P>{{0, 0, ST_RUN, 0.0f}})) << "the output already streams";
}

TEST(StaticModule, WhenTheLastInputStopsHoldsTheValueAtTheStopForOneBlockSleepsAndWakesOnTheNextChange)
{
    Rig rig;
    Source* src = rig.source();
    ug_base* rectifier = rig.add(L"Rectifier");
    ASSERT_NE(rectifier, nullptr);
    Probe* probe = rig.probe();
    Rig::wire(src, 0, rectifier, ug_generic_1_1::SignalIn);
    Rig::wire(rectifier, ug_generic_1_1::SignalOut, probe, 0);
    // The ramp makes neighbouring samples differ, so a constant that set in too early would show.
    for (int t = 0; t < 150; ++t)
        src->wave.push_back(-0.001f * static_cast<float>(t));
    src->wave.push_back(-0.4f); // held from sample 150 on
    rig.open();
    src->stream();
    rig.process(192);
    // The clock is at 192 here, the time of the one-off expected below. The block from 192 to 287
    // writes the constant, and by the end of the one from 288 to 383 the module sleeps.
    src->hold();
    rig.process(96);
    EXPECT_FALSE(rectifier->sleeping) << "still writing its block of the constant";
    rig.process(96);
    EXPECT_TRUE(rectifier->sleeping);

    for (int t = 0; t < 150; ++t)
        ASSERT_EQ(probe->samples[static_cast<size_t>(t)], 0.001f * static_cast<float>(t)) << t;
    for (int t = 150; t < 4 * 96; ++t)
        ASSERT_EQ(probe->samples[static_cast<size_t>(t)], 0.4f) << t;
    EXPECT_EQ(probe->audioSeen(), (std::vector<P>{{0, 0, ST_RUN, 0.0f}, {192, 0, ST_ONE_OFF, 0.0f}}))
        << "consumers see the stop at the time the input stopped";

    src->wave.push_back(0.7f);
    // Four blocks are done, so the clock is 384 and the next sample read is wave[384]. The zeros
    // just fill the places already played; -0.7 is the first value the woken module sees.
    src->wave.assign(4 * 96, 0.0f);
    src->wave.push_back(-0.7f);
    src->stream();
    rig.process(96);
    EXPECT_FALSE(rectifier->sleeping);
    EXPECT_EQ(probe->samples.back(), 0.7f);
    EXPECT_EQ(probe->audioSeen().back(), (P{4 * 96, 0, ST_RUN, 0.0f}));
}

// Inputs and results are bit patterns because a float comparison cannot tell -0 from +0 and
// rejects NaN. For example 0xFFC01234 must become 0x7FC01234, with the top bit cleared and the
// rest kept.
struct RectifierCase
{
    const char* name;
    uint32_t inBits;
    uint32_t outBits;
    friend void PrintTo(const RectifierCase& c, std::ostream* os) { *os << c.name; }
};

class RectifierTable : public testing::TestWithParam<RectifierCase>
{
};

TEST_P(RectifierTable, ClearsTheSignBitAndNothingElse)
{
    const RectifierCase& c = GetParam();
    Rig rig;
    Source* src = rig.source();
    ug_base* rectifier = rig.add(L"Rectifier");
    Probe* probe = rig.probe();
    Rig::wire(src, 0, rectifier, 0);
    Rig::wire(rectifier, 1, probe, 0);
    src->wave = {std::bit_cast<float>(c.inBits)};
    rig.open();
    src->stream();
    rig.process(96);
    // The one-entry wave repeats through the block, so its first and last samples have the same
    // input and must match bit for bit.
    EXPECT_EQ(std::bit_cast<uint32_t>(probe->samples[0]), c.outBits);
    EXPECT_EQ(std::bit_cast<uint32_t>(probe->samples[95]), c.outBits);
}

INSTANTIATE_TEST_SUITE_P(Cases, RectifierTable,
                         testing::Values(RectifierCase{"minus zero gives plus zero", 0x80000000u, 0x00000000u},
                                         RectifierCase{"plus zero stays", 0x00000000u, 0x00000000u},
                                         RectifierCase{"minus 1.5 gives 1.5", 0xBFC00000u, 0x3FC00000u},
                                         RectifierCase{"positive value stays", 0x3E99999Au, 0x3E99999Au},
                                         RectifierCase{"minus infinity", 0xFF800000u, 0x7F800000u},
                                         RectifierCase{"NaN keeps its payload", 0xFFC01234u, 0x7FC01234u},
                                         RectifierCase{"smallest negative denormal", 0x80000001u, 0x00000001u}),
                         caseName<RectifierCase>);
} // namespace
