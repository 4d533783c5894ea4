/*
 * Checks the plugs of modules: how they parse and store values, receive defaults, send values and
 * stream states, and are linked, unlinked and rerouted. Sending puts timestamped events into the
 * receiving module's list; some tests read them there before any block runs, others open the
 * graph, process blocks and look at the receiver's variables. A default given before opening goes
 * to a setter module or to the connected source and is sent when the graph runs, while one changed
 * at run time wakes the setter again. Object values add counted references that their events must
 * give back.
 */
#include "modules/framework/uplug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sdk/core/mp_blob.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/framework_rig.h"

using namespace framework_test;

namespace
{

// A plug on a module of its own, with storage, for value tests.
struct Lone
{
    // The module isn't added to the rig's container, so its audio master is set by hand.
    // CreateBuffer comes last and gives the plug the storage that the value tests read through
    // io_variable.
    explicit Lone(EPlugDataType datatype, EDirection direction = DR_OUT)
    {
        module.SetAudioMaster(&g.master);
        plug = new UPlug(&module, direction, datatype);
        module.AddPlug(plug);
        plug->CreateBuffer();
    }
    // Declared before module, so that it is destroyed after it and the module's audio master
    // outlives the module. The block has 8 samples.
    FrameworkRig g{8};
    Plain module;
    UPlug* plug;
};

// Pin events waiting in a module's list, as (type, time).
std::vector<std::pair<int32_t, int64_t>> pendingOf(const ug_base& m)
{
    std::vector<std::pair<int32_t, int64_t>> out;
    // The list is circular, with the module's own events member as its end. The walk removes
    // nothing, so the events stay pending.
    for (ZorvaneEvent* e = m.events.next; e != &m.events; e = e->next)
        out.push_back({e->eventType, e->timeStamp});
    return out;
}

// --- Stream states ---

struct StateCase
{
    const char* name;
    // The calls to TransmitState in order, each a time and a state; received holds the events that
    // must then wait at the sink.
    std::vector<std::pair<int64_t, state_type>> sent;
    std::vector<std::pair<int32_t, int64_t>> received;
    // Lets the test library print the name of a case instead of its raw bytes.
    friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

class StreamStates : public testing::TestWithParam<StateCase>
{
};

TEST_P(StreamStates, SendOnlyChangesAndOneOneOffPerTime)
{
    // No block is processed here, so whatever the output sent still waits in the sink's list,
    // including events that a later one should have replaced.
    FrameworkRig g;
    auto* source = g.top->add<Plain>();
    auto* sink = g.top->add<Plain>();
    auto* out = new UPlug(source, DR_OUT, DT_AUDIO);
    auto* in = new UPlug(sink, DR_IN, DT_AUDIO);
    source->AddPlug(out);
    sink->AddPlug(in);
    source->connect(out, in);

    for (const auto& [time, state] : GetParam().sent)
        out->TransmitState(time, state);
    EXPECT_EQ(pendingOf(*sink), GetParam().received);
}

constexpr int32_t kStart = UET_EVENT_STREAMING_START;
constexpr int32_t kStop = UET_EVENT_STREAMING_STOP;

// A one-off travels as a stop event: it says that a value changed without a stream following.
// After a one-off at 5, a stop at 6 is therefore no change and sends nothing. At one time the
// newest state wins, so a run and a one-off both at 5 leave just the stop, while a one-off at 9
// after one at 5 is sent as a second event.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamStates,
    testing::Values(StateCase{"run twice sends one start", {{5, ST_RUN}, {6, ST_RUN}}, {{kStart, 5}}},
                    StateCase{"a first stop is no change", {{5, ST_STOP}}, {}},
                    StateCase{"one-off then stop sends one stop", {{5, ST_ONE_OFF}, {6, ST_STOP}}, {{kStop, 5}}},
                    StateCase{"one-off twice at one time sends one", {{5, ST_ONE_OFF}, {5, ST_ONE_OFF}}, {{kStop, 5}}},
                    StateCase{"one-off at two times sends two",
                              {{5, ST_ONE_OFF}, {9, ST_ONE_OFF}},
                              {{kStop, 5}, {kStop, 9}}},
                    StateCase{"a one-off after running is sent and replaces the start of that time",
                              {{5, ST_RUN}, {5, ST_ONE_OFF}, {5, ST_ONE_OFF}},
                              {{kStop, 5}}},
                    StateCase{"run then stop sends both", {{5, ST_RUN}, {8, ST_STOP}}, {{kStart, 5}, {kStop, 8}}},
                    StateCase{"run after a one-off starts again",
                              {{5, ST_ONE_OFF}, {7, ST_RUN}, {8, ST_STOP}},
                              {{kStop, 5}, {kStart, 7}, {kStop, 8}}}),
    caseName<StateCase>);

// --- Parsing defaults into storage ---

struct ParseCase
{
    const char* name;
    EPlugDataType datatype;
    const char* text;
    std::string raw; // the stored bytes (texts and blobs: their content)
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class SetBufferValue : public testing::TestWithParam<ParseCase>
{
};

TEST_P(SetBufferValue, StoresTheParsedTextByDatatype)
{
    const ParseCase& c = GetParam();
    // The plug is an output by default, and its storage has the form that the datatype under test
    // needs.
    Lone lone(c.datatype);
    lone.plug->SetBufferValue(c.text);
    const void* v = lone.plug->io_variable;
    ASSERT_NE(v, nullptr);
    std::string stored;
    // Texts and blobs are stored as objects, whose own bytes would hold pointers and sizes, so
    // their content is compared instead. The other datatypes are plain values and are compared
    // byte for byte.
    switch (c.datatype)
    {
    case DT_TEXT:
    {
        const auto& text = *static_cast<const std::wstring*>(v);
        stored.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
        break;
    }
    case DT_STRING_UTF8:
        stored = *static_cast<const std::string*>(v);
        break;
    case DT_BLOB:
    {
        const auto& blob = *static_cast<const MpBlob*>(v);
        stored.assign(reinterpret_cast<const char*>(blob.getData()), static_cast<size_t>(blob.getSize()));
        break;
    }
    default:
        // Takes as many bytes as the case expects, so an enum is compared over 2 bytes and a bool
        // over 1.
        stored.assign(static_cast<const char*>(v), c.raw.size());
        break;
    }
    EXPECT_EQ(stored, c.raw);
}

// Numbers are read as far as they go and the rest is ignored: "-12.9kg" gives -12 for an int, and
// "abc" gives 0, not an error. The two UTF-8 bytes c3 a9 become the single wide character e9, and
// the Base64 text AQID becomes the bytes 1, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetBufferValue,
    testing::Values(ParseCase{"enum as 16 bits", DT_ENUM, "7", rawOf<int16_t>(7)},
                    ParseCase{"negative enum", DT_ENUM, "-1", rawOf<int16_t>(-1)},
                    ParseCase{"int stops at the first non-digit", DT_INT, "-12.9kg", rawOf<int32_t>(-12)},
                    ParseCase{"int without a number is zero", DT_INT, "abc", rawOf<int32_t>(0)},
                    ParseCase{"float", DT_FLOAT, "1.25xyz", rawOf<float>(1.25f)},
                    ParseCase{"double", DT_DOUBLE, "2.5e3", rawOf<double>(2500.0)},
                    ParseCase{"bool from a non-zero integer", DT_BOOL, "3", rawOf<bool>(true)},
                    ParseCase{"bool zero", DT_BOOL, "0", rawOf<bool>(false)},
                    ParseCase{"wide text from UTF-8", DT_TEXT, "h\xc3\xa9", rawOf<wchar_t>(L'h') + rawOf<wchar_t>(0xe9)},
                    ParseCase{"UTF-8 text as it is", DT_STRING_UTF8, "abc", "abc"},
                    ParseCase{"blob from Base64", DT_BLOB, "AQID", bytes({1, 2, 3})}),
    caseName<ParseCase>);

TEST(SetBufferValueAudio, FillsAnOwnBlockWithTheVoltsAsSignal)
{
    // Ten volts are a signal of 1.0, so -2.5 is stored as -0.25. Text without a number gives
    // silence.
    for (const auto& [text, expected] : {std::pair{"10", 1.0f}, std::pair{"-2.5", -0.25f}, std::pair{"x", 0.0f}})
    {
        SCOPED_TRACE(text);
        Lone lone(DT_AUDIO);
        lone.plug->SetBufferValue(text);
        ASSERT_NE(lone.plug->buffer, nullptr);
        EXPECT_TRUE(lone.plug->ownsStorage());
        // A value no case expects, so the comparison fails if CheckAllSame doesn't write its
        // result.
        float first = -99.0f;
        EXPECT_TRUE(lone.plug->CheckAllSame(first));
        EXPECT_EQ(first, expected);
    }
}

// --- Build-time defaults ---

TEST(SetDefault, AnUnconnectedInputGetsAPlugOnTheDefaultSetterSentWhenItOpens)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(R"(<Module Id="5" />)");
    // Each default adds an output plug to the container's one default setter, in the order of the
    // calls, so the plug for FloatIn is number 0 and the one for TextIn number 1.
    m->GetPlug(TestModule::FloatIn)->SetDefault("3");
    m->GetPlug(TestModule::TextIn)->SetDefault("hi");

    ug_base* setter = g.top->defaultSetter;
    ASSERT_NE(setter, nullptr);
    ASSERT_EQ(setter->plugCount(), 2);
    UPlug* source = setter->GetPlug(0);
    EXPECT_TRUE(source->isOutput());
    EXPECT_EQ(source->datatype, DT_FLOAT);
    EXPECT_EQ(source->pinId, 0);
    // The flag marks a value that still has to be sent. It is set with the default and cleared
    // once the opened graph has sent it, as the end of this test checks.
    EXPECT_EQ(source->flags & UPF_PENDING_OUTPUT, UPF_PENDING_OUTPUT);
    float value = 0.0f;
    std::memcpy(&value, source->io_variable, 4);
    EXPECT_EQ(value, 3.0f);
    EXPECT_EQ(m->GetPlug(TestModule::FloatIn)->firstConnection(), source);
    // The input does have a connection, but one to the default setter doesn't count as made by the
    // patch.
    EXPECT_FALSE(m->GetPlug(TestModule::FloatIn)->HasNonDefaultConnection());
    EXPECT_EQ(m->floatIn, 0.0f) << "nothing is sent before the graph opens";

    g.master.Open();
    g.process(96);
    EXPECT_EQ(m->floatIn, 3.0f);
    EXPECT_EQ(m->textIn, L"hi");
    EXPECT_EQ(source->flags & UPF_PENDING_OUTPUT, 0);
}

TEST(SetDefault, AParameterInputGetsAValuelessPlugOnTheParameterSetter)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(R"(<Module Id="5" />)");
    UPlug* in = m->GetPlug(TestModule::IntIn);
    // Must be set before SetDefault, which picks the parameter setter instead of the default
    // setter by this flag.
    in->flags |= UPF_PARAMETER;
    in->SetDefault("42");
    ASSERT_NE(g.top->parameterSetter, nullptr);
    EXPECT_EQ(g.top->defaultSetter, nullptr);
    UPlug* source = g.top->parameterSetter->GetPlug(0);
    ASSERT_NE(source, nullptr);
    // Both bits are masked but only the parameter bit may be set: the plug has no value waiting to
    // be sent.
    EXPECT_EQ(source->flags & (UPF_PARAMETER | UPF_PENDING_OUTPUT), UPF_PARAMETER);
    // Starts at -1, so reading 0 proves that the storage holds zero and that the text "42" was not
    // put there.
    int32_t value = -1;
    std::memcpy(&value, source->io_variable, 4);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(in->firstConnection(), source);
}

TEST(SetDefault, HostControlAndMidiPlugsTakeNone)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(R"(<Module Id="5" />)");
    m->GetPlug(TestModule::FloatIn)->flags |= UPF_HOST_CONTROL;
    m->GetPlug(TestModule::FloatIn)->SetDefault("3");
    auto* midi = new UPlug(m, DR_IN, DT_MIDI);
    m->AddPlug(midi);
    midi->SetDefault("3");
    // The default setter is made on first need, so null shows that neither call created a plug.
    EXPECT_EQ(g.top->defaultSetter, nullptr);
}

TEST(SetDefault, AnAudioInputReadsTheMastersConstantBuffer)
{
    FrameworkRig g(16);
    TestModule* m = g.addTestModule(R"(<Module Id="5" />)");
    m->GetPlug(TestModule::AudioIn)->SetDefault("5");
    UPlug* source = g.top->defaultSetter->GetPlug(0);
    EXPECT_EQ(source->datatype, DT_AUDIO);
    // Volts become signal here as well: 5 is held as 0.5.
    EXPECT_EQ(g.master.getConstantPinVal(source), 0.5f);

    g.master.Open();
    ASSERT_NE(m->audioIn, nullptr);
    EXPECT_EQ(m->audioIn, source->buffer) << "the input reads its source's buffer";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m->audioIn[i], 0.5f);
}

TEST(SetDefault, AnAudioOutputBecomesAConstantAndAConnectedInputPassesItToItsSource)
{
    FrameworkRig g(16);
    TestModule* source = g.addTestModule(R"(<Module Id="5" />)");
    TestModule* sink = g.addTestModule(R"(<Module Id="6" />)");
    source->connect(source->GetPlug(TestModule::FloatOut), sink->GetPlug(TestModule::FloatIn));
    source->connect(source->GetPlug(TestModule::AudioOut), sink->GetPlug(TestModule::AudioIn));

    // The input is connected, so its default goes back to the output that feeds it and no plug is
    // made on a setter. The pending flag then has the source send the value.
    sink->GetPlug(TestModule::FloatIn)->SetDefault("1.5");
    EXPECT_EQ(source->floatOut, 1.5f) << "parsed into the source's own variable";
    EXPECT_EQ(source->GetPlug(TestModule::FloatOut)->flags & UPF_PENDING_OUTPUT, UPF_PENDING_OUTPUT);

    source->GetPlug(TestModule::AudioOut)->SetDefault("-10");
    EXPECT_EQ(g.master.getConstantPinVal(source->GetPlug(TestModule::AudioOut)), -1.0f);
    g.master.Open();
    ASSERT_NE(source->audioOut, nullptr);
    EXPECT_EQ(source->audioOut[0], -1.0f);
    // Connected audio plugs share one buffer, so the constant reaches the sink without a copy.
    EXPECT_EQ(sink->audioIn, source->audioOut);
    EXPECT_EQ(g.top->defaultSetter, nullptr);
}

// --- Run-time defaults ---

TEST(SetDefault2, AnInputDefaultChangesOnTheDefaultSetterAndReachesTheInput)
{
    FrameworkRig g(16);
    // Plug 0 is the float input and plug 4 the audio input, whose default of 2 volts is a signal
    // of 0.2.
    TestModule* m = g.addTestModule(R"(<Module Id="5"><Plugs>
        <Plug Idx="0" Default="1" /><Plug Idx="4" Default="2" /></Plugs></Module>)");
    g.master.Open();
    // Two blocks of 16 bring the clock to 32 and give the setter time to send its values and fall
    // asleep, so the test can show that a new default wakes it.
    g.process(16);
    g.process(16);
    ug_base* setter = g.top->defaultSetter;
    ASSERT_TRUE(setter->sleeping);
    ASSERT_EQ(m->floatIn, 1.0f);
    // Keeps the address of the constant block to show below that the input moves to another block
    // and that this one isn't overwritten. Other inputs with the same default may read it.
    const float* constant = m->audioIn;
    ASSERT_EQ(constant[0], 0.2f);
    m->seen.clear();

    m->GetPlug(TestModule::FloatIn)->SetDefault2("4");
    m->GetPlug(TestModule::AudioIn)->SetDefault2("7");
    EXPECT_FALSE(setter->sleeping) << "the setter is woken";
    g.process(16);
    EXPECT_EQ(m->floatIn, 4.0f);
    EXPECT_NE(m->audioIn, constant) << "the changed default has a block of its own";
    EXPECT_EQ(m->audioIn[0], 0.7f);
    EXPECT_EQ(m->audioIn[15], 0.7f);
    EXPECT_EQ(constant[0], 0.2f) << "the shared constant is left alone";
    using S = TestModule::Seen;
    // Both changes arrive at 32, the start of the third block, as one-offs. The float comes first,
    // so the entry for the audio input already shows the new 4.0 as the module's float value.
    EXPECT_EQ(m->seen, (std::vector<S>{{32, TestModule::FloatIn, ST_ONE_OFF, 4.0f, 0},
                                        {32, TestModule::AudioIn, ST_ONE_OFF, 4.0f, 0}}));
}

// --- Sending values ---

TEST(Transmit, QueuesTheValueOnEveryConnectedPlugAndKeepsTheBytes)
{
    FrameworkRig g;
    TestModule* source = g.addTestModule(R"(<Module Id="5" />)");
    TestModule* a = g.addTestModule(R"(<Module Id="6" />)");
    auto* b = g.top->add<Plain>();
    auto* bIn = new UPlug(b, DR_IN, DT_FLOAT);
    b->AddPlug(bIn);
    UPlug* out = source->GetPlug(TestModule::FloatOut);
    source->connect(out, a->GetPlug(TestModule::FloatIn));
    // Linked by hand: each plug has its own list of connections, so both sides must be entered.
    out->connections.push_back(bIn); // a second input of the same output
    bIn->connections.push_back(out);

    const float v = 0.75f;
    out->Transmit(40, 4, &v);
    EXPECT_EQ(out->lastTransmittedBytes(), rawOf(v));
    for (ug_base* m : {static_cast<ug_base*>(a), static_cast<ug_base*>(b)})
    {
        // In a value event parm1 is the index of the input on the receiving module and parm2 the
        // number of bytes. One output thus sends different parm1 values to its two receivers.
        ZorvaneEvent* e = m->firstEvent();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->eventType, UET_EVENT_SETPIN);
        EXPECT_EQ(e->timeStamp, 40);
        EXPECT_EQ(e->parm2, 4);
        EXPECT_EQ(e->pool, g.master.eventPool()) << "records come from the receiver's audio master";
    }
    EXPECT_EQ(a->firstEvent()->parm1, TestModule::FloatIn);
    EXPECT_EQ(b->firstEvent()->parm1, 0);

    // Forty wide characters of 4 bytes make 160 bytes.
    const std::wstring longText(40, L'x');
    UPlug* textOut = new UPlug(source, DR_OUT, DT_TEXT);
    source->AddPlug(textOut);
    textOut->Transmit(41, static_cast<int32_t>(longText.size() * 4), longText.data());
    EXPECT_EQ(textOut->lastTransmittedBytes(), std::string(reinterpret_cast<const char*>(longText.data()), 160))
        << "a value longer than the string's small buffer is kept whole";
}

TEST(Transmit, PolyphonicValuesReachOnlyPolyphonicModulesOfThatVoice)
{
    FrameworkRig g;
    auto* source = g.top->add<Plain>();
    auto* out = new UPlug(source, DR_OUT, DT_FLOAT);
    source->AddPlug(out);
    // Set by hand, as this output gets no default that would set it.
    out->flags |= UPF_PENDING_OUTPUT;
    struct Receiver
    {
        bool polyphonic;
        int voice;
        bool reached;
    };
    // A receiver needs both, being polyphonic and having voice 2. The first and last qualify, the
    // second has another voice, and the third has the voice but isn't polyphonic.
    const Receiver receivers[] = {{true, 2, true}, {true, 1, false}, {false, 2, false}, {true, 2, true}};
    std::vector<Plain*> modules;
    for (const Receiver& r : receivers)
    {
        auto* m = g.top->add<Plain>();
        m->SetPolyphonic(r.polyphonic);
        m->voiceNumber = r.voice;
        auto* in = new UPlug(m, DR_IN, DT_FLOAT);
        m->AddPlug(in);
        out->connections.push_back(in);
        in->connections.push_back(out);
        modules.push_back(m);
    }
    const float v = 1.0f;
    // The arguments are the time 10, the voice 2, the size of 4 bytes and the value.
    out->TransmitPolyphonic(10, 2, 4, &v);
    for (size_t i = 0; i < modules.size(); ++i)
        EXPECT_EQ(modules[i]->eventsPending(), receivers[i].reached) << i;
    EXPECT_EQ(out->flags & UPF_PENDING_OUTPUT, UPF_PENDING_OUTPUT) << "cleared only by a send at time 0";
    out->TransmitPolyphonic(0, 2, 4, &v);
    EXPECT_EQ(out->flags & UPF_PENDING_OUTPUT, 0);
}

TEST(Transmit, CurrentValuesGoOutInTheirRawFormAndAreKeptAsTheDatatypeHoldsThem)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(R"(<Module Id="5" />)");
    struct Row
    {
        EPlugDataType datatype;
        const char* text;
        std::string sent;
        std::string kept; // lastValueRaw
    };
    const std::string wideAb = rawOf<wchar_t>(L'a') + rawOf<wchar_t>(L'b');
    // Small types are widened to 4 bytes when sent and kept in their own size: the enum -3 goes
    // out as an int32 and is kept as an int16, and a bool goes out in 4 bytes but is kept in 1.
    // For the other datatypes both forms are the same. A receiver must therefore not expect the
    // stored size in the event.
    const Row rows[] = {
        {DT_ENUM, "-3", rawOf<int32_t>(-3), rawOf<int16_t>(-3)},
        {DT_BOOL, "1", rawOf<int32_t>(1), bytes({1})},
        {DT_INT, "9", rawOf<int32_t>(9), rawOf<int32_t>(9)},
        {DT_FLOAT, "0.5", rawOf<float>(0.5f), rawOf<float>(0.5f)},
        {DT_DOUBLE, "0.5", rawOf<double>(0.5), rawOf<double>(0.5)},
        {DT_TEXT, "ab", wideAb, wideAb},
        {DT_STRING_UTF8, "ab", "ab", "ab"},
        {DT_BLOB, "AQID", bytes({1, 2, 3}), bytes({1, 2, 3})},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.datatype);
        auto* out = new UPlug(m, DR_OUT, row.datatype);
        m->AddPlug(out);
        out->CreateBuffer();
        out->SetBufferValue(row.text);
        // A new output and a new sink for each row, so the first event in the sink's list belongs
        // to this row.
        auto* sink = g.top->add<Plain>();
        auto* in = new UPlug(sink, DR_IN, row.datatype);
        sink->AddPlug(in);
        m->connect(out, in);
        m->SendPinsCurrentValue(3, out);
        ZorvaneEvent* e = sink->firstEvent();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data()), static_cast<size_t>(e->parm2)), row.sent);
        EXPECT_EQ(static_cast<std::string>(out->lastValueRaw()), row.kept);
    }
}

// --- Object values ---

TEST(ObjectValues, EveryQueuedReferenceIsGivenBackWhenItsEventGoes)
{
    FrameworkRig g;
    auto* m = g.top->add<Plain>();
    auto* in = new UPlug(m, DR_IN, DT_OBJECT);
    m->AddPlug(in);
    g.master.Open();
    g.process(96);

    CountedObject replaced, delivered, pendingAtTeardown;
    // The value of an object pin is the pointer itself, so SetPinValue gets the address of a
    // pointer and a size of 8 bytes.
    IPinValueObject* p = &replaced;
    m->SetPinValue(100, 0, DT_OBJECT, &p, 8);
    EXPECT_EQ(replaced.references, 2) << "the event holds one reference";
    p = &delivered;
    // Same pin and same time as the value before, so it takes the place of that event in the queue
    // instead of following it.
    m->SetPinValue(100, 0, DT_OBJECT, &p, 8);
    EXPECT_EQ(replaced.references, 1) << "given back when replaced";
    EXPECT_EQ(delivered.references, 2);
    // This block runs from 96 to 192 and so delivers the value set for 100.
    g.process(96);
    EXPECT_EQ(delivered.references, 1) << "given back after delivery";

    p = &pendingAtTeardown;
    // Far past the blocks processed so far, so this event is still queued when the module is
    // deleted.
    m->SetPinValue(10'000, 0, DT_OBJECT, &p, 8);
    EXPECT_EQ(pendingAtTeardown.references, 2);
    // The module is deleted by hand, so it is first taken out of the container's list and the
    // audio master's. Otherwise the container would delete it again, or the master would use it
    // after its end.
    g.top->modules.erase(std::find(g.top->modules.begin(), g.top->modules.end(), m));
    g.master.SuspendModule(m);
    g.master.moduleList.clear();
    delete m;
    EXPECT_EQ(pendingAtTeardown.references, 1) << "given back when the module goes";
}

TEST(ObjectValues, ASuspendedModuleGivesBackTheReferencesOfDiscardedValues)
{
    FrameworkRig g(25);
    auto* m = g.top->add<Plain>();
    auto* in = new UPlug(m, DR_IN, DT_OBJECT);
    m->AddPlug(in);
    g.master.Open();
    // Moves the clock to 30, past the first block of 25, before the module is marked as suspended.
    g.process(30);
    m->flags |= MF_SUSPENDED;
    CountedObject old, newest;
    IPinValueObject* p = &old;
    m->SetPinValue(10, 0, DT_OBJECT, &p, 8);
    p = &newest;
    m->SetPinValue(20, 0, DT_OBJECT, &p, 8);
    m->SetPinValue(30, 0, DT_OBJECT, &p, 8);
    EXPECT_EQ(old.references, 1) << "discarded";
    // One reference is the object's own and the events at 20 and 30 hold one each. Only the value
    // at 10 was dropped.
    EXPECT_EQ(newest.references, 3);
}

TEST(ObjectValues, ADefaultTextNeverBecomesAnAddress)
{
    // Object values are native addresses: pin defaults, 'setd' defaults and
    // stored texts reach a plug through SetBufferValue and must not set one.
    FrameworkRig g;
    auto* m = g.top->add<Plain>();
    auto* out = new UPlug(m, DR_OUT, DT_OBJECT);
    m->AddPlug(out);
    out->CreateBuffer();
    out->SetBufferValue("AQIDBAUGBwg=");  // eight bytes in Base64
    // Starts as a valid address, so the null expected below must have been read from the plug's
    // storage.
    void* address = &g;
    std::memcpy(&address, out->io_variable, sizeof(address));
    EXPECT_EQ(address, nullptr);
}

// --- Connections ---

TEST(Connect, LinksPlugsOfOneDatatypeAndTheInputTakesTheSourcesValue)
{
    FrameworkRig g;
    TestModule* source = g.addTestModule(R"(<Module Id="5" />)");
    TestModule* sink = g.addTestModule(R"(<Module Id="6" />)");
    // Set before the link is made: connect copies the source's present value into the input, and
    // no event or block is needed for it to arrive.
    source->floatOut = 6.5f;
    UPlug* out = source->GetPlug(TestModule::FloatOut);
    UPlug* in = sink->GetPlug(TestModule::FloatIn);
    source->connect(out, in);
    EXPECT_EQ(out->firstConnection(), in);
    EXPECT_EQ(in->firstConnection(), out);
    EXPECT_EQ(sink->floatIn, 6.5f);
    EXPECT_TRUE(in->HasNonDefaultConnection());
    EXPECT_TRUE(out->HasNonDefaultConnection());

    // No plain link joins datatypes that no converter joins.
    source->connect(out, sink->GetPlug(TestModule::EnumIn));
    EXPECT_TRUE(sink->GetPlug(TestModule::EnumIn)->connections.empty());
    auto* other = new UPlug(source, DR_OUT, DT_FLOAT);
    source->AddPlug(other);
    source->connect(other, in);
    // A float input takes one source, so the second connect leaves it with a single connection.
    EXPECT_EQ(in->connections.size(), 1u);

    // A proxy takes the connection in the input's place.
    auto* extra = new UPlug(sink, DR_IN, DT_FLOAT);
    sink->AddPlug(extra);
    // From here on connect goes to extra when it is given this input, so the input's own link no
    // longer stands in the way.
    in->proxy = extra;
    source->connect(other, in);
    EXPECT_EQ(extra->firstConnection(), other);

    // MIDI inputs take several sources; a MIDI output's variable is itself.
    auto* midiOut = new UPlug(source, DR_OUT, DT_MIDI);
    auto* midiOut2 = new UPlug(source, DR_OUT, DT_MIDI);
    auto* midiIn = new UPlug(sink, DR_IN, DT_MIDI);
    source->AddPlug(midiOut);
    source->AddPlug(midiOut2);
    sink->AddPlug(midiIn);
    midiOut->CreateBuffer();
    midiIn->CreateBuffer();
    // A MIDI input holds no value and so gets no storage, whereas the output's storage holds the
    // address of the plug, as the last check shows.
    EXPECT_EQ(midiIn->io_variable, nullptr);
    source->connect(midiOut, midiIn);
    source->connect(midiOut2, midiIn);
    EXPECT_EQ(midiIn->connections.size(), 2u);
    EXPECT_EQ(*static_cast<UPlug**>(midiOut->io_variable), midiOut);
}

TEST(Connect, DeletingConnectionsRemovesBothSidesOrOne)
{
    FrameworkRig g;
    auto* m = g.top->add<Plain>();
    auto* out = new UPlug(m, DR_OUT, DT_FLOAT);
    auto* a = new UPlug(m, DR_IN, DT_FLOAT);
    auto* b = new UPlug(m, DR_IN, DT_FLOAT);
    for (UPlug* p : {out, a, b})
        m->AddPlug(p);
    m->connect(out, a);
    m->connect(out, b);

    // DisConnect edits only the list of the plug it is called on, so the output still lists this
    // input. A caller that wants the link gone must clear the other side too or use
    // DeleteConnection, which handles both.
    a->DisConnect(out);
    EXPECT_TRUE(a->connections.empty());
    EXPECT_EQ(out->connections.size(), 2u) << "one side only";
    out->DeleteConnection(b);
    EXPECT_TRUE(b->connections.empty());
    EXPECT_EQ(out->connections.size(), 1u);
    // Linked again, so that DeleteConnectors meets two kinds of entries: a whole link to b, and
    // the one-sided entry left by DisConnect.
    m->connect(out, b);
    out->DeleteConnectors();
    EXPECT_TRUE(out->connections.empty());
    EXPECT_TRUE(b->connections.empty());
}

TEST(Connect, ReRouteWiresWhatFedTheTiedPlugToWhatThisPlugFed)
{
    FrameworkRig g;
    auto* outer = g.top->add<Plain>();
    auto* boundary = g.top->add<Plain>();
    auto* inner = g.top->add<Plain>();
    auto* source = new UPlug(outer, DR_OUT, DT_FLOAT);
    auto* containerIn = new UPlug(boundary, DR_IN, DT_FLOAT);
    auto* ioOut = new UPlug(boundary, DR_OUT, DT_FLOAT);
    auto* x = new UPlug(inner, DR_IN, DT_FLOAT);
    auto* y = new UPlug(inner, DR_IN, DT_FLOAT);
    outer->AddPlug(source);
    boundary->AddPlug(containerIn);
    boundary->AddPlug(ioOut);
    inner->AddPlug(x);
    inner->AddPlug(y);
    // A container's input and the plug that carries its signal inside are tied in both directions,
    // so the path reads source to containerIn, across the tie to ioOut, then to x and y.
    containerIn->tiedTo = ioOut;
    ioOut->tiedTo = containerIn;
    outer->connect(source, containerIn);
    boundary->connect(ioOut, x);
    boundary->connect(ioOut, y);

    // Afterwards the source feeds x and y directly, in their old order, and the tied pair has no
    // connections left. The call returns the plug it was tied to.
    EXPECT_EQ(ioOut->ReRoute(), containerIn);
    EXPECT_EQ(source->connections, (std::vector<ZvPlug*>{x, y}));
    EXPECT_EQ(x->firstConnection(), source);
    EXPECT_EQ(y->firstConnection(), source);
    EXPECT_TRUE(ioOut->connections.empty());
    EXPECT_TRUE(containerIn->connections.empty());
    EXPECT_EQ(containerIn->proxy, y) << "later connections to the container go to the last destination";
}

TEST(AudioValues, ReadAtTheOwnersBlockPositionAndTestedForOneValue)
{
    Lone lone(DT_AUDIO);
    float block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The plug reads from this array instead of its own block; the array must have the rig's 8
    // samples, since a whole block is tested.
    lone.plug->buffer = block;
    float first = 0.0f;
    EXPECT_TRUE(lone.plug->CheckAllSame(first));
    EXPECT_EQ(first, 1.0f);
    // Only the last sample differs, so the test passes only if the whole block is read.
    block[7] = 2.0f;
    EXPECT_FALSE(lone.plug->CheckAllSame(first));
    lone.module.m_clock = 7; // the block starts at 0
    // The position is the module's clock minus the start of the block, 7 - 0, so the value is
    // block[7], which is 2.0.
    EXPECT_EQ(lone.plug->getValue(), 2.0f);
}

} // namespace
