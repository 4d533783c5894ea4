#pragma once
// A classic module on MpBase2 that records what its adapter hands it, its
// module description, and a graph that runs it in the framework's adapter
// between two recording modules, under a real ZvAudioMaster.

#include <functional>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <tinyxml2.h>

#include "engine/module_info.h"
#include "modules/framework/plugin_adapter_factory.h"
#include "modules/framework/ug_plugin3.h"
#include "sdk/queue/streams.h"
#include "sdk/zmpi/mp_base.h"
#include "tools/test_support/framework_rig.h"

namespace classic_test
{
using framework_test::TestModule;

// Copies its audio input to its audio output; never sleeps unless asked to.
class Recorder : public MpBase2
{
public:
    enum Pin
    {
        ValueIn,
        SignalIn,
        SignalOut,
        ValueOut,
        TextIn,
        TextOut,
        PinCount
    };

    struct Event
    {
        int32_t time;
        int32_t type;
        int32_t pin;
        std::string bytes;
        const void* record;
    };
    struct Call
    {
        int32_t frames;
        std::vector<Event> events;
    };
    struct Buffer
    {
        int32_t pin;
        float* buffer;
        friend bool operator==(const Buffer&, const Buffer&) = default;
    };
    struct Message
    {
        int32_t id;
        std::string bytes;
        friend bool operator==(const Message&, const Message&) = default;
    };

    Recorder()
    {
        made().push_back(this);
        initializePin(valueIn);
        initializePin(signalIn);
        initializePin(signalOut);
        initializePin(valueOut);
        initializePin(textIn);
        initializePin(textOut);
        setSubProcess(&Recorder::subProcess);
        setSleep(false);
    }
    ~Recorder() override { std::erase(made(), this); }

    // Every recorder alive, in order of construction.
    static std::vector<Recorder*>& made()
    {
        static std::vector<Recorder*> all;
        return all;
    }

    using MpBase2::process;
    using MpBase2::receiveMessageFromGui;

    int32_t open() override
    {
        if (onOpen)
            onOpen(*this);
        return MpBase2::open() + openResult;
    }
    int32_t setBuffer(int32_t pin, float* buffer) override
    {
        if (record)
            buffersSet.push_back({pin, buffer});
        return MpBase2::setBuffer(pin, buffer);
    }
    int32_t process(int32_t count, const zmpi::MpEvent* events) override
    {
        ++processCalls;
        if (!record)
        {
            if (onProcess)
                onProcess(*this, count);
            return MpBase2::process(count, events);
        }
        Call call{count, {}};
        for (const zmpi::MpEvent* e = events; e; e = e->next)
        {
            const auto* bytes = reinterpret_cast<const char*>(e->payload());
            call.events.push_back({e->time, e->type, e->pinId,
                                   std::string(bytes, static_cast<size_t>(e->payloadSize())), e});
        }
        calls.push_back(std::move(call));
        if (onProcess)
            onProcess(*this, count);
        return MpBase2::process(count, events);
    }
    int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) override
    {
        ++messageCount;
        if (record)
            messages.push_back({id, std::string(static_cast<const char*>(data), static_cast<size_t>(size))});
        return 0;
    }

    void subProcess(int32_t frames)
    {
        const float* in = signalIn.getBuffer();
        float* out = signalOut.getBuffer();
        if (!in || !out)
            return;
        for (int32_t i = 0; i < frames; ++i)
            out[blockPosition + i] = in[blockPosition + i];
    }

    MpControlPin<float, MP_IN> valueIn;
    AudioInPin signalIn;
    AudioOutPin signalOut;
    MpControlPin<float, MP_OUT> valueOut;
    StringInPin textIn;
    StringOutPin textOut;

    int32_t openResult = 0;
    // Off: only the counts are kept, so that nothing allocates.
    bool record = true;
    int processCalls = 0;
    int messageCount = 0;
    std::function<void(Recorder&)> onOpen;
    std::function<void(Recorder&, int32_t frames)> onProcess;
    std::vector<Call> calls;
    std::vector<Buffer> buffersSet;
    std::vector<Message> messages;
};

inline zmpi::IMpUnknown* makeRecorder()
{
    return static_cast<zmpi::IMpPlugin2*>(new Recorder);
}

inline constexpr const char* kRecorderXml = R"(<Plugin id="Test Classic" name="Classic">
  <Audio>
    <Pin name="Value In" datatype="float" />
    <Pin name="Signal In" datatype="float" rate="audio" />
    <Pin name="Signal Out" datatype="float" rate="audio" direction="out" />
    <Pin name="Value Out" datatype="float" direction="out" />
    <Pin name="Text In" datatype="string" />
    <Pin name="Text Out" datatype="string" direction="out" />
  </Audio>
</Plugin>)";

// A classic module type: its description read from module XML, with its
// constructor.
struct ClassicType
{
    explicit ClassicType(const char* xml = kRecorderXml, PluginConstructor make = &makeRecorder)
        : info(L"Test Classic")
    {
        tinyxml2::XMLDocument doc;
        doc.Parse(xml);
        info.ScanXml(doc.RootElement());
        info.RegisterPluginConstructor(0, make);
    }
    Module_Info3_internal info;
};

// The framework's adapters installed for the registry, as at load.
inline void installAdapters()
{
    setPluginAdapterFactory(&frameworkPluginAdapters());
}

// An adapter of the type in the graph's top container, set up from its
// module element; null when the description builds none.
inline ug_plugin3Classic* addAdapter(ClassicType& type, framework_test::FrameworkRig& graph,
                                     const std::string& moduleXml = "<Module />")
{
    installAdapters();
    auto* a = dynamic_cast<ug_plugin3Classic*>(type.info.BuildSynthOb());
    if (!a)
        return nullptr;
    graph.top->adopt(a);
    TiXmlDocument doc;
    doc.Parse(moduleXml.c_str());
    a->Setup(&graph.master, doc.RootElement());
    return a;
}

// A graph with a source TestModule, an adapter and a sink TestModule:
// source Float Out -> Value In, source Audio Out -> Signal In, Value Out ->
// sink Float In, Signal Out -> sink Audio In.
struct ClassicGraph
{
    explicit ClassicGraph(int blockSize = 96, float sampleRate = 48000.0f) : graph(blockSize, sampleRate)
    {
        installAdapters();
        source = graph.addTestModule(R"(<Module Id="2" />)");
        adapter = addAdapter(3);
        sink = graph.addTestModule(R"(<Module Id="4" />)");
        source->sortOrder = 0;
        adapter->sortOrder = 1;
        sink->sortOrder = 2;
        source->connect(source->GetPlug(TestModule::FloatOut), adapter->GetPlug(Recorder::ValueIn));
        source->connect(source->GetPlug(TestModule::AudioOut), adapter->GetPlug(Recorder::SignalIn));
        adapter->connect(adapter->GetPlug(Recorder::ValueOut), sink->GetPlug(TestModule::FloatIn));
        adapter->connect(adapter->GetPlug(Recorder::SignalOut), sink->GetPlug(TestModule::AudioIn));
    }

    // Another adapter of the recorder type in the top container.
    ug_plugin3Classic* addAdapter(int moduleHandle)
    {
        return classic_test::addAdapter(type, graph, "<Module Id=\"" + std::to_string(moduleHandle) + "\" />");
    }

    static Recorder& recorderOf(ug_plugin3Base* a) { return *dynamic_cast<Recorder*>(a->GetZmpiPlugin()); }
    Recorder& recorder() { return recorderOf(adapter); }
    zmpi::IMpHost& host() { return *recorder().host; }

    void open() { graph.master.Open(); }
    void process(int frames) { graph.process(frames); }

    // The message-box texts sent toward the GUI so far, in order.
    std::vector<std::wstring> messageBoxes() { return engine_test::messageBoxTexts(graph.shell.drainGui()); }

    ClassicType type;
    framework_test::FrameworkRig graph;
    TestModule* source = nullptr;
    ug_plugin3Classic* adapter = nullptr;
    TestModule* sink = nullptr;
};

// An iterator the host made: it answers its own id and not another, and its
// last reference deletes it (the caller's reference is given back here).
template <class Iterator>
void expectIteratorFaces(Iterator* iterator, const zmpi::MpGuid& own, const zmpi::MpGuid& other)
{
    void* face = nullptr;
    EXPECT_EQ(iterator->queryInterface(own, &face), 0);
    EXPECT_EQ(face, iterator);
    EXPECT_EQ(iterator->queryInterface(zmpi::MP_IID_UNKNOWN, &face), 0);
    EXPECT_EQ(face, iterator);
    EXPECT_EQ(iterator->queryInterface(other, &face), -2);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(iterator->release(), 2);
    EXPECT_EQ(iterator->release(), 1);
    EXPECT_EQ(iterator->release(), 0);
}
} // namespace classic_test
