// MIDI to CV 2: one voice's gate, trigger, pitch with glide and bend,
// velocity and aftertouch from the voice host controls.

#include "modules/sdk/MidiToCv2.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using namespace sdk_test;
using M = MidiToCv2;

constexpr float kRate = 48000.0f;

// One voice, its host controls set as the engine sets them.
class Voice
{
public:
    // The patch-wide controls at graph start: constant-rate glide of 0.1 s per volt.
    explicit Voice(int32_t allocationMode = 0)
    {
        run(16, {graphStart(), intEvent(0, M::VoiceAllocationMode, allocationMode),
                 floatEvent(0, M::Portamento, 5.0f), floatEvent(0, M::Bender, 0.0f),
                 floatEvent(0, M::BenderRange, 12.0f), floatEvent(0, M::VoiceBender, 0.0f),
                 floatEvent(0, M::HoldPedal, 0.0f)});
    }

    // A voice starts at `pitch` volts, gliding from `from` volts.
    static std::vector<zmpi::MpEvent> noteOn(float pitch, float from, float velocity = 8.0f)
    {
        return {floatEvent(0, M::VoiceVelocityKeyOn, velocity), floatEvent(0, M::VoicePitch, pitch),
                floatEvent(0, M::GlideStartPitch, from), floatEvent(0, M::VoiceActive, 1.0f),
                floatEvent(0, M::VoiceGate, 1.0f)};
    }

    std::vector<float> run(int32_t n, std::vector<zmpi::MpEvent> events = {}, int32_t pin = M::Pitch)
    {
        rig.process(n, std::move(events));
        for (int32_t p : {M::Trigger, M::Gate, M::Pitch, M::Velocity, M::Aftertouch})
        {
            const auto& b = rig.buffers.at(p);
            outputs[p] = {b.begin(), b.begin() + n};
        }
        return outputs[pin];
    }

    // Samples, from the next one on, until the output reaches the value.
    int32_t samplesUntil(int32_t pin, float value, float tolerance = 1e-6f)
    {
        for (int32_t block = 0; block < 100; ++block)
        {
            const auto out = run(512, {}, pin);
            for (size_t i = 0; i < out.size(); ++i)
            {
                if (std::fabs(out[i] - value) <= tolerance)
                    return block * 512 + static_cast<int32_t>(i) + 1;
            }
        }
        return -1;
    }

    SdkRig<MidiToCv2> rig{kRate, 512};
    std::map<int32_t, std::vector<float>> outputs;
};

class MidiToCv2Test : public testing::Test, public Voice
{
};

TEST_F(MidiToCv2Test, AVoiceAtItsGlideStartPitchIsThereAtOnce)
{
    const auto pitch = run(16, noteOn(5.0f, 5.0f));
    EXPECT_EQ(pitch[0], 0.5f);
    EXPECT_EQ(outputs[M::Gate][0], 1.0f);
    EXPECT_EQ(outputs[M::Velocity][0], 0.8f) << "a starting voice gets its velocity unsmoothed";
}

TEST(MidiToCv2, GlidesTakeTheirTimeByRateOrInAll)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        float from;
        int32_t samples; // 10^(0.4 x 5 - 3) = 0.1 s, per volt or in all
    };
    const std::vector<Case> cases = {
        {"constant rate, 1 V", 0, 4.0f, 4800},
        {"constant rate, 2 V", 0, 3.0f, 9600},
        {"constant time, 2 V", M::kConstantTimeGlide, 3.0f, 4800},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Voice voice(c.mode);
        const auto first = voice.run(1, Voice::noteOn(5.0f, c.from));
        EXPECT_NEAR(first[0], c.from * 0.1f, 1e-4f);
        EXPECT_NEAR(1 + voice.samplesUntil(M::Pitch, 0.5f), c.samples, 2);
        voice.run(16);
        EXPECT_FALSE(voice.rig.streamingReports(M::Pitch).back()) << "static once there";
    }
}

TEST_F(MidiToCv2Test, APedalHoldsTheGateAfterTheKeyIsReleased)
{
    run(16, noteOn(5.0f, 5.0f));
    run(16, {floatEvent(0, M::HoldPedal, 6.0f)});
    EXPECT_EQ(run(16, {floatEvent(0, M::VoiceGate, 0.0f)}, M::Gate)[15], 1.0f) << "held by the pedal";
    EXPECT_EQ(run(16, {floatEvent(0, M::HoldPedal, 4.0f)}, M::Gate)[0], 0.0f) << "the pedal goes up";

    // A voice taken for another note closes its gate whatever the pedal.
    run(16, noteOn(5.0f, 5.0f));
    run(16, {floatEvent(0, M::HoldPedal, 6.0f), floatEvent(0, M::VoiceGate, 0.0f)});
    EXPECT_EQ(outputs[M::Gate][0], 1.0f);
    EXPECT_EQ(run(16, {floatEvent(0, M::VoiceActive, 0.5f)}, M::Gate)[0], 0.0f);
}

TEST_F(MidiToCv2Test, BendsMoveFastWhenLargeAndAdaptWhenSmall)
{
    run(16, noteOn(5.0f, 5.0f));
    // A voice bend of 10 is 0.5 (over 0.45): done in 1 ms.
    run(1, {floatEvent(0, M::VoiceBender, 10.0f)});
    EXPECT_NEAR(1 + samplesUntil(M::Pitch, 1.0f), 48, 1);
    run(16, {floatEvent(0, M::VoiceBender, 0.0f)});
    run(512);

    // A full channel bend over 12 semitones is 0.1. After a settled bend the
    // rate drops by 0.9 from 15 ms: 1 / (0.9 x (200/3) / 48000) = 800 samples.
    run(1, {floatEvent(0, M::Bender, 1.0f)});
    EXPECT_NEAR(1 + samplesUntil(M::Pitch, 0.6f, 1e-5f), 800, 2);

    // Another small change while the bend moves raises the rate by 1.05.
    run(1, {floatEvent(0, M::Bender, 0.0f)});
    const auto moving = run(100);
    const float step = moving[1] - moving[0];
    EXPECT_NEAR(step, -0.1f * 0.81f * (200.0f / 3.0f) / kRate, 1e-6f) << "settled again: 0.9 x 0.9";
    run(1, {floatEvent(0, M::Bender, 0.5f)});
    const auto faster = run(2);
    const float d = 0.55f - faster[0];
    EXPECT_NEAR(faster[1] - faster[0], d * 0.81f * 1.05f * (200.0f / 3.0f) / kRate, 2e-6f);
}

TEST_F(MidiToCv2Test, ChannelPressureServesOnlyUntilPolyAftertouchIsSeen)
{
    run(16, noteOn(5.0f, 5.0f));
    run(16, {floatEvent(0, M::ChannelPressure, 0.5f)});
    EXPECT_GT(samplesUntil(M::Aftertouch, 0.5f, 1e-4f), 0) << "unscaled";
    run(16, {floatEvent(0, M::VoiceAftertouch, 3.0f)});
    EXPECT_GT(samplesUntil(M::Aftertouch, 0.3f, 1e-4f), 0) << "poly aftertouch x 0.1";
    run(16, {floatEvent(0, M::ChannelPressure, 0.9f)});
    EXPECT_NEAR(run(512, {}, M::Aftertouch).back(), 0.3f, 1e-4f) << "channel pressure ignored from now on";
}

TEST_F(MidiToCv2Test, TheTriggerPulsesOnlyForAStartedVoice)
{
    auto events = noteOn(5.0f, 5.0f);
    events.push_back(floatEvent(0, M::VoiceTrigger, 1.0f));
    const auto pulse = run(64, events, M::Trigger);
    // 0.5 ms at 48 kHz.
    EXPECT_EQ(std::count(pulse.begin(), pulse.end(), 1.0f), 24);
    EXPECT_EQ(pulse[0], 1.0f);
    EXPECT_EQ(pulse[24], 0.0f);

    const auto none = run(64, {floatEvent(0, M::VoiceActive, 0.5f), floatEvent(0, M::VoiceTrigger, 1.0f)}, M::Trigger);
    EXPECT_EQ(std::count(none.begin(), none.end(), 1.0f), 0);
}
} // namespace
