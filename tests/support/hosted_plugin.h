#pragma once
// What the tests of the built plug-in binaries share, whichever host loads
// them (lilv for the LV2, JUCE's VST3 host): the loud signal they play, what an instance's output showed, the ceilings the
// instances made at once are given, and a watch that turns a hang into a
// failure with a message.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt_test
{
// Instances made at once, the rounds of them, and how long each plays: the
// rounds of a run stay well under a minute in the sanitizer build.
constexpr int kThreads = 8;
constexpr int kRounds = 4;
constexpr double kSecondsEach = 0.25;
constexpr auto kRoundsMayTake = std::chrono::seconds(120);

// The ceiling the instance made on thread t is given: a different one for
// each, all far below the default of 0 dB.
inline float ceilingOf(int t)
{
    return -5.0f - static_cast<float>(t);
}

// Two channels of a sum of two sines peaking near +6 dBFS, the right one the
// left inverted: loud enough that the limiter always works at the ceiling.
class LoudSignal
{
public:
    void fill(float* left, float* right, int frames)
    {
        for (int i = 0; i < frames; ++i, phase_ += 1.0)
        {
            const auto x = static_cast<float>(1.2 * std::sin(phase_ * 0.0571) + 0.8 * std::sin(phase_ * 0.0093));
            left[i] = x;
            right[i] = -x;
        }
    }

private:
    double phase_ = 0.0;
};

// What the output of `frames` frames showed: whether every sample was finite
// and the peak over the second half, after the limiter has settled.
class HostedRun
{
public:
    explicit HostedRun(double frames) : frames_(static_cast<int64_t>(frames)) {}

    int64_t frames() const { return frames_; }
    // The next `n` frames of two channels.
    void take(const float* const* out, int n)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = out[c][i];
                finite_ = finite_ && std::isfinite(y);
                if (taken_ + i >= frames_ / 2)
                    peak_ = std::max(peak_, std::fabs(y));
            }
        taken_ += n;
    }
    bool ran() const { return frames_ > 0 && taken_ >= frames_; }
    bool finite() const { return finite_; }
    double peakDb() const { return peak_ > 0.0f ? 20.0 * std::log10(peak_) : -200.0; }

private:
    int64_t frames_ = 0;
    int64_t taken_ = 0;
    bool finite_ = true;
    float peak_ = 0.0f;
};

// Rounds of instances made at once: in each of kRounds rounds, each of
// kThreads threads makes an instance (`make(t)`, null when it cannot), plays
// it (`play(instance, t)`) and frees it; the threads make their instances at
// the same moment and free them at the same moment. `whileRunning(done)` runs
// on the calling thread until `done` is set (a host's message loop, or
// nothing). The runs by thread, then round.
template <typename Make, typename Play, typename WhileRunning>
std::vector<std::vector<HostedRun>> playRoundsAtOnce(Make make, Play play, WhileRunning whileRunning)
{
    std::vector<std::vector<HostedRun>> runs(kThreads);
    std::barrier together(kThreads);
    std::atomic<int> running{kThreads};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
            {
                together.arrive_and_wait();
                auto instance = make(t);
                runs[static_cast<size_t>(t)].push_back(instance ? play(*instance, t) : HostedRun(0));
                together.arrive_and_wait();
            }
            if (running.fetch_sub(1) == 1)
                done.store(true);
        });
    whileRunning(done);
    for (auto& thread : threads)
        thread.join();
    return runs;
}

// The engine held the ceiling the host sent to each instance: the loud
// signal drives the output up to it and no further.
inline void expectEachHeldItsCeiling(const std::vector<std::vector<HostedRun>>& runs)
{
    for (size_t t = 0; t < runs.size(); ++t)
        for (size_t round = 0; round < runs[t].size(); ++round)
        {
            SCOPED_TRACE("round " + std::to_string(round) + ", instance " + std::to_string(t));
            const HostedRun& run = runs[t][round];
            const float ceilingDb = ceilingOf(static_cast<int>(t));
            ASSERT_TRUE(run.ran()) << "the instance was not made or did not play";
            EXPECT_TRUE(run.finite());
            EXPECT_LE(run.peakDb(), ceilingDb + 0.1) << "the ceiling sent was lost";
            EXPECT_GE(run.peakDb(), ceilingDb - 3.0);
        }
}

// Aborts the test program with a message when it is not destroyed within
// `limit`: instances that wait on each other for ever must fail, not hang
// until the test's timeout.
class HangWatch
{
public:
    HangWatch(std::string what, std::chrono::seconds limit) : what_(std::move(what))
    {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_changed_.wait_for(lock, limit, [this] { return done_; }))
            {
                std::fprintf(stderr, "%s: still not done after %lld s: hung\n", what_.c_str(),
                             static_cast<long long>(limit.count()));
                std::abort();
            }
        });
    }
    ~HangWatch()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};
} // namespace vt_test
