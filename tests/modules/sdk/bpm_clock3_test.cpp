// "ZV BPM Clock3": the pulse's cycle for each division, and its lock to the
// song position and the bar start through transport starts, drift and jumps.

#include "modules/sdk/BpmClock3.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

constexpr int32_t kBlock = 480;           // 0.02 beat at 120 BPM and 48 kHz
constexpr double kSamplesPerBeat = 24000;  // at 120 BPM and 48 kHz

// Plays the clock the way the host's automator feeds it: the song position
// and the current bar's start at every block start.
class ClockHarness
{
public:
    // Bars of `numerator` beats (quarter notes) starting at `firstBar`; a
    // host without bar positions reports the bar start as 0 throughout.
    ClockHarness(int32_t division, int32_t numerator = 4, float tempo = 120.0f, double firstBar = 0.0,
                 bool barPositions = true)
        : rig_(48000.0f, kBlock), numerator_(numerator), firstBar_(firstBar), tempo_(tempo), division_(division),
          barPositions_(barPositions)
    {
    }

    // Graph start with the transport starting at `position`.
    void start(double position)
    {
        position_ = position;
        block({graphStart(), floatEvent(0, BpmClock3::Tempo, tempo_), intEvent(0, BpmClock3::Division, division_),
               intEvent(0, BpmClock3::Numerator, numerator_), intEvent(0, BpmClock3::Denominator, 4),
               boolEvent(0, BpmClock3::Transport, true)});
    }
    void run(int blocks)
    {
        for (int k = 0; k < blocks; ++k)
            block({});
    }
    void jumpTo(double position) { position_ = position; }
    // From now on the host reports the position this much ahead of the clock.
    void shiftBy(double beats) { position_ += beats; }
    void block(std::vector<zmpi::MpEvent> events)
    {
        const double bar =
            barPositions_ ? firstBar_ + std::floor((position_ - firstBar_) / numerator_) * numerator_ : 0.0;
        events.push_back(floatEvent(0, BpmClock3::SongPosition, static_cast<float>(position_)));
        events.push_back(floatEvent(0, BpmClock3::BarStart, static_cast<float>(bar)));
        rig_.process(kBlock, std::move(events));
        const auto& buffer = rig_.buffers.at(BpmClock3::Output);
        out_.insert(out_.end(), buffer.begin(), buffer.end());
        // The song moves at the tempo the clock runs at (at least 1 BPM).
        position_ += kBlock / 48000.0 * std::max(tempo_, 1.0f) / 60.0;
    }

    // Sample times where the output goes from 0 to 1 (or 1 to 0).
    std::vector<int64_t> edges(bool rising) const
    {
        std::vector<int64_t> at;
        float previous = 0.0f;
        for (size_t i = 0; i < out_.size(); ++i)
        {
            if (out_[i] != previous && (out_[i] == 1.0f) == rising)
                at.push_back(static_cast<int64_t>(i));
            previous = out_[i];
        }
        return at;
    }
    int64_t now() const { return static_cast<int64_t>(out_.size()); }
    float output(int64_t at) const { return out_[static_cast<size_t>(at)]; }
    SdkRig<BpmClock3>& rig() { return rig_; }

private:
    SdkRig<BpmClock3> rig_;
    int32_t numerator_;
    double firstBar_;
    float tempo_;
    int32_t division_;
    bool barPositions_;
    double position_ = 0.0;
    std::vector<float> out_;
};

struct CycleCase
{
    std::string name;
    int32_t division;
    int32_t numerator;
    float tempo;
    int64_t period;  // samples
};

TEST(BpmClock3, EachDivisionGivesItsCycleHighForTheFirstHalf)
{
    const std::vector<CycleCase> cases = {
        {"division 1: one pulse a beat", 1, 4, 120.0f, 24000},
        {"division 4: four pulses a beat", 4, 4, 120.0f, 6000},
        {"division 0: one pulse every eight beats", 0, 4, 120.0f, 192000},
        {"division -2: one pulse every two beats", -2, 4, 120.0f, 48000},
        {"division -4 in 3/4: one pulse a bar of three beats", -4, 3, 120.0f, 72000},
        {"tempo 0 runs at 1 BPM", 48, 4, 0.0f, 60000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cycles longer than a bar are measured against the song's start:
        // against the current bar's start they would count as a jump at
        // every bar line.
        ClockHarness clock(c.division, c.numerator, c.tempo, 0.0, false);
        clock.start(0.0);
        clock.run(static_cast<int>(4 * c.period / kBlock));
        const auto rising = clock.edges(true);
        const auto falling = clock.edges(false);
        ASSERT_GE(rising.size(), 4u);
        // Starting at a cycle boundary, the first edge comes within two samples.
        EXPECT_LE(rising[0], 2);
        for (size_t k = 1; k < rising.size(); ++k)
            EXPECT_NEAR(static_cast<double>(rising[k]), static_cast<double>(k * c.period), 2.0) << k;
        for (size_t k = 1; k < rising.size() && k < falling.size(); ++k)
            EXPECT_NEAR(static_cast<double>(falling[k]), static_cast<double>(k * c.period + c.period / 2), 2.0) << k;
    }
}

TEST(BpmClock3, ATransportStartMidCycleWaitsForTheNextBeat)
{
    ClockHarness clock(1);
    clock.start(1.5);
    clock.run(60);
    const auto rising = clock.edges(true);
    ASSERT_GE(rising.size(), 1u);
    // Low until position 2.0, half a beat on.
    EXPECT_NEAR(static_cast<double>(rising[0]), 12000.0, 2.0);
}

TEST(BpmClock3, SmallDriftIsCorrectedSilentlyAndALargerOneIsAJump)
{
    struct DriftCase
    {
        std::string name;
        double shift;   // of a cycle (one beat)
        bool dropsAtOnce;
    };
    const std::vector<DriftCase> cases = {
        {"0.5 % is drift", 0.005, false},
        {"-0.5 % is drift", -0.005, false},
        {"2 % is a jump", 0.02, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClockHarness clock(1);
        clock.start(0.0);
        clock.run(100);  // 48000 samples: two beats; block 100 starts a beat
        const int64_t shiftAt = clock.now() + 5 * kBlock;  // 0.1 beat in: high
        clock.run(5);
        ASSERT_EQ(clock.output(shiftAt - 1), 1.0f);
        clock.shiftBy(c.shift);
        clock.run(100);
        EXPECT_EQ(clock.output(shiftAt) == 0.0f, c.dropsAtOnce);
        // Either way the next beat comes where the shifted positions put it.
        const auto rising = clock.edges(true);
        ASSERT_GE(rising.size(), 4u);
        EXPECT_NEAR(static_cast<double>(rising[3]), 3 * kSamplesPerBeat - c.shift * kSamplesPerBeat, 2.0);
    }
}

TEST(BpmClock3, StaysLockedToSongPositionAndBarStartThroughAJump)
{
    // 4/4 with a pick-up beat: bars start at positions 1, 5, 9, 13 ...
    ClockHarness clock(-4, 4, 120.0f, 1.0);
    clock.start(0.0);
    clock.run(50 * 4 + 100);  // to position 6.0
    auto rising = clock.edges(true);
    ASSERT_EQ(rising.size(), 2u);
    EXPECT_NEAR(static_cast<double>(rising[0]), 1 * kSamplesPerBeat, 2.0);
    EXPECT_NEAR(static_cast<double>(rising[1]), 5 * kSamplesPerBeat, 2.0);

    // The host jumps to 10.25, 1.25 beats into the bar from 9: the next bar
    // starts 2.75 beats later, and every bar after it.
    const int64_t jumpAt = clock.now();
    clock.jumpTo(10.25);
    clock.run(600);
    rising = clock.edges(true);
    ASSERT_GE(rising.size(), 5u);
    EXPECT_NEAR(static_cast<double>(rising[2] - jumpAt), 2.75 * kSamplesPerBeat, 2.0);
    EXPECT_NEAR(static_cast<double>(rising[3] - rising[2]), 4 * kSamplesPerBeat, 2.0);
    EXPECT_NEAR(static_cast<double>(rising[4] - rising[3]), 4 * kSamplesPerBeat, 2.0);
}

TEST(BpmClock3, RunningNeverAllocatesAndExtremeSettingsStillEndEachBlock)
{
    ClockHarness clock(1);
    clock.start(0.0);
    clock.rig().host.recording = false;
    {
        vt_test::NoAllocations guard;
        for (int k = 0; k < 100; ++k)
            clock.rig().process(kBlock);
        EXPECT_EQ(guard.count(), 0);
    }
    // A division far beyond the sample rate pulses as fast as two samples a
    // cycle allow; bad numbers keep the clock going.
    SdkRig<BpmClock3> fast(48000.0f, kBlock);
    fast.process(kBlock, {graphStart(), floatEvent(0, BpmClock3::Tempo, INFINITY),
                          intEvent(0, BpmClock3::Division, 2147483647), boolEvent(0, BpmClock3::Transport, true),
                          floatEvent(0, BpmClock3::SongPosition, NAN)});
    fast.process(kBlock, {intEvent(0, BpmClock3::Division, -2147483647 - 1), floatEvent(0, BpmClock3::Tempo, NAN)});
    fast.process(kBlock);
    const auto& out = fast.buffers.at(BpmClock3::Output);
    for (float v : out)
        EXPECT_TRUE(v == 0.0f || v == 1.0f);
}
} // namespace
