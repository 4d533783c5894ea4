// "Float Adder2" and "Voice Combiner": one plug per connection, the streaming
// inputs summed in a fixed order, the held ones folded into one constant.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_adder2.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
using P = Probe::Seen;
constexpr float kTiny = 5.9604645e-08f; // 2^-24: lost when added to 1 alone

// Holds one adder whose output goes to a probe. Tests add their sources with input(), then call
// open(), and only then let the sources stream or hold.
struct AdderRig : Rig
{
    AdderRig()
    {
        adder = static_cast<ug_adder2*>(add(L"Float Adder2"));
        // The member probe hides the base class function of the same name, so the call has to name
        // Rig.
        probe = this->Rig::probe();
        wire(adder, ug_adder2::Out, probe, 0);
    }
    // A source of a constant signal feeding the adder.
    Source* input(float level)
    {
        Source* s = source();
        // The number rises with each source, -10 for the first and -9 for the second, so the sort
        // order follows the order of creation.
        s->sortOrder = -10 + static_cast<int>(sources.size());
        s->wave = {level};
        // The connection is offered to the adder as a whole and not to a chosen plug, because the
        // adder itself decides which plug takes it.
        adder->NewConnection(s->GetPlug(0));
        sources.push_back(s);
        return s;
    }
    ug_adder2* adder = nullptr;
    Probe* probe = nullptr;
    std::vector<Source*> sources;
};

TEST(FloatAdder, EachConnectionGetsAPlugOfItsOwn)
{
    AdderRig rig;
    Source* a = rig.input(0.1f);
    EXPECT_EQ(rig.adder->plugCount(), 2) << "the first connection uses the listed input";
    Source* b = rig.input(0.2f);
    Source* c = rig.input(0.3f);
    ASSERT_EQ(rig.adder->plugCount(), 4);
    const Source* sources[] = {a, b, c};
    // Plug 0 is left out, so plug i belongs to source i - 1. Each input must have exactly one
    // connection, or two signals would meet before the adder can order them.
    for (int i = 1; i < 4; ++i)
    {
        UPlug* p = rig.adder->GetPlug(i);
        SCOPED_TRACE(i);
        EXPECT_FALSE(p->isOutput());
        EXPECT_EQ(p->datatype, DT_AUDIO);
        EXPECT_TRUE(p->IsAdder());
        ASSERT_EQ(p->connections.size(), 1u);
        EXPECT_EQ(p->firstConnection(), sources[i - 1]->GetPlug(0));
    }
}

TEST(FloatAdder, OneStreamingConnectionIsCopiedExactly)
{
    AdderRig rig;
    Source* a = rig.input(0.0f);
    // The source repeats its last value once the wave is used up, so sample 95 is still 7.5.
    a->wave = {0.1f, -0.3f, 1e-30f, -0.0f, 7.5f};
    rig.open();
    a->stream();
    rig.process(96);
    EXPECT_EQ(rig.probe->samples[0], 0.1f);
    EXPECT_EQ(rig.probe->samples[1], -0.3f);
    EXPECT_EQ(rig.probe->samples[2], 1e-30f);
    EXPECT_TRUE(std::signbit(rig.probe->samples[3])) << "-0 stays -0: a copy, not a sum with 0";
    EXPECT_EQ(rig.probe->samples[95], 7.5f);
    // Seen from the probe, the output is announced as streaming once, at sample 0, and nothing
    // follows.
    EXPECT_EQ(rig.probe->audioSeen(), (std::vector<P>{{0, 0, ST_RUN, 0.0f}}));
}

struct OrderCase
{
    const char* name;
    float a, b, held, c; // in plug order; a, b and c stream
    float expected;
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class FloatAdderOrder : public testing::TestWithParam<OrderCase>
{
};

// Float addition depends on the order, so the expected values are exact. In the third case 2^-24 -
// 1 is representable, and adding 1 gives back 2^-24; in plug order 2^-24 + 1 would round to 1 and
// the result would be 0.
TEST_P(FloatAdderOrder, AddsTheFirstInputAndTheHeldSumThenTheOthersLastFirst)
{
    const OrderCase& c = GetParam();
    AdderRig rig;
    Source* a = rig.input(c.a);
    Source* b = rig.input(c.b);
    Source* held = rig.input(c.held);
    Source* last = rig.input(c.c);
    rig.open();
    for (Source* s : {a, b, last})
        s->stream();
    // Only this input holds, so its level goes into the constant sum, while the other three are
    // added sample by sample.
    held->hold();
    rig.process(96);
    EXPECT_EQ(rig.probe->samples[0], c.expected);
    EXPECT_EQ(rig.probe->samples[95], c.expected);
    EXPECT_EQ(rig.probe->audioSeen(), (std::vector<P>{{0, 0, ST_RUN, 0.0f}}));
}

// Worked by hand in single precision; 1 + 2^-24 rounds to 1 (ties to even).
// Summed in plug order, the first case would give 2^-23 and the second 2^-24.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatAdderOrder,
    testing::Values(OrderCase{"held sum not zero: ((a + s) + c) + b", 1.0f, -1.0f, kTiny, kTiny, 0.0f},
                    OrderCase{"held sum zero: (a + c) + b", 1.0f, -1.0f, 0.0f, kTiny, 0.0f},
                    OrderCase{"last input added before the second", kTiny, 1.0f, 0.0f, -1.0f, kTiny}),
    caseName<OrderCase>);

struct StaticCase
{
    const char* name;
    std::vector<float> levels;
    float sum;
    friend void PrintTo(const StaticCase& c, std::ostream* os) { *os << c.name; }
};

class FloatAdderStatic : public testing::TestWithParam<StaticCase>
{
};

// With no streaming input the adder works out the sum once. The probe must see the sum in all 192
// samples but only one event, even when the sum is 0.
TEST_P(FloatAdderStatic, HeldInputsGiveTheirSumOnceWithOneOneOffThenSleep)
{
    const StaticCase& c = GetParam();
    AdderRig rig;
    for (float level : c.levels)
        rig.input(level);
    rig.open();
    for (Source* s : rig.sources)
        s->hold();
    rig.process(2 * 96);
    EXPECT_EQ(rig.probe->samples, std::vector<float>(2 * 96, c.sum));
    EXPECT_EQ(rig.probe->audioSeen(), (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}}));
    EXPECT_TRUE(rig.adder->sleeping);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatAdderStatic,
                         testing::Values(StaticCase{"one and two give three", {1.0f, 2.0f}, 3.0f},
                                         StaticCase{"zeros are a first sum too", {0.0f, 0.0f}, 0.0f},
                                         StaticCase{"a single held input", {-0.25f}, -0.25f}),
                         caseName<StaticCase>);

// The adder sleeps between changes, so an input event has to wake it. It must then compare the new
// sum with the old one before it tells the modules after it.
TEST(FloatAdder, AnUnchangedHeldSumSendsNothingAndAChangedOneSendsAOneOff)
{
    AdderRig rig;
    Source* one = rig.input(1.0f);
    Source* two = rig.input(2.0f);
    rig.open();
    one->hold();
    two->hold();
    rig.process(2 * 96);
    ASSERT_TRUE(rig.adder->sleeping);

    one->hold(); // the same value again
    rig.process(96);
    EXPECT_EQ(rig.probe->audioSeen().size(), 1u);
    // A repeated value must also leave the adder's process function at sleep, so that it does no
    // work on later blocks. The cast gives both pointers the same type for the comparison.
    EXPECT_TRUE(rig.adder->process_function == static_cast<ug_base::process_func_ptr>(&ug_base::process_sleep));
    EXPECT_TRUE(rig.adder->sleeping);

    one->wave = {1.5f};
    one->hold();
    rig.process(96);
    EXPECT_EQ(rig.probe->samples.back(), 3.5f);
    // The change comes after 2 * 96 + 96 = 288 samples, which is the time of the new event. The
    // sum is then 1.5 + 2 = 3.5.
    EXPECT_EQ(rig.probe->audioSeen().back(), (P{3 * 96, 0, ST_ONE_OFF, 0.0f}));
}

// The held part changes from 1 to 0.5 at sample 150, so the output goes from 0.25 + 1 = 1.25 to
// 0.25 + 0.5 = 0.75 at exactly that sample. These values are exact in binary, so they can be
// compared without a tolerance.
TEST(FloatAdder, AHeldInputThatChangesWhileAnotherStreamsIsAddedFromTheEventOn)
{
    AdderRig rig;
    Source* streaming = rig.input(0.25f);
    Source* held = rig.input(1.0f);
    rig.open();
    streaming->stream();
    held->hold();
    rig.process(150);
    held->wave = {0.5f};
    held->hold();
    rig.process(42);
    for (int t = 0; t < 150; ++t)
        ASSERT_EQ(rig.probe->samples[static_cast<size_t>(t)], 1.25f) << t;
    for (int t = 150; t < 192; ++t)
        ASSERT_EQ(rig.probe->samples[static_cast<size_t>(t)], 0.75f) << t;
    EXPECT_EQ(rig.probe->audioSeen(), (std::vector<P>{{0, 0, ST_RUN, 0.0f}})) << "Out already streams";
}

// The flags are compared as a whole, so an additional flag on either module would fail as well as
// a missing one.
TEST(FloatAdder, ModuleFlags)
{
    Rig rig;
    EXPECT_EQ(rig.add(L"Float Adder2")->flags, MF_SUMS_INPUTS);
    EXPECT_EQ(rig.add(L"Voice Combiner")->flags, MF_SUMS_INPUTS | MF_VOICE_AGGREGATOR);
}
} // namespace
