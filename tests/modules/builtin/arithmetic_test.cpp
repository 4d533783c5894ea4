// Comparator and arithmetic modules with streaming inputs: the run variants,
// the zero rule of products, the bypasses and a control change mid-block.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/builtin/signal_rig.h"

namespace
{
using namespace signal_test;

// The value depends only on the sample position, so a test can recompute the input behind any
// output sample. It starts at 0.01 and swings between about -0.69 and 0.71, which covers both
// signs.
float wave(int64_t t)
{
    return 0.7f * std::sin(0.05f * static_cast<float>(t)) + 0.01f;
}

// The stream states a recorder was sent, in order.
std::vector<state_type> statesSeen(const Probe& r)
{
    std::vector<state_type> s;
    for (const auto& seen : r.seen)
        s.push_back(seen.state);
    return s;
}

TEST(Arithmetic, ZeroFactorMakesTheProductStaticWhileTheOtherStreams)
{
    Rig rig;
    Source* zero = rig.hold(0.0f);
    Source* signal = rig.stream(wave);
    ug_base* m = rig.add(L"Multiply");
    rig.connect(zero, 0, m, 0);
    rig.connect(signal, 0, m, 1);
    Probe* r = rig.recorder(m, 2);
    rig.open();
    for (float v : rig.run(m, 2, 3))
        ASSERT_EQ(v, 0.0f);
    // A zero factor fixes the product whatever plug 1 carries, so the module may sleep although
    // that input goes on streaming. The recorder must then have been told once that the output is
    // static, and never that it runs.
    EXPECT_TRUE(m->sleeping);
    EXPECT_EQ(statesSeen(*r), std::vector<state_type>{ST_ONE_OFF});
}

TEST(Arithmetic, LevelAdjAtTenVoltsCopiesTheSignalExactly)
{
    // 1 - runningPlug is the other of plugs 0 and 1, so each input takes a turn as the streaming
    // one.
    for (int runningPlug : {0, 1})
    {
        Rig rig;
        Source* unity = rig.hold(1.0f);
        Source* signal = rig.stream(wave);
        ug_base* m = rig.add(L"Level Adj");
        rig.connect(unity, 0, m, 1 - runningPlug);
        rig.connect(signal, 0, m, runningPlug);
        Probe* r = rig.recorder(m, 2);
        rig.open();
        // The comparison below is exact, not within a tolerance: 1.0 stands for ten volts, and
        // multiplying by 1.0 leaves every float unchanged.
        const auto out = rig.run(m, 2, 4);
        for (size_t t = 0; t < out.size(); ++t)
            ASSERT_EQ(out[t], wave(static_cast<int64_t>(t))) << "running plug " << runningPlug << " at " << t;
        EXPECT_EQ(statesSeen(*r), std::vector<state_type>{ST_RUN});
    }
}

TEST(Arithmetic, RunVariantsHoldTheStaticInput)
{
    struct Case
    {
        const wchar_t* id;
        int streamingPlug;
        float held;
        float (*expected)(float signal, float held);
    };
    // Subtract is plug 0 minus plug 1, so streaming plug 1 gives held - signal. Divide by 0.4
    // scales the signal by 0.1 / 0.4, a quarter. The last row rounds to the nearest step: 0.17
    // gives floor(0.22 / 0.1) = 2 steps, or 0.2, and -0.17 gives -0.2.
    const Case cases[] = {
        {L"Level Adj", 0, 0.5f, [](float s, float h) { return s * h; }},
        {L"Subtract", 1, 0.2f, [](float s, float h) { return h - s; }},
        {L"Divide", 0, 0.4f, [](float s, float h) { return s * 0.1f / h; }},
        {L"Multiply", 1, 0.3f, [](float s, float h) { return h * 10.0f * s; }},
        {L"Quantiser", 0, 0.0f, [](float s, float) { return s; }},   // step 0 passes
        {L"Quantiser", 0, -0.1f, [](float s, float) { return s; }},  // so does a negative one
        {L"Quantiser", 0, 0.1f, [](float s, float) { return std::floor((s + 0.05f) / 0.1f) * 0.1f; }},
    };
    for (const auto& c : cases)
    {
        // The held value is part of the trace because the three Quantiser rows share one id.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)) + " held " + std::to_string(c.held));
        Rig rig;
        Source* held = rig.hold(c.held);
        Source* signal = rig.stream(wave);
        ug_base* m = rig.add(c.id);
        rig.connect(held, 0, m, 1 - c.streamingPlug);
        rig.connect(signal, 0, m, c.streamingPlug);
        rig.open();
        const auto out = rig.run(m, 2, 3);
        for (size_t t = 0; t < out.size(); ++t)
            ASSERT_FLOAT_EQ(out[t], c.expected(wave(static_cast<int64_t>(t)), c.held)) << t;
        EXPECT_FALSE(m->sleeping);
    }
}

// Zero is a multiple of every step, and a step of zero or below passes the input, which is zero
// too. The output is therefore static however the step moves.
TEST(Arithmetic, QuantiserOfZeroSleepsWhileTheStepStreams)
{
    Rig rig;
    Source* zero = rig.hold(0.0f);
    Source* step = rig.stream(wave);
    ug_base* m = rig.add(L"Quantiser");
    rig.connect(zero, 0, m, 0);
    rig.connect(step, 0, m, 1);
    rig.open();
    for (float v : rig.run(m, 2, 3))
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(m->sleeping);
}

TEST(Comparator, ComparesStreamingInputsSampleBySample)
{
    Rig rig;
    Source* a = rig.stream(wave);
    Source* b = rig.stream([](int64_t t) { return t % 7 == 0 ? wave(t) : 0.0f; }); // equal every 7th sample
    ug_base* m = rig.add(L"Comparator");
    rig.connect(a, 0, m, 0);
    rig.connect(b, 0, m, 1);
    rig.open();
    const auto out = rig.run(m, 2, 3);
    for (size_t t = 0; t < out.size(); ++t)
    {
        const auto i = static_cast<int64_t>(t);
        // Equal inputs count as not above. At t = 7 both carry wave(7) and the output is low; at t
        // = 1 the comparison is about 0.045 against 0, and the output is high.
        const bool above = t % 7 != 0 && wave(i) > 0.0f;
        ASSERT_FLOAT_EQ(out[t], above ? 0.5f : -0.5f) << t;
    }
}

TEST(Comparator, NewHighValueWhileStaticLandsInTheSameBlock)
{
    Rig rig;
    Source* a = rig.hold(0.9f);
    ug_base* m = rig.add(L"Comparator");
    rig.connect(a, 0, m, 0);
    rig.open();
    rig.run(m, 2, 3);
    ASSERT_TRUE(m->sleeping);
    // The event falls ten samples into the next block, so a module woken from sleep must still
    // write samples 0 to 9 with the old level and change from sample 10 on.
    const int64_t change = rig.clock() + 10;
    rig.send(m, 3, change, 2.0f); // "Hi Out Val" 2 V
    const auto out = rig.run(m, 2);
    for (int i = 0; i < rig.block; ++i)
        EXPECT_FLOAT_EQ(out[i], i < 10 ? 0.5f : 0.2f) << i;
}
} // namespace

namespace
{
// Which inputs must carry a polyphonic signal for the module to pass polyphony on.
TEST(Polyphony, ActiveOnlyWhenTheInputsThatMatterArePolyphonic)
{
    struct Case
    {
        const wchar_t* id;
        std::vector<int> downstream;
        bool active;
    };
    const std::vector<Case> cases = {
        {L"Multiply", {0}, false},
        {L"Multiply", {1}, false},
        {L"Multiply", {0, 1}, true},
        {L"Level Adj", {0, 1}, true},
        {L"Quantiser", {1}, false},
        {L"VCA", {0}, false},
        {L"VCA", {0, 1}, true},
        {L"Pan", {0}, false},
        {L"Pan", {1, 4}, false},
        {L"Pan", {0, 4}, true},
        {L"X-Mix", {0, 1}, true},
        {L"X-Mix", {1, 2}, false},
    };
    for (const auto& c : cases)
    {
        Rig rig;
        ug_base* m = rig.add(c.id);
        // The flags are set on the plugs directly, so the rule is tested without building a
        // polyphonic patch around the module.
        for (int plug : c.downstream)
            m->GetPlug(plug)->flags |= UPF_DOWNSTREAM | UPF_POLYPHONY_PASSES;
        EXPECT_EQ(m->PPGetActiveFlag(), c.active)
            << testing::PrintToString(std::wstring(c.id)) << " with " << testing::PrintToString(c.downstream);
    }
}
} // namespace

namespace
{
TEST(Arithmetic, NewHeldValueBesideAStreamingInputIsTakenFromItsSpan)
{
    Rig rig;
    Source* signal = rig.stream(wave);
    Source* held = rig.hold(0.5f);
    ug_base* m = rig.add(L"Level Adj");
    rig.connect(signal, 0, m, 0);
    rig.connect(held, 0, m, 1);
    Probe* r = rig.recorder(m, 2);
    rig.open();
    // Two blocks with the old value come first, so the change meets a module that is already
    // running.
    rig.run(m, 2, 2);
    rig.holdNow(held, 0.25f);
    // Read before the run, because this is the stream position of out[0].
    const int64_t from = rig.clock();
    const auto out = rig.run(m, 2, 2);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], wave(from + static_cast<int64_t>(i)) * 0.25f) << i;
    EXPECT_EQ(statesSeen(*r), std::vector<state_type>{ST_RUN}); // still streaming throughout
}
} // namespace
