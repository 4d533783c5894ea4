// Logic gates, the edge-driven logic base, the monostable and sample and
// hold in a graph: levels with hysteresis, sample-exact edges, one-off
// announcements, and sleep once the inputs hold still.

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "modules/builtin/signal_rig.h"
#include "modules/builtin/ug_logic_complex.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace signal_test;

// Signals run at a tenth of their voltage here, so 0.5 stands for the 5 V of a high output. The
// tests compare samples with it exactly, without a tolerance.
constexpr float kHigh = 0.5f;

// Builds the settings that give a module `count` copies of its repeating pin, one Plug element per
// copy. A count of 0 yields an empty string, which is how the gates without inputs are made.
std::string copies(int pin, int count)
{
    std::string xml;
    for (int i = 0; i < count; ++i)
        xml += "<Plug AutoCopy=\"" + std::to_string(pin) + "\" />";
    return xml;
}

// Up by 1/1024 a sample to 500/1024, then down again: above 1/3 first at
// 342, below 1/6 first at 830 (170/1024 < 1/6 < 171/1024).
float triangle(int64_t t)
{
    // Small whole numbers over a power of two are exact floats, so rounding cannot shift a
    // crossing by a sample. After t = 1000 the value turns negative and still has to read as low.
    return static_cast<float>(t < 500 ? t : 1000 - t) / 1024.0f;
}
// 341/1024 is 0.33301 and still under 1/3, while 342/1024 is 0.33398 and over it.
constexpr int64_t kRise = 342;
// On the way down the signal is already below 1/3 at 659 (341/1024). A gate with a single
// threshold would flip there, so the distance to 830 is what proves the hysteresis.
constexpr int64_t kFall = 830;

// Each case builds its own graph, holds its inputs still and expects one constant level from the
// very first sample.
TEST(LogicGates, OutputForHeldInputLevels)
{
    struct Case
    {
        const char* name;
        std::wstring id;
        std::vector<float> inputs;
        float expected;
    };
    // 0.34 and 0.333 lie on either side of the 1/3 threshold. The XOR rows fix it as a parity:
    // three highs give high, two highs and a low give low. An empty input list pins down the
    // result of a gate that has nothing to combine.
    const std::vector<Case> cases = {
        {"AND without inputs is high", L"AND Gate", {}, kHigh},
        {"NOR without inputs is high", L"NOR Gate", {}, kHigh},
        {"OR without inputs is low", L"OR Gate", {}, 0.0f},
        {"XOR without inputs is low", L"XOR Gate", {}, 0.0f},
        {"NAND without inputs is low", L"NAND Gate", {}, 0.0f},
        {"AND of high and high", L"AND Gate", {0.5f, 0.34f}, kHigh},
        {"AND of high and low", L"AND Gate", {0.5f, 0.0f}, 0.0f},
        {"OR of low and high", L"OR Gate", {0.0f, 0.5f}, kHigh},
        {"OR of two lows just under 3.33 V", L"OR Gate", {0.333f, 0.3f}, 0.0f},
        {"XOR of three highs", L"XOR Gate", {0.5f, 0.5f, 0.5f}, kHigh},
        {"XOR of two highs and a low", L"XOR Gate", {0.5f, 0.5f, 0.0f}, 0.0f},
        {"NAND of high and low", L"NAND Gate", {0.5f, 0.0f}, kHigh},
        {"NAND of two highs", L"NAND Gate", {0.5f, 0.5f}, 0.0f},
        {"NOR of low and high", L"NOR Gate", {0.0f, 0.5f}, 0.0f},
        {"NOR of two lows", L"NOR Gate", {0.1f, -1.0f}, kHigh},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::vector<Source*> sources;
        for (float v : c.inputs)
            sources.push_back(rig.hold(v));
        // The input pins exist only through these copies, so they must be made before connect()
        // can address them. The output is pin 0 and the copies follow from pin 1.
        ug_base* gate = rig.add(c.id, copies(1, static_cast<int>(c.inputs.size())));
        ASSERT_EQ(gate->plugCount(), 1 + static_cast<int>(c.inputs.size()));
        for (size_t i = 0; i < sources.size(); ++i)
            rig.connect(sources[i], 0, gate, 1 + static_cast<int>(i));
        Probe* out = rig.recorder(gate, 0);
        rig.open();

        rig.run(gate, 0, 3);
        ASSERT_EQ(out->samples.size(), 3u * rig.block);
        // The check starts at sample 0, so a gate that needed a block to settle on its level would
        // fail.
        for (size_t i = 0; i < out->samples.size(); ++i)
            ASSERT_EQ(out->samples[i], c.expected) << "sample " << i;
        // Announced once at the start, even when it is 0; asleep since.
        EXPECT_EQ(out->audioSeen(), (std::vector<Probe::Seen>{{0, 0, ST_ONE_OFF, 0.0f}}));
        EXPECT_TRUE(gate->sleeping);
    }
}

// The NOT gate has its input at pin 0 and its output at pin 1, the reverse of the other gates,
// which is why it gets a test of its own.
TEST(LogicGates, NotGateInvertsHeldLevels)
{
    for (const auto& [name, input, expected] : std::vector<std::tuple<const char*, float, float>>{
             {"unconnected (0 V) gives 5 V", -99.0f, kHigh},
             {"3.4 V gives 0", 0.34f, 0.0f},
             {"3.3 V is still low", 0.33f, kHigh}})
    {
        SCOPED_TRACE(name);
        Rig rig;
        // -99 marks the case that leaves the input unconnected. It comes from the same literal, so
        // the exact float comparison holds.
        Source* in = input != -99.0f ? rig.hold(input) : nullptr;
        ug_base* gate = rig.add(L"NOT Gate");
        if (in)
            rig.connect(in, 0, gate, 0);
        Probe* out = rig.recorder(gate, 1);
        rig.open();
        rig.run(gate, 1, 3);
        for (size_t i = 0; i < out->samples.size(); ++i)
            ASSERT_EQ(out->samples[i], expected) << "sample " << i;
        // The output must be announced at clock 0 whichever level it starts with.
        EXPECT_EQ(out->audioSeen().front().time, 0);
        EXPECT_TRUE(gate->sleeping);
    }
}

// Every gate with one input seen through the same rising and falling edge:
// the output flips at exactly the sample the level flips, by a one-off.
TEST(LogicGates, SwitchAtTheExactSampleWithHysteresis)
{
    // The pins are part of each case because the NOT gate's layout differs from the others.
    // `invert` swaps the levels expected before and during the high stretch.
    struct Case
    {
        std::wstring id;
        int input;
        int output;
        std::string plugs;
        bool invert;
    };
    const std::vector<Case> cases = {
        {L"OR Gate", 1, 0, copies(1, 1), false},  {L"AND Gate", 1, 0, copies(1, 1), false},
        {L"XOR Gate", 1, 0, copies(1, 1), false}, {L"NOR Gate", 1, 0, copies(1, 1), true},
        {L"NAND Gate", 1, 0, copies(1, 1), true}, {L"NOT Gate", 0, 1, "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WStringToUtf8(c.id));
        Rig rig;
        Source* in = rig.stream(triangle);
        ug_base* gate = rig.add(c.id, c.plugs);
        rig.connect(in, 0, gate, c.input);
        Probe* out = rig.recorder(gate, c.output);
        rig.open();
        // The division rounds down, so the extra block guarantees at least 1100 recorded samples
        // at whatever block size the rig has.
        rig.run(gate, c.output, 1100 / rig.block + 1);

        const float before = c.invert ? kHigh : 0.0f;
        const float during = c.invert ? 0.0f : kHigh;
        // During the pulse the level is the opposite of the one before and after it. The range is
        // half open: sample 342 is the first to change and sample 830 the first to be back.
        for (int64_t t = 0; t < 1100; ++t)
            ASSERT_EQ(out->samples[static_cast<size_t>(t)], t >= kRise && t < kFall ? during : before) << "t " << t;
        const auto seen = out->audioSeen();
        // One announcement for the start and one for each edge. A fourth would mean the gate had
        // flipped back and forth around a threshold, or had announced a level that did not change.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1], (Probe::Seen{kRise, 0, ST_ONE_OFF, 0.0f}));
        EXPECT_EQ(seen[2], (Probe::Seen{kFall, 0, ST_ONE_OFF, 0.0f}));
        EXPECT_FALSE(gate->sleeping); // a streaming input is scanned throughout
    }
}

TEST(LogicGates, SleepOneBlockAfterTheLastChangeOfHeldInputs)
{
    for (const std::wstring id : {L"OR Gate", L"NOT Gate"})
    {
        SCOPED_TRACE(WStringToUtf8(id));
        // Picks the pins for the rest of the loop: the NOT gate reads pin 0 and writes pin 1, the
        // OR gate reads pin 1 and writes pin 0.
        const bool isNot = id == L"NOT Gate";
        Rig rig;
        Source* in = rig.hold(0.0f);
        ug_base* gate = rig.add(id, isNot ? "" : copies(1, 1));
        rig.connect(in, 0, gate, isNot ? 0 : 1);
        rig.open();
        rig.run(gate, isNot ? 1 : 0, 3);
        ASSERT_TRUE(gate->sleeping);

        // A held step to 5 V in the middle of a block wakes it; it flips
        // there and writes the new level for a block before sleeping again.
        in->wave.assign(static_cast<size_t>(rig.clock() + 10), 0.0f);
        in->wave.push_back(0.5f);
        // Changing the wave alone tells the gate nothing. This announcement, at the clock of the
        // step, is what reaches the sleeping gate, and its time has to match the place of the step
        // in the wave.
        in->GetPlug(0)->TransmitState(rig.clock() + 10, ST_ONE_OFF);
        const auto block = rig.run(gate, isNot ? 1 : 0);
        // For OR the block is high from sample 10 on. For NOT the comparison is turned round, so
        // it is high for samples 0 to 9 and low after them.
        for (int i = 0; i < rig.block; ++i)
            ASSERT_EQ(block[i], (i >= 10) != isNot ? kHigh : 0.0f) << i;
        rig.run(gate, isNot ? 1 : 0, 2);
        EXPECT_TRUE(gate->sleeping);
        // Nothing is written while the gate sleeps, so its buffer must already be filled to the
        // last sample with the final level.
        EXPECT_EQ(gate->GetPlug(isNot ? 1 : 0)->buffer[rig.block - 1], isNot ? 0.0f : kHigh);
    }
}

// A test-only module on the logic base: "Out" follows "In"'s level as read
// at each change, as 5 V or 0.
class EdgeFollower : public ug_logic_complex
{
public:
    // Recording a call must not allocate, because this module also runs in the allocation test.
    // The reserve covers the first 4096 calls.
    EdgeFollower() { calls.reserve(4096); }
    ug_base* Create() override { return new EdgeFollower; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", 0, L"");
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"");
    }
    // Notes the clock of the call, so a test can tell exactly when the base reacted, then sets the
    // output at that same clock and keeps its current transition. The LogicComplex tests feed 0.6
    // against 0.1 or 0, so 0.3 separates their levels clearly.
    void input_changed() override
    {
        calls.push_back(m_clock);
        output(0).Set(m_clock, GetPlug(0)->getValue() > 0.3f ? kHigh : 0.0f, output(0).transition);
    }
    // The clock of each input_changed() call, oldest first.
    std::vector<int64_t> calls;
};

TEST(LogicComplex, StreamingEdgeChangesTheOutputAtItsSample)
{
    Rig rig(64);
    // Sample 37 of the second block, clock 101. An edge at a block start could not show whether
    // the change lands on its own sample.
    const int64_t edge = 64 + 37;
    Source* in = rig.stream([&](int64_t t) { return t >= edge ? 0.6f : 0.1f; });
    auto* m = rig.addOwn<EdgeFollower>();
    rig.connect(in, 0, m, 0);
    Probe* out = rig.recorder(m, 1);
    rig.open();
    rig.run(m, 1, 3);
    for (int64_t t = 0; t < 3 * 64; ++t)
        ASSERT_EQ(out->samples[static_cast<size_t>(t)], t >= edge ? kHigh : 0.0f) << "t " << t;
    // Nothing may be called after the edge, although the input keeps streaming for the rest of the
    // run.
    EXPECT_EQ(m->calls.back(), edge);
    const auto seen = out->audioSeen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (Probe::Seen{0, 0, ST_ONE_OFF, 0.0f})); // the untouched output, from its first frame
    EXPECT_EQ(seen.back(), (Probe::Seen{edge, 0, ST_ONE_OFF, 0.0f}));
    EXPECT_FALSE(m->sleeping);
}

TEST(LogicComplex, HeldInputsCallOncePerEventAndSleep)
{
    Rig rig(64);
    Source* in = rig.hold(0.6f);
    auto* m = rig.addOwn<EdgeFollower>();
    rig.connect(in, 0, m, 0);
    rig.open();
    rig.run(m, 1, 4); // the step, a block held, then asleep at the next run
    // Four blocks of a steady input give a single call, for the announcement at clock 0.
    EXPECT_EQ(m->calls, (std::vector<int64_t>{0}));
    EXPECT_EQ(m->GetPlug(1)->buffer[63], kHigh);
    EXPECT_TRUE(m->sleeping);

    in->wave.assign(static_cast<size_t>(rig.clock() + 5), 0.6f);
    in->wave.push_back(0.0f);
    in->GetPlug(0)->TransmitState(rig.clock() + 5, ST_ONE_OFF);
    // Read before the run, since running a block moves the clock on.
    const int64_t at = rig.clock() + 5;
    const auto block = rig.run(m, 1);
    // The step adds exactly one call, at its own clock, and not one at the start of the block.
    EXPECT_EQ(m->calls, (std::vector<int64_t>{0, at}));
    EXPECT_EQ(block[4], kHigh);
    EXPECT_EQ(block[5], 0.0f);
    rig.run(m, 1, 3);
    EXPECT_TRUE(m->sleeping);
}

// Drives one rising edge into the module for each length and checks both ends of the pulse to the
// sample. The rate of 32768 Hz makes a second a power of two, so the length of one block can be
// stated exactly.
TEST(Monostable, PulseLengths)
{
    // At 32768 Hz a length of 1/1024 (0.098 V) is exactly one 32-sample block.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::optional<float> length; // volts / 10; none leaves the default
        int64_t samples;
    };
    // A length of 1.0 is one second and the product is cut to whole samples: the default 0.01 ×
    // 32768 = 327.68 gives 327, and 0.0001 × 32768 = 3.28 gives 3. Zero, negative and NaN lengths
    // all end at the minimum of one sample.
    const std::vector<Case> cases = {
        {"default 0.1 V is 10 ms", std::nullopt, 327},
        {"10 V is one second", 1.0f, 32768},
        {"0 V is one sample", 0.0f, 1},
        {"negative is one sample", -0.3f, 1},
        {"NaN is one sample", nan, 1},
        {"exactly one block", 1.0f / 1024.0f, 32},
        {"shorter than a block", 0.0001f, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(32, 32768.0f);
        // Clock 50 is 18 samples into the second block, so even the pulse of exactly one block
        // runs over a block boundary and ends at 82.
        const int64_t edge = 50;
        Source* in = rig.stream([&](int64_t t) { return t >= edge ? 0.5f : 0.0f; });
        // Without a source the Length pin stays unconnected and the module uses its own default.
        Source* length = c.length ? rig.hold(*c.length) : nullptr;
        ug_base* m = rig.add(L"Monostable");
        rig.connect(in, 0, m, 0);
        if (length)
            rig.connect(length, 0, m, 1);
        Probe* out = rig.recorder(m, 2);
        rig.open();
        // Three blocks after the end show that the output stays low once the pulse is over.
        const int64_t total = edge + c.samples + 3 * rig.block;
        rig.run(m, 2, static_cast<int>(total / rig.block) + 1);
        for (int64_t t = 0; t < total; ++t)
            ASSERT_EQ(out->samples[static_cast<size_t>(t)], t >= edge && t < edge + c.samples ? kHigh : 0.0f)
                << "t " << t;
        const auto seen = out->audioSeen();
        // The start, the rise and the fall. The one-sample pulses need the last two as well, at 50
        // and 51.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].time, edge);
        EXPECT_EQ(seen[2].time, edge + c.samples);
    }
}

// At the default length the pulse runs from 10 to 490. If the edge at 100 started it again, it
// would last until 580.
TEST(Monostable, SecondEdgeDuringAPulseIsIgnoredAndLongPulsesSleep)
{
    Rig rig;
    // Rising at 10, low at 20, rising again at 100 inside the 480-sample
    // pulse; the input then holds still.
    Source* in = rig.stream([](int64_t t) { return (t >= 10 && t < 20) || t >= 100 ? 0.5f : 0.0f; });
    ug_base* m = rig.add(L"Monostable");
    rig.connect(in, 0, m, 0);
    Probe* out = rig.recorder(m, 2);
    rig.open();
    rig.process(rig.block * 4);
    // The input is held at 0.5, the level the stream has from 100 on, so the switch from streaming
    // to held brings no new edge. With a streaming input the module could not go to sleep.
    rig.holdNow(in, 0.5f);
    rig.run(m, 2, 26);
    for (int64_t t = 0; t < 30 * rig.block; ++t)
        ASSERT_EQ(out->samples[static_cast<size_t>(t)], t >= 10 && t < 490 ? kHigh : 0.0f) << "t " << t;
    EXPECT_TRUE(m->sleeping);
}

TEST(Monostable, PulseOfOneBlockFromAHeldEdgeEnds)
{
    // The edge at a block start with held inputs: the countdown runs out
    // exactly where the pulse ends, and the pulse must end all the same.
    Rig rig(32, 32768.0f);
    Source* in = rig.hold(0.0f);
    Source* length = rig.hold(1.0f / 1024.0f);
    ug_base* m = rig.add(L"Monostable");
    rig.connect(in, 0, m, 0);
    rig.connect(length, 0, m, 1);
    Probe* out = rig.recorder(m, 2);
    rig.open();
    rig.run(m, 2, 3);
    // Three blocks of 32 have run, so the edge falls on clock 96. The length of 1/1024 makes 32
    // samples, and the pulse must therefore end at 128, the first sample of a later block.
    rig.holdNow(in, 0.5f);
    rig.run(m, 2, 4);
    for (int64_t t = 0; t < 7 * 32; ++t)
        ASSERT_EQ(out->samples[static_cast<size_t>(t)], t >= 96 && t < 128 ? kHigh : 0.0f) << "t " << t;
    EXPECT_TRUE(m->sleeping);
}

TEST(Monostable, InputHighFromTheStart)
{
    // The two levels lie on either side of 1/3. An input that is high at the very first sample
    // counts as a rising edge, and one at 0.3 does not.
    for (const auto& [input, pulse] : std::vector<std::pair<float, bool>>{{0.34f, true}, {0.3f, false}})
    {
        Rig rig;
        Source* in = rig.hold(input);
        ug_base* m = rig.add(L"Monostable");
        rig.connect(in, 0, m, 0);
        rig.open();
        const auto first = rig.run(m, 2);
        EXPECT_EQ(first[0], pulse ? kHigh : 0.0f) << input;
    }
}

// The output takes the audio sample of the frame in which Hold rises and keeps it until the next
// rise. The end of a high stretch changes nothing.
TEST(SampleAndHold, SamplesOnRisingEdgesOfHold)
{
    // Hold: 0 until 5, positive to 12, exactly 0 to 20, positive again.
    const auto hold = [](int64_t t) { return t >= 5 && t < 12 ? 0.2f : t >= 20 ? 0.01f : 0.0f; };
    // Each sample has its own value and none is zero, so the output shows exactly which frame was
    // taken.
    const auto audio = [](int64_t t) { return 0.001f * static_cast<float>(t + 1); };
    Rig rig;
    Source* h = rig.stream(hold);
    Source* a = rig.stream(audio);
    ug_base* m = rig.add(L"Sample and Hold");
    rig.connect(a, 0, m, 0);
    rig.connect(h, 0, m, 1);
    rig.open();
    const auto block = rig.run(m, 2);
    // The value is audio(5), 0.006, from frame 5 through the fall at 12 up to frame 19, then
    // audio(20), 0.021.
    for (int i = 0; i < rig.block; ++i)
        ASSERT_EQ(block[i], i < 5 ? 0.0f : i < 20 ? audio(5) : audio(20)) << i;
}

TEST(SampleAndHold, UnconnectedInputsNeverSampleAndSleep)
{
    Rig rig;
    ug_base* m = rig.add(L"Sample and Hold");
    Probe* out = rig.recorder(m, 2);
    rig.open();
    rig.run(m, 2, 3);
    for (float v : out->samples)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(m->sleeping);
}

// The audio input is unconnected, so the output stays at 0 throughout. Its announced state must
// come from the Hold input alone and not from a change in the value.
TEST(SampleAndHold, OutputStateFollowsHold)
{
    Rig rig;
    Source* h = rig.stream([](int64_t t) { return t % 7 == 0 ? 0.5f : 0.0f; });
    ug_base* m = rig.add(L"Sample and Hold");
    rig.connect(h, 0, m, 1);
    Probe* out = rig.recorder(m, 2);
    rig.open();
    rig.run(m, 2, 2);
    // Two blocks have run, so this change comes at clock 2 × block, the time the second
    // announcement must carry.
    rig.holdNow(h, 0.0f);
    rig.run(m, 2, 3);
    const auto seen = out->audioSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].state, ST_RUN);
    EXPECT_EQ(seen[1], (Probe::Seen{2 * rig.block, 0, ST_ONE_OFF, 0.0f}));
    EXPECT_TRUE(m->sleeping);
}

// Runs the logic modules together with a Step Counter and an ADSR, changes their inputs between
// streaming and held, and requires that no block allocates.
TEST(LogicRealTime, AllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig(64);
    Source* signal = rig.stream(triangle);
    Source* held = rig.hold(0.4f);
    std::vector<ug_base*> modules;
    for (const std::wstring id : {L"AND Gate", L"XOR Gate"})
    {
        ug_base* gate = rig.add(id, copies(1, 2));
        rig.connect(signal, 0, gate, 1);
        rig.connect(held, 0, gate, 2);
    }
    rig.connect(signal, 0, rig.add(L"NOT Gate"), 0);
    ug_base* mono = rig.add(L"Monostable");
    rig.connect(signal, 0, mono, 0);
    rig.preset(mono, 1, "0.2");
    ug_base* sh = rig.add(L"Sample and Hold");
    rig.connect(held, 0, sh, 0);
    rig.connect(signal, 0, sh, 1);
    rig.connect(signal, 0, rig.addOwn<EdgeFollower>(), 0);
    ug_base* counter = rig.add(L"Step Counter", copies(2, 3));
    rig.connect(signal, 0, counter, 0);
    rig.connect(held, 0, counter, 1);
    ug_base* adsr = rig.add(L"ADSR");
    rig.connect(signal, 0, adsr, 0);
    rig.connect(held, 0, adsr, 1);
    rig.connect(held, 0, adsr, 3);
    rig.open();
    // Opening the graph and the first block stay outside the count, as only the running state has
    // to be free of allocations.
    rig.process(64);

    // The count is copied out so that the guard has ended before the EXPECT runs, which may itself
    // allocate. The -1 cannot pass for a result.
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 1; block < 200; ++block)
        {
            // The signal is held at blocks 9, 27, 45 and streams again at 18, 36, 54, so the
            // modules keep passing between scanning and waiting.
            if (block % 9 == 0)
                block % 18 == 0 ? signal->stream() : signal->hold();
            if (block % 5 == 0)
            {
                // The sample is overwritten in place, because giving the wave a new size could
                // allocate inside the counted scope. Block 5 sets 0.5, block 10 sets 0 and block
                // 15 sets 0.1, which gives levels on both sides of the thresholds.
                held->wave[0] = block % 10 == 0 ? 0.0f : 0.1f * static_cast<float>(block % 7);
                held->hold();
            }
            rig.process(64);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
}
} // namespace
