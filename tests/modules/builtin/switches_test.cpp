// Signal switches in a graph: moving a streaming input between outputs,
// zeroing the output left, and inputs that are not selected.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "modules/builtin/signal_rig.h"

namespace
{
using namespace signal_test;

// The + 1 keeps the first sample at 0.001 instead of 0, so a passed signal differs from a zeroed
// output at every sample.
float ramp(int64_t t)
{
    return 0.001f * static_cast<float>(t + 1);
}

// With one switch to many, these give outputs at plugs 2 and 3 after the choice and the input.
// With many to one, plug 1 is the output and plugs 2 and 3 are inputs.
constexpr const char* kTwoCopies = R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" />)";

TEST(SwitchOneToMany, ChangeMovesTheInputAndZeroesTheOldOutputForABlock)
{
    Rig rig;
    Source* in = rig.stream(ramp);
    ug_base* m = rig.add(L"Switch (1->Many)", kTwoCopies);
    // The plug numbers used below depend on this layout, so a different count stops the test.
    ASSERT_EQ(m->plugCount(), 4);
    rig.connect(in, 0, m, 1);
    rig.open();
    const auto first0 = rig.run(m, 2);
    for (int i = 0; i < rig.block; ++i)
    {
        ASSERT_EQ(first0[i], ramp(i)) << i;
        ASSERT_EQ(m->GetPlug(3)->buffer[i], 0.0f) << i;
    }

    // One block has run, so the clock is 32 and the change falls at 40, sample 8 of the next
    // block. The switch must split that block exactly there.
    const int64_t change = rig.clock() + 8;
    rig.send(m, 0, change, 1);
    rig.process(rig.block);
    for (int i = 0; i < rig.block; ++i)
    {
        const float value = ramp(rig.block + i);
        EXPECT_EQ(m->GetPlug(2)->buffer[i], i < 8 ? value : 0.0f) << i;
        EXPECT_EQ(m->GetPlug(3)->buffer[i], i < 8 ? 0.0f : value) << i;
    }
    // Zeroed for one block from the change, then left holding 0.
    m->GetPlug(2)->buffer[0] = 0.5f;
    // Zeroing lasts 32 samples from the change: 24 in the previous block and 8 in this one. The
    // 0.5 put at sample 0 is therefore overwritten, while sample 10 keeps the zero written a block
    // earlier.
    rig.process(rig.block);
    EXPECT_EQ(m->GetPlug(2)->buffer[0], 0.0f);
    EXPECT_EQ(m->GetPlug(2)->buffer[10], 0.0f);
    rig.process(rig.block);
    // By now zeroing is over, so a value planted in the old output must survive the next block.
    m->GetPlug(2)->buffer[20] = 0.5f;
    rig.process(rig.block);
    EXPECT_EQ(m->GetPlug(2)->buffer[20], 0.5f); // no longer written
    // This is the fifth block, starting at sample 128, so sample 5 is ramp(133), or 0.134.
    EXPECT_EQ(m->GetPlug(3)->buffer[5], ramp(4 * rig.block + 5));
}

TEST(SwitchOneToMany, ChoiceOutOfRangePicksTheEnds)
{
    for (const auto& [choice, selected] : std::vector<std::pair<const char*, int>>{{"7", 3}, {"-4", 2}})
    {
        Rig rig;
        Source* in = rig.stream(ramp);
        ug_base* m = rig.add(L"Switch (1->Many)", kTwoCopies);
        rig.connect(in, 0, m, 1);
        rig.preset(m, 0, choice);
        rig.open();
        rig.process(rig.block);
        EXPECT_EQ(m->GetPlug(selected)->buffer[3], ramp(3)) << choice;
        // The outputs are plugs 2 and 3, so 5 - selected is the other one.
        EXPECT_EQ(m->GetPlug(5 - selected)->buffer[3], 0.0f) << choice;
    }
}

TEST(SwitchManyToOne, UnselectedInputChangesNothing)
{
    Rig rig;
    Source* a = rig.hold(0.1f);
    Source* b = rig.hold(0.2f);
    ug_base* m = rig.add(L"Switch (Many->1)", kTwoCopies);
    rig.connect(a, 0, m, 2);
    rig.connect(b, 0, m, 3);
    Probe* r = rig.recorder(m, 1);
    rig.open();
    rig.run(m, 1, 3);
    ASSERT_TRUE(m->sleeping);
    // The number of states the probe has received so far; an unselected input that starts
    // streaming must not add to it.
    const size_t statesBefore = r->seen.size();
    // streamNow fills the wave from the present clock on, so the input still equals ramp at
    // absolute time.
    rig.streamNow(b, ramp);
    for (float v : rig.run(m, 1, 3))
        ASSERT_EQ(v, 0.1f);
    EXPECT_EQ(r->seen.size(), statesBefore);

    // Choosing it brings it in at once, streaming.
    rig.send(m, 0, rig.clock() + 4, 1);
    const auto out = rig.run(m, 1);
    EXPECT_EQ(out[3], 0.1f);
    // The run has already moved the clock on a block, so the block length is taken off again: 224
    // - 32 + 4 is sample 196.
    EXPECT_EQ(out[4], ramp(rig.clock() - rig.block + 4));
    EXPECT_EQ(r->seen.back().state, ST_RUN);
}
TEST(SwitchManyToOne, WithoutConnectedInputsWritesZerosForABlockAndSleeps)
{
    struct Case
    {
        const char* name;
        const char* plugs;
    };
    const Case cases[] = {
        {"no input plugs", ""},
        {"two input plugs, nothing connected", kTwoCopies},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        ug_base* m = rig.add(L"Switch (Many->1)", c.plugs);
        Probe* r = rig.recorder(m, 1);
        rig.open();
        // What the output buffer held before: the switch must write over it.
        std::fill_n(m->GetPlug(1)->buffer, rig.block, 7.0f);
        for (float v : rig.run(m, 1))
            ASSERT_EQ(v, 0.0f);
        rig.run(m, 1);
        EXPECT_TRUE(m->sleeping);
        // back() on an empty list is undefined, so the test stops here if no state arrived.
        ASSERT_FALSE(r->seen.empty());
        EXPECT_EQ(r->seen.back().state, ST_ONE_OFF);
        // A constant zero must not be announced as streaming at any point, not just at the end.
        for (const auto& seen : r->seen)
            EXPECT_NE(seen.state, ST_RUN);
    }
}
} // namespace
