// The smoothed audio output: glides at known sample positions, the same
// output however the host cuts its blocks, the streaming reports that let a
// module sleep, pulses, and the plain ramp generator.

#include "sdk/zmpi/smart_audio_pin.h"

#include "sdk/zmpi/mp_base.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace zmpi_test;
using zmpi::MpEvent;

// Renders the pin from its sub-process, as the SDK library's modules do.
class Smoother : public MpBase2
{
public:
    Smoother()
    {
        initializePin(0, out);
        initializePin(1, level);
        setSubProcess(&Smoother::subProcess);
    }

    void onSetPins() override
    {
        if (level.updated)
            out.setValue(level.value);
    }

    void subProcess(int32_t sampleFrames)
    {
        bool canSleep = true;
        const SmartAudioPin::SubProcess render = out.activeSubProcess;
        (out.*render)(blockPosition, sampleFrames, canSleep);
        rendered += sampleFrames;
    }

    SmartAudioPin out;
    MpControlPin<float, MP_IN> level;
    int32_t rendered = 0;
};

// A streaming report at an absolute sample position.
struct Report
{
    int32_t at;
    bool streaming;
    bool operator==(const Report&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Report& r)
    {
        return os << (r.streaming ? "streaming@" : "static@") << r.at;
    }
};

// Drives a registered pin directly: cuts a run of samples into blocks,
// renders each block into its own buffer and applies actions at absolute
// sample positions (with the timestamp inside the block).
class PinRun
{
public:
    using Action = std::function<void(SmartAudioPin&, int32_t timestamp)>;

    PinRun()
    {
        module_ = new Smoother;
        module_->setHost(static_cast<zmpi::IMpHost*>(&host));
    }
    ~PinRun() { module_->release(); }
    PinRun(const PinRun&) = delete;
    PinRun& operator=(const PinRun&) = delete;

    SmartAudioPin& pin() { return module_->out; }
    Smoother& module() { return *module_; }

    void at(int32_t position, Action action) { actions_.emplace_back(position, std::move(action)); }

    // Renders blocks of the given sizes; an action due inside a block cuts
    // the render there. `withBuffer` false renders without a buffer.
    void run(const std::vector<int32_t>& blocks, bool withBuffer = true)
    {
        std::stable_sort(actions_.begin(), actions_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const int32_t size : blocks)
        {
            std::vector<float> buffer(static_cast<size_t>(size), -99.0f);
            pin().setBuffer(withBuffer ? buffer.data() : nullptr);

            int32_t position = 0;
            for (const auto& [time, action] : actions_)
            {
                if (time < start_ || time >= start_ + size)
                    continue;
                render(position, time - start_);
                position = time - start_;
                action(pin(), position);
            }
            render(position, size);

            // Reports made before the first block count from its start.
            for (; reported_ < host.calls.size(); ++reported_)
            {
                const auto& call = host.calls[reported_];
                if (call.kind == HostCall::SetPinStreaming)
                    reports.push_back({start_ + call.timestamp, call.streaming});
            }
            output.insert(output.end(), buffer.begin(), buffer.end());
            start_ += size;
        }
    }

    FakeClassicHost host;
    std::vector<float> output;
    std::vector<Report> reports;
    std::vector<bool> canSleep;  // per render call

private:
    void render(int32_t from, int32_t to)
    {
        if (to <= from)
            return;
        bool flag = true;
        (pin().*pin().activeSubProcess)(from, to - from, flag);
        canSleep.push_back(flag);
    }

    Smoother* module_;
    std::vector<std::pair<int32_t, Action>> actions_;
    int32_t start_ = 0;
    size_t reported_ = 0;
};

std::vector<int32_t> blocksOf(int32_t total, const std::vector<int32_t>& pattern)
{
    std::vector<int32_t> blocks;
    for (size_t i = 0; total > 0; ++i)
    {
        const int32_t size = std::min(total, pattern[i % pattern.size()]);
        blocks.push_back(size);
        total -= size;
    }
    return blocks;
}

// ---------------------------------------------------------------- glides

struct GlideCase
{
    const char* name;
    int32_t curveType;      // -1: the pin's defaults
    float transitionTime;   // 0: as the curve type leaves it
    float from;
    float to;
    int32_t changeAt;
    std::vector<std::pair<int32_t, float>> samples;  // absolute position, value
    int32_t arrivesAt;      // first sample holding the target exactly
    friend void PrintTo(const GlideCase& c, std::ostream* os) { *os << c.name; }
};

class Glides : public ::testing::TestWithParam<GlideCase>
{
protected:
    static constexpr int32_t kTotal = 1024;

    // The glide from a settled start value, rendered in the given blocks.
    static void glide(PinRun& run, const GlideCase& c, const std::vector<int32_t>& blocks)
    {
        if (c.curveType >= 0)
            run.pin().setCurveType(c.curveType);
        if (c.transitionTime > 0.0f)
            run.pin().setTransitionTime(c.transitionTime);
        run.at(0, [&c](SmartAudioPin& p, int32_t t) { p.setValueInstant(c.from, t); });
        run.at(c.changeAt, [&c](SmartAudioPin& p, int32_t t) { p.setValue(c.to, t); });
        run.run(blocks);
    }
};

TEST_P(Glides, ReachTheTargetAtTheirSampleWhateverTheBlocks)
{
    const auto& c = GetParam();
    PinRun whole;
    glide(whole, c, {kTotal});

    for (const auto& [position, value] : c.samples)
        EXPECT_NEAR(whole.output[static_cast<size_t>(position)], value, 1e-6) << "sample " << position;
    for (int32_t i = 0; i < c.changeAt; ++i)
        ASSERT_EQ(whole.output[static_cast<size_t>(i)], c.from) << "before the change, sample " << i;
    for (int32_t i = c.changeAt; i < c.arrivesAt; ++i)
    {
        const float v = whole.output[static_cast<size_t>(i)];
        ASSERT_TRUE(c.to > c.from ? v > c.from && v < c.to : v < c.from && v > c.to) << "gliding, sample " << i;
    }
    for (int32_t i = c.arrivesAt; i < kTotal; ++i)
        ASSERT_EQ(whole.output[static_cast<size_t>(i)], c.to) << "arrived, sample " << i;

    // Settling on a start value other than 0 is a static report of its own.
    std::vector<Report> expected;
    if (c.from != 0.0f)
        expected.push_back({0, false});
    expected.insert(expected.end(), {{c.changeAt, true}, {c.arrivesAt, false}});
    EXPECT_EQ(whole.reports, expected);
    EXPECT_FLOAT_EQ(whole.pin().getInstantValue(), c.to);

    const std::vector<int32_t> patterns[] = {{32}, {1, 7, 13, 29, 31, 64, 100, 3}, {5}};
    for (const auto& pattern : patterns)
    {
        PinRun cut;
        glide(cut, c, blocksOf(kTotal, pattern));
        EXPECT_EQ(cut.output, whole.output) << "blocks of " << pattern.front() << "...";
        EXPECT_EQ(cut.reports, whole.reports) << "blocks of " << pattern.front() << "...";
    }
}

INSTANTIATE_TEST_SUITE_P(
    SmartAudioPin, Glides,
    ::testing::Values(
        // 40 samples, linear: 1/40, 2/40, ... and exactly 1 at the 40th.
        GlideCase{"linear_default", -1, 0.0f, 0.0f, 1.0f, 0, {{0, 0.025f}, {1, 0.05f}, {19, 0.5f}, {38, 0.975f}}, 39},
        // Lengths whose summed steps fall a few ulps short of the target.
        GlideCase{"linear_10", 0, 10.0f, 0.0f, 1.0f, 5, {{5, 0.1f}, {13, 0.9f}}, 14},
        GlideCase{"linear_48_down", 0, 48.0f, 0.3f, -0.7f, 20, {{20, 0.3f - 1.0f / 48}, {43, -0.2f}}, 67},
        GlideCase{"linear_480", 0, 480.0f, 0.0f, 1.0f, 100, {{339, 0.5f}}, 579},
        // Cubic S-curve over 4 samples from a change inside the first block.
        GlideCase{"cubic_4", 1, 4.0f, 0.0f, 1.0f, 30, {{30, 0.15625f}, {31, 0.5f}, {32, 0.84375f}}, 33},
        GlideCase{"other_types_are_cubic", 7, 4.0f, 0.0f, 1.0f, 30, {{30, 0.15625f}, {31, 0.5f}, {32, 0.84375f}}, 33},
        GlideCase{"cubic_40_down", 1, 40.0f, 1.0f, -1.0f, 50, {{59, 0.6875f}, {69, 0.0f}, {79, -0.6875f}}, 89},
        // Adaptive at 48 kHz from a settled value: 15 ms slowed by 0.9,
        // 800 samples.
        GlideCase{"adaptive_settled", 2, 0.0f, 0.0f, 1.0f, 10, {{10, 1.0f / 800}, {409, 0.5f}}, 809},
        // A linear ramp of its own length after the curve type.
        GlideCase{"linear_after_curve_type", 0, 20.0f, 2.0f, 4.0f, 0, {{9, 3.0f}}, 19},
        // Half a sample is one sample.
        GlideCase{"half_sample", 0, 0.5f, 0.0f, 1.0f, 3, {}, 3}),
    caseName<GlideCase>);

TEST(SmartAudioPin, AdaptiveGlidesSpeedUpWhileMovingAndSlowDownAfterSettling)
{
    PinRun run;
    run.pin().setCurveType(2);
    run.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
    run.at(1, [](SmartAudioPin& p, int32_t t) { p.setValue(1.0f, t); });  // 1/800 per sample
    run.at(101, [](SmartAudioPin& p, int32_t t) { p.setValue(2.0f, t); });  // while gliding: x1.05
    run.at(2000, [](SmartAudioPin& p, int32_t t) { p.setValue(3.0f, t); });  // settled: x0.9
    run.run(blocksOf(4000, {64}));

    // From 0.125 the remaining 1.875 go at 1.05/800 of the distance per
    // sample: 762 samples; after settling 0.945/800: 847 samples.
    EXPECT_NEAR(run.output[100], 0.125f, 1e-6);
    EXPECT_NEAR(run.output[101], 0.125f + 1.875f * 1.05f / 800, 1e-6);
    EXPECT_EQ(run.output[862], 2.0f);
    EXPECT_LT(run.output[861], 2.0f);
    EXPECT_EQ(run.output[2846], 3.0f);
    EXPECT_LT(run.output[2845], 3.0f);
    const std::vector<Report> expected = {{1, true}, {101, true}, {862, false}, {2000, true}, {2846, false}};
    EXPECT_EQ(run.reports, expected);
}

TEST(SmartAudioPin, AdaptiveRateStopsGrowingAtOneMillisecond)
{
    PinRun run;
    run.pin().setCurveType(2);
    run.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
    // A value every sample keeps the glide running and speeding up.
    for (int32_t i = 1; i <= 200; ++i)
        run.at(i, [i](SmartAudioPin& p, int32_t t) { p.setValue(static_cast<float>(i % 2), t); });
    run.at(201, [](SmartAudioPin& p, int32_t t) { p.setValue(5.0f, t); });
    run.run(blocksOf(512, {64}));

    // The rate passed 1000/sr by less than 5 %: the last glide takes 46 to
    // 48 samples (1 ms at 48 kHz).
    ASSERT_FALSE(run.reports.empty());
    const Report last = run.reports.back();
    EXPECT_FALSE(last.streaming);
    EXPECT_GE(last.at - 201 + 1, 46);
    EXPECT_LE(last.at - 201 + 1, 48);
}

// ---------------------------------------------------------------- transitions

TEST(SmartAudioPin, StaticAndStreamingTransitions)
{
    struct Case
    {
        const char* name;
        std::function<void(PinRun&)> script;
        std::vector<std::pair<int32_t, float>> samples;
        std::vector<Report> reports;
        std::vector<bool> canSleep;  // per render call
    };
    const Case cases[] = {
        {"first_render_becomes_static",
         [](PinRun& r) {
             r.pin().sendFirstUpdate();
             r.run({16, 16});
         },
         {{0, 0.0f}, {31, 0.0f}},
         {{0, true}, {0, false}},
         {true, true}},
        // A value before the first rendered sample holds from the start.
        {"value_before_first_render",
         [](PinRun& r) {
             r.pin().sendFirstUpdate();
             r.pin().setValue(0.7f, 0);
             r.run({16, 16});
         },
         {{0, 0.7f}, {31, 0.7f}},
         {{0, true}, {0, false}},
         {true, true}},
        // 1/8 per sample: the value at sample 4 is exactly 0.5; asking for
        // it stops the glide there.
        {"current_value_stops_a_glide",
         [](PinRun& r) {
             r.pin().setTransitionTime(8.0f);
             r.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
             r.at(1, [](SmartAudioPin& p, int32_t t) { p.setValue(1.0f, t); });
             r.at(5, [](SmartAudioPin& p, int32_t t) { p.setValue(0.5f, t); });
             r.run({3, 29});
         },
         {{1, 0.125f}, {4, 0.5f}, {5, 0.5f}, {31, 0.5f}},
         {{1, true}, {5, false}},
         {true, false, false, true}},
        {"instant_value_ends_a_glide",
         [](PinRun& r) {
             r.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
             r.at(1, [](SmartAudioPin& p, int32_t t) { p.setValue(1.0f, t); });
             r.at(20, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(-1.0f, t); });
             r.run({32});
         },
         {{19, 0.475f}, {20, -1.0f}, {31, -1.0f}},
         {{1, true}, {20, false}},
         {true, false, true}},
        {"instant_same_value_when_static_reports_nothing",
         [](PinRun& r) {
             r.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
             r.at(8, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
             r.at(9, [](SmartAudioPin& p, int32_t t) { p.setValue(0.0f, t); });
             r.run({16});
         },
         {{15, 0.0f}},
         {},
         {true, true, true}},
        // The cubic clears canSleep in every call it renders.
        {"cubic_across_blocks",
         [](PinRun& r) {
             r.pin().setCurveType(1);
             r.pin().setTransitionTime(4.0f);
             r.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
             r.at(7, [](SmartAudioPin& p, int32_t t) { p.setValue(1.0f, t); });
             r.run({8, 1, 1, 6});
         },
         {{7, 0.15625f}, {8, 0.5f}, {9, 0.84375f}, {10, 1.0f}},
         {{7, true}, {10, false}},
         {true, false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PinRun run;
        c.script(run);
        for (const auto& [position, value] : c.samples)
            EXPECT_FLOAT_EQ(run.output[static_cast<size_t>(position)], value) << "sample " << position;
        EXPECT_EQ(run.reports, c.reports);
        EXPECT_EQ(run.canSleep, c.canSleep);
    }
}

TEST(SmartAudioPin, GlideWithoutBufferStillArrivesOnTime)
{
    PinRun run;
    run.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
    run.at(3, [](SmartAudioPin& p, int32_t t) { p.setValue(1.0f, t); });
    run.run({32, 32}, false);
    const std::vector<Report> expected = {{3, true}, {42, false}};
    EXPECT_EQ(run.reports, expected);
    EXPECT_FLOAT_EQ(run.pin().getInstantValue(), 1.0f);
}

// ---------------------------------------------------------------- pulses

TEST(SmartAudioPin, PulseHoldsForTheTransitionTimeAcrossBlocks)
{
    struct Case
    {
        const char* name;
        float transitionTime;
        int32_t at;
        std::vector<int32_t> blocks;
        int32_t endsAt;  // first sample of 0
        std::vector<Report> reports;
    };
    const Case cases[] = {
        // 32 samples of the value, then 8 more and 24 of 0; the next block
        // reports the static 0 once more.
        {"forty_in_blocks_of_32", 40.0f, 0, {32, 32, 32}, 40, {{0, false}, {40, false}, {64, false}}},
        {"ends_at_a_block_edge", 16.0f, 16, {32, 32}, 32, {{16, false}, {32, false}}},
        {"one_sample", 1.0f, 5, {32}, 6, {{5, false}, {6, false}}},
        {"fraction_is_cut", 3.9f, 0, {2, 2, 2}, 3, {{0, false}, {3, false}, {4, false}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PinRun run;
        run.pin().setTransitionTime(c.transitionTime);
        run.at(0, [](SmartAudioPin& p, int32_t t) { p.setValueInstant(0.0f, t); });
        run.at(c.at, [](SmartAudioPin& p, int32_t t) { p.pulse(0.8f, t); });
        run.run(c.blocks);

        for (size_t i = 0; i < run.output.size(); ++i)
        {
            const bool on = static_cast<int32_t>(i) >= c.at && static_cast<int32_t>(i) < c.endsAt;
            ASSERT_EQ(run.output[i], on ? 0.8f : 0.0f) << "sample " << i;
        }
        EXPECT_EQ(run.reports, c.reports);
        EXPECT_FLOAT_EQ(run.pin().getInstantValue(), 0.8f) << "the pulse value stays current";
        for (const bool flag : run.canSleep)
            EXPECT_TRUE(flag);
    }
}

TEST(SmartAudioPin, PulseKeepsTheModuleAwake)
{
    PinRun run;
    run.host.blockSize = 32;
    run.at(0, [](SmartAudioPin& p, int32_t t) { p.pulse(1.0f, t); });
    run.run({16});
    run.module().sleepCountdown = 0;
    run.run({16});
    EXPECT_EQ(run.module().sleepCountdown, 32);
}

// ---------------------------------------------------------------- in a module

struct ModuleCase
{
    const char* name;
    std::vector<std::vector<MpEvent>> blocks;  // events per block of 64
    std::vector<HostCall> calls;
    std::vector<std::pair<int32_t, float>> samples;  // absolute position, value
    int32_t rendered;
    friend void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }
};

MpEvent graphStart(int32_t time)
{
    return mpEvent(time, zmpi::EVENT_GRAPH_START, 0);
}

MpEvent level(int32_t time, float value)
{
    return mpEvent(time, zmpi::EVENT_PIN_SET, 1, bytesOf(value));
}

class InAModule : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(InAModule, ReportsStreamingAndSleeps)
{
    const auto& c = GetParam();
    FakeClassicHost host;
    auto* m = new Smoother;
    m->setHost(static_cast<zmpi::IMpHost*>(&host));
    m->open();

    std::vector<float> output;
    bool asleep = false;
    for (auto events : c.blocks)
    {
        // A sleeping module is called again only when an event arrives.
        if (asleep && events.empty())
        {
            output.insert(output.end(), 64, output.back());
            continue;
        }
        for (size_t i = 0; i + 1 < events.size(); ++i)
            events[i].next = &events[i + 1];
        std::vector<float> buffer(64, -99.0f);
        m->setBuffer(0, buffer.data());
        const int sleepsBefore = host.sleeps();
        static_cast<zmpi::IMpPlugin2*>(m)->process(64, events.empty() ? nullptr : events.data());
        asleep = host.sleeps() > sleepsBefore;
        output.insert(output.end(), buffer.begin(), buffer.end());
    }

    EXPECT_EQ(host.calls, c.calls);
    for (const auto& [position, value] : c.samples)
        EXPECT_FLOAT_EQ(output[static_cast<size_t>(position)], value) << "sample " << position;
    EXPECT_EQ(m->rendered, c.rendered);
    m->release();
}

INSTANTIATE_TEST_SUITE_P(
    SmartAudioPin, InAModule,
    ::testing::Values(
        // Static after its first sample; one more block, then sleep. A value
        // at 16 wakes it: it glides, arrives at 55, renders one more block
        // and sleeps again.
        ModuleCase{"glide_wakes_a_sleeping_module",
                   {{graphStart(0)}, {}, {}, {level(16, 1.0f)}, {}, {}},
                   {streamingCall(0, 0, true), streamingCall(0, 0, false), sleepCall(), streamingCall(16, 0, true),
                    streamingCall(55, 0, false), sleepCall()},
                   {{0, 0.0f}, {191, 0.0f}, {192 + 15, 0.0f}, {192 + 16, 0.025f}, {192 + 54, 0.975f},
                    {192 + 55, 1.0f}, {320, 1.0f}},
                   64 + 64 + 64 + 64},
        // A value with graph start holds from sample 0 and the module sleeps
        // after the block.
        ModuleCase{"value_at_graph_start",
                   {{graphStart(0), level(0, 0.5f)}, {}},
                   {streamingCall(0, 0, true), streamingCall(0, 0, false), sleepCall()},
                   {{0, 0.5f}, {127, 0.5f}},
                   64}),
    caseName<ModuleCase>);

// ---------------------------------------------------------------- ramp generator

TEST(RampGenerator, StepsAndStopsExactlyAtTheTarget)
{
    struct Case
    {
        const char* name;
        std::function<void(RampGenerator&)> setup;
        std::vector<float> next;  // successive getNext results
        float target;
    };
    const Case cases[] = {
        {"four_steps_up",
         [](RampGenerator& r) {
             r.setTransitionTime(4.0f);
             r.setTarget(1.0f);
         },
         {0.25f, 0.5f, 0.75f, 1.0f, 1.0f},
         1.0f},
        {"two_steps_down",
         [](RampGenerator& r) {
             r.setValueInstant(1.0f);
             r.setTransitionTime(2.0f);
             r.setTarget(0.0f);
         },
         {0.5f, 0.0f, 0.0f},
         0.0f},
        {"half_sample_is_one",
         [](RampGenerator& r) {
             r.setTransitionTime(0.5f);
             r.setTarget(3.0f);
         },
         {3.0f, 3.0f},
         3.0f},
        // No transition time yet: no step, the target at once from below ...
        {"no_step_from_below", [](RampGenerator& r) { r.setTarget(2.0f); }, {2.0f}, 2.0f},
        // ... and from above.
        {"no_step_from_above",
         [](RampGenerator& r) {
             r.setValueInstant(1.0f);
             r.setTarget(-1.0f);
         },
         {-1.0f},
         -1.0f},
        {"retarget_midway",
         [](RampGenerator& r) {
             r.setTransitionTime(4.0f);
             r.setTarget(1.0f);
             r.getNext();
             r.setTarget(0.0f);  // from 0.25, a quarter of the way per step
         },
         {0.1875f, 0.125f, 0.0625f, 0.0f, 0.0f},
         0.0f},
        {"jump_to_target",
         [](RampGenerator& r) {
             r.setTransitionTime(10.0f);
             r.setTarget(5.0f);
             r.getNext();
             r.jumpToTarget();
         },
         {5.0f},
         5.0f},
        {"nan_length_is_one_sample",
         [](RampGenerator& r) {
             r.setTransitionTime(std::numeric_limits<float>::quiet_NaN());
             r.setTarget(2.0f);
         },
         {2.0f},
         2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RampGenerator ramp;
        c.setup(ramp);
        for (size_t i = 0; i < c.next.size(); ++i)
        {
            const float value = ramp.getNext();
            EXPECT_EQ(value, c.next[i]) << "step " << i;
            EXPECT_EQ(ramp.getInstantValue(), value);
        }
        EXPECT_EQ(ramp.getTargetValue(), c.target);
    }
}
} // namespace
