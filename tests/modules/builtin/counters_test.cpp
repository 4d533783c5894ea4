// Step counters in a graph: the high output walking along the row at each
// clock edge, reset, the logic thresholds, and sleep once the inputs hold.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "modules/builtin/signal_rig.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace signal_test;

// Samples carry a tenth of the voltage, so 5 V is 0.5 and the 2.5 V case below feeds 0.25. Tests
// compare with == on this value, so a high output has to be exactly 0.5.
constexpr float kHigh = 0.5f;
// Four elements naming plug 2 give the counter four outputs, on plugs 2 to 5.
const std::string kFourOutputs = R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" />)";

// Pulses of `level` for 10 samples from each start.
std::function<float(int64_t)> pulses(std::vector<int64_t> starts, float level = 0.5f)
{
    // Both captures are copies, because the returned function is called long after the arguments
    // are gone. An empty list of starts gives a constant 0, which serves as an idle reset.
    return [starts, level](int64_t t) {
        for (int64_t s : starts)
        {
            // The range is half open: a start at 40 is high for samples 40 to 49 and low again at
            // 50.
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
        // The first match stores its index and a second one turns it into -2. A third keeps -2,
        // since that is no longer -1.
        if (outs[i]->samples[static_cast<size_t>(t)] == kHigh)
            high = high == -1 ? static_cast<int>(i) : -2;
    }
    return high;
}

// Wires a streamed clock and reset to a four-output counter and records each output. The wiring is
// finished before the graph is opened; the tests then only run blocks and read the recordings.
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
        // outs[i] records plug 2 + i, so the index highOutput returns is the step number.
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
    // The starting output is 0 before any clock. Three edges lead to output 3, the fourth at 250
    // wraps to 0, and the fifth at 300 gives 1.
    const std::vector<Span> spans = {{0, 0}, {40, 1}, {100, 2}, {170, 3}, {250, 0}, {300, 1}};
    for (size_t s = 0; s < spans.size(); ++s)
    {
        const int64_t to = s + 1 < spans.size() ? spans[s + 1].from : 12 * r.rig.block;
        // Every recorded sample is checked, so an edge taken one sample late, a gap with no output
        // high or an overlap of two (-1 or -2) fails at its own t.
        for (int64_t t = spans[s].from; t < to; ++t)
            ASSERT_EQ(highOutput(r.outs, t), spans[s].output) << "t " << t;
    }
    // Each change announced once, as a one-off at its sample.
    const auto seen = r.outs[1]->audioSeen();
    // Output 1 rises at 40, falls at 100 and rises again at 300 after the wrap. One earlier entry
    // makes four. The clocks at 170 and 250 leave this output low and must add nothing.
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
    // The first two cases place the rising threshold above 2.5 V and no higher than 3.4 V. In the
    // dip case the clock rises at 40, sags to 2 V for samples 60 to 69 and returns at 70, which
    // must not be a second edge. In the held reset case the clock at 40 reaches output 1, reset at
    // 90 goes back to 0, and the clock at 100 is ignored. In the last, three clocks reach output 3
    // before the reset at 160.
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
        // A new rig for each case starts the count from the first output again.
        CounterRig r(L"Step Counter", c.clock, c.reset);
        r.rig.run(r.counter, 2, 8);
        // Only the last sample of the eight blocks is read, after all pulses of the case have
        // passed.
        EXPECT_EQ(highOutput(r.outs, 8 * r.rig.block - 1), c.expected);
    }
}

TEST(StepCounter, ClockHighFromTheFirstSample)
{
    // The two modules differ when the clock is already high at sample 0: "Step Counter" takes that
    // as an edge and starts on output 1, while "Step Counter2" stays on output 0.
    for (const auto& [id, expected] : std::vector<std::pair<std::wstring, int>>{{L"Step Counter", 1},
                                                                                 {L"Step Counter2", 0}})
    {
        SCOPED_TRACE(WStringToUtf8(id));
        CounterRig r(id, [](int64_t) { return 0.5f; }, [](int64_t) { return 0.0f; });
        r.rig.run(r.counter, 2, 2);
        EXPECT_EQ(highOutput(r.outs, 0), expected);
        // The same output at sample 63 shows that a clock which stays high is not counted again.
        EXPECT_EQ(highOutput(r.outs, 63), expected);
    }
}

// The reset input is left unconnected here, and the clock is a held value instead of a stream, so
// nothing keeps the counter awake.
TEST(StepCounter, HeldInputsSleep)
{
    Rig rig;
    Source* clock = rig.hold(0.0f);
    ug_base* counter = rig.add(L"Step Counter2", kFourOutputs);
    rig.connect(clock, 0, counter, 0);
    rig.open();
    rig.run(counter, 2, 4);
    EXPECT_TRUE(counter->sleeping);
    // The output buffer has to keep its 5 V while the module sleeps.
    EXPECT_EQ(counter->GetPlug(2)->buffer[rig.block - 1], kHigh);

    rig.holdNow(clock, 0.5f); // a held rising edge counts at its event
    rig.run(counter, 2);
    // The switch is visible in the first sample of the block: the old output is already low and
    // the next one high.
    EXPECT_EQ(counter->GetPlug(2)->buffer[0], 0.0f);
    EXPECT_EQ(counter->GetPlug(3)->buffer[0], kHigh);
    rig.run(counter, 2, 3);
    EXPECT_TRUE(counter->sleeping);
}
} // namespace

// The integer counter and the step sequencers, classic modules in the same
// graph.
namespace
{
using namespace signal_test;

using builtin_test::ValueLog;

// `time` is an absolute sample position, so callers add their offset to the rig's clock once
// blocks have run. The bool is passed as a 32-bit integer of 1 or 0, with the size to match.
void setBool(ug_base* module, int plug, int64_t time, bool value)
{
    const int32_t v = value ? 1 : 0;
    module->SetPinValue(time, plug, DT_BOOL, &v, sizeof(v));
}

// A pulse on a bool input: true at `time`, false 5 samples later.
void pulse(ug_base* module, int plug, int64_t time)
{
    // Starts on one plug must be more than 5 samples apart, or the fall of one pulse lands on or
    // after the rise of the next and an edge is lost.
    setBool(module, plug, time, true);
    setBool(module, plug, time + 5, false);
}

// Builds the same kind of plug list as kFourOutputs for a given plug number. A count of 0 gives an
// empty string, which the test without inputs relies on.
std::string repeatedPlugs(int pin, int count)
{
    std::string xml;
    for (int i = 0; i < count; ++i)
        xml += "<Plug AutoCopy=\"" + std::to_string(pin) + "\" />";
    return xml;
}

// Holds an integer counter whose output goes to a log of (time, value) pairs. The constructor
// already runs one block, so the log starts with the count sent at graph start, and tests clear it
// before checking later sends.
struct IntegerCounterRig
{
    // These are plug numbers, so their order must match the pin order the registration test at the
    // end expects.
    enum
    {
        Gate,
        Reset,
        Steps,
        Out
    };
    explicit IntegerCounterRig(const char* steps = nullptr)
    {
        counter = rig.add(L"ZV Integer Counter2");
        // The preset is applied before the graph opens. A null `steps` leaves the module's default
        // of 4.
        if (steps)
            rig.preset(counter, Steps, steps);
        probe = rig.addOwn<ValueLog>();
        // Room is reserved up front because a log that grew while running would itself allocate
        // inside the NoAllocations scope.
        probe->values.reserve(256);
        rig.connect(counter, Out, probe, ValueLog::Count);
        rig.open();
        run(1); // graph start
    }
    void run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            rig.process(rig.block);
    }
    std::vector<int32_t> sent() const
    {
        std::vector<int32_t> values;
        for (const auto& s : probe->values)
            values.push_back(s.second);
        return values;
    }
    Rig rig;
    ug_base* counter = nullptr;
    ValueLog* probe = nullptr;
};

TEST(IntegerCounter, CountsGatesModuloStepsAndResetsOnlyFromANonZeroCount)
{
    IntegerCounterRig r; // "Steps" 4 by default
    ASSERT_NE(r.counter, nullptr);
    EXPECT_EQ(r.sent(), (std::vector<int32_t>{0})) << "the first count goes out at graph start";
    r.probe->values.clear();

    // The constructor has moved the clock on by a block, so event times start from here and not
    // from 0.
    const int64_t t0 = r.rig.clock();
    for (int i = 0; i < 5; ++i)
        pulse(r.counter, IntegerCounterRig::Gate, t0 + 10 + 20 * i);
    r.run(5);
    // With 4 steps the five gates give 1, 2, 3, then 4 modulo 4 = 0, then 1. The third gate is at
    // t0 + 10 + 40, hence the t0 + 50 below.
    EXPECT_EQ(r.sent(), (std::vector<int32_t>{1, 2, 3, 0, 1}));
    ASSERT_EQ(r.probe->values.size(), 5u);
    EXPECT_EQ(r.probe->values[2].first, t0 + 50) << "sent at the sample of its gate";

    r.probe->values.clear();
    const int64_t t1 = r.rig.clock();
    // The count is 1 at this point, so this reset changes it and sends a 0.
    setBool(r.counter, IntegerCounterRig::Reset, t1 + 3, true);
    pulse(r.counter, IntegerCounterRig::Gate, t1 + 10); // held by the reset
    setBool(r.counter, IntegerCounterRig::Reset, t1 + 20, false);
    setBool(r.counter, IntegerCounterRig::Reset, t1 + 25, true); // already 0: nothing sent
    r.run(2);
    // An assert, because the next line reads the first entry.
    ASSERT_EQ(r.sent(), (std::vector<int32_t>{0}));
    EXPECT_EQ(r.probe->values[0].first, t1 + 3);
}

TEST(IntegerCounter, OneStepOrFewerKeepsTheCountAtZero)
{
    for (const char* steps : {"1", "0", "-3"})
    {
        SCOPED_TRACE(steps);
        IntegerCounterRig r(steps);
        // Drops the count sent at graph start, so anything left in the log comes from the gates.
        r.probe->values.clear();
        for (int i = 0; i < 3; ++i)
            pulse(r.counter, IntegerCounterRig::Gate, r.rig.clock() + 10 + 10 * i);
        r.run(2);
        EXPECT_TRUE(r.probe->values.empty());
    }
}

// A sequencer whose "In" pins get sources of distinct levels: input i
// carries 0.01 * (i + 1), streaming or held.
struct SequencerRig
{
    // "ZV StepSequencer3" has a "Steps" plug at 2, which moves "Out" from 2 to 3 and the first
    // "In" from 3 to 4. Pass `steps` only for that module, since on the other one plug 2 is the
    // output.
    SequencerRig(const std::wstring& id, int inputs, bool streaming, const char* steps = nullptr)
        : sequencer3(id == L"ZV StepSequencer3"), firstIn(sequencer3 ? 4 : 3), out(sequencer3 ? 3 : 2)
    {
        for (int i = 0; i < inputs; ++i)
        {
            const float level = 0.01f * static_cast<float>(i + 1);
            sources.push_back(streaming ? rig.stream([level](int64_t) { return level; }) : rig.hold(level));
        }
        sequencer = rig.add(id, repeatedPlugs(firstIn, inputs));
        if (steps)
            rig.preset(sequencer, 2, steps);
        for (int i = 0; i < inputs; ++i)
            rig.connect(sources[static_cast<size_t>(i)], 0, sequencer, firstIn + i);
        output = rig.recorder(sequencer, out);
        rig.open();
    }
    // The input whose level "Out" carries at sample t (-1: none).
    int selectedAt(int64_t t) const
    {
        const float v = output->samples[static_cast<size_t>(t)];
        for (size_t i = 0; i < sources.size(); ++i)
        {
            // Exact comparison works because the level is computed by the same expression as in
            // the constructor and must pass through unchanged. Levels start at 0.01, so silence
            // matches no input and gives -1.
            if (v == 0.01f * static_cast<float>(i + 1))
                return static_cast<int>(i);
        }
        return -1;
    }

    Rig rig;
    // Must stay declared before firstIn and out, whose initializers read it; members are
    // initialized in declaration order.
    bool sequencer3;
    int firstIn;
    int out;
    std::vector<Source*> sources;
    ug_base* sequencer = nullptr;
    Probe* output = nullptr;
};

TEST(StepSequencer, StepsThroughTheCycleAndRunsOnPastALoweredEnd)
{
    SequencerRig r(L"ZV StepSequencer3", 8, true, "3");
    ASSERT_NE(r.sequencer, nullptr);
    r.rig.run(r.sequencer, r.out);
    EXPECT_EQ(r.selectedAt(0), 0);
    EXPECT_EQ(r.selectedAt(31), 0);

    // Gates every 16 samples from sample 40; "Steps" 2 arrives while the
    // third input is selected.
    std::vector<int64_t> gates;
    for (int i = 0; i < 11; ++i)
    {
        gates.push_back(40 + 16 * i);
        pulse(r.sequencer, 0, gates.back());
    }
    // The gates at 40 and 56 have selected index 2 by sample 60, so the new end of 2 steps is
    // already behind the selection.
    r.rig.send(r.sequencer, 2, 60, 2);
    r.rig.run(r.sequencer, r.out, 8);

    // The sequencer does not jump back when the end is lowered: it goes on through 3 to 7, wraps
    // at the eighth input, and only then cycles over two steps as 0, 1, 0, 1.
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 0, 1, 0, 1};
    EXPECT_EQ(r.selectedAt(39), 0);
    for (size_t g = 0; g < gates.size(); ++g)
    {
        SCOPED_TRACE(g);
        // The sample before each gate must still carry the previous selection, so switching early
        // fails as well as switching late.
        EXPECT_EQ(r.selectedAt(gates[g] - 1), g ? expected[g - 1] : 0);
        EXPECT_EQ(r.selectedAt(gates[g]), expected[g]) << "switched at the gate's sample";
    }

    // Reset selects the first input, and holds it against gates.
    const int64_t t = r.rig.clock();
    // Reset is raised and never lowered, so the gate ten samples later finds it still high.
    r.rig.send(r.sequencer, 1, t + 10, 1);
    pulse(r.sequencer, 0, t + 20);
    r.rig.run(r.sequencer, r.out);
    EXPECT_EQ(r.selectedAt(t + 9), 1);
    EXPECT_EQ(r.selectedAt(t + 10), 0);
    EXPECT_EQ(r.selectedAt(t + 31), 0);
}

TEST(StepSequencer, OutputStreamsAsTheSelectedInputAndSleepsWhenItHolds)
{
    // Held inputs: the output stops streaming and the module sleeps.
    SequencerRig held(L"ZV StepSequencer2", 2, false);
    ASSERT_NE(held.sequencer, nullptr);
    held.rig.run(held.sequencer, held.out, 4);
    EXPECT_EQ(held.selectedAt(0), 0);
    ASSERT_FALSE(held.output->audioSeen().empty());
    EXPECT_EQ(held.output->audioSeen().back().state, ST_ONE_OFF);
    EXPECT_TRUE(held.sequencer->sleeping);

    // A gate wakes it for the second input's level, then it sleeps again.
    pulse(held.sequencer, 0, held.rig.clock() + 8);
    held.rig.run(held.sequencer, held.out, 4);
    EXPECT_EQ(held.selectedAt(held.rig.clock() - 1), 1);
    EXPECT_TRUE(held.sequencer->sleeping);

    // Only the second input streams: the output follows the selection.
    Rig rig;
    Source* still = rig.hold(0.2f);
    // A ramp that restarts every 50 samples: sample 40 is 0.040 and sample 69 is 0.019. A delayed
    // copy would give other values, so the checks below also prove that the output has no lag.
    Source* moving = rig.stream([](int64_t t) { return 0.001f * static_cast<float>(t % 50); });
    ug_base* sequencer = rig.add(L"ZV StepSequencer2", repeatedPlugs(3, 2));
    rig.connect(still, 0, sequencer, 3);
    rig.connect(moving, 0, sequencer, 4);
    Probe* output = rig.recorder(sequencer, 2);
    rig.open();
    rig.run(sequencer, 2);
    // The gate selects the moving input at 40 and the reset returns to the still one at 70.
    pulse(sequencer, 0, 40);
    setBool(sequencer, 1, 70, true);
    rig.run(sequencer, 2, 3);
    EXPECT_EQ(output->samples[39], 0.2f);
    EXPECT_EQ(output->samples[40], 0.001f * 40);
    EXPECT_EQ(output->samples[69], 0.001f * 19);
    EXPECT_EQ(output->samples[70], 0.2f);
    const auto seen = output->audioSeen();
    // Guards the index size() - 2, which would wrap around for a shorter list.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].time, 40);
    EXPECT_EQ(seen[seen.size() - 2].state, ST_RUN);
    EXPECT_EQ(seen.back().time, 70);
    EXPECT_NE(seen.back().state, ST_RUN);
}

TEST(StepSequencer, WithoutInputsItStaysSilentAndSleeps)
{
    // No inputs means no "In" plugs at all, so the gate at 10 has nothing to select.
    SequencerRig r(L"ZV StepSequencer2", 0, false);
    ASSERT_NE(r.sequencer, nullptr);
    pulse(r.sequencer, 0, 10);
    const auto out = r.rig.run(r.sequencer, r.out, 4);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    EXPECT_TRUE(r.sequencer->sleeping);
}

// A step counter with two outputs divides its clock by two; its first
// output clocks the sequencer through the bool converter the wiring puts in.
TEST(StepSequencer, ClockedByAStepCounterItAdvancesEverySecondClock)
{
    CModuleFactory::Instance()->RegisterExternalPluginsXmlOnce(nullptr); // the converters' descriptions
    Rig rig;
    const std::vector<int64_t> clocks = {40, 100, 170, 250, 300, 360};
    Source* clock = rig.stream(pulses(clocks));
    ug_base* counter = rig.add(L"Step Counter", R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" />)");
    // Takes an order number between the counter and the sequencer for the converter, which only
    // exists once they are connected.
    const int converterSlot = rig.nextOrder++;
    std::vector<Source*> levels;
    for (int i = 0; i < 3; ++i)
    {
        const float level = 0.01f * static_cast<float>(i + 1);
        levels.push_back(rig.stream([level](int64_t) { return level; }));
    }
    ug_base* sequencer = rig.add(L"ZV StepSequencer2", repeatedPlugs(3, 3));
    rig.connect(clock, 0, counter, 0);
    // An audio output meets a bool input here, and this is the connection that brings in the
    // converter.
    rig.connect(counter, 2, sequencer, 0);
    for (int i = 0; i < 3; ++i)
        rig.connect(levels[static_cast<size_t>(i)], 0, sequencer, 3 + i);
    Probe* output = rig.recorder(sequencer, 2);
    int converters = 0;
    for (ug_base* m : rig.top->modules)
    {
        if (m->moduleInfo && m->moduleInfo->UniqueId() == L"ZV VoltsToBool")
        {
            // Puts the converter after the counter and before the sequencer, so a gate can reach
            // the sequencer at the sample of its clock.
            m->sortOrder = converterSlot;
            ++converters;
        }
    }
    ASSERT_EQ(converters, 1);
    rig.open();
    rig.run(sequencer, 2, 14);

    // The first output is high from the start (a gate at 0) and again from
    // every second clock.
    struct Span
    {
        int64_t from;
        float level;
    };
    // The gate at 0 already moves the sequencer to its second input, 0.02. The clock at 40 lowers
    // the counter's first output and the one at 100 raises it, giving 0.03; 250 wraps to 0.01 and
    // 360 gives 0.02 again.
    const std::vector<Span> spans = {{0, 0.02f}, {100, 0.03f}, {250, 0.01f}, {360, 0.02f}};
    for (size_t s = 0; s < spans.size(); ++s)
    {
        const int64_t to = s + 1 < spans.size() ? spans[s + 1].from : 14 * rig.block;
        for (int64_t t = spans[s].from; t < to; ++t)
            ASSERT_EQ(output->samples[static_cast<size_t>(t)], spans[s].level) << "t " << t;
    }
}

TEST(ClockedModules, AllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    SequencerRig r(L"ZV StepSequencer3", 4, true, "3");
    IntegerCounterRig c;
    r.rig.run(r.sequencer, r.out);
    // Every event posted ahead, so that only the modules run in the scope.
    const int64_t t0 = r.rig.clock();
    for (int i = 0; i < 40; ++i)
    {
        pulse(r.sequencer, 0, t0 + 7 + 13 * i);
        pulse(c.counter, 0, t0 + 7 + 13 * i);
        if (i % 7 == 0)
            pulse(c.counter, 1, t0 + 5 + 13 * i);
        if (i % 9 == 0)
            pulse(r.sequencer, 1, t0 + 3 + 13 * i);
        // The values sent are 0, 3, 2 and 1, for i = 0, 11, 22 and 33, so a step count of zero is
        // covered too.
        if (i % 11 == 0)
            r.rig.send(r.sequencer, 2, t0 + 13 * i, i % 4);
    }
    // The count is copied out so that the check runs after the scope has closed and its own
    // allocations are not counted.
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 0; block < 20; ++block)
        {
            // Calls process directly because rig.run returns a collection of samples, which could
            // allocate by itself.
            r.rig.process(r.rig.block);
            c.run(1);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
}

// One pin of a module description as a comparable value. The defaulted == covers all five fields,
// and PrintTo lets GoogleTest show a readable row when a list differs.
struct PinRow
{
    std::wstring name;
    EDirection direction;
    EPlugDataType datatype;
    std::wstring defaultValue;
    bool autoDuplicate;
    friend bool operator==(const PinRow&, const PinRow&) = default;
    friend void PrintTo(const PinRow& p, std::ostream* os)
    {
        *os << WStringToUtf8(p.name) << " dir " << p.direction << " type " << p.datatype << " default "
            << WStringToUtf8(p.defaultValue) << (p.autoDuplicate ? " autoDuplicate" : "");
    }
};

TEST(ClockedModuleRegistration, DescriptionsListTheirPins)
{
    using Pin = PinRow;
    const Pin gate{L"Gate", DR_IN, DT_BOOL, L"", false};
    const Pin reset{L"Reset", DR_IN, DT_BOOL, L"", false};
    const Pin out{L"Out", DR_OUT, DT_AUDIO, L"", false};
    const Pin in{L"In", DR_IN, DT_AUDIO, L"", true};
    // The position in each list is the expected plug number, so "Steps" in third place moves the
    // pins after it up by one.
    const std::vector<std::pair<std::wstring, std::vector<Pin>>> cases = {
        {L"ZV Integer Counter2", {gate, reset, {L"Steps", DR_IN, DT_INT, L"4", false}, {L"Out", DR_OUT, DT_INT, L"", false}}},
        {L"ZV StepSequencer2", {gate, reset, out, in}},
        {L"ZV StepSequencer3", {gate, reset, {L"Steps", DR_IN, DT_INT, L"8", false}, out, in}},
    };
    for (const auto& [id, expected] : cases)
    {
        SCOPED_TRACE(WStringToUtf8(id));
        Module_Info* info = CModuleFactory::Instance()->GetById(id);
        ASSERT_NE(info, nullptr);
        std::vector<Pin> pins;
        // The index is dropped, but the rows keep the order of iteration, so pins in a different
        // order fail the comparison as well.
        for (const auto& [index, pin] : info->getDspPins())
            pins.push_back({pin->GetName(), pin->GetDirection(), pin->GetDatatype(), pin->GetDefaultVal(),
                            (pin->GetFlags() & IO_AUTODUPLICATE) != 0});
        EXPECT_EQ(pins, expected);
    }
}
} // namespace
