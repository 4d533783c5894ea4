// Processing, handling and sending allocate nothing once a graph runs. This
// file holds the framework test program's counting allocation functions.

#include <gtest/gtest.h>

#include "modules/framework/classic_fakes.h"
#include "modules/framework/framework_fakes.h"
#include "sdk/text/conversion.h"
#include "support/counting_allocator.h"

using namespace framework_test;

namespace
{

TEST(RealTime, SendingHandlingSleepingAndChangedDefaultsAllocateNothing)
{
    SKIP_WITHOUT_COUNTING();
    Graph g(32);
    TestModule* source = g.addTestModule(R"(<Module Id="1" />)");
    TestModule* sink = g.addTestModule(R"(<Module Id="2"><Plugs>
        <Plug Idx="1" Default="5" /><Plug Idx="4" Default="1" /></Plugs></Module>)");
    TestModule* reader = g.addTestModule(R"(<Module Id="3" />)");
    source->connect(source->GetPlug(TestModule::FloatOut), sink->GetPlug(TestModule::FloatIn));
    source->connect(source->GetPlug(TestModule::AudioOut), reader->GetPlug(TestModule::AudioIn));
    source->restartCountdownOnInput = true;
    g.master.Open();
    source->SET_PROCESS_FUNC(&TestModule::process_static);
    g.process(32);

    // Room for what the test doubles record.
    for (TestModule* m : {source, sink, reader})
    {
        m->spans.reserve(4096);
        m->seen.reserve(4096);
        m->texts.reserve(4096);
    }
    g.shell.serviceFrames.reserve(4096);
    const std::string intDefault = "7";
    const std::string audioDefault = "3";

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 0; block < 200; ++block)
        {
            const float v = static_cast<float>(block);
            const int64_t now = g.master.SampleClock();
            source->GetPlug(TestModule::FloatOut)->Transmit(now + 3, 4, &v);
            source->SetPinValue(now + 5, TestModule::IntIn, DT_INT, &block, 4);
            source->GetPlug(TestModule::AudioOut)->TransmitState(now + 7, block % 2 ? ST_RUN : ST_ONE_OFF);
            if (block == 100)
            {
                sink->GetPlug(TestModule::IntIn)->SetDefault2(intDefault);
                sink->GetPlug(TestModule::AudioIn)->SetDefault2(audioDefault);
            }
            g.process(32);
        }
        allocations = scope.count();
    }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(sink->floatIn, 199.0f);
    EXPECT_EQ(sink->intIn, 7);
    ASSERT_NE(sink->audioIn, nullptr);
    EXPECT_EQ(sink->audioIn[31], 0.3f);
    EXPECT_GE(reader->seen.size(), 200u) << "every stream state arrived";
    EXPECT_EQ(g.master.eventPool()->droppedCount(), 0);
}

TEST(RealTime, ClassicModulesAndTheirHostAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    classic_test::ClassicGraph g(32);
    classic_test::Recorder& r = g.recorder();
    r.onProcess = [](classic_test::Recorder& m, int32_t) {
        // Values of up to 8 bytes, stream states, a fault report and a
        // message toward the GUI, every block.
        const float v = static_cast<float>(m.processCalls);
        m.valueOut = v;
        m.host->setPin(3, classic_test::Recorder::ValueOut, sizeof(v), &v);
        m.host->setPinStreaming(5, classic_test::Recorder::SignalOut, m.processCalls % 2);
        m.host->setPin(0, classic_test::Recorder::ValueIn, sizeof(v), &v);
        m.host->sendMessageToGui(9, sizeof(v), &v);
    };
    g.open();
    g.process(32);
    r.record = false;
    for (TestModule* m : {g.source, g.sink})
    {
        m->spans.reserve(4096);
        m->seen.reserve(4096);
        m->texts.reserve(4096);
    }
    g.graph.shell.serviceFrames.reserve(4096);

    int32_t sdk[2] = {4, 8};
    std::vector<unsigned char> guiRecord(sizeof(sdk) + 8, 0x11);
    std::memcpy(guiRecord.data(), sdk, sizeof(sdk));

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 0; block < 200; ++block)
        {
            const float v = static_cast<float>(block);
            // Eight bytes: the most that travels inline.
            const double d = block * 0.5;
            g.source->GetPlug(TestModule::FloatOut)->Transmit(g.graph.master.SampleClock() + 7, sizeof(v), &v);
            g.adapter->SetPinValue(g.graph.master.SampleClock() + 9, classic_test::Recorder::ValueIn, DT_DOUBLE, &d,
                                   sizeof(d));
            if (block % 10 == 0)
            {
                zmpi::hosting::memory_input_stream stream(guiRecord);
                g.adapter->OnUiMsg(id_to_long("sdk"), stream);
            }
            g.process(32);
            g.graph.shell.guiQueue.Reset();
        }
        allocations = scope.count();
    }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(r.processCalls, 201);
    EXPECT_EQ(r.messageCount, 20);
    EXPECT_GE(g.sink->seen.size(), 400u) << "values and stream states arrived";
    EXPECT_EQ(g.graph.master.eventPool()->droppedCount(), 0);
}

} // namespace
