/*
 * Follows a module through its life in the graph: set up from a patch element, fed with timed
 * events, put to sleep and woken, suspended and resumed, and cloned. The timing and resume tests
 * open the master and process one block first, to get the graph start out of the way, and only
 * then send values or change state. TestModule logs handled input changes in seen and processed
 * stretches of samples in spans, and the tests compare these logs with expected ones. Logged times
 * are absolute sample clocks, so the times in the timing cases are shifted by the first block of
 * 96.
 */
#include "modules/framework/ug_base.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/ug_debug_info.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/framework_rig.h"

using namespace framework_test;

namespace
{

// Has no Plugs element, so Setup makes just the fixed pins of the module description.
constexpr const char* kBareModule = R"(<Module Id="7" />)";

// --- Set-up from the patch element ---

TEST(Setup, BuildsFixedDynamicAndCopiedPlugsAndAppliesDefaultsThroughTheContainer)
{
    FrameworkRig g;
    // The first two elements only give defaults to fixed plugs. AutoCopy names the pin id to
    // duplicate, and an element with Direction and Datatype makes a dynamic plug. New plugs are
    // appended in the order of the elements, so the copy becomes plug 8 and the dynamic ones 9, 10
    // and 11.
    TestModule* m = g.addTestModule(R"(
        <Module Id="12">
          <Plugs>
            <Plug Idx="0" Default="2.5" />
            <Plug Idx="1" Default="42" />
            <Plug AutoCopy="8" />
            <Plug AutoCopy="99" />
            <Plug Direction="0" Datatype="6" Default="4" />
            <Plug Direction="1" Datatype="5" CV="true" />
            <Plug Direction="0" Datatype="8" />
          </Plugs>
        </Module>)");

    EXPECT_EQ(m->handle, 12);
    EXPECT_EQ(g.master.HandleToObject(12), m);

    // Eight fixed plugs (the auto-duplicating pin makes none), one copy of
    // it, and three dynamic plugs; an unknown AutoCopy adds nothing.
    ASSERT_EQ(m->plugCount(), 12);
    struct Expect
    {
        EDirection direction;
        EPlugDataType datatype;
        int32_t pinId;
    };
    // Row 8 keeps the id of the pin it copies, while the dynamic plugs of rows 9 to 11 have pin id
    // 0, so only their index tells them apart. In the patch, Datatype 6 is float, 5 audio and 8
    // int; Direction 0 is an input and 1 an output.
    const Expect expected[] = {
        {DR_IN, DT_FLOAT, 0}, {DR_IN, DT_INT, 1},    {DR_IN, DT_TEXT, 2},  {DR_IN, DT_BOOL, 3},
        {DR_IN, DT_AUDIO, 4}, {DR_OUT, DT_AUDIO, 5}, {DR_OUT, DT_FLOAT, 6}, {DR_IN, DT_ENUM, 7},
        {DR_IN, DT_FLOAT, 8}, {DR_IN, DT_FLOAT, 0},  {DR_OUT, DT_AUDIO, 0}, {DR_IN, DT_INT, 0},
    };
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->GetPlug(i)->plugIndex, i);
        EXPECT_EQ(m->GetPlug(i)->direction, expected[i].direction);
        EXPECT_EQ(m->GetPlug(i)->datatype, expected[i].datatype);
        EXPECT_EQ(m->GetPlug(i)->pinId, expected[i].pinId);
    }
    EXPECT_EQ(m->GetPlug(0)->io_variable, &m->floatIn) << "listed pins bind the module's members";
    EXPECT_EQ(m->GetPlug(10)->flags & UPF_CONTROL_VOLTAGE, UPF_CONTROL_VOLTAGE);
    EXPECT_EQ(m->GetPlug(9)->flags & UPF_CONTROL_VOLTAGE, 0);

    // Defaults of plugs 0, 1 and the first dynamic plug came through the
    // default setter; they arrive once the graph opens.
    ASSERT_NE(g.top->defaultSetter, nullptr);
    // What feeds plug 0 is the container's default setter, which does not count as a real
    // connection.
    EXPECT_FALSE(m->GetPlug(0)->HasNonDefaultConnection());
    // One setter plug for each applied default: plugs 0, 1 and 9. Plug 11 has no Default attribute
    // and stays unconnected.
    EXPECT_EQ(g.top->defaultSetter->plugCount(), 3);
    EXPECT_TRUE(m->GetPlug(11)->connections.empty());

    g.master.Open();
    g.process(96);
    EXPECT_EQ(m->floatIn, 2.5f);
    EXPECT_EQ(m->intIn, 42);
    ASSERT_EQ(m->seen.size(), 3u);
    EXPECT_EQ(m->seen[2].plug, 9) << "a dynamic input is told of its default too";
}

TEST(Setup, WithoutContainerDefaultsAreNotApplied)
{
    FrameworkRig g;
    // Not adopted by any container, so there is no default setter to connect plug 0 to. The eight
    // fixed plugs are made all the same.
    auto* m = static_cast<TestModule*>(testModuleInfo().BuildSynthOb());
    TiXmlDocument doc;
    doc.Parse(R"(<Module Id="3"><Plugs><Plug Idx="0" Default="9" /></Plugs></Module>)");
    m->Setup(&g.master, doc.RootElement());
    EXPECT_EQ(m->plugCount(), 8);
    EXPECT_TRUE(m->GetPlug(0)->connections.empty());
    EXPECT_EQ(g.top->defaultSetter, nullptr);
    // No container has taken the module over, so the test has to delete it.
    delete m;
}

TEST(Setup, TiedDynamicPlugsPairWithThePlugTheyName)
{
    FrameworkRig g;
    // Has to exist before the Setup below, which looks up handle 20 to find the partner plug.
    TestModule* inner = g.addTestModule(R"(<Module Id="20" />)");
    auto* tied = g.top->add<Plain>();
    // Setup goes by this flag when it makes the dynamic plugs, so it has to be set first.
    tied->flags |= MF_TIED_DYNAMIC_PLUGS;
    TiXmlDocument doc;
    doc.Parse(R"(<Module Id="21"><Plugs>
        <Plug Direction="1" Datatype="6" TiedTo="20" TiedToPinIdx="0" CV="1" />
        <Plug Direction="1" Datatype="6" TiedTo="55" TiedToPinIdx="0" />
      </Plugs></Module>)");
    // The tie is stored on both plugs, so either one leads to the other. The second element names
    // handle 55, which no module here has: its plug is still made, but without a partner.
    tied->Setup(&g.master, doc.RootElement());
    ASSERT_EQ(tied->plugCount(), 2);
    EXPECT_EQ(tied->GetPlug(0)->GetTiedTo(), inner->GetPlug(0));
    EXPECT_EQ(inner->GetPlug(0)->GetTiedTo(), tied->GetPlug(0));
    EXPECT_EQ(tied->GetPlug(0)->flags & UPF_CONTROL_VOLTAGE, 0) << "tied plugs read no CV attribute";
    EXPECT_EQ(tied->GetPlug(1)->GetTiedTo(), nullptr) << "an unknown handle ties nothing";
}

TEST(Setup, ParameterAndHostControlPinsAreBoundThroughTheContainer)
{
    // Adds nothing but Create, so all that is checked here comes from ug_base and the description
    // below.
    class Bound : public ug_base
    {
    public:
        ug_base* Create() override { return new Bound; }
    };
    // The pins take different routes: hostConnect or parameterId, as input or as output. Signal
    // has neither and shows that a plain audio pin is bound to nothing.
    static Module_Info info(
        []() -> ZvModule* { return new Bound; },
        R"(<Plugin id="Bound Pins"><Parameters><Parameter id="3" datatype="float" /></Parameters><Audio latency="16">
             <Pin name="Gate" datatype="float" hostConnect="Voice/Gate" />
             <Pin name="Amount" datatype="float" parameterId="3" />
             <Pin name="Level" datatype="float" direction="out" parameterId="3" />
             <Pin name="Signal" datatype="float" rate="audio" />
             <Pin name="Counter" datatype="int" direction="out" hostConnect="User/Int0" />
           </Audio></Plugin>)");
    ASSERT_EQ(info.getDspPins().size(), 5u);

    FrameworkRig g;
    auto* m = static_cast<ug_base*>(info.BuildSynthOb());
    g.top->adopt(m);
    TiXmlDocument doc;
    doc.Parse(R"(<Module Id="30" />)");
    m->Setup(&g.master, doc.RootElement());

    EXPECT_EQ(m->getReportedSelfLatency(), 16);
    ASSERT_EQ(m->plugCount(), 5);
    EXPECT_EQ(m->GetPlug(1)->flags & UPF_PARAMETER, UPF_PARAMETER);
    EXPECT_EQ(m->GetPlug(0)->flags & UPF_HOST_CONTROL, UPF_HOST_CONTROL);
    using B = TestContainer::Binding;
    // Bindings come in pin order, with plug 3 left out. A parameter is named by the module's
    // handle, 30, and the parameter id, 3; a host control by its own constant, with -1 in the
    // place of the parameter id.
    EXPECT_EQ(g.top->bindings, (std::vector<B>{
                                   {"host control input", HC_VOICE_GATE, -1, m->GetPlug(0)},
                                   {"parameter input", 30, 3, m->GetPlug(1)},
                                   {"parameter output", 30, 3, m->GetPlug(2)},
                                   {"host control output", HC_USER_INT0, -1, m->GetPlug(4)},
                               }));
}

TEST(Setup, WithoutXmlTakesHandleMasterAndParametersFromTheContainer)
{
    FrameworkRig g;
    auto* m = static_cast<TestModule*>(testModuleInfo().BuildSynthOb());
    g.top->adopt(m);
    // These three are cleared after adopt, so the values checked below must have been set by
    // SetupWithoutCug.
    m->SetAudioMaster(nullptr);
    m->parameterContainer = nullptr;
    m->cpuParent = nullptr;
    // Gives the container a parameter container of its own to pass on to the module.
    g.top->parameterContainer = g.top;
    m->SetupWithoutCug();
    EXPECT_EQ(m->AudioMaster(), &g.master);
    // Without a patch element there is no Id to read, so the handle comes from the temporary
    // range; in a fresh rig it is the first of them.
    EXPECT_EQ(m->handle, ZvAudioMaster::kFirstTemporaryHandle);
    EXPECT_EQ(m->cpuParent, g.top);
    EXPECT_EQ(m->parameterContainer, g.top);
    EXPECT_EQ(m->plugCount(), 8) << "every listed pin but the auto-duplicating one";
}

TEST(Setup, GetPlugFindsTheFirstPinOfAName)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(kBareModule);
    EXPECT_EQ(m->GetPlug(std::wstring(L"Audio Out")), m->GetPlug(TestModule::AudioOut));
    // An unknown name gives null, so a caller has to check the result before using it.
    EXPECT_EQ(m->GetPlug(std::wstring(L"No Such Pin")), nullptr);
}

// --- Event-timed processing ---

struct Sent
{
    int64_t time; // after the first block
    int plug;
    int32_t value;
};

// Values to send and the logs they should leave. A span holds the offset in the block, the number
// of samples and the clock at its start: {10, 86, 10} covers samples 10 to 95.
struct TimingCase
{
    const char* name;
    std::vector<Sent> sent;
    std::vector<TestModule::Seen> seen; // times after the first block
    std::vector<TestModule::Span> spans;
    friend void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
};

class EventTiming : public testing::TestWithParam<TimingCase>
{
};

TEST_P(EventTiming, HandlesValuesInTimeAndPlugOrderWithEveryVariableInPlace)
{
    const TimingCase& c = GetParam();
    FrameworkRig g;
    TestModule* m = g.addTestModule(kBareModule);
    g.master.Open();
    g.process(96); // graph start
    // Only spans needs clearing. A module without defaults or connections logs no input change at
    // graph start, so seen is still empty here.
    m->spans.clear();

    for (const Sent& s : c.sent)
    {
        // SetPinValue gets an address, a datatype and a size, so the value must be in the plug's
        // own type before its address is passed.
        if (s.plug == TestModule::FloatIn)
        {
            const auto v = static_cast<float>(s.value);
            m->SetPinValue(96 + s.time, s.plug, DT_FLOAT, &v, 4);
        }
        else
        {
            m->SetPinValue(96 + s.time, s.plug, DT_INT, &s.value, 4);
        }
    }
    // An event stamped 96 after the first block belongs to the second of these two blocks, so a
    // single one would not reach it.
    g.process(96);
    g.process(96);

    std::vector<TestModule::Seen> expected = c.seen;
    for (auto& s : expected)
        s.time += 96;
    EXPECT_EQ(m->seen, expected);
    std::vector<TestModule::Span> spans = c.spans;
    for (auto& s : spans)
        s.clock += 96;
    EXPECT_EQ(m->spans, spans);
}

// A time stamp ends the running span: values at 10 and 30 cut the block of 96 into 10, 20 and 66
// samples. Of two values at time 10, the one for plug 0 is handled first although it was sent
// second, and both entries already show 3 and 5, so a handler sees all inputs of its moment. No
// empty span is run: an event at 0 leaves one span of 96, and one at 96 leaves the first block
// whole and is handled before the second runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventTiming,
    testing::Values(
        TimingCase{"no events run the whole block once", {}, {}, {{0, 96, 0}, {0, 96, 96}}},
        TimingCase{"plugs of one time stamp in plug order, all variables updated first",
                   {{10, TestModule::IntIn, 5}, {10, TestModule::FloatIn, 3}},
                   {{10, 0, ST_ONE_OFF, 3.0f, 5}, {10, 1, ST_ONE_OFF, 3.0f, 5}},
                   {{0, 10, 0}, {10, 86, 10}, {0, 96, 96}}},
        TimingCase{"a later value for the same plug and time replaces the earlier",
                   {{10, TestModule::FloatIn, 1}, {10, TestModule::FloatIn, 2}},
                   {{10, 0, ST_ONE_OFF, 2.0f, 0}},
                   {{0, 10, 0}, {10, 86, 10}, {0, 96, 96}}},
        TimingCase{"later time stamps wait for their span",
                   {{30, TestModule::IntIn, 7}, {10, TestModule::FloatIn, 3}},
                   {{10, 0, ST_ONE_OFF, 3.0f, 0}, {30, 1, ST_ONE_OFF, 3.0f, 7}},
                   {{0, 10, 0}, {10, 20, 10}, {30, 66, 30}, {0, 96, 96}}},
        TimingCase{"an event at the block end is handled at the start of the next block",
                   {{96, TestModule::FloatIn, 4}},
                   {{96, 0, ST_ONE_OFF, 4.0f, 0}},
                   {{0, 96, 0}, {0, 96, 96}}},
        TimingCase{"an event at the block start runs before any span",
                   {{0, TestModule::IntIn, 9}},
                   {{0, 1, ST_ONE_OFF, 0.0f, 9}},
                   {{0, 96, 0}, {0, 96, 96}}}),
    caseName<TimingCase>);

TEST(EventTiming, StreamEventsGiveStateRunOrChangedOnceAndLeaveStopBehind)
{
    FrameworkRig g;
    TestModule* source = g.addTestModule(kBareModule);
    TestModule* sink = g.addTestModule(R"(<Module Id="8" />)");
    source->connect(source->GetPlug(TestModule::AudioOut), sink->GetPlug(TestModule::AudioIn));
    g.master.Open();
    g.process(96);

    UPlug* out = source->GetPlug(TestModule::AudioOut);
    out->TransmitState(100, ST_RUN);
    out->TransmitState(120, ST_STOP);
    g.process(96);
    // The stop at 120 is reported as ST_ONE_OFF, a single change, while the plug itself is left in
    // ST_STOP. A handler that needs the lasting state has to read it from the plug.
    EXPECT_EQ(sink->seen, (std::vector<TestModule::Seen>{{100, TestModule::AudioIn, ST_RUN, 0.0f, 0},
                                                         {120, TestModule::AudioIn, ST_ONE_OFF, 0.0f, 0}}));
    EXPECT_EQ(sink->GetPlug(TestModule::AudioIn)->state, ST_STOP);
}

TEST(EventTiming, VoiceEventsReachTheContainersVoices)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(kBareModule);
    g.master.Open();
    g.process(96);

    // Builds the event by hand because a voice event carries three values: the state in parm1, the
    // level in parm2 and the voice number in parm3. The level travels as raw float bits, copied
    // and not converted, since a cast to integer would turn 0.5 into 0.
    auto post = [&](int type, int64_t time, int32_t state, float level, int voice) {
        ZorvaneEvent* e = m->allocateEvent();
        e->timeStamp = time;
        e->eventType = type;
        e->parm1 = state;
        std::memcpy(&e->parm2, &level, 4);
        e->setParm3(voice);
        m->AddEvent(e);
    };
    // Voice 2 stops at 100, and its level report at 103 does not move that start. Voice 3 is set
    // running at 101, so its silence starts with the report at 102. Each level report also leads
    // to a done check, at 102 and 103, ahead of the explicit one at 104; the two streaming state
    // events lead to none.
    post(UET_VOICE_STREAMING_STATE, 100, ST_STOP, 0.0f, 2);
    post(UET_VOICE_STREAMING_STATE, 101, ST_RUN, 0.0f, 3);
    post(UET_VOICE_LEVEL, 102, ST_STOP, 0.5f, 3);
    post(UET_VOICE_LEVEL, 103, ST_STOP, 0.25f, 2);
    post(UET_VOICE_DONE_CHECK, 104, ST_STOP, 0.0f, 4);
    post(UET_SUSPEND_VOICE, 105, 0, 0.0f, 5);
    g.process(96);

    EXPECT_EQ(g.top->silenceStart[2], 100) << "a level report keeps an earlier silence start";
    EXPECT_EQ(g.top->silenceStart[3], 102) << "silent from the first quiet level report";
    EXPECT_EQ(g.top->peakLevel[3], 0.5f);
    EXPECT_EQ(g.top->peakLevel[2], 0.25f);
    using V = TestContainer::VoiceCall;
    EXPECT_EQ(g.top->voiceCalls,
              (std::vector<V>{{"done check", 3, 102}, {"done check", 2, 103}, {"done check", 4, 104}, {"suspend", 5, 105}}));
}

// --- Sleep ---

TEST(Sleep, StaticOutputCountsDownOneBlockThenSleepsAndAnEventWakesIt)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(kBareModule);
    TestModule* reader = g.addTestModule(R"(<Module Id="8" />)");
    m->connect(m->GetPlug(TestModule::AudioOut), reader->GetPlug(TestModule::AudioIn));
    // Makes an input change start the countdown again, which the last check of this test relies
    // on.
    m->restartCountdownOnInput = true;
    g.master.Open();
    // process_static takes the samples it writes off static_output_count; once the count is spent,
    // process_sleep follows in the next block.
    m->SET_PROCESS_FUNC(&TestModule::process_static);

    g.process(96); // counts the whole block down
    EXPECT_FALSE(m->sleeping);
    EXPECT_EQ(m->static_output_count, 0);
    ASSERT_NE(reader->audioIn, nullptr);
    EXPECT_EQ(reader->audioIn[95], 0.25f);

    g.process(96); // process_sleep
    EXPECT_TRUE(m->sleeping);
    // The reader is told one last time, at clock 96, the first sample of the second block. After
    // that it depends on the buffer staying as it is.
    ASSERT_FALSE(reader->seen.empty()) << "the one-off reached the reader";
    EXPECT_EQ(reader->seen.back().state, ST_ONE_OFF);
    EXPECT_EQ(reader->seen.back().time, 96);
    // The module's flag and the master's list are kept separately; falling asleep has to change
    // both.
    EXPECT_TRUE(g.master.moduleList.isAsleep(m->executionIndex));
    m->spans.clear();
    g.process(96);
    EXPECT_TRUE(m->spans.empty()) << "a sleeping module costs nothing";
    EXPECT_EQ(reader->audioIn[0], 0.25f) << "its buffer keeps the last constant block";

    const float v = 1.0f;
    // SampleClock is 288 after three blocks, so the event is stamped 293. Sending it wakes the
    // module at once, before the next block is processed.
    m->SetPinValue(g.master.SampleClock() + 5, TestModule::FloatIn, DT_FLOAT, &v, 4);
    EXPECT_FALSE(m->sleeping);
    g.process(96);
    EXPECT_EQ(m->seen.back().time, 288 + 5);
    EXPECT_EQ(m->spans, (std::vector<TestModule::Span>{{5, 91, 293}})) << "runs again from the event on";
    // The change at 293 sets the count back to 96, and the 91 samples left in the block are then
    // taken off it, so 5 remain.
    EXPECT_EQ(m->static_output_count, 96 - 91) << "re-armed by the input change";
}

TEST(Sleep, APendingEventLaterInTheBlockKeepsTheModuleAwakeUntilItIsHandled)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(kBareModule);
    g.master.Open();
    g.process(96);
    // process_sleep would end processing in its first span, samples 0 to 49 of the block. The
    // event waiting at 50 has to prevent that, or its value would not be handled in this block;
    // the span after it then does put the module to sleep.
    m->SET_PROCESS_FUNC(&ug_base::process_sleep);
    const int32_t v = 3;
    m->SetPinValue(96 + 50, TestModule::IntIn, DT_INT, &v, 4);
    g.process(96);
    EXPECT_EQ(m->intIn, 3) << "the span before the event did not end processing";
    EXPECT_TRUE(m->sleeping) << "the span after it did";
}

TEST(Sleep, ASuspendedModuleIsNotWokenAndKeepsOnlyTheNewestOldValuePerPlug)
{
    // Blocks are 25 samples long, so after 30 samples the engine is inside the block from 25 to
    // 49, and events stamped before 25 count as old.
    FrameworkRig g(25);
    TestModule* m = g.addTestModule(kBareModule);
    g.master.Open();
    g.process(30); // the engine block now starts at 25
    m->SleepMode();
    // With this flag set, events are queued without waking the module, so nothing handles them and
    // the old ones would pile up if they were not thinned out.
    m->flags |= MF_SUSPENDED;
    for (int64_t t : {10, 20, 30})
    {
        const auto v = static_cast<float>(t);
        m->SetPinValue(t, TestModule::FloatIn, DT_FLOAT, &v, 4);
    }
    const int32_t i = 1;
    m->SetPinValue(5, TestModule::IntIn, DT_INT, &i, 4);
    EXPECT_TRUE(m->sleeping);
    std::vector<std::pair<int32_t, int64_t>> pending;
    // The queue is closed by the events member itself, so reaching its address means the end.
    // parm1 holds the plug index.
    for (ZorvaneEvent* e = m->firstEvent(); e && e != &m->events; e = e->next)
        pending.push_back({e->parm1, e->timeStamp});
    // Of the float values, 10 gives way to 20, since both lie before 25, while 30 is still ahead
    // and stays. The integer at 5 is the only value for its plug, so it stays too, and the queue
    // comes out in time order.
    EXPECT_EQ(pending, (std::vector<std::pair<int32_t, int64_t>>{{1, 5}, {0, 20}, {0, 30}}));
}

// --- Resume ---

struct ResumeCase
{
    const char* name;
    bool suspended;
    bool sleeping;
    bool pending;
    int countdown;
    bool awakeAfter;
    int countdownAfter;
    friend void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }
};

class Resume : public testing::TestWithParam<ResumeCase>
{
};

TEST_P(Resume, WakesOrReinsertsOnlyWhatTheVoiceSuspended)
{
    const ResumeCase& c = GetParam();
    FrameworkRig g;
    TestModule* m = g.addTestModule(kBareModule);
    g.master.Open();
    g.process(96);
    ASSERT_FALSE(m->eventsPending());

    // The order matters: suspended first, then asleep, then the event. SetPinValue would wake a
    // sleeping module that is not suspended, and the case of one asleep with an event waiting
    // could not be set up.
    if (c.suspended)
    {
        m->flags |= MF_SUSPENDED;
        g.master.SuspendModule(m);
    }
    if (c.sleeping)
        m->SleepMode();
    if (c.pending)
    {
        const float v = 1.0f;
        // Stamped 500, well past the 96 samples processed, so it is still pending when Resume
        // runs.
        m->SetPinValue(500, TestModule::FloatIn, DT_FLOAT, &v, 4);
    }
    m->static_output_count = c.countdown;

    m->Resume();
    EXPECT_EQ(m->flags & MF_SUSPENDED, 0);
    EXPECT_EQ(!g.master.moduleList.isAsleep(m->executionIndex), c.awakeAfter);
    // A module that was not put to sleep has a clear flag before and after, so the list is the
    // only thing that can change for it.
    EXPECT_EQ(!m->sleeping, c.awakeAfter || !c.sleeping);
    EXPECT_EQ(m->static_output_count, c.countdownAfter);
}

// 7 is a countdown under way and 96, a full block, one that was armed again. Only a suspended
// module that goes back to work is re-armed, and only if its count was not 0. One asleep without
// events has nothing to do, so Resume takes away its suspended flag and leaves the rest alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resume,
    testing::Values(ResumeCase{"not suspended: nothing changes", false, false, false, 7, true, 7},
                    ResumeCase{"asleep without events stays asleep, countdown untouched", true, true, false, 7, false, 7},
                    ResumeCase{"asleep with an event wakes and re-arms", true, true, true, 7, true, 96},
                    ResumeCase{"awake is listed again and re-armed", true, false, false, 7, true, 96},
                    ResumeCase{"a spent countdown stays spent", true, false, false, 0, true, 0}),
    caseName<ResumeCase>);

// --- Cloning ---

TEST(Clone, CopiesTheSharedSetupOntoEachCloneAndChainsThem)
{
    FrameworkRig g;
    TestModule* source = g.addTestModule(R"(<Module Id="40" Debugger="1">
        <Plugs><Plug Direction="0" Datatype="8" /></Plugs></Module>)");
    // Set after Setup, to show that clones take over the source's present values and not just
    // those of the patch.
    source->latency = 32;
    // Clones keep MF_POLYPHONIC and MF_DOWNSTREAM but not MF_SUSPENDED and MF_OPEN, which describe
    // the running state of this one instance.
    source->flags |= MF_POLYPHONIC | MF_SUSPENDED | MF_OPEN | MF_DOWNSTREAM;
    ASSERT_NE(source->debugProbe, nullptr);

    CUGLookupList lookup;
    // Clone and Copy both append to the end of the source's chain, which gives source, first,
    // second. Copy also enters the pair in the lookup, while Clone takes the lookup but enters
    // nothing for the source.
    ug_base* first = source->Clone(lookup);
    ug_base* second = source->Copy(&g.master, lookup);
    // The test owns the clones. Declared after the rig, they are deleted before it.
    std::unique_ptr<ug_base> keepFirst(first), keepSecond(second);

    EXPECT_EQ(source->NextClone(), first);
    EXPECT_EQ(first->NextClone(), second);
    EXPECT_EQ(second->NextClone(), nullptr);
    for (ug_base* c : {first, second})
    {
        ASSERT_NE(dynamic_cast<TestModule*>(c), nullptr);
        EXPECT_EQ(c->CloneOf(), source);
        EXPECT_EQ(c->handle, 40);
        EXPECT_EQ(c->latency, 32);
        EXPECT_EQ(c->moduleInfo, &testModuleInfo());
        EXPECT_EQ(c->cpuParent, source->cpuParent);
        EXPECT_EQ(c->parentContainer, source->parentContainer);
        EXPECT_EQ(c->parameterContainer, source->parameterContainer);
        EXPECT_EQ(c->AudioMaster(), &g.master);
        EXPECT_EQ(c->flags, MF_POLYPHONIC | MF_DOWNSTREAM);
        ASSERT_NE(c->debugProbe, nullptr);
        EXPECT_NE(c->debugProbe, source->debugProbe);
        EXPECT_EQ(c->debugProbe->module, c);
        ASSERT_EQ(c->plugCount(), source->plugCount());
        // Covers the dynamic plug as well: the source has eight fixed plugs and one made from the
        // patch element.
        for (int i = 0; i < c->plugCount(); ++i)
        {
            EXPECT_EQ(c->GetPlug(i)->datatype, source->GetPlug(i)->datatype);
            EXPECT_EQ(c->GetPlug(i)->pinId, source->GetPlug(i)->pinId);
        }
        // A pointer copied over from the source would have the clone's input write into the
        // source's member.
        EXPECT_EQ(c->GetPlug(0)->io_variable, &static_cast<TestModule*>(c)->floatIn) << "bound to the clone";
    }
    EXPECT_EQ(lookup.Lookup2(source), second) << "only the copy is recorded";
    EXPECT_EQ(lookup.size(), 1u);
    // A further copy joins the chain but does not replace the entry made by the first, so lookups
    // keep giving the same module.
    ug_base* third = source->Copy(&g.master, lookup);
    std::unique_ptr<ug_base> keepThird(third);
    EXPECT_EQ(lookup.Lookup2(source), second) << "the first copy stays recorded";

    // The module first has MF_POLYPHONIC from its source but no entry of its own, so the answer is
    // null and not the module itself. mono has neither flag nor entry and is returned unchanged by
    // both lookups.
    EXPECT_EQ(lookup.LookupPolyphonic(first), nullptr) << "a polyphonic module without copy";
    Plain mono;
    EXPECT_EQ(lookup.LookupPolyphonic(&mono), &mono);
    EXPECT_EQ(lookup.Lookup2(&mono), &mono);
}

#if VT_ASSERTS
// The range check aborts only in builds with VT_ASSERTS, hence the guard around the test.
TEST(Processing, ASpanBeyondTheEngineBlockAborts)
{
    FrameworkRig g(32);
    auto* m = g.top->add<Plain>();
    g.master.Open();
    // Start plus count may reach the block size but not pass it: 16 + 16 is 32 and fits, while 16
    // + 17 is 33. A negative start is refused as well.
    m->DoProcess(16, 16); // the rest of a block
    // EXPECT_DEATH runs the statement in a child process, so the abort leaves this module and its
    // rig usable for the next check.
    EXPECT_DEATH(m->DoProcess(16, 17), "VT_ASSERT\\(.*BlockSize\\(\\)\\) failed");
    EXPECT_DEATH(m->DoProcess(-1, 4), "VT_ASSERT");
}
#endif

} // namespace
