// The built LV2 as hosts load it, through lilv: instances made, run and
// freed on many threads at once, as hosts that load a session's plug-ins in
// parallel do (LV2 lets different instances be made at the same time), each
// with a value the host sends with its first block that must reach the
// engine; and the edges of JUCE's LV2 wrapper around the processor. Run
// under ThreadSanitizer too by `scripts/test --tsan`.

#include "support/hosted_plugin.h"
#include "support/juce_suite.h"

#include "tools/test_support/lv2_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using vt_test::HostedRun;
using vt_test::Lv2Instance;
using vt_test::Lv2World;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The built LV2 in the suite's own LV2 world, with a home of the test's
// own, which its preferences and preset folders go to. JUCE is the binary's
// own: none is started here.
class HostedLv2 : public vt_test::JuceSuiteWithOwnHome
{
protected:
    static void SetUpTestSuite()
    {
        world_ = new Lv2World(std::filesystem::path(VT_PLUGIN_LV2).parent_path().string());
        uri_ = world_->findPlugin("Volumetra");
    }
    static void TearDownTestSuite()
    {
        delete world_;
        world_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(uri_.empty()) << "no Volumetra below " << VT_PLUGIN_LV2;
        // The first instance of a process starts JUCE, whose start is not
        // thread-safe: made alone, as the binary cannot make it so.
        static const bool started = make({}) != nullptr;
        ASSERT_TRUE(started);
    }

    static std::unique_ptr<Lv2Instance> make(const std::vector<vt_test::Setting>& settings, int maxBlock = kBlock)
    {
        std::string error;
        auto instance = world_->instantiate(uri_, kRate, maxBlock, settings, error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // One block of `frames` frames of the loud signal through the instance;
    // the left channels of the input and the output are appended to `inLeft`
    // and `outLeft`.
    static void runBlock(Lv2Instance& instance, vt_test::LoudSignal& signal, int frames, std::vector<float>& inLeft,
                         std::vector<float>& outLeft)
    {
        thread_local std::vector<float> in, out;
        in.resize(2 * static_cast<size_t>(frames));
        out.resize(2 * static_cast<size_t>(frames));
        signal.fill(in.data(), in.data() + frames, frames);
        const float* ins[] = {in.data(), in.data() + frames};
        float* outs[] = {out.data(), out.data() + frames};
        instance.run(ins, 2, outs, 2, frames);
        inLeft.insert(inLeft.end(), in.begin(), in.begin() + frames);
        outLeft.insert(outLeft.end(), out.begin(), out.begin() + frames);
    }

    // Plays `seconds` of the loud signal through the instance in blocks of
    // kBlock frames at the pace of the audio, as a host plays (the
    // instance's timers run between its blocks), and measures its output.
    static HostedRun play(Lv2Instance& instance, double seconds)
    {
        vt_test::LoudSignal signal;
        std::vector<float> in(2 * static_cast<size_t>(kBlock)), out(2 * static_cast<size_t>(kBlock));
        HostedRun run(seconds * kRate);
        const auto started = std::chrono::steady_clock::now();
        for (int64_t done = 0; done < run.frames(); done += kBlock)
        {
            std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(done / kRate)));
            const int n = static_cast<int>(std::min<int64_t>(kBlock, run.frames() - done));
            signal.fill(in.data(), in.data() + kBlock, n);
            const float* ins[] = {in.data(), in.data() + kBlock};
            float* outs[] = {out.data(), out.data() + kBlock};
            instance.run(ins, 2, outs, 2, n);
            run.take(outs, n);
        }
        return run;
    }

    static inline Lv2World* world_ = nullptr;
    static inline std::string uri_;
};

class Lv2Instances : public HostedLv2
{
};

// Each instance is sent its own ceiling with its first block.
TEST_F(Lv2Instances, MadeRunAndFreedOnManyThreadsAtOnceEachKeepsItsValue)
{
    for (const bool keepOneAlive : {false, true})
    {
        SCOPED_TRACE(keepOneAlive ? "with an instance alive throughout" : "alone");
        const std::unique_ptr<Lv2Instance> kept = keepOneAlive ? make({}) : nullptr;
        const vt_test::HangWatch watch("LV2 instances made at once", vt_test::kRoundsMayTake);
        vt_test::expectEachHeldItsCeiling(vt_test::playRoundsAtOnce(
            [](int t) { return make({{"CEILING", vt_test::ceilingOf(t)}}); },
            [](Lv2Instance& instance, int) { return play(instance, vt_test::kSecondsEach); },
            [](const std::atomic<bool>&) {}));
    }
}
} // namespace

namespace
{
class Lv2Wrapper : public HostedLv2
{
};

// Hosts that split their cycles (for loops, for sample-accurate automation)
// give blocks of any length up to the longest they announced, also after
// deactivating and activating again; counted from the first block, the
// engine's first after its build and its first meter values included.
TEST_F(Lv2Wrapper, RunAllocatesNothingWhateverTheBlockLength)
{
    constexpr int kLongest = 4096;
    auto instance = make({}, kLongest);
    ASSERT_TRUE(instance);
    std::vector<float> in(2 * kLongest), out(2 * kLongest);
    const float* ins[] = {in.data(), in.data() + kLongest};
    float* outs[] = {out.data(), out.data() + kLongest};
    vt_test::LoudSignal signal;
    std::mt19937 random(52);
    std::uniform_int_distribution<int> length(1, kLongest);
    int allocating = 0;
    for (int block = 0; block < 400; ++block)
    {
        if (block == 200)
        {
            instance->deactivate();
            instance->activate();
        }
        const int frames = block == 199 ? 1 : block == 200 ? kLongest : length(random);
        signal.fill(in.data(), in.data() + kLongest, frames);
        const vt_test::NoAllocations counting;
        instance->run(ins, 2, outs, 2, frames);
        allocating += counting.count() > 0 ? 1 : 0;
    }
    EXPECT_EQ(allocating, 0) << "blocks that allocated";
}

// A host's generic Bypass (the Bypass parameter, set by patch:Set) and its
// bypass switch (the lv2:enabled port) each bypass the plug-in, and neither
// overrides the other; the plug-in announces no value the host did not change.
TEST_F(Lv2Wrapper, BypassParameterAndEnabledPortEachBypass)
{
    const struct
    {
        const char* name;
        std::vector<vt_test::Setting> settings;
        bool bypassed;
    } cases[] = {
        {"neither", {{"Bypass", 0}, {"enabled", 1}}, false},
        {"the Bypass parameter", {{"Bypass", 1}}, true},
        {"the enabled port", {{"enabled", 0}}, true},
        {"both", {{"Bypass", 1}, {"enabled", 0}}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto instance = make({});
        ASSERT_TRUE(instance);
        vt_test::LoudSignal signal;
        std::vector<float> in, out;
        std::vector<vt_test::SentValue> announced;
        auto playFor = [&](int blocks) {
            announced.clear();
            for (int b = 0; b < blocks; ++b)
            {
                runBlock(*instance, signal, kBlock, in, out);
                for (const vt_test::SentValue& v : instance->sentValues())
                    announced.push_back(v);
            }
        };
        playFor(40);
        std::string error;
        ASSERT_TRUE(instance->set(c.settings, error)) << error;
        playFor(2);
        // From here on the host changes nothing.
        in.clear();
        out.clear();
        playFor(60);
        EXPECT_TRUE(announced.empty()) << announced.size() << " values announced, the first "
                                       << announced.front().property << " = " << announced.front().value;
        const int latency = instance->reportedLatency();
        ASSERT_GT(latency, 0);
        float peak = 0.0f;
        size_t differing = 0;
        for (size_t i = static_cast<size_t>(latency); i < out.size(); ++i)
        {
            peak = std::max(peak, std::fabs(out[i]));
            differing += out[i] != in[i - static_cast<size_t>(latency)] ? 1 : 0;
        }
        if (c.bypassed)
            EXPECT_EQ(differing, 0u) << "the output is not the input, " << latency << " samples late";
        else
            EXPECT_LE(peak, 1.0f) << "the output is not limited";
    }
}

// Hosts show a parameter's scale points and set the value of the one chosen:
// the value must select that item. JUCE's wrapper selects an item by the
// value's place in the parameter's range, so the points lie evenly from its
// minimum to its maximum.
TEST_F(Lv2Wrapper, ScalePointsAreTheValuesThatSelectEachItem)
{
    int withPoints = 0;
    for (const vt_test::ParameterDescription& p : world_->parameters(uri_))
    {
        if (p.scalePoints.empty())
            continue;
        SCOPED_TRACE(p.label);
        ++withPoints;
        auto points = p.scalePoints;
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const size_t n = points.size();
        ASSERT_GE(n, 2u);
        for (size_t i = 0; i < n; ++i)
        {
            const double selects = p.minimum + (p.maximum - p.minimum) * static_cast<double>(i) / (n - 1);
            EXPECT_NEAR(points[i].second, selects, 1e-6) << points[i].first;
        }
    }
    EXPECT_GE(withPoints, 6) << "LUFS and the five switches";
}
} // namespace
