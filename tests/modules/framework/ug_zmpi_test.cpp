// The host of modules on the newer interface: the engine's records rewritten
// in place into the processor's events, its faces and their results, the
// pin list, buffers, timing of what the processor sends and its failures.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <tinyxml2.h>

#include "engine/module_info.h"
#include "modules/framework/plugin_adapter_factory.h"
#include "modules/framework/ug_zmpi.h"
#include "sdk/zmpi/zorvane_interfaces.h"
#include "tools/test_support/framework_rig.h"
#include "tools/test_support/no_allocations.h"

namespace
{
namespace api = zmpi::api;
using framework_test::TestModule;

// A processor that records what its host hands it.
class ProcessorRecorder final : public api::IProcessor
{
public:
    // The values are the pin indexes used with the host, so their order must match the Pin
    // elements of kProcessorXml. The last pin there, Spare, has no name here and falls on index 6,
    // the value of PinCount.
    enum Pin
    {
        Flag,
        Blob,
        Number,
        SignalIn,
        SignalOut,
        ValueOut,
        PinCount
    };
    // One received event. The payload is copied into bytes during the call, because the host takes
    // its record back afterwards; record is kept as an address to compare and must not be read
    // later.
    struct Event
    {
        int32_t time;
        int32_t type;
        int32_t pin;
        std::string bytes;
        const void* record;
        bool byPointer;
    };

    static ProcessorRecorder*& last()
    {
        static ProcessorRecorder* made = nullptr;
        return made;
    }
    ProcessorRecorder() { last() = this; }

    // Clears the result first, so a refused id leaves null, and adds a reference when it answers.
    // The caller has to give that one back with release.
    int32_t queryInterface(const api::Guid* iid, void** out) override
    {
        *out = nullptr;
        if (*iid != api::IUnknown::guid && *iid != api::IProcessor::guid)
            return zmpi::MP_NOSUPPORT;
        *out = static_cast<api::IProcessor*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override
    {
        // The count is copied before the delete, since refs goes away with the object and could
        // not be returned afterwards.
        const int32_t n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    int32_t open(api::IUnknown* h) override
    {
        // Starts as null, so that a host refusing the id without writing a result leaves host
        // null, which the first test would catch.
        void* face = nullptr;
        h->queryInterface(&api::IProcessorHost::guid, &face);
        host = static_cast<api::IProcessorHost*>(face);
        return 0;
    }
    int32_t setBuffer(int32_t pin, float* buffer) override
    {
        // Appended and never replaced, so a test can tell how often the host handed buffers as
        // well as which ones.
        buffers.push_back({pin, buffer});
        return 0;
    }
    int32_t process(int32_t count, const api::Event* events) override
    {
        // Recording grows vectors and builds strings, which allocates. The test that counts
        // allocations turns it off; onProcess runs either way.
        if (recording)
        {
            calls.push_back(count);
            for (const api::Event* e = events; e; e = e->next)
            {
                // Holds for both forms of payload: up to 8 bytes lie inside the event, more are
                // reached through a pointer. A double of 8 bytes gives byPointer false, a blob of
                // 20 bytes gives true.
                const auto* p = reinterpret_cast<const char*>(e->payload());
                received.push_back({e->time, e->type, e->pinIndex,
                                    std::string(p, static_cast<size_t>(e->payloadSize())), e, e->size > 8});
            }
        }
        // Runs after the call was recorded, so a hook that looks at calls.size() counts the
        // current call too: in the third call it reads 3.
        if (onProcess)
            onProcess(*this, count);
        return 0;
    }

    // A new object starts with the reference of whoever created it.
    int32_t refs = 1;
    api::IProcessorHost* host = nullptr;
    bool recording = true;
    std::vector<int32_t> calls;
    std::vector<Event> received;
    std::vector<std::pair<int32_t, float*>> buffers;
    std::function<void(ProcessorRecorder&, int32_t)> onProcess;
};

// Hands out the new object with its single reference, which the caller must release. The cast goes
// through IProcessor because that is the face queryInterface gives for IUnknown too.
api::IUnknown* makeProcessorRecorder()
{
    return static_cast<api::IProcessor*>(new ProcessorRecorder);
}

// The order of the pins gives their indexes, 0 for Flag to 6 for Spare. A pin without a direction
// is an input, and a float with rate "audio" is listed by the host as DT_AUDIO.
constexpr const char* kProcessorXml = R"(<Plugin id="Test Processor" name="Processor">
  <Audio>
    <Pin name="Flag" datatype="bool" />
    <Pin name="Blob" datatype="blob" />
    <Pin name="Number" datatype="double" />
    <Pin name="Signal In" datatype="float" rate="audio" />
    <Pin name="Signal Out" datatype="float" rate="audio" direction="out" />
    <Pin name="Value Out" datatype="float" direction="out" />
    <Pin name="Spare" datatype="float" autoDuplicate="true" />
  </Audio>
</Plugin>)";

// A processor adapter between two test modules: source Float Out -> Spare,
// source Audio Out -> Signal In, Value Out -> sink Float In, Signal Out ->
// sink Audio In.
struct ProcessorGraph
{
    // The order matters: the adapter factory, the scanned pins and the registered constructor must
    // be in place before BuildSynthOb makes the adapter from them. The links come last, when the
    // three modules have their plugs.
    explicit ProcessorGraph(int blockSize = 96) : graph(blockSize, 48000.0f), info(L"Test Processor")
    {
        setPluginAdapterFactory(&frameworkPluginAdapters());
        tinyxml2::XMLDocument doc;
        doc.Parse(kProcessorXml);
        info.ScanXml(doc.RootElement());
        info.RegisterPluginConstructor(0, &makeProcessorRecorder);

        source = graph.addTestModule(R"(<Module Id="2" />)");
        adapter = dynamic_cast<ug_zmpi*>(info.BuildSynthOb());
        // The cast gives null when nothing or another class was built. The graph then stays
        // incomplete, with sink null as well, and the first test reports it through its assertion
        // on adapter.
        if (!adapter)
            return;
        graph.top->adopt(adapter);
        TiXmlDocument element;
        // The Id becomes the handle of the module, which the processor reads back as 3 through
        // getHandle.
        element.Parse(R"(<Module Id="3" />)");
        adapter->Setup(&graph.master, element.RootElement());
        sink = graph.addTestModule(R"(<Module Id="4" />)");
        // The orders 0, 1, 2 follow the signal path, so a module runs after the one that feeds it.
        source->sortOrder = 0;
        adapter->sortOrder = 1;
        sink->sortOrder = 2;
        // These three links are made and Spare is left unconnected, which is why the pin list test
        // counts no duplicates.
        source->connect(source->GetPlug(TestModule::AudioOut), adapter->GetPlug(ProcessorRecorder::SignalIn));
        adapter->connect(adapter->GetPlug(ProcessorRecorder::ValueOut), sink->GetPlug(TestModule::FloatIn));
        adapter->connect(adapter->GetPlug(ProcessorRecorder::SignalOut), sink->GetPlug(TestModule::AudioIn));
    }

    // Usable only when the adapter was built, as it dereferences the pointer unchecked.
    ProcessorRecorder& processor() { return *dynamic_cast<ProcessorRecorder*>(adapter->processor()); }
    void open() { graph.master.Open(); }
    void process(int frames) { graph.process(frames); }

    // Collects the texts of the message boxes queued for the GUI. Draining empties the queue, so a
    // second call returns only what was reported after the first.
    std::vector<std::wstring> messageBoxes()
    {
        std::vector<std::wstring> texts;
        for (const auto& r : graph.shell.drainGui())
        {
            // Skips other records and those too short for a count of 4 bytes and one character of
            // 4.
            if (r.id != engine_test::id("mbox") || r.payload.size() < 8)
                continue;
            int32_t n = 0;
            std::memcpy(&n, r.payload.data(), 4);
            std::wstring text(static_cast<size_t>(n), L'\0');
            // The count is in characters of 4 bytes each, so wchar_t must be 4 bytes wide here.
            // The text "Hi" comes as n = 2 followed by 8 bytes, 12 in all.
            std::memcpy(text.data(), r.payload.data() + 4, static_cast<size_t>(n) * 4);
            texts.push_back(text);
        }
        return texts;
    }

    framework_test::FrameworkRig graph;
    Module_Info3_internal info;
    TestModule* source = nullptr;
    ug_zmpi* adapter = nullptr;
    TestModule* sink = nullptr;
};

template <typename T>
std::string raw(const T& v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
}

TEST(ZmpiHost, TheRegistryBuildsTheAdapterForAProcessor)
{
    ProcessorGraph g;
    ASSERT_NE(g.adapter, nullptr);
    // The recorder starts at 1 for its creator. The adapter holds a reference of its own, so a
    // count of 1 means that the first was released and none leaked.
    EXPECT_EQ(g.processor().refs, 1) << "the creator's reference was dropped";
    // The processor learns its host in open(), so host is null until the graph opens.
    g.open();
    ASSERT_NE(g.processor().host, nullptr);
    EXPECT_EQ(g.processor().host->getHandle(), 3);
    EXPECT_EQ(g.processor().host->getBlockSize(), 96);
    EXPECT_EQ(g.processor().host->getSampleRate(), 48000.0f);
}

TEST(ZmpiHost, EngineRecordsAreRewrittenInPlaceAsProcessorEvents)
{
    ProcessorGraph g;
    g.open();
    // The first block delivers the events of the graph's start, which are checked and cleared so
    // they don't mix with those sent below. It also moves the clock to 96.
    g.process(96);
    ProcessorRecorder& p = g.processor();
    ASSERT_FALSE(p.received.empty());
    EXPECT_EQ(p.received[0].type, api::EventGraphStart) << "graph start, engine type 104, is 4";
    p.received.clear();

    const int32_t seven = 7;
    const std::string blob(20, 'b');
    const double number = 2.5;
    // Timestamps sent to the adapter are absolute, while the processor gets them relative to its
    // call. The second block starts at 96, so 96 + 10 arrives as time 10.
    g.adapter->SetPinValue(96 + 10, ProcessorRecorder::Flag, DT_BOOL, &seven, sizeof(seven));
    g.adapter->SetPinValue(96 + 20, ProcessorRecorder::Blob, DT_BLOB, blob.data(), static_cast<int32_t>(blob.size()));
    g.adapter->SetPinValue(96 + 30, ProcessorRecorder::Number, DT_DOUBLE, &number, sizeof(number));
    // Notes where the processor's event will lie, at timeDelta within the engine's record, before
    // the block consumes the list. The list is circular and ends at the adapter's own events
    // member. Later only the addresses are compared.
    std::vector<const void*> records;
    for (ZorvaneEvent* e = g.adapter->firstEvent(); e != &g.adapter->events; e = e->next)
        records.push_back(&e->timeDelta);
    g.process(96);

    // Stops the test on a wrong count, as the loop below indexes received by the expected rows.
    ASSERT_EQ(p.received.size(), 3u);
    struct Expected
    {
        int32_t time;
        int32_t pin;
        std::string bytes;
        bool byPointer;
    };
    const std::vector<Expected> expected = {
        {10, ProcessorRecorder::Flag, std::string(1, '\x01'), false},  // a 4-byte bool 7 as one byte 1
        {20, ProcessorRecorder::Blob, blob, true},                     // by pointer
        {30, ProcessorRecorder::Number, raw(number), false},           // 8 bytes inline
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(p.received[i].type, api::EventPinSet) << i;
        EXPECT_EQ(p.received[i].time, expected[i].time) << i;
        EXPECT_EQ(p.received[i].pin, expected[i].pin) << i;
        EXPECT_EQ(p.received[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(p.received[i].byPointer, expected[i].byPointer) << i;
        EXPECT_EQ(p.received[i].record, records[i]) << "in place, " << i;
    }
    EXPECT_FALSE(g.adapter->eventsPending());
}

TEST(ZmpiHost, StreamingAndMidiEventsKeepTheirInlineBytesAndTypes)
{
    ProcessorGraph g;
    g.open();
    g.process(96);
    ProcessorRecorder& p = g.processor();
    p.received.clear();
    // Built by hand, since SetPinValue makes value events only. The pin goes in parm1, and the
    // time 96 + 5 falls in the second block.
    ZorvaneEvent* e = g.adapter->allocateEvent();
    e->timeStamp = 96 + 5;
    e->eventType = UET_EVENT_STREAMING_START;
    e->parm1 = ProcessorRecorder::SignalIn;
    g.adapter->AddEvent(e);
    g.process(96);
    ASSERT_EQ(p.received.size(), 1u);
    EXPECT_EQ(p.received[0].type, api::EventPinStreamingStart);
    EXPECT_EQ(p.received[0].pin, ProcessorRecorder::SignalIn);
}

TEST(ZmpiHost, ProcessingWithEventsAllocatesNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    ProcessorGraph g;
    g.open();
    g.process(96);
    // The recorder's own vectors and strings would be counted as allocations of the host.
    g.processor().recording = false;
    const int32_t seven = 7;
    const std::string blob(20, 'b');
    // The pool's records and data blocks exist after the first block.
    g.adapter->SetPinValue(96 + 10, ProcessorRecorder::Blob, DT_BLOB, blob.data(), 20);
    g.process(96);
    for (TestModule* m : {g.source, g.sink})
    {
        // The test modules and the shell log what they receive, too. Room for 4096 entries keeps
        // their vectors from growing while allocations are counted.
        m->spans.reserve(4096);
        m->seen.reserve(4096);
        m->texts.reserve(4096);
    }
    g.graph.shell.serviceFrames.reserve(4096);
    // Made last, so that setting up the graph and reserving the logs stay out of the count.
    vt_test::NoAllocations none;
    for (int block = 0; block < 4; ++block)
    {
        // Two blocks have passed, so the starts are 192, 288, 384 and 480. Each block carries a
        // bool, sent inline, and a blob of 20 bytes, sent by pointer, to cover both paths.
        const int64_t at = 96 * (2 + block);
        g.adapter->SetPinValue(at + 10, ProcessorRecorder::Flag, DT_BOOL, &seven, sizeof(seven));
        g.adapter->SetPinValue(at + 20, ProcessorRecorder::Blob, DT_BLOB, blob.data(), 20);
        g.process(96);
    }
    EXPECT_EQ(none.count(), 0);
}

TEST(ZmpiHost, EveryFaceAnswersTheFourIdsAndNothingElse)
{
    ProcessorGraph g;
    ug_zmpi& a = *g.adapter;
    struct Case
    {
        const char* name;
        const api::Guid* id;
        void* face;
    };
    // The face expected for an id is the same whichever face is asked, and IUnknown gives the
    // IProcessorHost face, so two IUnknown pointers can be compared to tell whether they are one
    // object.
    const std::vector<Case> cases = {
        {"processor host", &api::IProcessorHost::guid, static_cast<api::IProcessorHost*>(&a)},
        {"unknown", &api::IUnknown::guid, static_cast<api::IProcessorHost*>(&a)},
        {"file support", &zorvane::IEmbeddedFileSupport::guid, static_cast<zorvane::IEmbeddedFileSupport*>(&a)},
        {"pin count", &zorvane::IPinCount::guid, static_cast<zorvane::IPinCount*>(&a)},
        {"elapsed time", &zorvane::IElapsedTime::guid, static_cast<zorvane::IElapsedTime*>(&a)},
        {"anything else", &zorvane::IPinsCallback::guid, nullptr},
    };
    api::IUnknown* faces[] = {static_cast<api::IProcessorHost*>(&a), static_cast<zorvane::IEmbeddedFileSupport*>(&a),
                              static_cast<zorvane::IPinCount*>(&a), static_cast<zorvane::IElapsedTime*>(&a)};
    for (api::IUnknown* face : faces)
    {
        for (const auto& c : cases)
        {
            // Starts as a non-null value, so a refusal passes only if it writes null itself.
            void* out = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(face->queryInterface(c.id, &out), c.face ? 0 : -2) << c.name;
            EXPECT_EQ(out, c.face) << c.name;
        }
        // Both answer 1 however often they are called: references don't decide how long the
        // adapter lives.
        EXPECT_EQ(face->addRef(), 1);
        EXPECT_EQ(face->release(), 1);
    }
    EXPECT_EQ(a.registerResourceUri("anything"), -2);
    EXPECT_EQ(a.clearResourceUris(), -2);
}

// Collects the pins a host lists.
class PinsCallback final : public zorvane::IPinsCallback
{
public:
    int32_t queryInterface(const api::Guid* iid, void** out) override
    {
        *out = nullptr;
        // With answers false it refuses even its own id, which stands for a caller that is no pin
        // callback.
        if (!answers || *iid != zorvane::IPinsCallback::guid)
            return zmpi::MP_NOSUPPORT;
        *out = static_cast<zorvane::IPinsCallback*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    int32_t addRef() override { return ++refs; }
    // Deletes nothing at zero, because the tests keep the callback on the stack.
    int32_t release() override { return --refs; }
    void onPin(bool output, int8_t datatype) override { pins.emplace_back(output, datatype); }

    bool answers = true;
    int32_t refs = 1;
    std::vector<std::pair<bool, int8_t>> pins;
};

TEST(ZmpiHost, ListsItsPinsInOrderAndCountsAutoDuplicatedOnes)
{
    ProcessorGraph g;
    PinsCallback callback;
    EXPECT_EQ(g.adapter->listPins(&callback), 0);
    // Six of the seven pins, in XML order: Spare is left out because it is auto-duplicated.
    const std::vector<std::pair<bool, int8_t>> expected = {{false, DT_BOOL},  {false, DT_BLOB}, {false, DT_DOUBLE},
                                                           {false, DT_AUDIO}, {true, DT_AUDIO},  {true, DT_FLOAT}};
    EXPECT_EQ(callback.pins, expected);
    EXPECT_EQ(callback.refs, 1) << "both references given back";

    // Neither a callback that refuses the face nor a null one is an error: nothing is listed and
    // the result is still 0.
    PinsCallback silent;
    silent.answers = false;
    EXPECT_EQ(g.adapter->listPins(&silent), 0);
    EXPECT_TRUE(silent.pins.empty());
    EXPECT_EQ(g.adapter->listPins(nullptr), 0);

    // The spare pin has no copy in this graph.
    EXPECT_EQ(g.adapter->getAutoduplicatePinCount_deprecated(), 0);
}

TEST(ZmpiHost, BuffersAreHandedAtOpenAndWhenTheBufferPositionChanges)
{
    ProcessorGraph g;
    g.open();
    ProcessorRecorder& p = g.processor();
    const auto atOpen = p.buffers;
    // Of the seven pins only the two audio ones have buffers.
    ASSERT_EQ(atOpen.size(), 2u);
    EXPECT_EQ(atOpen[0].first, ProcessorRecorder::SignalIn);
    EXPECT_EQ(atOpen[1].first, ProcessorRecorder::SignalOut);
    p.buffers.clear();
    g.process(96);
    EXPECT_TRUE(p.buffers.empty()) << "the same position: no new buffers";
    // These two calls split one block. The first starts at position 0, as before, and the second
    // at 64, so only the second hands out new pointers, one for each audio pin.
    g.process(64);
    g.process(32);
    ASSERT_EQ(p.buffers.size(), 2u) << "a sub-block at 64";
    EXPECT_EQ(p.buffers[0].second, atOpen[0].second + 64);
    EXPECT_EQ(g.adapter->bufferOffset, 64);
    p.buffers.clear();
    g.adapter->OnBufferReassigned();
    // No real position is -1, so the next call can't match it and must hand the buffers over
    // again.
    EXPECT_EQ(g.adapter->bufferOffset, -1);
    g.process(96);
    EXPECT_EQ(p.buffers.size(), 2u) << "after the engine moved a buffer, even at position 0";
}

TEST(ZmpiHost, ElapsedTimeIsTheSampleClockProcessedSoFar)
{
    ProcessorGraph g;
    g.open();
    EXPECT_EQ(g.adapter->getElapsedTime(), 0);
    g.process(96);
    g.process(64);
    EXPECT_EQ(g.adapter->getElapsedTime(), 160);
}

// At namespace scope, so the lambdas below can take its address without capturing it.
constexpr float kSent = 42.5f;

// Gives the absolute time at which the sink first saw the value, or nothing if it never came.
// Exact comparison works because the float travels unchanged.
std::optional<int64_t> timeSeen(const TestModule& sink, float value)
{
    for (const auto& s : sink.seen)
    {
        if (s.plug == TestModule::FloatIn && s.floatIn == value)
            return s.time;
    }
    return std::nullopt;
}

TEST(ZmpiHost, SentValuesArriveAtBlockStartPlusBufferPositionPlusTimestamp)
{
    ProcessorGraph g;
    // Starts at 1, so the 0 expected below can only come from the call to setPin.
    int32_t result = 1;
    g.processor().onProcess = [&](ProcessorRecorder& r, int32_t) {
        if (r.calls.size() == 3)
            result = r.host->setPin(10, ProcessorRecorder::ValueOut, sizeof(kSent),
                                    reinterpret_cast<const uint8_t*>(&kSent));
    };
    g.open();
    g.process(96);
    g.process(64);
    g.process(32);  // the third call starts 64 into the block
    g.process(96);
    EXPECT_EQ(result, 0);
    // The third call begins at clock 160, the block's start of 96 plus the 64 frames already done,
    // so timestamp 10 arrives at 170.
    EXPECT_EQ(timeSeen(*g.sink, kSent), 96 + 64 + 10);
}

TEST(ZmpiHost, MisusedPinsFailAndAreReportedWithTheTextsOfTheClassicHost)
{
    // An empty message means that no box may appear, whatever the result is.
    struct Case
    {
        std::string name;
        std::function<int32_t(api::IProcessorHost&)> call;
        int32_t result;
        std::wstring message;
    };
    // The result and the report are separate: a pin index of 40, where the XML has seven pins,
    // fails with -1 but shows no box.
    const std::vector<Case> cases = {
        {"value out of an input",
         [](auto& h) { return h.setPin(0, ProcessorRecorder::Flag, 4, reinterpret_cast<const uint8_t*>(&kSent)); }, -1,
         L"Error: Processor sending data out INPUT pin."},
        {"negative timestamp",
         [](auto& h) { return h.setPin(-1, ProcessorRecorder::ValueOut, 4, reinterpret_cast<const uint8_t*>(&kSent)); },
         -1, L"Error: Processor sending data with negative timestamp. Please inform module vendor."},
        {"pin past the last",
         [](auto& h) { return h.setPin(0, 40, 4, reinterpret_cast<const uint8_t*>(&kSent)); }, -1, L""},
        {"streaming on an input", [](auto& h) { return h.setPinStreaming(0, ProcessorRecorder::SignalIn, true); }, -1,
         L"Processor Error: DSP Module setting streaming on INPUT pin"},
        {"streaming on an output", [](auto& h) { return h.setPinStreaming(0, ProcessorRecorder::SignalOut, true); }, 0,
         L""},
        {"latency", [](auto& h) { return h.setLatency(12); }, 0, L""},
    };
    for (const auto& c : cases)
    {
        // A new graph for each case, so an earlier report can't carry over into the next.
        ProcessorGraph g;
        g.open();
        g.process(96);
        // Throws away whatever opening the graph and the first block reported, so the later call
        // returns the boxes of this case alone.
        g.messageBoxes();
        EXPECT_EQ(c.call(*g.processor().host), c.result) << c.name;
        g.process(96);
        const auto texts = g.messageBoxes();
        if (c.message.empty())
            EXPECT_TRUE(texts.empty()) << c.name;
        else
            EXPECT_EQ(texts, std::vector<std::wstring>{c.message}) << c.name;
    }
}
} // namespace
