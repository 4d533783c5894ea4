// The wiring with the real converter modules: each pair meets through the
// converter the registry files for it, run by the classic-module adapter.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/module_factory.h"
#include "tools/test_support/framework_rig.h"
#include "modules/framework/plugin_adapter_factory.h"
#include "tools/test_support/counting_allocator.h"
#include "tools/test_support/no_allocations.h"

using namespace framework_test;

namespace
{
// Plugs of any datatype; inputs record the raw value each change leaves.
class Ends : public ug_base
{
public:
    ug_base* Create() override { return new Ends; }
    // CreateBuffer has to run before the plug is used, because send and onSetPin both go through
    // io_variable.
    UPlug* add(EDirection direction, EPlugDataType datatype)
    {
        auto* p = new UPlug(this, direction, datatype);
        AddPlug(p);
        p->CreateBuffer();
        return p;
    }
    // Writes the value into the output's own variable, then announces it at the given time.
    // Nothing checks T against the plug's datatype, so the caller must pass the exact type: 0.1f
    // for DT_FLOAT, 0.1 for DT_DOUBLE.
    template <typename T> void send(UPlug* p, const T& value, int64_t time)
    {
        // A string owns storage and has to be assigned; copying its bytes would corrupt it.
        if constexpr (std::is_same_v<T, std::wstring>)
            *static_cast<std::wstring*>(p->io_variable) = value;
        else
            std::memcpy(p->io_variable, &value, sizeof(T));
        SendPinsCurrentValue(time, p);
    }
    void onSetPin(int64_t, UPlug* plug, state_type) override
    {
        ++changes;
        // Eight bytes hold a double, the widest type read back here. A later change to the same
        // plug replaces the earlier one.
        if (record)
            last[plug->plugIndex].assign(static_cast<const char*>(plug->io_variable), 8);
    }
    // Gives T{} for a plug that never changed, so a test should expect a nonzero value to tell the
    // two apart. T may be at most eight bytes.
    template <typename T> T lastValue(int plug) const
    {
        T v{};
        const auto it = last.find(plug);
        if (it != last.end())
            std::memcpy(&v, it->second.data(), sizeof(T));
        return v;
    }
    std::map<int, std::string> last;
    bool record = true; // off: only counted, so that nothing allocates
    int changes = 0;
};

struct ConverterGraph : FrameworkRig
{
    ConverterGraph()
    {
        // The adapters and the registry must be in place before a test connects plugs, since
        // connecting is what adds the converters.
        setPluginAdapterFactory(&frameworkPluginAdapters());
        CModuleFactory::Instance()->RegisterExternalPluginsXmlOnce(nullptr);
        sources = top->add<Ends>();
        sinks = top->add<Ends>();
    }
    // Sources first, the converters the wiring added, the sinks last.
    void open()
    {
        // Every module gets 1 and the two ends are then moved to 0 and 2, which leaves the
        // converters between them. Call this after the last connect, or a later converter misses
        // its order.
        for (ug_base* m : top->modules)
            m->sortOrder = 1;
        sources->sortOrder = 0;
        sinks->sortOrder = 2;
        master.Open();
    }
    // Lists the converters in the order they stand in top->modules, which the tests compare with
    // the order of their connects. Modules without moduleInfo are passed over.
    std::vector<std::wstring> converterIds() const
    {
        std::vector<std::wstring> ids;
        for (ug_base* m : top->modules)
        {
            if (m->moduleInfo && m->moduleInfo->UniqueId().starts_with(L"ZV "))
                ids.push_back(m->moduleInfo->UniqueId());
        }
        return ids;
    }
    Ends* sources;
    Ends* sinks;
};

TEST(ConverterWiring, FloatAndDoubleMeetThroughTheFloat64Converters)
{
    ConverterGraph g;
    UPlug* floatOut = g.sources->add(DR_OUT, DT_FLOAT);
    UPlug* doubleOut = g.sources->add(DR_OUT, DT_DOUBLE);
    UPlug* doubleIn = g.sinks->add(DR_IN, DT_DOUBLE);
    UPlug* floatIn = g.sinks->add(DR_IN, DT_FLOAT);
    g.sources->connect(floatOut, doubleIn);
    g.sources->connect(doubleOut, floatIn);
    EXPECT_EQ(g.converterIds(), (std::vector<std::wstring>{L"ZV FloatToFloat64", L"ZV Float64ToFloat"}));

    g.open();
    g.sources->send(floatOut, 0.1f, 3);
    g.sources->send(doubleOut, 0.1, 3);
    g.process(96);
    // 0.1f widened is about 0.1000000015, so the expectation is the widened float and not the
    // double 0.1.
    EXPECT_EQ(g.sinks->lastValue<double>(doubleIn->plugIndex), static_cast<double>(0.1f));
    EXPECT_EQ(g.sinks->lastValue<float>(floatIn->plugIndex), 0.1f);
}

TEST(ConverterWiring, OneRealConverterFeedsTwoInputsAndTextParsesThroughIt)
{
    ConverterGraph g;
    UPlug* floatOut = g.sources->add(DR_OUT, DT_FLOAT);
    UPlug* textOut = g.sources->add(DR_OUT, DT_TEXT);
    UPlug* first = g.sinks->add(DR_IN, DT_INT);
    UPlug* second = g.sinks->add(DR_IN, DT_INT);
    UPlug* fromText = g.sinks->add(DR_IN, DT_INT);
    g.sources->connect(floatOut, first);
    // Same source and same target datatype as the connect above, so no second FloatToInt appears:
    // three connects, two converters.
    g.sources->connect(floatOut, second);
    g.sources->connect(textOut, fromText);
    EXPECT_EQ(g.converterIds(), (std::vector<std::wstring>{L"ZV FloatToInt", L"ZV TextToInt"}));

    g.open();
    g.sources->send(floatOut, 2.9f, 0);
    // 4294967297 is 2^32 + 1; its low 32 bits are 1, the value expected below.
    g.sources->send(textOut, std::wstring(L"4294967297"), 0);
    g.process(96);
    EXPECT_EQ(g.sinks->lastValue<int32_t>(first->plugIndex), 2);
    EXPECT_EQ(g.sinks->lastValue<int32_t>(second->plugIndex), 2);
    EXPECT_EQ(g.sinks->lastValue<int32_t>(fromText->plugIndex), 1);
}
TEST(ConverterWiring, ValuesCrossConvertersWithoutAllocatingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    ConverterGraph g;
    UPlug* floatOut = g.sources->add(DR_OUT, DT_FLOAT);
    UPlug* textOut = g.sources->add(DR_OUT, DT_TEXT);
    g.sources->connect(floatOut, g.sinks->add(DR_IN, DT_INT));
    g.sources->connect(floatOut, g.sinks->add(DR_IN, DT_TEXT));
    g.sources->connect(textOut, g.sinks->add(DR_IN, DT_FLOAT));
    // Recording would add map nodes inside the counted scope.
    g.sinks->record = false;
    g.shell.serviceFrames.reserve(64);
    g.open();
    // One block runs before counting begins, so work done only at the start stays out of the
    // count.
    g.process(96);
    const std::wstring texts[] = {L"123.25", L"-7.5 volts and some words"};
    *static_cast<std::wstring*>(textOut->io_variable) = texts[1]; // its storage fits both

    int changes = 0;
    {
        vt_test::NoAllocations none;
        for (int i = 0; i < 8; ++i)
        {
            // Each pass moves the value by 1000.5 and swaps the text, so neither source repeats
            // its previous value.
            g.sources->send(floatOut, 1000.5f * static_cast<float>(i), i);
            g.sources->send(textOut, texts[i % 2], i);
            g.process(96);
        }
        changes = g.sinks->changes;
        EXPECT_EQ(none.count(), 0);
    }
    // Eight passes times three inputs make 24. The counter also holds changes from before the
    // loop, hence at least.
    EXPECT_GE(changes, 24);
}
} // namespace
