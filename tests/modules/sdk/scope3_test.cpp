// "ZV Scope3 XP": when captures start, what they hold, and when the module
// stops capturing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "modules/sdk/Scope3XP.h"
#include "tests/modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace sdk_test;

// Plays constant or 100 Hz signals into the scope module in blocks of 512 and reads its captures
// back from the host's log. `run` fills both inputs from the rig's clock and announces the
// streaming states with the graph start; capturesOf then turns the logged blobs into sample
// vectors with their send times. The tests judge the spacing of those times, the contents of the
// 400 floats and whether the module went to sleep. Two of them also end a voice, once with a host
// that reports a clone and once without.
struct Capture
{
    int64_t at; // sample time of the send
    std::vector<float> samples;
};

// The blobs sent on `pin`, without the empty first value of the graph start.
template <typename Host>
std::vector<Capture> capturesOf(const zmpi_test::ModuleRig<Scope3, Host>& rig, int32_t pin)
{
    std::vector<Capture> out;
    bool first = true;
    for (size_t i = 0; i < rig.host.calls.size(); ++i)
    {
        const auto& call = rig.host.calls[i];
        if (call.kind != zmpi_test::HostCall::SetPin || call.pin != pin)
            continue;
        // The flag is cleared by the first send whatever it holds, so only an empty blob in first
        // place is dropped. Later empty ones are kept, since the clone test looks for them.
        if (std::exchange(first, false) && call.bytes.empty())
            continue;
        // callTimes runs parallel to calls, so the same index gives the send time. A blob holds 4
        // bytes per sample.
        Capture c{rig.callTimes[i], std::vector<float>(call.bytes.size() / 4)};
        if (!c.samples.empty())
            std::memcpy(c.samples.data(), call.bytes.data(), c.samples.size() * 4);
        out.push_back(std::move(c));
    }
    return out;
}

template <typename Host>
bool sleeps(const zmpi_test::ModuleRig<Scope3, Host>& rig)
{
    return rig.host.sleeps() > 0;
}

// Runs `blocks` blocks of 512 with `a` and `b` as the two signals; the
// streaming states are set with the graph start.
template <typename Host>
void run(zmpi_test::ModuleRig<Scope3, Host>& rig, int blocks, bool aStreams, bool bStreams,
         float (*a)(int64_t), float (*b)(int64_t))
{
    for (int k = 0; k < blocks; ++k)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Sampling at the absolute time keeps the signals continuous across blocks; restarting
            // at 0 would add false zero crossings at the block edges.
            rig.buffers.at(Scope3::SignalA)[static_cast<size_t>(i)] = a(rig.clock + i);
            rig.buffers.at(Scope3::SignalB)[static_cast<size_t>(i)] = b(rig.clock + i);
        }
        std::vector<zmpi::MpEvent> events;
        if (k == 0)
            events = {graphStart(), streamingEvent(0, Scope3::SignalA, aStreams),
                      streamingEvent(0, Scope3::SignalB, bStreams)};
        rig.process(512, events);
    }
}

float sine100(int64_t i)
{
    // At 48000 samples per second one period is 480 samples, the figure the spacing checks rely
    // on.
    return static_cast<float>(std::sin(2.0 * M_PI * 100.0 * static_cast<double>(i) / 48000.0));
}
float minusSine100(int64_t i)
{
    return -sine100(i);
}
float positive(int64_t)
{
    return 0.25f;
}
float zero(int64_t)
{
    return 0.0f;
}

TEST(Scope3, CapturesOfAStreamingSineStartAtRisingZeroCrossingsAndPause)
{
    SdkRig<Scope3> rig;
    run(rig, 200, true, true, sine100, minusSine100);
    const auto a = capturesOf(rig, Scope3::CaptureA);
    const auto b = capturesOf(rig, Scope3::CaptureB);
    ASSERT_GE(a.size(), 10u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
    {
        ASSERT_EQ(a[k].samples.size(), 400u);
        ASSERT_EQ(b[k].samples.size(), 400u);
        // Float 399 of A is "VoiceActive" (0 here); B keeps its own sample.
        EXPECT_EQ(a[k].samples[399], 0.0f);
        // B stands near 0.87 at this point and moves by at most about 0.013 per sample, so a 0
        // written over its last float would fail.
        EXPECT_NEAR(b[k].samples[399], b[k].samples[398], 0.02f);
        if (k == 0)
            continue;
        // A capture starts on a period of 480 samples and is sent within 400.
        const int64_t start = a[k].at / 480 * 480, previous = a[k - 1].at / 480 * 480;
        EXPECT_GE(start - previous, 400 + 4800 - 1) << k;
        // The first sample above zero: the one before it was at or below.
        const float first = a[k].samples[0];
        EXPECT_GT(first, 0.0f) << k;
        // The bound is one sample's step at the steepest point, about 0.0131. A larger first value
        // would mean that the capture started late.
        EXPECT_LT(first, static_cast<float>(2.0 * M_PI * 100.0 / 48000.0) + 1.0e-6f) << k;
        EXPECT_EQ(b[k].samples[0], -first);
    }
}

TEST(Scope3, ASignalThatNeverCrossesZeroIsCapturedAfterTheTimeOut)
{
    SdkRig<Scope3> rig;
    run(rig, 100, true, true, positive, positive);
    const auto a = capturesOf(rig, Scope3::CaptureA);
    ASSERT_GE(a.size(), 3u);
    // 400 captured, 4800 of pause, then 16000 of waiting, in whole blocks.
    for (size_t k = 1; k < a.size(); ++k)
    {
        EXPECT_GE(a[k].at - a[k - 1].at, 400 + 4800 + 16000) << k;
        // Three blocks of slack, 1536 samples, because the phases end on block boundaries.
        EXPECT_LE(a[k].at - a[k - 1].at, 400 + 4800 + 16000 + 3 * 512) << k;
        EXPECT_EQ(a[k].samples[0], 0.25f);
    }
}

TEST(Scope3, StaticSignalsAreSentTwiceAndOnlyAStreamingOneGoesOn)
{
    const struct
    {
        const char* name;
        bool bStreams;
        size_t leastOfB;
        bool sleeps;
    } cases[] = {
        {"both static: two of each, then sleep", false, 2, true},
        {"only B streams: A stops after two, B goes on", true, 4, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SdkRig<Scope3> rig;
        // The signals are constant in both cases; only the streaming state reported for B differs,
        // so that state must decide whether capturing goes on.
        run(rig, 200, false, c.bStreams, zero, positive);
        EXPECT_EQ(capturesOf(rig, Scope3::CaptureA).size(), 2u);
        const size_t b = capturesOf(rig, Scope3::CaptureB).size();
        EXPECT_GE(b, c.leastOfB);
        // The lower bound alone would let extra captures through, so the static case asks for
        // exactly two.
        if (!c.bStreams)
            EXPECT_EQ(b, 2u);
        EXPECT_EQ(sleeps(rig), c.sleeps);
    }
}

// Differs from the usual host only in telling the module that it is a clone.
struct CloneHost : SdkHost
{
    int32_t isCloned(int32_t* result) override
    {
        *result = 1;
        return zmpi::MP_OK;
    }
};

TEST(Scope3, AClonesEndingVoiceClearsItsDisplayAndStops)
{
    zmpi_test::ModuleRig<Scope3, CloneHost> rig;
    // Sent before the first process call, so the answer does not wait for the graph start.
    EXPECT_EQ(rig.sent<bool>(Scope3::PolyDetect), std::vector<bool>{true});
    rig.process(512, {graphStart(), floatEvent(0, Scope3::VoiceActive, 1.0f),
                      streamingEvent(0, Scope3::SignalA, true), streamingEvent(0, Scope3::SignalB, true)});
    const size_t before = capturesOf(rig, Scope3::CaptureA).size();
    rig.process(512, {floatEvent(100, Scope3::VoiceActive, 0.0f)});
    auto a = capturesOf(rig, Scope3::CaptureA);
    auto b = capturesOf(rig, Scope3::CaptureB);
    ASSERT_EQ(a.size(), before + 1);
    EXPECT_TRUE(a.back().samples.empty());
    EXPECT_TRUE(b.back().samples.empty());
    // The empty blobs go out at the event's own time, 612, not at the start or end of the block.
    EXPECT_EQ(a.back().at, 512 + 100);
    for (int k = 0; k < 40; ++k)
        rig.process(512);
    EXPECT_EQ(capturesOf(rig, Scope3::CaptureA).size(), a.size()) << "no capture after the voice ended";
}

TEST(Scope3, ANonCloneOnlyCarriesVoiceActiveInTheLastFloat)
{
    SdkRig<Scope3> rig;
    auto play = [&rig](int blocks, std::vector<zmpi::MpEvent> first) {
        for (int k = 0; k < blocks; ++k)
        {
            for (int i = 0; i < 512; ++i)
                rig.buffers.at(Scope3::SignalA)[static_cast<size_t>(i)] = sine100(rig.clock + i);
            rig.process(512, k == 0 ? std::move(first) : std::vector<zmpi::MpEvent>{});
        }
    };
    play(20, {graphStart(), floatEvent(0, Scope3::VoiceActive, 0.75f), streamingEvent(0, Scope3::SignalA, true),
              streamingEvent(0, Scope3::SignalB, true)});
    EXPECT_EQ(rig.sent<bool>(Scope3::PolyDetect), std::vector<bool>{false}) << "the graph start's value only";
    const size_t before = capturesOf(rig, Scope3::CaptureA).size();
    ASSERT_GE(before, 1u);
    EXPECT_EQ(capturesOf(rig, Scope3::CaptureA).back().samples[399], 0.75f);

    play(40, {floatEvent(0, Scope3::VoiceActive, 0.0f)});
    const auto a = capturesOf(rig, Scope3::CaptureA);
    ASSERT_GT(a.size(), before) << "still capturing";
    // Any capture sent after the change must carry the new 0, whichever block its first samples
    // came from.
    for (size_t k = before; k < a.size(); ++k)
    {
        ASSERT_EQ(a[k].samples.size(), 400u) << k;
        EXPECT_EQ(a[k].samples[399], 0.0f) << k;
    }
}

TEST(Scope3, CapturingNeverAllocates)
{
    SdkRig<Scope3> rig;
    run(rig, 2, true, true, sine100, sine100);
    // The host's log would grow during the loop, and its allocations would be counted with the
    // module's.
    rig.host.recording = false;
    vt_test::NoAllocations guard;
    // The inputs are not refilled, so the last block repeats. Its 512 samples span more than one
    // period and still hold a rising crossing.
    for (int k = 0; k < 40; ++k)
        rig.process(512);
    EXPECT_EQ(guard.count(), 0);
}
} // namespace
