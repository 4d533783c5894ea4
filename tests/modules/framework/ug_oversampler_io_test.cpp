// The oversampler's stages as modules: up-sampled audio and delayed values
// into the inner graph, decimated audio and re-timed values out of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/framework/ug_oversampler_io.h"
#include "tools/test_support/framework_rig.h"
#include "tools/test_support/no_allocations.h"

using namespace framework_test;

namespace
{
constexpr int kBlock = 64;
constexpr int kFactor = 4;

// Records what the output stage hands outward.
struct RecordingOwner : IOversamplerStageOwner
{
    struct Relayed
    {
        int64_t time;
        int type;
        UPlug* plug;
    };
    void RelayOutGoingEvent(UPlug* plug, ZorvaneEvent* e) override { relayed.push_back({e->timeStamp, e->eventType, plug}); }
    void RelayOutGoingState(int64_t time, UPlug* plug, state_type state) override
    {
        relayed.push_back({time, state == ST_RUN ? 101 : 102, plug});
    }
    std::vector<Relayed> relayed;
};

// An input stage at x4 whose one audio pin stands for a plug fed by `source`,
// and whose float pin stands for a float input; `reader` listens inside.
struct InputStageRig
{
    InputStageRig()
    {
        source->connect(source->GetPlug(TestModule::AudioOut), outerSide->GetPlug(TestModule::AudioIn));
        stage = g.top->add<ug_oversampler_in>();
        stage->SetupWithoutCug();
        stage->SetAudioMaster(&g.master);
        stage->factor = kFactor;
        stage->latency = Oversampling::inputStageLatency(kFactor);
        audio = stage->AddProxyPlug(outerSide->GetPlug(TestModule::AudioIn));
        value = stage->AddProxyPlug(outerSide->GetPlug(TestModule::FloatIn));
        stage->connect(audio, reader->GetPlug(TestModule::AudioIn));
        stage->connect(value, reader->GetPlug(TestModule::FloatIn));
        g.master.Open();
    }
    // One inner block of kBlock samples from kBlock / kFactor outer ones.
    std::vector<float> block(const std::vector<float>& outer)
    {
        std::copy(outer.begin(), outer.end(), source->audioOut);
        stage->stagePosition = 0;
        stage->DoProcess(0, kBlock);
        reader->DoProcess(0, kBlock);
        return std::vector<float>(reader->audioIn, reader->audioIn + kBlock);
    }

    FrameworkRig g{kBlock};
    TestModule* source = g.addTestModule(R"(<Module Id="1" />)");
    TestModule* outerSide = g.addTestModule(R"(<Module Id="2" />)");
    TestModule* reader = g.addTestModule(R"(<Module Id="3" />)");
    ug_oversampler_in* stage = nullptr;
    UPlug* audio = nullptr;
    UPlug* value = nullptr;
};

TEST(OversamplerInputStage, AudioArrivesThirteenOuterSamplesLateAndValuesWithIt)
{
    InputStageRig r;
    std::vector<float> outer(kBlock / kFactor, 0.0f);
    outer[0] = 1.0f;
    std::vector<float> inner = r.block(outer);
    outer[0] = 0.0f;
    const std::vector<float> next = r.block(outer);
    inner.insert(inner.end(), next.begin(), next.end());
    // Phase 0 of the sinc kernel is the outer sample itself.
    for (int i = 0; i < 2 * kBlock; i += kFactor)
        EXPECT_EQ(inner[static_cast<size_t>(i)], i == 13 * kFactor ? 1.0f : 0.0f) << i;

    // A value at inner time t reaches the inner modules at t + 13 x factor.
    float v = 0.5f;
    r.stage->SetPinValue(2 * kBlock + 3, r.value->plugIndex, DT_FLOAT, &v, sizeof(v));
    for (int b = 0; b < 2; ++b)
        r.block(outer);
    ASSERT_FALSE(r.reader->seen.empty());
    EXPECT_EQ(r.reader->seen.back().time, 2 * kBlock + 3 + 13 * kFactor);
    EXPECT_EQ(r.reader->seen.back().floatIn, 0.5f);
}

TEST(OversamplerInputStage, StreamStopDrainsFillsThenIdles)
{
    InputStageRig r;
    const std::vector<float> outer(kBlock / kFactor, 0.25f);
    r.block(outer);
    // Stop on the audio pin at the next block start.
    ZorvaneEvent* e = r.stage->allocateEvent();
    e->timeStamp = kBlock;
    e->eventType = UET_EVENT_STREAMING_STOP;
    e->parm1 = r.audio->plugIndex;
    r.stage->AddEvent(e);
    // 26 x 4 = 104 inner samples of draining, then one block filled.
    for (int b = 0; b < 6; ++b)
        r.block(outer);
    EXPECT_EQ(r.stage->pins[static_cast<size_t>(r.audio->plugIndex)].phase, Oversampling::PIN_IDLE);
    bool oneOffSeen = false;
    for (const TestModule::Seen& s : r.reader->seen)
        if (s.plug == TestModule::AudioIn && s.state == ST_ONE_OFF)
        {
            EXPECT_EQ(s.time, kBlock + 104);
            oneOffSeen = true;
        }
    EXPECT_TRUE(oneOffSeen);
}

// An output stage whose audio pin stands for the audio output of `outside`
// and whose float pin for its float output; `inner` feeds it.
struct OutputStageRig
{
    explicit OutputStageRig(int setting)
    {
        stage = g.top->add<ug_oversampler_out>();
        stage->SetupWithoutCug();
        stage->SetAudioMaster(&g.master);
        stage->owner = &owner;
        stage->calcLatency(setting, kFactor, Oversampling::inputStageLatency(kFactor));
        audio = stage->AddProxyPlug(outside->GetPlug(TestModule::AudioOut));
        value = stage->AddProxyPlug(outside->GetPlug(TestModule::FloatOut));
        inner->connect(inner->GetPlug(TestModule::AudioOut), audio);
        g.master.Open();
    }
    std::vector<float> block(const std::vector<float>& samples)
    {
        std::copy(samples.begin(), samples.end(), inner->audioOut);
        stage->stagePosition = 0;
        stage->DoProcess(0, kBlock);
        return std::vector<float>(outside->audioOut, outside->audioOut + kBlock / kFactor);
    }

    FrameworkRig g{kBlock};
    RecordingOwner owner;
    TestModule* inner = g.addTestModule(R"(<Module Id="1" />)");
    TestModule* outside = g.addTestModule(R"(<Module Id="2" />)");
    ug_oversampler_out* stage = nullptr;
    UPlug* audio = nullptr;
    UPlug* value = nullptr;
};

TEST(OversamplerOutputStage, FirImpulseLeavesAfterTheStageLatency)
{
    OutputStageRig r(14);
    EXPECT_EQ(r.stage->latency, 260);
    std::vector<float> in(kBlock, 0.0f), out;
    in[0] = 1.0f;
    for (int b = 0; b < 8; ++b)
    {
        const std::vector<float> o = r.block(in);
        out.insert(out.end(), o.begin(), o.end());
        in[0] = 0.0f;
    }
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_EQ(peak, 260 / kFactor);
    EXPECT_NEAR(out[static_cast<size_t>(peak)], 2.0 * Oversampling::firCutoff(14, kFactor), 1e-6);
}

TEST(OversamplerOutputStage, IirSettingKeepsEveryFactorthFilteredSample)
{
    OutputStageRig r(0);
    EXPECT_EQ(r.stage->latency, kFactor);
    std::vector<float> in(kBlock);
    for (int i = 0; i < kBlock; ++i)
        in[static_cast<size_t>(i)] = static_cast<float>(i);
    const std::vector<float> out = r.block(in);
    for (int k = 0; k < kBlock / kFactor; ++k)
        EXPECT_EQ(out[static_cast<size_t>(k)], static_cast<float>(k * kFactor)) << k;
}

TEST(OversamplerOutputStage, WhatLeavesIsHandedOnLateAndAStopStaysAStartUntilSilent)
{
    OutputStageRig r(14);
    r.block(std::vector<float>(kBlock, 0.0f));
    float v = 1.5f;
    r.stage->SetPinValue(kBlock + 7, r.value->plugIndex, DT_FLOAT, &v, sizeof(v));
    ZorvaneEvent* e = r.stage->allocateEvent();
    e->timeStamp = kBlock + 9;
    e->eventType = UET_EVENT_STREAMING_STOP;
    e->parm1 = r.audio->plugIndex;
    r.stage->AddEvent(e);
    for (int b = 0; b < 14; ++b)
        r.block(std::vector<float>(kBlock, 0.0f));
    ASSERT_EQ(r.owner.relayed.size(), 3u);
    // The value, kept in step with the delayed audio.
    EXPECT_EQ(r.owner.relayed[0].time, kBlock + 7 + 260);
    EXPECT_EQ(r.owner.relayed[0].type, UET_EVENT_SETPIN);
    EXPECT_EQ(r.owner.relayed[0].plug, r.outside->GetPlug(TestModule::FloatOut));
    // The stop goes out as a start; the one-off follows after the flush length.
    EXPECT_EQ(r.owner.relayed[1].type, UET_EVENT_STREAMING_START);
    EXPECT_EQ(r.owner.relayed[1].time, kBlock + 9);
    EXPECT_EQ(r.owner.relayed[2].type, UET_EVENT_STREAMING_STOP);
    EXPECT_EQ(r.owner.relayed[2].time, kBlock + 9 + 520);
    EXPECT_EQ(r.owner.relayed[2].plug, r.outside->GetPlug(TestModule::AudioOut));
}

TEST(OversamplerStages, ProcessingAndPassingValuesAllocateNothing)
{
    SKIP_WITHOUT_COUNTING();
    InputStageRig in;
    OutputStageRig out(14);
    const std::vector<float> outer(kBlock / kFactor, 0.5f), inner(kBlock, 0.5f);
    in.block(outer);
    out.block(inner);
    float v = 0.25f;
    // The reader's own records are not the stages' doing.
    for (TestModule* m : {in.reader, in.source, in.outerSide, out.inner, out.outside})
    {
        m->seen.reserve(256);
        m->texts.reserve(256);
        m->spans.reserve(256);
    }
    vt_test::NoAllocations none;
    for (int b = 1; b < 12; ++b)
    {
        in.stage->SetPinValue(b * kBlock + 1, in.value->plugIndex, DT_FLOAT, &v, sizeof(v));
        std::copy(outer.begin(), outer.end(), in.source->audioOut);
        in.stage->stagePosition = 0;
        in.stage->DoProcess(0, kBlock);
        in.reader->DoProcess(0, kBlock);
        std::copy(inner.begin(), inner.end(), out.inner->audioOut);
        out.stage->stagePosition = 0;
        out.stage->DoProcess(0, kBlock);
    }
    EXPECT_EQ(none.count(), 0);
}
} // namespace
