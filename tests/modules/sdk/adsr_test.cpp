// The ADSR envelope: segment times from the rate inputs, gate and trigger
// handling, retargeting and the voice reset. Inputs are static unless a test
// says otherwise; a change takes effect at the start of the next block.

#include "modules/sdk/ADSR.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using namespace sdk_test;

constexpr float kRate = 48000.0f;

// One envelope with static inputs, run block by block.
class AdsrRun
{
public:
    // The inputs every run starts from: gate low, 1 ms segments, sustain 0.5.
    std::map<int32_t, float> inputs = {{Adsr::Trigger, 0.0f}, {Adsr::Gate, 0.0f},    {Adsr::Attack, 0.0f},
                                       {Adsr::Decay, 0.0f},   {Adsr::Sustain, 0.5f}, {Adsr::Release, 0.0f},
                                       {Adsr::OverallLevel, 1.0f}};

    void start()
    {
        std::vector<zmpi::MpEvent> first = {graphStart()};
        for (const auto& [pin, v] : inputs)
            first.push_back(streamingEvent(0, pin, false));
        run(1, first);
    }

    // A new static value from the next block on.
    void set(int32_t pin, float v)
    {
        inputs[pin] = v;
        pending.push_back(streamingEvent(0, pin, false));
    }

    // Runs n samples; returns them.
    std::vector<float> run(int32_t n, std::vector<zmpi::MpEvent> events = {})
    {
        for (const auto& [pin, v] : inputs)
            std::fill(rig.buffers.at(pin).begin(), rig.buffers.at(pin).end(), v);
        events.insert(events.end(), pending.begin(), pending.end());
        pending.clear();
        rig.process(n, events);
        const auto& out = rig.buffers.at(Adsr::SignalOut);
        return {out.begin(), out.begin() + n};
    }

    // Samples until the output first reaches `level`, counting the one that does.
    int32_t samplesUntil(float value, int32_t limit = 100000)
    {
        for (int32_t i = 0; i < limit; ++i)
        {
            if (run(1)[0] == value)
                return i + 1;
        }
        return -1;
    }

    bool streaming() const { return rig.streamingReports(Adsr::SignalOut).back(); }

    SdkRig<Adsr> rig{kRate, 4096};
    std::vector<zmpi::MpEvent> pending;
};

class AdsrTest : public testing::Test, public AdsrRun
{
protected:
    void SetUp() override { start(); }
};

TEST_F(AdsrTest, AOneMillisecondAttackTakesFortyNineSamplesAndEndsExactlyOnTheLevel)
{
    set(Adsr::OverallLevel, 0.8f);
    set(Adsr::Gate, 1.0f);
    const auto out = run(60);
    // trunc(1 / (1 / 48)) + 1 samples, rising by 0.8 / 48 a sample.
    EXPECT_NEAR(out[0], 0.8f / 48.0f, 1e-6f);
    EXPECT_LT(out[47], 0.8f);
    EXPECT_EQ(out[48], 0.8f) << "the attack's last sample";
    EXPECT_LT(out[49], 0.8f) << "the decay follows at once";
}

TEST_F(AdsrTest, SegmentTimesFollowTheRateInputs)
{
    struct Case
    {
        const char* name;
        int32_t pin;
        float rate;
        float from, to;
        double seconds; // for the full scale: 10^(4 x rate - 3)
    };
    const std::vector<Case> cases = {
        {"attack at 2.5 V", Adsr::Attack, 0.25f, 0.0f, 1.0f, 0.01},
        {"decay at 5 V to half", Adsr::Decay, 0.5f, 1.0f, 0.5f, 0.1},
        {"release at 3.75 V from half", Adsr::Release, 0.375f, 0.5f, 0.0f, 0.03162277660168379},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AdsrRun adsr;
        adsr.inputs[c.pin] = c.rate;
        adsr.start();
        adsr.set(Adsr::Gate, 1.0f);
        if (c.pin == Adsr::Release)
        {
            adsr.run(200); // attack and decay, then the sustain at 0.5
            adsr.set(Adsr::Gate, 0.0f);
        }
        else if (c.pin == Adsr::Decay)
        {
            adsr.run(49); // the 1 ms attack
        }
        const int32_t n = adsr.samplesUntil(c.to);
        const double expected = c.seconds * kRate * std::fabs(c.to - c.from);
        EXPECT_NEAR(n, expected + 1.0, 1.0);
    }
}

TEST_F(AdsrTest, GateChangesStartFromThePresentLevel)
{
    set(Adsr::Attack, 0.5f); // 0.1 s for the full scale
    set(Adsr::Release, 0.5f);
    set(Adsr::Gate, 1.0f);
    const float reached = run(480).back();
    EXPECT_NEAR(reached, 0.1f, 1e-4f);

    set(Adsr::Gate, 0.0f);
    const auto release = run(100);
    // Straight to the release, down from where the attack was, at the release's rate.
    EXPECT_NEAR(release[0], reached - 1.0f / 4800.0f, 1e-5f);
    EXPECT_NEAR(release[99], reached - 100.0f / 4800.0f, 1e-4f);

    set(Adsr::Gate, 1.0f);
    const auto attack = run(10);
    EXPECT_NEAR(attack[0], release[99] + 1.0f / 4800.0f, 1e-5f) << "the attack restarts from the present level";
    EXPECT_GT(attack[9], attack[0]);
}

TEST_F(AdsrTest, ATriggerRestartsTheAttackOnlyWhileTheGateIsHigh)
{
    set(Adsr::Trigger, 1.0f);
    EXPECT_EQ(run(100).back(), 0.0f) << "gate low: nothing";
    set(Adsr::Trigger, 0.0f);
    set(Adsr::Gate, 1.0f);
    EXPECT_EQ(run(200).back(), 0.5f) << "at the sustain";
    set(Adsr::Trigger, 1.0f);
    const auto out = run(60);
    EXPECT_NEAR(out[0], 0.5f + 1.0f / 48.0f, 1e-5f) << "attacking again from the sustain";
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
}

TEST_F(AdsrTest, SustainChangesMoveAHeldNoteAtOnceAndRetargetADecay)
{
    set(Adsr::Decay, 0.5f); // 0.1 s for the full scale
    set(Adsr::Gate, 1.0f);
    run(49);
    const float middle = run(480).back(); // 0.1 down into the decay
    EXPECT_NEAR(middle, 0.9f, 1e-3f);
    set(Adsr::Sustain, 0.8f);
    const auto retargeted = run(480);
    EXPECT_NEAR(retargeted[0], middle - 1.0f / 4800.0f, 1e-5f) << "from the present level";
    EXPECT_EQ(retargeted.back(), 0.8f) << "and onto the new sustain";
    run(10);

    set(Adsr::Sustain, 0.3f);
    const auto held = run(4);
    EXPECT_EQ(held[0], 0.3f);
    EXPECT_FALSE(streaming());
}

TEST_F(AdsrTest, ASegmentWithNothingToCoverIsSkipped)
{
    set(Adsr::Sustain, 1.0f); // the decay has no distance
    set(Adsr::Gate, 1.0f);
    const auto out = run(100);
    EXPECT_EQ(out[48], 1.0f);
    for (size_t i = 49; i < out.size(); ++i)
        ASSERT_EQ(out[i], 1.0f) << i;
    EXPECT_FALSE(streaming()) << "holding the sustain at once";
}

TEST_F(AdsrTest, AVoiceResetOfExactlyOneReturnsToSilenceAtOnce)
{
    set(Adsr::Release, 0.5f);
    set(Adsr::Gate, 1.0f);
    EXPECT_EQ(run(200).back(), 0.5f);
    EXPECT_EQ(run(10, {floatEvent(0, Adsr::VoiceReset, 0.5f)}).back(), 0.5f) << "not 1.0: nothing";
    set(Adsr::Gate, 0.0f);
    EXPECT_GT(run(100).back(), 0.4f) << "releasing";
    const auto out = run(10, {floatEvent(0, Adsr::VoiceReset, 1.0f)});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[9], 0.0f);
    EXPECT_FALSE(streaming());

    // A voice restarted while its gate is high attacks again from 0.
    set(Adsr::Gate, 1.0f);
    run(200);
    const auto restarted = run(10, {floatEvent(0, Adsr::VoiceReset, 1.0f)});
    EXPECT_NEAR(restarted[0], 1.0f / 48.0f, 1e-6f);
}

TEST_F(AdsrTest, AFinishedReleaseIsAStaticZeroWhateverTheLevel)
{
    set(Adsr::Gate, 1.0f);
    run(200);
    set(Adsr::Gate, 0.0f);
    run(100);
    EXPECT_FALSE(streaming());
    set(Adsr::OverallLevel, 0.7f);
    const auto out = run(10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FALSE(streaming());
}

TEST_F(AdsrTest, AStreamingGateIsFollowedSampleBySample)
{
    auto& gate = rig.buffers.at(Adsr::Gate);
    std::fill(gate.begin(), gate.end(), 0.0f);
    std::fill(gate.begin() + 10, gate.begin() + 30, 1.0f);
    inputs.erase(Adsr::Gate);
    const auto out = run(300, {streamingEvent(0, Adsr::Gate, true)});
    EXPECT_EQ(out[9], 0.0f);
    EXPECT_NEAR(out[10], 1.0f / 48.0f, 1e-6f) << "the attack starts at the gate's sample";
    EXPECT_NEAR(out[29], 20.0f / 48.0f, 1e-5f);
    EXPECT_LT(out[30], out[29]) << "and the release at the gate's fall";
    EXPECT_EQ(out[299], 0.0f);
}
} // namespace
