// "ZV Impulse Response" and "ZV Impulse Response2": what a trigger records,
// the blobs of samples and of FFT magnitudes, and the sample-rate pin.

#include "modules/sdk/ImpulseResponse.h"
#include "modules/sdk/real_fft.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace sdk_test;
namespace ir = impulse_response;

struct Result
{
    int64_t at;  // the sample time of the call that sent it
    std::vector<float> floats;
    // The raw length as sent. The float count drops a remainder of one to three bytes, so this
    // field is what shows whether a blob was whole floats.
    size_t bytes;
};

// The results sent on pin 3 after the graph start's empty value.
template <typename Module>
std::vector<Result> resultsOf(const SdkRig<Module>& rig)
{
    std::vector<Result> out;
    for (size_t i = 0; i < rig.host.calls.size(); ++i)
    {
        const auto& call = rig.host.calls[i];
        // The empty value of the graph start carries no samples; skipping it makes index 0 the
        // first finished capture.
        if (call.kind != zmpi_test::HostCall::SetPin || call.pin != ir::Result || call.bytes.empty())
            continue;
        // The recorded call time includes the offset within the block; taking the timestamp off
        // leaves the block's first sample. A result sent anywhere from 6656 to 7167 gets at =
        // 6656.
        Result r{rig.callTimes[i] - call.timestamp, std::vector<float>(call.bytes.size() / 4), call.bytes.size()};
        std::memcpy(r.floats.data(), call.bytes.data(), r.floats.size() * 4);
        out.push_back(std::move(r));
    }
    return out;
}

// Runs blocks of 512 with `trigger` and `signal` given per sample time.
template <typename Module, typename Trigger, typename Signal>
void play(SdkRig<Module>& rig, int blocks, Trigger trigger, Signal signal, int32_t mode)
{
    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < 512; ++i)
        {
            rig.buffers.at(ir::Trigger)[static_cast<size_t>(i)] = trigger(rig.clock + i);
            rig.buffers.at(ir::Signal)[static_cast<size_t>(i)] = signal(rig.clock + i);
        }
        std::vector<zmpi::MpEvent> events;
        // The mode and the streaming flags go in with the first block alone. Another play on the
        // same rig continues its time line, and the mode passed then has no effect.
        if (rig.clock == 0)
            events = {graphStart(), intEvent(0, ir::Mode, mode), streamingEvent(0, ir::Trigger, true),
                      streamingEvent(0, ir::Signal, true)};
        rig.process(512, events);
    }
}

TEST(ImpulseResponse, AUnitImpulseOfAPassThroughSystemGivesItselfAndAFlatSpectrum)
{
    // The first capture starts at the graph start without a trigger; the
    // impulse at 2000 is the trigger and the system's answer at once.
    auto impulse = [](int64_t t) { return t == 2000 ? 1.0f : 0.0f; };
    for (const int32_t mode : {0, 1})
    {
        SdkRig<ImpulseResponse> rig;
        play(rig, 8, impulse, impulse, mode);
        const auto results = resultsOf(rig);
        // Of 4096 samples the silent capture takes 0 to 1023 and the triggered one 2000 to 3023,
        // so two results come out and the second holds the impulse.
        ASSERT_EQ(results.size(), 2u) << mode;
        const auto& r = results[1];
        ASSERT_EQ(r.bytes, 2048u) << "whole floats";
        for (size_t k = 0; k < r.floats.size(); ++k)
        {
            // Mode 0 sends the samples: 1 and then zeros. Mode 1 sends magnitudes: an impulse at
            // the first sample has magnitude 1 in each bin, and DC is halved to 0.5.
            const float expected = mode == 0 ? (k == 0 ? 1.0f : 0.0f) : (k == 0 ? 0.5f : 1.0f);
            ASSERT_NEAR(r.floats[k], expected, 1e-5f) << "mode " << mode << " float " << k;
        }
    }
}

TEST(ImpulseResponse2, TheWindowIsCentredOnTheTrigger)
{
    SdkRig<ImpulseResponse2> rig;
    constexpr int64_t trigger = 5000;
    // The signal is a ramp whose value is its own sample time, so a float in the blob names the
    // sample it came from. Times this small are exact in a float, which allows EXPECT_EQ.
    play(
        rig, 20, [](int64_t t) { return t == trigger ? 1.0f : 0.0f; },
        [](int64_t t) { return static_cast<float>(t); }, 0);
    const auto results = resultsOf(rig);
    ASSERT_EQ(results.size(), 1u);
    const auto& r = results[0];
    ASSERT_EQ(r.bytes, 8192u) << "whole floats";
    EXPECT_EQ(r.floats[0], static_cast<float>(trigger - 1024));
    EXPECT_EQ(r.floats[1024], static_cast<float>(trigger));
    EXPECT_EQ(r.floats[2047], static_cast<float>(trigger + 1023));
    // Sent with the 2048th sample after the trigger.
    EXPECT_EQ(r.at, (trigger + 2048) / 512 * 512);
}

TEST(ImpulseResponse2, MagnitudesOfABinCentredCosineAndAnOffset)
{
    // Bin 64 of 4096 points: n/2 for a unit cosine; DC halved: 4096 x 0.25 / 2.
    SdkRig<ImpulseResponse2> rig;
    // A trigger at 6000 has enough signal before it to fill the window. The cosine's period is 64
    // samples, so 4096 points hold 64 whole periods and nothing leaks into neighbouring bins,
    // whatever the phase at the window's start.
    play(
        rig, 20, [](int64_t t) { return t == 6000 ? 1.0f : 0.0f; },
        [](int64_t t) { return 0.25f + static_cast<float>(std::cos(2.0 * std::numbers::pi * 64.0 * t / 4096.0)); }, 1);
    const auto results = resultsOf(rig);
    ASSERT_EQ(results.size(), 1u);
    const auto& m = results[0].floats;
    ASSERT_EQ(m.size(), 2048u);
    EXPECT_NEAR(m[0], 512.0f, 0.05f);
    EXPECT_NEAR(m[64], 2048.0f, 0.2f);
    for (size_t k = 1; k < m.size(); ++k)
    {
        if (k != 64)
            ASSERT_NEAR(m[k], 0.0f, 0.05f) << k;
    }
}

TEST(ImpulseResponseModules, ATriggerHeldHighRepeatsTheCaptures)
{
    auto high = [](int64_t) { return 1.0f; };
    auto none = [](int64_t) { return 0.0f; };
    {
        SCOPED_TRACE("1024 samples from each trigger, at block starts");
        SdkRig<ImpulseResponse> rig;
        play(rig, 16, high, none, 0);
        const auto results = resultsOf(rig);
        ASSERT_GE(results.size(), 6u);
        // 1024 samples are two blocks; a sample lost between captures would push a result into a
        // later block and show a larger step.
        for (size_t k = 1; k < results.size(); ++k)
            EXPECT_EQ(results[k].at - results[k - 1].at, 1024);
    }
    {
        SCOPED_TRACE("one window every 2049 samples");
        SdkRig<ImpulseResponse2> rig;
        play(rig, 40, high, none, 0);
        // Sent at block position 0: the windows end 2049 samples apart.
        const auto results = resultsOf(rig);
        ASSERT_GE(results.size(), 4u);
        for (size_t k = 0; k < results.size(); ++k)
            EXPECT_EQ(results[k].at / 512, static_cast<int64_t>((2048 + k * 2049) / 512)) << k;
    }
}

TEST(ImpulseResponseModules, ASampleRateChangeIsReportedWithTheNextResult)
{
    SdkRig<ImpulseResponse> rig;
    auto none = [](int64_t) { return 0.0f; };
    auto pulse = [](int64_t t) { return t % 4096 == 100 ? 1.0f : 0.0f; };
    play(rig, 6, pulse, none, 0);
    EXPECT_EQ(rig.sent<float>(ir::SampleRate), (std::vector<float>{0.0f, 48000.0f}));
    rig.host.sampleRate = 44100.0f;
    // These blocks run from 3072 to 5119. The pulse at 4196 starts a capture that needs samples up
    // to 5219, so the new rate stays unreported until the next play.
    play(rig, 4, pulse, none, 0);
    EXPECT_EQ(rig.sent<float>(ir::SampleRate), (std::vector<float>{0.0f, 48000.0f})) << "no result yet";
    play(rig, 8, pulse, none, 0);
    EXPECT_EQ(rig.sent<float>(ir::SampleRate), (std::vector<float>{0.0f, 48000.0f, 44100.0f}));
}

TEST(ImpulseResponse, ItsSinglePrecisionFftMatchesTheSharedOne)
{
    std::mt19937 random(31);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> a(1024);
    for (float& v : a)
        v = uniform(random);
    std::vector<float> b = a;
    ImpulseResponse::realft(a.data(), 1024, 1);
    ASSERT_TRUE(realft2(b.data(), 1024, 1));
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 2e-4f) << i;
    // And back: the inverse returns the input times n/2.
    std::vector<float> c = a;
    // Each routine inverts its own spectrum. The values are now 512 times the input, hence the
    // tolerance ten times wider.
    ImpulseResponse::realft(c.data(), 1024, -1);
    ASSERT_TRUE(realft2(b.data(), 1024, -1));
    for (size_t i = 0; i < c.size(); ++i)
        ASSERT_NEAR(c[i], b[i], 2e-3f) << i;
}

TEST(ImpulseResponseModules, ResultsNeverAllocate)
{
    auto high = [](int64_t) { return 1.0f; };
    SdkRig<ImpulseResponse> one;
    SdkRig<ImpulseResponse2> two;
    play(one, 1, high, high, 1);
    play(two, 1, high, high, 1);
    // Recorded calls would grow the host's list, and that would be counted against the modules.
    one.host.recording = false;
    two.host.recording = false;
    vt_test::NoAllocations guard;
    for (int k = 0; k < 20; ++k)
    {
        // The buffers still hold the ones written by play, so the trigger stays high and results
        // keep coming: 10240 samples hold several captures of both modules.
        one.process(512);
        two.process(512);
    }
    EXPECT_EQ(guard.count(), 0);
}
} // namespace
