// Delay, Delay2, Compensated Delay and Lookahead2 in a graph: the delays
// they apply, the latencies they report, time changes that allocate nothing
// and restart the graph rather than leave a stale latency, and sleep after
// silence. How parallel paths line up with them is in the patches the
// graph builder makes (tests/runtime/library_patches_test.cpp).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/builtin/signal_rig.h"
#include "modules/builtin/ug_delay.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace signal_test;

float impulse(int64_t t)
{
    return t == 0 ? 1.0f : 0.0f;
}

// Depends on the time alone, so the expected output of a delay of d is simply noise(t - d), with
// no need to store the input.
float noise(int64_t t)
{
    // A fixed pseudo-random sequence in -0.5 .. 0.5.
    uint32_t x = static_cast<uint32_t>(t) * 2654435761u + 12345u;
    // A multiplication carries only upwards, while the result is taken from the low 16 bits, so
    // the shifts bring the high bits down to them.
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xFFFF) / 65536.0f - 0.5f;
}

int firstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

TEST(DelayModule, ModulationPicksTheDelayOfAnImpulse)
{
    struct Case
    {
        std::string name;
        std::wstring id;
        std::string modulation; // volts
        int expected;
    };
    // The 0.01 s set below is 480 samples at the rig's 48 kHz. Delay maps -5 .. 5 V to none ..
    // full and Delay2 maps 0 .. 10 V; volts outside are held to the ends.
    const std::vector<Case> cases = {
        {"Delay at +5 V: the full 10 ms", L"Delay", "5", 480},
        {"Delay at 0 V: half", L"Delay", "0", 240},
        {"Delay at -5 V: none", L"Delay", "-5", 0},
        {"Delay beyond +5 V: the full time", L"Delay", "9", 480},
        {"Delay2 at 10 V: the full 10 ms", L"Delay2", "10", 480},
        {"Delay2 at 5 V: half", L"Delay2", "5", 240},
        {"Delay2 below 0 V: none", L"Delay2", "-3", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        Source* in = rig.stream(impulse);
        ug_base* m = rig.add(c.id);
        rig.connect(in, 0, m, ug_delay::SignalIn);
        rig.preset(m, ug_delay::DelayTime, "0.01");
        rig.preset(m, ug_delay::Modulation, c.modulation);
        rig.open();
        EXPECT_EQ(firstNonZero(rig.run(m, ug_delay::SignalOut, 20)), c.expected);
    }
}

TEST(DelayModule, ModuleDefaultsGiveTheFullDelayTime)
{
    // 12000 and 48000 samples are 0.25 s and 1 s at 48 kHz.
    for (const auto& [id, length] : std::vector<std::pair<std::wstring, int>>{{L"Delay", 12000}, {L"Delay2", 48000}})
    {
        Rig rig;
        ug_base* m = rig.add(id);
        rig.open();
        rig.run(m, ug_delay::SignalOut);
        EXPECT_EQ(static_cast<ug_delay*>(m)->line().length(), length);
    }
}

TEST(DelayModule, SleepsOnlyAfterItsLengthAndABlockOfSilence)
{
    Rig rig;
    Source* in = rig.stream(noise);
    ug_base* m = rig.add(L"Delay2");
    rig.connect(in, 0, m, ug_delay::SignalIn);
    rig.preset(m, ug_delay::DelayTime, "0.002"); // 96 samples
    Probe* r = rig.recorder(m, ug_delay::SignalOut);
    rig.open();
    // Fills the 96-sample line with noise, so that there is a tail to ring out once the input is
    // held at 0.
    rig.run(m, ug_delay::SignalOut, 4);
    rig.holdNow(in, 0.0f);
    const int64_t stop = rig.clock();
    // The line still rings out for 96 samples, then must stay silent for
    // 96 + one block more before the module may sleep.
    int64_t sleptAt = -1;
    for (int b = 0; b < 20 && sleptAt < 0; ++b)
    {
        const auto out = rig.run(m, ug_delay::SignalOut);
        // run has already moved the clock on, so out[i] belongs to the time clock - block + i.
        // Before stop + 96 it must be the noise from 96 samples earlier, from then on exactly
        // zero.
        for (int i = 0; i < rig.block; ++i)
            ASSERT_EQ(out[i], rig.clock() - rig.block + i < stop + 96 ? noise(rig.clock() - rig.block + i - 96) : 0.0f);
        if (m->sleeping)
            sleptAt = rig.clock();
    }
    ASSERT_GE(sleptAt, 0);
    // The lower limit is the 96 samples of tail, then 96 and a block of silence. The upper one
    // leaves two blocks more, since this loop notices sleep only at block ends.
    EXPECT_GE(sleptAt, stop + 96 + 96 + rig.block);
    EXPECT_LE(sleptAt, stop + 96 + 96 + 3 * rig.block);
    EXPECT_EQ(r->audioSeen().back().state, ST_ONE_OFF);
}

TEST(DelayModule, NewDelayTimeAllocatesNothingAndTakesEffect)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig;
    Source* in = rig.stream([](int64_t) { return 0.0f; });
    ug_base* m = rig.add(L"Delay2");
    rig.connect(in, 0, m, ug_delay::SignalIn);
    // A parameter may send any time while the graph runs.
    m->GetPlug(ug_delay::DelayTime)->flags |= UPF_PARAMETER;
    rig.preset(m, ug_delay::DelayTime, "0.01");
    rig.open();
    // With the parameter flag the line is sized for 10 s, 480000 samples at 48 kHz. That is why
    // the 9.5 s sent below, 456000 samples, fits without growing it.
    EXPECT_EQ(static_cast<ug_delay*>(m)->line().longest(), 480000);
    rig.run(m, ug_delay::SignalOut, 3);
    {
        vt_test::NoAllocations scope;
        // Both changes fall inside the counted scope, and the later one decides the length: 0.02 s
        // is 960 samples.
        rig.send(m, ug_delay::DelayTime, rig.clock() + 5, 9.5f);
        rig.send(m, ug_delay::DelayTime, rig.clock() + 9, 0.02f);
        rig.process(rig.block);
        rig.process(rig.block);
        EXPECT_EQ(scope.count(), 0);
    }
    EXPECT_EQ(static_cast<ug_delay*>(m)->line().length(), 960);
    const int64_t from = rig.clock();
    // The impulse sits at the absolute time the next run starts from, so the index found in that
    // run is the delay itself.
    rig.streamNow(in, [from](int64_t t) { return t == from ? 1.0f : 0.0f; });
    EXPECT_EQ(firstNonZero(rig.run(m, ug_delay::SignalOut, 40)), 960);
}

TEST(DelayModule, TheLineIsAllocatedForTheLongestDelayThePatchCanAsk)
{
    struct Case
    {
        std::string name;
        float rate;
        std::string time;
        bool parameter;
        int32_t longest;
    };
    // Without a parameter the line is only as long as the default asks, up to 10 s: 0.005 s at 48
    // kHz is 240 samples. With one, the default no longer matters and the line takes the full 10
    // s, which is 1920000 samples at 192 kHz.
    const std::vector<Case> cases = {
        {"a default time at 48 kHz: that time", 48000.0f, "0.005", false, 240},
        {"the product's 0.5 ms at 192 kHz", 192000.0f, "0.0005", false, 96},
        {"a default beyond 10 s: 10 s", 48000.0f, "25", false, 480000},
        {"a time from a parameter: the longest there is", 48000.0f, "0.005", true, 480000},
        {"... at 192 kHz", 192000.0f, "0.0005", true, 1920000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(32, c.rate);
        ug_base* m = rig.add(L"Delay2");
        if (c.parameter)
            m->GetPlug(ug_delay::DelayTime)->flags |= UPF_PARAMETER;
        rig.preset(m, ug_delay::DelayTime, c.time);
        rig.open();
        rig.run(m, ug_delay::SignalOut, 2);
        EXPECT_EQ(static_cast<ug_delay*>(m)->line().longest(), c.longest);
    }
}

TEST(DelayModule, ATimeBeyondTheAllocatedLineIsHeldToIt)
{
    // A time its default setter never sends: the line holds, the delay is
    // the longest the line has.
    Rig rig;
    Source* in = rig.stream([](int64_t) { return 0.0f; });
    ug_base* m = rig.add(L"Delay2");
    rig.connect(in, 0, m, ug_delay::SignalIn);
    rig.preset(m, ug_delay::DelayTime, "0.002");
    rig.open();
    rig.run(m, ug_delay::SignalOut, 2);
    // 2 s would be 96000 samples, but the line was allocated for the default of 0.002 s, which is
    // 96.
    rig.send(m, ug_delay::DelayTime, rig.clock() + 3, 2.0f);
    // The start of the block after next to be processed, worked out before the clock moves. The
    // time change lands in the block before it, so the impulse meets the length already held.
    const int64_t from = rig.clock() + rig.block;
    rig.process(rig.block);
    EXPECT_EQ(static_cast<ug_delay*>(m)->line().length(), 96);
    rig.streamNow(in, [from](int64_t t) { return t == from ? 1.0f : 0.0f; });
    EXPECT_EQ(firstNonZero(rig.run(m, ug_delay::SignalOut, 10)), 96);
}

// Used for both modules that report a latency; ms is text because presets and pin defaults are
// given as strings.
struct LatencyCase
{
    std::string name;
    float rate;
    std::string ms;
    int samples;
};

TEST(CompensatedDelayModule, DelaysByTheLatencyItReports)
{
    const std::vector<LatencyCase> cases = {
        {"10 ms at 44.1 kHz", 44100.0f, "10", 441},
        {"5 ms at 48 kHz", 48000.0f, "5", 240},
        {"0.0113 ms rounds to none at 44.1 kHz", 44100.0f, "0.0113", 0},
        {"0 ms copies the input", 48000.0f, "0", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(32, c.rate);
        Source* in = rig.stream(noise);
        ug_base* m = rig.add(L"Compensated Delay");
        rig.connect(in, 0, m, ug_compensated_delay::SignalIn);
        rig.preset(m, ug_compensated_delay::LatencyMs, c.ms);
        rig.open();
        EXPECT_EQ(m->getReportedSelfLatency(), c.samples);
        const auto out = rig.run(m, ug_compensated_delay::SignalOut, 20);
        // The reported latency and the delay in the samples are held to the same expected number,
        // so they cannot drift apart. The comparison is exact because a whole-sample delay only
        // copies.
        for (int t = 0; t < static_cast<int>(out.size()); ++t)
            ASSERT_EQ(out[t], t < c.samples ? 0.0f : noise(t - c.samples)) << t;
    }
}

TEST(CompensatedDelayModule, NewLatencyRestartsTheGraphInsteadOfGoingStale)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig(32, 44100.0f);
    Source* in = rig.stream(noise);
    ug_base* m = rig.add(L"Compensated Delay", "", 5);
    rig.connect(in, 0, m, ug_compensated_delay::SignalIn);
    rig.preset(m, ug_compensated_delay::LatencyMs, "10");
    rig.open();
    rig.run(m, ug_compensated_delay::SignalOut, 2);
    {
        vt_test::NoAllocations scope;
        rig.send(m, ug_compensated_delay::LatencyMs, rig.clock() + 3, 10.0f); // the same: nothing to do
        rig.process(rig.block);
        rig.process(rig.block);
        // Checked before the next send, so that the one restart counted below can only come from
        // the 20 ms.
        EXPECT_EQ(rig.shell.restarts, 0);
        // 20 ms at 44.1 kHz is 882 samples against the 441 in use. The module may only ask for a
        // restart and must leave its ring as it is, since nothing may be allocated here.
        rig.send(m, ug_compensated_delay::LatencyMs, rig.clock() + 3, 20.0f);
        rig.process(rig.block);
        rig.process(rig.block);
        EXPECT_EQ(scope.count(), 0);
    }
    EXPECT_EQ(rig.shell.restarts, 1);
    // Until the new graph runs, the old one reports what it applies.
    EXPECT_EQ(m->getReportedSelfLatency(), 441);
    EXPECT_EQ(static_cast<ug_compensated_delay*>(m)->ringSize(), 441);

    // The rebuilt graph takes the latency the engine recorded for the module.
    Rig rebuilt(32, 44100.0f);
    rebuilt.shell.GetModuleLatencies() = rig.shell.GetModuleLatencies();
    Source* in2 = rebuilt.stream(noise);
    ug_base* m2 = rebuilt.add(L"Compensated Delay", "", 5);
    rebuilt.connect(in2, 0, m2, ug_compensated_delay::SignalIn);
    // Driven by a parameter, which sends what it held before the rebuild.
    m2->GetPlug(ug_compensated_delay::LatencyMs)->flags |= UPF_PARAMETER;
    // A default of 0 would give no latency, so the 882 expected below can only come from the
    // recorded latencies.
    m2->GetPlug(ug_compensated_delay::LatencyMs)->SetDefault("0");
    rebuilt.open();
    // The 20 ms sent here agree with the recorded 882 samples, so no further restart may follow;
    // otherwise a rebuilt graph would ask for its own rebuild.
    rebuilt.send(m2, ug_compensated_delay::LatencyMs, 0, 20.0f);
    EXPECT_EQ(m2->getReportedSelfLatency(), 882);
    const auto out2 = rebuilt.run(m2, ug_compensated_delay::SignalOut, 40);
    // Index 881 is the last silent one: 882 carries noise(0), and index 1000 carries noise(118).
    EXPECT_EQ(out2[881], 0.0f);
    EXPECT_EQ(out2[1000], noise(1000 - 882));
    EXPECT_EQ(rebuilt.shell.restarts, 0);
}

TEST(CompensatedDelayModule, VoiceCopiesKeepTheLatencyOfTheOriginal)
{
    Rig rig(32, 44100.0f);
    ug_base* m = rig.add(L"Compensated Delay");
    rig.preset(m, ug_compensated_delay::LatencyMs, "10");
    // Comes before Clone, so the original has taken its 10 ms, 441 samples at 44.1 kHz, when it is
    // copied.
    rig.open();
    CUGLookupList lookup;
    ug_base* copy = rig.top->adopt(m->Clone(lookup)); // the container owns it
    // The copy has no pin values of its own, yet applies what the original does.
    EXPECT_EQ(copy->getReportedSelfLatency(), 441);
}

TEST(Lookahead2Module, LatencyFromTheDesignTimeValue)
{
    const std::vector<LatencyCase> cases = {
        {"5 ms at 48 kHz", 48000.0f, "5", 240},
        {"2.5 ms at 44.1 kHz", 44100.0f, "2.5", 110},
        {"0.01 ms at 48 kHz rounds to none", 48000.0f, "0.01", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both ways of supplying the time must lead to the same latency, and each gets a graph of
        // its own.
        for (bool parameter : {false, true})
        {
            SCOPED_TRACE(parameter ? "fed by a parameter" : "fed by its default");
            Rig rig(32, c.rate);
            ug_base* m = rig.add(L"Lookahead2");
            if (parameter)
            {
                // The parameter's first value, sent through the setter's plug.
                m->GetPlug(0)->flags |= UPF_PARAMETER;
                // With the default at 0, a latency of 240 or 110 samples shows that the
                // transmitted value was used.
                m->GetPlug(0)->SetDefault("0");
                const float ms = std::stof(c.ms);
                m->GetPlug(0)->firstConnection()->Transmit(0, sizeof(ms), &ms);
            }
            else
            {
                m->GetPlug(0)->SetDefault(c.ms);
            }
            // Known while the graph is built, before it opens.
            EXPECT_EQ(m->getReportedSelfLatency(), c.samples);
            rig.open();
            EXPECT_EQ(m->latency, c.samples);
            EXPECT_EQ(m->getReportedSelfLatency(), c.samples);
        }
    }
}

TEST(Lookahead2Module, RunTimeTimeRestartsOnlyWhenItsSamplesChange)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig;
    ug_base* m = rig.add(L"Lookahead2", "", 9);
    rig.preset(m, 0, "5");
    rig.open();
    rig.process(rig.block);
    // Created after the first block, so what opening the graph allocates is not counted; the steps
    // below must then allocate nothing.
    vt_test::NoAllocations scope;
    struct Step
    {
        float ms;
        int restarts;
    };
    // The steps share one graph and restarts is a running total, so their order matters. 5 and
    // 5.001 ms are 240 and 240.048 samples, both 240 once rounded; 6 ms is 288 and asks for the
    // one restart.
    for (const Step s : {Step{5.0f, 0}, Step{5.001f, 0}, Step{6.0f, 1}})
    {
        rig.send(m, 0, rig.clock() + 2, s.ms);
        rig.process(rig.block);
        rig.process(rig.block);
        EXPECT_EQ(rig.shell.restarts, s.restarts) << s.ms;
    }
    EXPECT_EQ(scope.count(), 0);
}

TEST(CancellationHelper, DoesNothing)
{
    Rig rig;
    ug_base* m = rig.add(L"ZV: Cancellation Helper");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->plugCount(), 0);
    rig.open();
    // A block has to pass first, or a clock of 0 would prove nothing.
    rig.process(rig.block);
    EXPECT_EQ(m->m_clock, 0); // never run
}

} // namespace
