// The built LV2 as hosts load it, through lilv: instances made, run and
// freed on many threads at once, as hosts that load a session's plug-ins in
// parallel do (LV2 lets different instances be made at the same time), each
// with a value the host sends with its first block that must reach the
// engine; and the edges of JUCE's LV2 wrapper around the processor. Run
// under ThreadSanitizer too by `scripts/test --tsan`.

#include "support/hosted_plugin.h"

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

class Lv2Instances : public vt_test::HostedPluginSuite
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

    // Plays `seconds` of the loud signal through the instance in blocks of
    // `block` frames and measures its output.
    static HostedRun play(Lv2Instance& instance, double seconds, int block = kBlock)
    {
        vt_test::LoudSignal signal;
        std::vector<float> in(2 * static_cast<size_t>(block)), out(2 * static_cast<size_t>(block));
        HostedRun run(seconds * kRate);
        const auto started = std::chrono::steady_clock::now();
        for (int64_t done = 0; done < run.frames(); done += block)
        {
            // At the pace of the audio, as a host plays: the instance's
            // timers run between its blocks.
            std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(done / kRate)));
            const int n = static_cast<int>(std::min<int64_t>(block, run.frames() - done));
            signal.fill(in.data(), in.data() + block, n);
            const float* ins[] = {in.data(), in.data() + block};
            float* outs[] = {out.data(), out.data() + block};
            instance.run(ins, 2, outs, 2, n);
            run.take(outs, n);
        }
        return run;
    }

    static inline Lv2World* world_ = nullptr;
    static inline std::string uri_;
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
