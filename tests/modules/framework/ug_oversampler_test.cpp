// The oversampler as the inner audio master of a container: inner chunks,
// time stamps both ways, delayed calls, stream states through both stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "modules/framework/ug_container.h"
#include "modules/framework/ug_oversampler.h"
#include "modules/framework/ug_voice_host_control_fanout.h"
#include "tools/test_support/framework_rig.h"
#include "tools/test_support/no_allocations.h"

using namespace framework_test;

namespace
{
constexpr int kBlock = 96;
constexpr int kFactor = 4;

// src -> [x4 FIR-14 container: io -> mid -> io] -> dst, audio and float.
// The inner container's plugs 3 to 6 are audio in, float in, audio out and
// float out, tied to the plugs of `io`, which stands for the patch's IO Mod.
struct OversampledRig
{
    // `passThrough`: the inner audio goes from `io` straight back to it.
    // `tieValues` false: the float container plugs are tied to nothing.
    explicit OversampledRig(int latencyCompensation = 0, bool passThrough = false, bool tieValues = true)
        : g(kBlock, 48000.0f, latencyCompensation)
    {
        oversampler = g.top->add<ug_oversampler>();
        g.master.AssignTemporaryHandle(oversampler);
        inner = new ug_container;
        oversampler->setInnerContainer(inner);
        inner->SetAudioMaster(oversampler->innerMaster());
        inner->parameterContainer = inner;
        for (int i = 0; i < ug_oversampler::kFirstMirroredPlug; ++i)
            inner->AddPlug(new UPlug(inner, DR_IN, DT_MIDI));
        const std::pair<EDirection, EPlugDataType> containerPlugs[] = {
            {DR_IN, DT_AUDIO}, {DR_IN, DT_FLOAT}, {DR_OUT, DT_AUDIO}, {DR_OUT, DT_FLOAT}};

        io = new Plain;
        inner->AddUG(io);
        io->SetAudioMaster(oversampler->innerMaster());
        for (const auto& [direction, datatype] : containerPlugs)
        {
            auto* c = new UPlug(inner, direction, datatype);
            inner->AddPlug(c);
            auto* tied = new UPlug(io, direction == DR_IN ? DR_OUT : DR_IN, datatype);
            io->AddPlug(tied);
            tied->CreateBuffer();
            if (datatype == DT_FLOAT && !tieValues)
                continue;
            c->tiedTo = tied;
            tied->tiedTo = c;
        }

        mid = static_cast<TestModule*>(testModuleInfo().BuildSynthOb());
        inner->AddUG(mid);
        TiXmlDocument doc;
        doc.Parse(R"(<Module Id="7" />)");
        mid->Setup(oversampler->innerMaster(), doc.RootElement());
        if (passThrough)
        {
            io->connect(io->GetPlug(0), io->GetPlug(2));
        }
        else
        {
            io->connect(io->GetPlug(0), mid->GetPlug(TestModule::AudioIn));
            mid->connect(mid->GetPlug(TestModule::AudioOut), io->GetPlug(2));
        }
        io->connect(io->GetPlug(1), mid->GetPlug(TestModule::FloatIn));
        mid->connect(mid->GetPlug(TestModule::FloatOut), io->GetPlug(3));

        oversampler->Setup1(kFactor, 14, false);
        oversampler->Setup2(false);

        g.top->connect(src->GetPlug(TestModule::AudioOut), inner->GetPlug(3));
        g.top->connect(src->GetPlug(TestModule::FloatOut), inner->GetPlug(4));
        g.top->connect(inner->GetPlug(5), dst->GetPlug(TestModule::AudioIn));
        g.top->connect(inner->GetPlug(6), dst->GetPlug(TestModule::FloatIn));
        // A patch cable from inside to `tap` crosses the boundary on a plug
        // of its own.
        mid->connect_oversampler_safe(mid->GetPlug(TestModule::FloatOut), tap->GetPlug(TestModule::FloatIn));

        src->sortOrder = 1;
        oversampler->sortOrder = 2;
        dst->sortOrder = 3;
        tap->sortOrder = 4;
        inner->sortOrder = 10;
        oversampler->inputStage->sortOrder = 11;
        mid->sortOrder = 12;
        oversampler->outputStage->sortOrder = 13;
        g.master.Open();
    }

    FrameworkRig g;
    TestModule* src = g.addTestModule(R"(<Module Id="1" />)");
    TestModule* dst = g.addTestModule(R"(<Module Id="2" />)");
    TestModule* tap = g.addTestModule(R"(<Module Id="8" />)");
    ug_oversampler* oversampler = nullptr;
    ug_container* inner = nullptr;
    Plain* io = nullptr;
    TestModule* mid = nullptr;
};

TEST(Oversampler, MirrorsTheContainerPlugsAndRoutesThemThroughTheStages)
{
    OversampledRig r;
    // Four mirrored plugs and the patch cable's.
    ASSERT_EQ(r.oversampler->plugCount(), 5);
    ASSERT_EQ(r.oversampler->proxies.size(), 5u);
    EXPECT_EQ(r.oversampler->proxies[0]->Owner(), r.oversampler->inputStage);
    EXPECT_EQ(r.oversampler->proxies[2]->Owner(), r.oversampler->outputStage);
    EXPECT_EQ(r.oversampler->proxies[4]->Owner(), r.oversampler->outputStage);
    EXPECT_EQ(r.tap->GetPlug(TestModule::FloatIn)->firstConnection(), r.oversampler->GetPlug(4));
    // Inner modules hang off the stages now, the container plugs are untied
    // on the output side and the placeholder plugs of `io` are gone.
    EXPECT_EQ(r.mid->GetPlug(TestModule::AudioIn)->firstConnection(), r.oversampler->proxies[0]);
    EXPECT_EQ(r.mid->GetPlug(TestModule::AudioOut)->firstConnection(), r.oversampler->proxies[2]);
    EXPECT_EQ(r.inner->GetPlug(5)->GetTiedTo(), nullptr);
    EXPECT_EQ(r.io->plugCount(), 2);
    EXPECT_EQ(r.src->GetPlug(TestModule::AudioOut)->firstConnection(), r.oversampler->GetPlug(0));
    EXPECT_EQ(r.dst->GetPlug(TestModule::AudioIn)->firstConnection(), r.oversampler->GetPlug(2));
    // The inner master's rate and clock; an inner block holds as many
    // samples as an outer one.
    EXPECT_EQ(r.oversampler->SampleRate(), 4 * 48000.0f);
    EXPECT_EQ(r.oversampler->BlockSize(), kBlock);
    EXPECT_EQ(r.oversampler->RegisterIoModule(nullptr), 1);
}

TEST(Oversampler, EveryPinHoldsOneEngineBlockAndNoPinsOverlap)
{
    OversampledRig r;
    struct Held
    {
        const float* begin;
        const float* end;
        std::string who;
    };
    std::vector<Held> held;
    for (ug_base* m : std::initializer_list<ug_base*>{r.src, r.dst, r.tap, r.oversampler, r.oversampler->inputStage,
                                                      r.mid, r.oversampler->outputStage, r.io})
    {
        EXPECT_EQ(m->AudioMaster()->BlockSize(), kBlock) << m->sortOrder;
        for (int i = 0; i < m->plugCount(); ++i)
        {
            const UPlug* p = m->GetPlug(i);
            if (p->datatype != DT_AUDIO || !p->buffer)
                continue;
            const std::string who = std::to_string(m->sortOrder) + "." + std::to_string(i);
            if (p->isOutput())
                held.push_back({p->buffer, p->buffer + kBlock, who});
            else if (p->connections.empty())
            {
                EXPECT_TRUE(std::all_of(p->buffer, p->buffer + kBlock, [&](float v) { return v == p->buffer[0]; }))
                    << who;
            }
        }
    }
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_LE(held[i - 1].end, held[i].begin) << held[i - 1].who << " runs into " << held[i].who;
}

TEST(Oversampler, ContainerPlugsTiedToNothingInsideAreLeftUnrouted)
{
    OversampledRig r(0, true, false);
    // The output stage's partner reads its empty default; the rest runs.
    EXPECT_FALSE(r.oversampler->outputStage->GetPlug(1)->HasNonDefaultConnection());
    EXPECT_TRUE(r.oversampler->inputStage->GetPlug(1)->connections.empty());
    std::fill(r.src->audioOut, r.src->audioOut + kBlock, 0.5f);
    for (int b = 0; b < 4; ++b)
        r.g.process(kBlock);
    EXPECT_NEAR(r.dst->audioIn[kBlock - 1], 0.5f, 1e-3);
}

TEST(Oversampler, RunsFactorTimesTheOuterSpanInChunksCutAtInnerBlocks)
{
    OversampledRig r;
    r.g.process(6);
    r.g.process(10);
    // A sub-block of 10 at offset 6: 40 inner samples, stage position 6 -> 16.
    EXPECT_EQ(r.oversampler->inputStage->stagePosition, 16);
    EXPECT_EQ(r.oversampler->outputStage->stagePosition, 16);
    r.g.process(80);
    r.g.process(kBlock);
    // Inner blocks of 96 samples: an outer block of 96 is four of them.
    const std::vector<TestModule::Span> expected = {{0, 24, 0},   {24, 40, 24}, {64, 32, 64},  {0, 96, 96},
                                                    {0, 96, 192}, {0, 96, 288}, {0, 96, 384}, {0, 96, 480},
                                                    {0, 96, 576}, {0, 96, 672}};
    EXPECT_EQ(r.mid->spans, expected);
    EXPECT_EQ(r.oversampler->SampleClock(), 2 * 4 * 96);
    EXPECT_EQ(r.oversampler->BlockStartClock(), 2 * 4 * 96);
    EXPECT_EQ(r.oversampler->NextGlobalStartClock(), 2 * 4 * 96 + 96);
    EXPECT_EQ(r.oversampler->getBlockPosition(), 0);
}

TEST(Oversampler, TheSignalIsTheSameWhetherTheHostSplitsItsBlocksOrNot)
{
    // Host blocks cut anywhere give the chunks the inner blocks cut alike.
    OversampledRig whole(0, true);
    OversampledRig split(0, true);
    float phase = 0.0f;
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < kBlock; ++i, phase += 0.37f)
        {
            const float v = 0.6f * std::sin(phase) + 0.3f * std::sin(2.9f * phase);
            whole.src->audioOut[i] = v;
            split.src->audioOut[i] = v;
        }
        whole.g.process(kBlock);
        for (int piece = 0; piece < kBlock; piece += 8)
            split.g.process(8);
        const std::vector<float> a(whole.dst->audioIn, whole.dst->audioIn + kBlock);
        const std::vector<float> c(split.dst->audioIn, split.dst->audioIn + kBlock);
        ASSERT_EQ(a, c) << "block " << b;
    }
    // Past the latency the signal is through.
    EXPECT_GT(std::fabs(whole.dst->audioIn[kBlock - 1]), 0.0f);
}

TEST(Oversampler, RetimesEventsInAndOut)
{
    OversampledRig r;
    r.g.process(kBlock);
    r.mid->seen.clear();
    // In: outer 96 + 10 is inner 424; the input stage adds its 13 x 4.
    const float in = 0.5f;
    r.src->GetPlug(TestModule::FloatOut)->Transmit(kBlock + 10, sizeof(in), &in);
    // Out: inner 4 x 96 + 23, plus the output stage's 260, leaves at
    // (407 + 260) / 4 = 166 outer (truncated).
    const float out = 0.75f;
    r.mid->GetPlug(TestModule::FloatOut)->Transmit(4 * kBlock + 23, sizeof(out), &out);
    for (int b = 0; b < 2; ++b)
        r.g.process(kBlock);

    ASSERT_FALSE(r.mid->seen.empty());
    EXPECT_EQ(r.mid->seen.back().time, 4 * (kBlock + 10) + 52);
    EXPECT_EQ(r.mid->seen.back().floatIn, 0.5f);
    // Through the container plug and through the patch cable alike.
    for (TestModule* m : {r.dst, r.tap})
    {
        bool outSeen = false;
        for (const TestModule::Seen& s : m->seen)
            if (s.plug == TestModule::FloatIn && s.floatIn == 0.75f)
            {
                EXPECT_EQ(s.time, (4 * kBlock + 23 + 260) / 4);
                outSeen = true;
            }
        EXPECT_TRUE(outSeen);
    }
}

int64_t innerClockAtCall = -1;

TEST(Oversampler, DelayedCallInsideASubBlockRunsAtItsTime)
{
    OversampledRig r;
    r.g.process(kBlock);
    innerClockAtCall = -1;
    r.oversampler->RunDelayed(kBlock + 50, [](EventProcessor* p) {
        innerClockAtCall = static_cast<ug_oversampler*>(p)->innerClock;
    });
    r.g.process(kBlock);
    EXPECT_EQ(innerClockAtCall, 4 * (kBlock + 50));
    // The inner graph still ran the whole sub-block, split at the call.
    EXPECT_EQ(r.oversampler->SampleClock(), 4 * 2 * kBlock);
    EXPECT_EQ(r.mid->spans.back().clock + r.mid->spans.back().frames, 4 * 2 * kBlock);
}

TEST(Oversampler, AStreamStopDrainsBothStagesBeforeTheOneOffLeaves)
{
    OversampledRig r(0, true);
    r.g.process(kBlock);
    r.dst->seen.clear();
    const int64_t t0 = kBlock + 4;
    r.src->GetPlug(TestModule::AudioOut)->TransmitState(t0, ST_ONE_OFF);
    for (int b = 0; b < 4; ++b)
        r.g.process(kBlock);
    // Streaming goes on through the input stage's drain of 26 x 4 inner
    // samples and the output stage's flush of 520.
    std::vector<std::pair<int64_t, state_type>> states;
    for (const TestModule::Seen& s : r.dst->seen)
        if (s.plug == TestModule::AudioIn)
            states.emplace_back(s.time, s.state);
    const std::vector<std::pair<int64_t, state_type>> expected = {{t0, ST_RUN},
                                                                  {t0 + (104 + 520) / 4, ST_ONE_OFF}};
    EXPECT_EQ(states, expected);
}

TEST(Oversampler, ReportsAndCompensatesItsLatencyInOuterSamples)
{
    // 13 x 4 in the input stage and 260 in the output stage: 312 inner.
    OversampledRig r(1);
    EXPECT_EQ(r.oversampler->calcReportedLatency(), 78);
    EXPECT_EQ(r.oversampler->calcDelayCompensation(), 78);
    EXPECT_EQ(r.oversampler->latencyCompensationMax(), 4 * r.g.master.latencyCompensationMax());
    EXPECT_EQ(r.dst->calcReportedLatency(), 78);
}

TEST(Oversampler, AnAutomatorRouteRequestAddsAMidiPlugThatTakesNoEvents)
{
    OversampledRig r;
    r.oversampler->ReRoutePlugs();
    EXPECT_EQ(r.oversampler->plugCount(), 5); // no request, no plug
    r.oversampler->flags |= MF_NOT_SUSPENDED_WITH_VOICE;
    r.oversampler->ReRoutePlugs();
    ASSERT_EQ(r.oversampler->plugCount(), 6);
    EXPECT_EQ(r.oversampler->GetPlug(5)->datatype, DT_MIDI);
    EXPECT_FALSE(r.oversampler->GetPlug(5)->isOutput());
    // An event for it has no partner inside and is dropped.
    const float v = 1.0f;
    r.oversampler->SetPinValue(3, 5, DT_MIDI, &v, sizeof(v));
    r.g.process(kBlock);
    EXPECT_FALSE(r.oversampler->eventsPending());
    EXPECT_FALSE(r.oversampler->inputStage->eventsPending());
}

TEST(Oversampler, CloneRunsItsOwnCopyOfTheInnerGraph)
{
    OversampledRig r;
    CUGLookupList lookup;
    auto* clone = static_cast<ug_oversampler*>(r.oversampler->Clone(lookup));
    r.g.top->adopt(clone);
    ASSERT_NE(clone->innerContainer(), nullptr);
    EXPECT_NE(clone->innerContainer(), r.inner);
    EXPECT_EQ(clone->innerContainer()->AudioMaster(), clone->innerMaster());
    EXPECT_EQ(clone->factor, kFactor);
    EXPECT_EQ(clone->filterSetting, 14);
    ASSERT_NE(clone->inputStage, nullptr);
    ASSERT_NE(clone->outputStage, nullptr);
    EXPECT_NE(clone->inputStage, r.oversampler->inputStage);
    EXPECT_EQ(clone->inputStage->owner, clone);
    EXPECT_EQ(clone->outputStage->owner, clone);
    EXPECT_EQ(clone->outputStage->latency, 260);
    ASSERT_EQ(clone->proxies.size(), r.oversampler->proxies.size());
    for (size_t i = 0; i < clone->proxies.size(); ++i)
    {
        SCOPED_TRACE(i);
        UPlug* original = r.oversampler->proxies[i];
        UPlug* copy = clone->proxies[i];
        EXPECT_EQ(copy->Owner(), original->Owner() == r.oversampler->inputStage
                                     ? static_cast<ug_base*>(clone->inputStage)
                                     : static_cast<ug_base*>(clone->outputStage));
        EXPECT_EQ(copy->plugIndex, original->plugIndex);
    }
    EXPECT_EQ(clone->innerContainer()->GetPlug(3)->proxy, clone->GetPlug(0));
    EXPECT_EQ(clone->inputStage->outerPlugs[0], clone->GetPlug(0));
    EXPECT_EQ(clone->outputStage->outerPlugs[0], clone->GetPlug(2));
}

TEST(Oversampler, ProcessingAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    OversampledRig r;
    for (TestModule* m : {r.src, r.dst, r.tap, r.mid})
    {
        m->seen.reserve(1024);
        m->texts.reserve(1024);
        m->spans.reserve(1024);
    }
    r.g.shell.serviceFrames.reserve(64);
    r.g.process(kBlock);
    vt_test::NoAllocations none;
    const float v = 0.25f;
    for (int b = 1; b < 20; ++b)
    {
        r.src->GetPlug(TestModule::FloatOut)->Transmit(b * kBlock + 3, sizeof(v), &v);
        r.mid->GetPlug(TestModule::FloatOut)->Transmit(4 * b * kBlock + 5, sizeof(v), &v);
        r.g.process(kBlock);
    }
    EXPECT_EQ(none.count(), 0);
}
} // namespace

namespace
{
TEST(Oversampler, TheVoiceFanoutInsideWaitsForTheInputStage)
{
    OversampledRig r;
    auto* fanout = new ug_voice_host_control_fanout;
    r.inner->AddUG(fanout);
    fanout->SetAudioMaster(r.oversampler->innerMaster());
    // 13 outer samples at four times the rate.
    EXPECT_EQ(fanout->calcDelayCompensation(), 52);
    EXPECT_EQ(fanout->calcReportedLatency(), 52);
}
} // namespace
