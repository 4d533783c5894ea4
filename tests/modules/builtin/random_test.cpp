// The random value modules: "random" jumps to a fresh value of the shared
// sequence at each trigger and sleeps in between; "ZV Random Voltage" runs
// its own minimal-standard sequence, repeatable from its handle when the
// host renders offline.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_random.h"
#include "modules/sdk/sdk_host.h"

using namespace builtin_test;

namespace
{
void sendTrigger(ug_base* m, int64_t time, bool on)
{
    m->SetPinValue(time, ug_random::TriggerIn, DT_BOOL, &on, sizeof(on));
}

struct RandomRig
{
    explicit RandomRig(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            modules.push_back(rig.add(L"random"));
            probes.push_back(rig.probe());
            Rig::wire(modules.back(), ug_random::Output, probes.back(), 0);
            modules.back()->SetUnusedPlugs2();
        }
        rig.open();
    }
    Rig rig;
    std::vector<ug_base*> modules;
    std::vector<Probe*> probes;
};

TEST(Random, HoldsOneValueFromTheStartThenSleeps)
{
    SharedRandomSequence expected(ug_random::sequence().state());
    RandomRig r;
    for (int i = 0; i < 4; ++i)
        r.rig.process(96);
    const float first = expected.next();
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 1.0f);
    EXPECT_EQ(r.probes[0]->samples, std::vector<float>(4 * 96, first));
    EXPECT_TRUE(r.modules[0]->sleeping) << "after holding the value for a block";
}

TEST(Random, EveryTrueTriggerDrawsAndFalseOnesDoNothing)
{
    SharedRandomSequence expected(ug_random::sequence().state());
    RandomRig r;
    const float v0 = expected.next();
    r.rig.process(96);
    sendTrigger(r.modules[0], 130, false);
    r.rig.process(96);
    sendTrigger(r.modules[0], 210, true);
    r.rig.process(96);
    sendTrigger(r.modules[0], 300, true); // true again: still a new value
    r.rig.process(96);
    r.rig.process(96);
    const float v1 = expected.next();
    const float v2 = expected.next();
    const std::vector<float>& y = r.probes[0]->samples;
    EXPECT_EQ(y[209], v0) << "a false trigger changes nothing";
    EXPECT_EQ(y[210], v1);
    EXPECT_EQ(y[299], v1);
    EXPECT_EQ(y[300], v2);
    EXPECT_EQ(y[479], v2);
    EXPECT_NE(v1, v2);
}

TEST(Random, ModulesDrawInterleavedFromOneSequence)
{
    SharedRandomSequence expected(ug_random::sequence().state());
    RandomRig r(2);
    r.rig.process(96);
    sendTrigger(r.modules[1], 100, true);
    sendTrigger(r.modules[0], 150, true);
    r.rig.process(96);
    // Within a block the first module handles its events before the second.
    const float a0 = expected.next(), b0 = expected.next(), a1 = expected.next(), b1 = expected.next();
    EXPECT_EQ(r.probes[0]->samples[0], a0);
    EXPECT_EQ(r.probes[1]->samples[0], b0);
    EXPECT_EQ(r.probes[1]->samples[100], b1);
    EXPECT_EQ(r.probes[0]->samples[150], a1);
}

using sdk_test::boolEvent;
using sdk_test::intEvent;
using sdk_test::SdkRig;

// The outputs of `triggers` blocks with the trigger on, after a start that
// sets the render mode (pin 0) and the trigger (pin 1).
std::vector<float> voltages(int renderMode, int32_t handle, int triggers)
{
    SdkRig<RandomFloat> rig;
    rig.host.handle = handle;
    rig.module->open();
    rig.process(8, {intEvent(0, 0, renderMode), boolEvent(0, 1, true)});
    for (int i = 0; i < triggers; ++i)
        rig.process(8, {boolEvent(0, 1, true)});
    return rig.sent<float>(2);
}

TEST(RandomVoltage, OfflineRenderingRepeatsTheSequenceOfTheHandle)
{
    // state' = 48271 state mod (2^31 - 1) from the handle; value = 10 (state - 1) / 2^31.
    std::vector<float> expected;
    uint64_t s = 1234;
    for (int i = 0; i < 5; ++i)
    {
        s = 48271 * s % 2147483647;
        expected.push_back(static_cast<float>(10.0 * static_cast<double>(s - 1) / 2147483648.0));
    }
    const std::vector<float> got = voltages(2, 1234, 4);
    ASSERT_EQ(got.size(), expected.size()) << "one value at the start, one per trigger";
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(voltages(2, 1234, 4), got) << "the same in every run";
    EXPECT_NE(voltages(2, 1235, 4), got);
}

TEST(RandomVoltage, OtherwiseEachRunDiffers)
{
    const std::vector<float> a = voltages(0, 1234, 3);
    const std::vector<float> b = voltages(0, 1234, 3);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_NE(a, b);
    for (float v : a)
        EXPECT_TRUE(v >= 0.0f && v <= 10.0f) << v;
}

TEST(RandomVoltage, EverySeedingFromTheDeviceStartsAFreshSequence)
{
    // A host that goes back and forth between offline and real time reseeds
    // each time; never twice the same real-time sequence, however often.
    SdkRig<RandomFloat> rig;
    rig.module->open();
    std::set<float> firsts;
    constexpr int kSeedings = 40;
    for (int i = 0; i < kSeedings; ++i)
    {
        rig.process(8, {intEvent(0, 0, i % 2 == 0 ? 0 : 1), boolEvent(0, 1, true)});
        firsts.insert(rig.sent<float>(2).back());
    }
    EXPECT_EQ(firsts.size(), static_cast<size_t>(kSeedings));
}

TEST(RandomVoltage, DrawsOnEveryUpdateWhileTriggeredAndSendsOnlyChanges)
{
    SdkRig<RandomFloat> rig;
    rig.process(8, {intEvent(0, 0, 2), boolEvent(0, 1, true)});
    rig.process(8, {boolEvent(0, 1, true)});
    rig.process(8, {intEvent(0, 0, 2)}); // only the render mode: reseeds and draws
    const std::vector<float> sent = rig.sent<float>(2);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0], sent[1]);
    EXPECT_EQ(sent[2], sent[0]) << "reseeded from the handle";
    rig.process(8, {boolEvent(0, 1, false)});
    EXPECT_EQ(rig.sent<float>(2).size(), 3u) << "off: nothing drawn";

    // A range of one value: drawn again and again, sent once.
    SdkRig<RandomFloat> fixed;
    fixed.module->minimum = fixed.module->maximum = 3.0f;
    fixed.process(8, {intEvent(0, 0, 2), boolEvent(0, 1, true)});
    fixed.process(8, {boolEvent(0, 1, true)});
    fixed.process(8, {boolEvent(0, 1, true)});
    EXPECT_EQ(fixed.sent<float>(2), std::vector<float>{3.0f});
}

TEST(RandomVoltage, IsRegisteredWithItsRenderModeBoundToTheHost)
{
    Module_Info* info = CModuleFactory::Instance()->GetById(L"ZV Random Voltage");
    ASSERT_NE(info, nullptr);
    std::vector<std::wstring> names;
    for (const auto& [index, pin] : info->getDspPins())
        names.push_back(pin->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"RenderMode", L"Trigger in", L"Output"}));
    EXPECT_EQ(info->getDspPins().begin()->second->getHostConnect(), HC_PROCESSOR_OFFLINE_RENDER_MODE);
}

TEST(RandomVoltage, SchrageStepMatchesTheDirectProduct)
{
    for (uint32_t s : {1u, 2u, 44488u, 127773u, 2147483646u, 1043618065u})
        EXPECT_EQ(minimalStandardNext(s), static_cast<uint32_t>(48271ull * s % 2147483647ull)) << s;
}
} // namespace
