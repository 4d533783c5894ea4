// Step counters in a graph: the high output walking along the row at each
// clock edge, reset, the logic thresholds, and sleep once the inputs hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/builtin/signal_rig.h"

namespace
{
using namespace signal_test;

constexpr float kHigh = 0.5f;
const std::string kFourOutputs = R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" />)";

// Pulses of `level` for 10 samples from each start.
std::function<float(int64_t)> pulses(std::vector<int64_t> starts, float level = 0.5f)
{
    return [starts, level](int64_t t) {
        for (int64_t s : starts)
        {
            if (t >= s && t < s + 10)
                return level;
        }
        return 0.0f;
    };
}

// Which output is at 5 V at sample t (-1: none, -2: more than one).
int highOutput(const std::vector<Probe*>& outs, int64_t t)
{
    int high = -1;
    for (size_t i = 0; i < outs.size(); ++i)
    {
        if (outs[i]->samples[static_cast<size_t>(t)] == kHigh)
            high = high == -1 ? static_cast<int>(i) : -2;
    }
    return high;
}

struct CounterRig
{
    CounterRig(const std::wstring& id, const std::function<float(int64_t)>& clock,
               const std::function<float(int64_t)>& reset)
    {
        Source* c = rig.stream(clock);
        Source* r = rig.stream(reset);
        counter = rig.add(id, kFourOutputs);
        rig.connect(c, 0, counter, 0);
        rig.connect(r, 0, counter, 1);
        for (int i = 0; i < 4; ++i)
            outs.push_back(rig.recorder(counter, 2 + i));
        rig.open();
    }
    Rig rig;
    ug_base* counter = nullptr;
    std::vector<Probe*> outs;
};

TEST(StepCounter, ClockEdgesWalkTheHighOutputAndWrap)
{
    CounterRig r(L"Step Counter", pulses({40, 100, 170, 250, 300}), [](int64_t) { return 0.0f; });
    r.rig.run(r.counter, 2, 12);
    struct Span
    {
        int64_t from;
        int output;
    };
    const std::vector<Span> spans = {{0, 0}, {40, 1}, {100, 2}, {170, 3}, {250, 0}, {300, 1}};
    for (size_t s = 0; s < spans.size(); ++s)
    {
        const int64_t to = s + 1 < spans.size() ? spans[s + 1].from : 12 * r.rig.block;
        for (int64_t t = spans[s].from; t < to; ++t)
            ASSERT_EQ(highOutput(r.outs, t), spans[s].output) << "t " << t;
    }
    // Each change announced once, as a one-off at its sample.
    const auto seen = r.outs[1]->audioSeen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].time, 40);
    EXPECT_EQ(seen[2].time, 100);
    EXPECT_EQ(seen[3].time, 300);
}

TEST(StepCounter, ThresholdsAndReset)
{
    struct Case
    {
        const char* name;
        std::function<float(int64_t)> clock;
        std::function<float(int64_t)> reset;
        int expected; // the high output at the end
    };
    const std::vector<Case> cases = {
        {"a clock rising to 2.5 V does not count", pulses({40, 100}, 0.25f), pulses({}), 0},
        {"3.4 V counts", pulses({40, 100}, 0.34f), pulses({}), 2},
        {"dipping only to 2 V between pulses counts once",
         [](int64_t t) { return t < 40 ? 0.0f : t >= 60 && t < 70 ? 0.2f : 0.5f; }, pulses({}), 1},
        {"a clock while reset is high does not advance", pulses({40, 100}), [](int64_t t) { return t >= 90 ? 0.5f : 0.0f; }, 0},
        {"reset returns to the first output", pulses({40, 100, 150}), pulses({160}), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CounterRig r(L"Step Counter", c.clock, c.reset);
        r.rig.run(r.counter, 2, 8);
        EXPECT_EQ(highOutput(r.outs, 8 * r.rig.block - 1), c.expected);
    }
}

TEST(StepCounter, ClockHighFromTheFirstSample)
{
    for (const auto& [id, expected] : std::vector<std::pair<std::wstring, int>>{{L"Step Counter", 1},
                                                                                 {L"Step Counter2", 0}})
    {
        SCOPED_TRACE(WStringToUtf8(id));
        CounterRig r(id, [](int64_t) { return 0.5f; }, [](int64_t) { return 0.0f; });
        r.rig.run(r.counter, 2, 2);
        EXPECT_EQ(highOutput(r.outs, 0), expected);
        EXPECT_EQ(highOutput(r.outs, 63), expected);
    }
}

TEST(StepCounter, HeldInputsSleep)
{
    Rig rig;
    Source* clock = rig.hold(0.0f);
    ug_base* counter = rig.add(L"Step Counter2", kFourOutputs);
    rig.connect(clock, 0, counter, 0);
    rig.open();
    rig.run(counter, 2, 4);
    EXPECT_TRUE(counter->sleeping);
    EXPECT_EQ(counter->GetPlug(2)->buffer[rig.block - 1], kHigh);

    rig.holdNow(clock, 0.5f); // a held rising edge counts at its event
    rig.run(counter, 2);
    EXPECT_EQ(counter->GetPlug(2)->buffer[0], 0.0f);
    EXPECT_EQ(counter->GetPlug(3)->buffer[0], kHigh);
    rig.run(counter, 2, 3);
    EXPECT_TRUE(counter->sleeping);
}
} // namespace
