// A hand-built top-level graph on the real modules the wiring inserts: the
// host input fanned out from a mono host buffer, three sources summed by one
// adder, float to volts and volts to float through their own pins, and one
// value converter shared by two inputs.

#include <gtest/gtest.h>

#include "engine/module_factory.h"
#include "tools/test_support/framework_rig.h"
#include "modules/framework/plugin_adapter_factory.h"
#include "modules/framework/ug_vst_in.h"
#include "modules/link_anchors.h"

using namespace framework_test;

namespace
{
// Builds a small graph by hand, checks which converters and adders the connections inserted, and
// then runs audio and values through it. modulesOf() finds the inserted modules by their id, and
// joined() checks their wiring. The order matters: modules are registered before one is built,
// plugs are connected before sort orders are given, and the master is opened before processing
// starts.
std::vector<ug_base*> modulesOf(const TestContainer& c, const std::wstring& id)
{
    std::vector<ug_base*> found;
    for (ug_base* m : c.modules)
    {
        if (m->moduleInfo && m->moduleInfo->UniqueId() == id)
            found.push_back(m);
    }
    return found;
}

// A connection is listed at both of its ends, so a link known to one side alone does not count.
bool joined(const UPlug* from, const UPlug* to)
{
    return std::find(from->connections.begin(), from->connections.end(), to) != from->connections.end() &&
           std::find(to->connections.begin(), to->connections.end(), from) != to->connections.end();
}

TEST(HostGraph, RealConvertersAndAdderCarryTheHostSignalAndValues)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    setPluginAdapterFactory(&frameworkPluginAdapters());
    CModuleFactory::Instance()->RegisterExternalPluginsXmlOnce(nullptr);
    FrameworkRig g;
    auto* in = static_cast<ug_vst_in*>(CModuleFactory::Instance()->GetById(L"VST Input")->BuildSynthOb());
    g.top->adopt(in);
    in->SetupWithoutCug();
    // These plugs become numbers 1 to 3 of the host input, the numbers used for the connections
    // below.
    for (int c = 0; c < 3; ++c)
    {
        auto* p = new UPlug(in, DR_OUT, DT_AUDIO);
        in->AddPlug(p);
        p->CreateBuffer();
    }
    TestModule* values = g.addTestModule(R"(<Module Id="2" />)");
    TestModule* summed = g.addTestModule(R"(<Module Id="3" />)");
    TestModule* second = g.addTestModule(R"(<Module Id="4" />)");
    TestModule* third = g.addTestModule(R"(<Module Id="5" />)");

    UPlug* sumIn = summed->GetPlug(TestModule::AudioIn);
    // Three sources on one audio input make the wiring insert an adder, which the checks below
    // expect to be a single one.
    for (int c = 1; c <= 3; ++c)
        in->connect(in->GetPlug(c), sumIn);
    UPlug* floatOut = values->GetPlug(TestModule::FloatOut);
    // One float output feeds two integer inputs and one audio input. The integer inputs are
    // expected to share a converter, while the audio input gets one of another type.
    values->connect(floatOut, second->GetPlug(TestModule::IntIn));
    values->connect(floatOut, third->GetPlug(TestModule::IntIn));
    values->connect(floatOut, second->GetPlug(TestModule::AudioIn));
    in->connect(in->GetPlug(1), third->GetPlug(TestModule::FloatIn));

    const auto adders = modulesOf(*g.top, L"Float Adder2");
    ASSERT_EQ(adders.size(), 1u);
    EXPECT_EQ(adders[0]->plugCount(), 4);
    // The input's proxy is the adder's plug 1; the other three of its four plugs leave one for
    // each source.
    EXPECT_EQ(sumIn->proxy, adders[0]->GetPlug(1));
    const auto toInt = modulesOf(*g.top, L"ZV FloatToInt");
    ASSERT_EQ(toInt.size(), 1u);
    EXPECT_TRUE(joined(toInt[0]->GetPlug(1), second->GetPlug(TestModule::IntIn)));
    EXPECT_TRUE(joined(toInt[0]->GetPlug(1), third->GetPlug(TestModule::IntIn)));
    const auto toVolts = modulesOf(*g.top, L"FloatToVolts");
    ASSERT_EQ(toVolts.size(), 1u);
    EXPECT_TRUE(joined(floatOut, toVolts[0]->GetPlug(1)));
    EXPECT_TRUE(joined(toVolts[0]->GetPlug(2), second->GetPlug(TestModule::AudioIn)));
    const auto toFloat = modulesOf(*g.top, L"VoltsToFloat2");
    ASSERT_EQ(toFloat.size(), 1u);
    EXPECT_TRUE(joined(in->GetPlug(1), toFloat[0]->GetPlug(0)));
    EXPECT_TRUE(joined(toFloat[0]->GetPlug(3), third->GetPlug(TestModule::FloatIn)));

    // The inserted converters and the adder exist only after connecting, so this comes last.
    // Everything gets 1 first, then the sources 0 and the sinks 2, which leaves the inserted
    // modules between them. Running this loop after the others would overwrite their values.
    for (ug_base* m : g.top->modules)
        m->sortOrder = 1;
    in->sortOrder = 0;
    values->sortOrder = 0;
    for (TestModule* sink : {summed, second, third})
        sink->sortOrder = 2;
    g.master.Open();

    // A mono host: every input plug reads its one buffer.
    const std::vector<float> host(96, 0.25f);
    const float* buffers[] = {host.data()};
    values->floatOut = 2.9f;
    // The output variable is set first, because this call sends the value it holds at that moment.
    values->SendPinsCurrentValue(0, floatOut);
    // 40 blocks of 96 are 3840 samples, which gives the smoothed value time to arrive before it is
    // checked.
    for (int b = 0; b < 40; ++b)
    {
        in->setIoBuffers(buffers, 1);
        g.process(96);
    }
    ASSERT_NE(summed->audioIn, nullptr);
    // Three times 0.25; these numbers are exact in binary, so no tolerance is needed.
    EXPECT_EQ(summed->audioIn[0], 0.75f);
    EXPECT_EQ(summed->audioIn[95], 0.75f);
    ASSERT_FALSE(second->seen.empty());
    // 2.9 becomes 2, so the fraction is cut off and not rounded.
    EXPECT_EQ(third->seen.back().intIn, 2);
    EXPECT_EQ(second->intIn, 2);
    // 2.9 V is 0.29 on the audio scale, reached after the smoothing.
    ASSERT_NE(second->audioIn, nullptr);
    EXPECT_NEAR(second->audioIn[95], 0.29f, 1e-4f);
    // 0.25 is 2.5 V.
    EXPECT_NEAR(third->floatIn, 2.5f, 1e-6f);
}
} // namespace
