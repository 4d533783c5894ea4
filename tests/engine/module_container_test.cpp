/*
 * Checks how the engine puts modules in execution order and hands sample buffers to their pins.
 * The first part files fake modules in a container, sorts them, and compares both the remaining
 * list and the modules moved out. The buffer tests drive an EngineRig's master: pins and constants
 * are registered first, AssignPinBuffers then lays out one shared pool, and the tests compare
 * buffer pointers and contents. The last two tests follow the voice numbers given along clone
 * chains and the sleep bits kept with the execution list.
 */
#include "engine/module_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/engine_rig.h"

using namespace engine_test;

namespace
{

struct SortEntry
{
    int32_t sortOrder;
    int32_t voice;
    bool structureOnly;
};

struct SortCase
{
    const char* name;
    std::vector<SortEntry> modules;
    std::vector<int> expectedOrder;     // positions in `modules`
    std::vector<int> expectedStructure; // positions moved out, in the order they leave
    friend void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }
};

class SortAllCases : public testing::TestWithParam<SortCase>
{
};

// Modules are identified by their position in the row. In the first row {2, 0}, {1, 1}, {1, 0}
// must come out as 2, 1, 0: sort order 1 precedes 2, and between the two equals voice 0 precedes
// voice 1.
TEST_P(SortAllCases, OrdersByStructureSortOrderAndVoiceAndMovesTrailingStructureOnlyOut)
{
    const SortCase& c = GetParam();
    // The fakes are owned here and the container gets bare pointers; being declared first, they
    // outlive it.
    std::vector<std::unique_ptr<FakeModule>> modules;
    ModuleContainer list;
    for (const SortEntry& e : c.modules)
    {
        modules.push_back(std::make_unique<FakeModule>());
        modules.back()->sortOrder = e.sortOrder;
        modules.back()->voiceNumber = e.voice;
        modules.back()->flags = e.structureOnly ? UGF_NEVER_EXECUTES : 0;
        list.insertSorted(modules.back().get());
    }
    std::vector<EventProcessor*> structure;
    list.SortAll(structure);

    std::vector<int> order;
    for (int i = 0; i < list.size(); ++i)
    {
        // A module that stays carries its own list position after sorting, while one that was
        // moved out carries -1.
        EXPECT_EQ(list.at(i)->executionIndex, i);
        for (size_t m = 0; m < modules.size(); ++m)
            if (modules[m].get() == list.at(i))
                order.push_back(static_cast<int>(m));
    }
    EXPECT_EQ(order, c.expectedOrder);

    std::vector<int> moved;
    for (EventProcessor* p : structure)
    {
        EXPECT_EQ(p->executionIndex, -1);
        for (size_t m = 0; m < modules.size(); ++m)
            if (modules[m].get() == p)
                moved.push_back(static_cast<int>(m));
    }
    EXPECT_EQ(moved, c.expectedStructure);
}

// Structure-only modules leave from the tail, highest sort order first: in the third row sort
// order 5 goes before 0, giving {0, 2}. The first entry is not examined, so in the fourth row the
// module with sort order 1 stays although it is structure-only too.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortAllCases,
    testing::Values(
        SortCase{"equal ranks group by voice", {{2, 0, false}, {1, 1, false}, {1, 0, false}}, {2, 1, 0}, {}},
        SortCase{"a module without a voice runs first among equals",
                 {{3, 2, false}, {3, -1, false}, {0, 7, false}},
                 {2, 1, 0},
                 {}},
        SortCase{"trailing structure-only modules leave the list",
                 {{5, 0, true}, {1, 0, false}, {0, 0, true}, {2, 0, false}},
                 {1, 3},
                 {0, 2}},
        SortCase{"the first entry always stays", {{4, 0, true}, {1, 0, true}}, {1}, {0}},
        SortCase{"a single entry is never examined", {{0, 0, true}}, {0}, {}}),
    caseName<SortCase>);

TEST(AssignPinBuffers, SharesOneFilledSlotPerConstantAndLaysOutPinsInExecutionOrder)
{
    // A block of 30 samples is padded to a stride of 32, which makes the two sizes distinguishable
    // in the checks below.
    EngineRig g(30);
    auto owner = [&](int sortOrder) {
        auto m = std::make_unique<FakeModule>();
        m->sortOrder = sortOrder;
        return m;
    };
    auto late = owner(5);
    auto early = owner(1);
    ZvPlug* lateOut = new ZvPlug(late.get(), DR_OUT, DT_AUDIO);
    // Created and registered before earlyOut0 but added to its module after it, so the layout
    // check can tell plug order from registration order.
    ZvPlug* earlyOut1 = new ZvPlug(early.get(), DR_OUT, DT_AUDIO);
    ZvPlug* earlyOut0 = new ZvPlug(early.get(), DR_OUT, DT_AUDIO);
    late->AddPlug(lateOut);
    early->AddPlug(earlyOut0);
    early->AddPlug(earlyOut1);
    ZvPlug* reader = new ZvPlug(late.get(), DR_IN, DT_AUDIO);
    late->AddPlug(reader);
    // The reader is never registered; its buffer can come only through this connection.
    earlyOut0->connections.push_back(reader);

    auto constants = owner(0);
    std::vector<ZvPlug*> c;
    for (int i = 0; i < 3; ++i)
    {
        c.push_back(new ZvPlug(constants.get(), DR_OUT, DT_AUDIO));
        constants->AddPlug(c.back());
    }
    g.master.RegisterConstantPin(c[0], 0.5f);
    g.master.RegisterConstantPin(c[1], 0.25f);
    // Text is read as volts, ten of which make 1.0, so "5" becomes 0.5 and shares the slot of
    // c[0].
    g.master.RegisterConstantPin(c[2], "5");
    g.master.RegisterPin(lateOut);
    g.master.RegisterPin(earlyOut1);
    g.master.RegisterPin(earlyOut0);

    g.master.AssignPinBuffers();

    const std::vector<float>& pool = g.master.pinPool();
    ASSERT_EQ(pool.size(), 5u * 32u) << "two constant slots and three pins, stride 32";
    EXPECT_EQ(c[0]->buffer, c[2]->buffer);
    EXPECT_NE(c[0]->buffer, c[1]->buffer);
    for (ZvPlug* p : c)
    {
        const float value = g.master.getConstantPinVal(p);
        EXPECT_TRUE(std::all_of(p->buffer, p->buffer + 30, [&](float v) { return v == value; }));
        // Sample 30 is the first padding sample: filling stops at the block size, not at the
        // stride.
        EXPECT_EQ(p->buffer[30], 0.0f);
    }
    EXPECT_EQ(g.master.getConstantPinVal(c[2]), 0.5f);
    EXPECT_EQ(g.master.getConstantPinVal(c[1]), 0.25f);
    // A plug that is not a constant answers 0 instead of failing.
    EXPECT_EQ(g.master.getConstantPinVal(lateOut), 0.0f);

    const float* base = pool.data();
    // Pins start after the two constant slots, at offsets 64, 96 and 128. The early module comes
    // first because of its sort order 1, though the late one was registered before it.
    EXPECT_EQ(earlyOut0->buffer, base + 2 * 32);
    EXPECT_EQ(earlyOut1->buffer, base + 3 * 32);
    EXPECT_EQ(lateOut->buffer, base + 4 * 32);
    EXPECT_EQ(reader->buffer, earlyOut0->buffer) << "connected plugs share the buffer";
}

TEST(RegisterConstantPin, ReadsVoltsAndKeysZeroAndNegativeZeroAsOne)
{
    struct Case
    {
        const char* text;
        float value;
    };
    const Case cases[] = {{"5", 0.5f}, {"10", 1.0f}, {"-2.5", -0.25f}, {"", 0.0f}, {"volts", 0.0f}, {nullptr, 0.0f}};
    for (const Case& c : cases)
    {
        EngineRig g;
        FakeModule m;
        auto* p = new ZvPlug(&m, DR_OUT, DT_AUDIO);
        m.AddPlug(p);
        g.master.RegisterConstantPin(p, c.text);
        EXPECT_FLOAT_EQ(g.master.getConstantPinVal(p), c.value) << (c.text ? c.text : "null");
    }

    EngineRig g;
    FakeModule m;
    auto* a = new ZvPlug(&m, DR_OUT, DT_AUDIO);
    auto* b = new ZvPlug(&m, DR_OUT, DT_AUDIO);
    m.AddPlug(a);
    m.AddPlug(b);
    // The two zeros compare equal but differ in their sign bit, so a key made from the raw bits
    // would give two slots instead of one.
    g.master.RegisterConstantPin(a, 0.0f);
    g.master.RegisterConstantPin(b, -0.0f);
    g.master.AssignPinBuffers();
    EXPECT_EQ(a->buffer, b->buffer);
    EXPECT_EQ(g.master.pinPool().size(), 96u);
}

TEST(UnRegisterPin, TakesAPlugOutOfWhicheverPoolHeldIt)
{
    EngineRig g;
    FakeModule m;
    auto* registered = new ZvPlug(&m, DR_OUT, DT_AUDIO);
    auto* constant = new ZvPlug(&m, DR_OUT, DT_AUDIO);
    auto* kept = new ZvPlug(&m, DR_OUT, DT_AUDIO);
    for (ZvPlug* p : {registered, constant, kept})
        m.AddPlug(p);
    g.master.RegisterPin(registered);
    g.master.RegisterConstantPin(constant, 0.5f);
    // Shares the value of the constant that is removed below, so the slot has to survive for the
    // remaining plug.
    g.master.RegisterConstantPin(kept, 0.5f);
    g.master.UnRegisterPin(registered);
    g.master.UnRegisterPin(constant);
    // Cleared by hand so that a non-null pointer afterwards could come only from AssignPinBuffers.
    registered->buffer = nullptr;
    constant->buffer = nullptr;
    g.master.AssignPinBuffers();
    EXPECT_EQ(registered->buffer, nullptr);
    EXPECT_EQ(constant->buffer, nullptr) << "a plug that goes is not given the constant's buffer";
    ASSERT_NE(kept->buffer, nullptr);
    EXPECT_EQ(kept->buffer[0], 0.5f);
}

TEST(CleanupBypassableModules, NumbersTheVoicesAlongEachCloneChain)
{
    // Records the voice number of each call, so the vectors show both the order and the number of
    // calls.
    struct Bypassing : FakeModule
    {
        void BypassRedundentModules(int voice) override { voices->push_back(voice); }
        std::vector<int>* voices = nullptr;
    };
    EngineRig g;
    std::vector<int> polyVoices, monoVoices;
    Bypassing poly[3], mono;
    for (Bypassing& b : poly)
        b.voices = &polyVoices;
    mono.voices = &monoVoices;
    // A polyphonic chain is numbered from 1 along nextClone, giving 1, 2, 3; the module without
    // the flag gets voice 0.
    poly[0].flags = UGF_POLYPHONIC;
    poly[0].nextClone = &poly[1];
    poly[1].nextClone = &poly[2];
    g.master.RegisterBypassableModule(&poly[0]);
    // A null entry must be tolerated and must add no call.
    g.master.RegisterBypassableModule(nullptr);
    g.master.RegisterBypassableModule(&mono);
    g.master.CleanupBypassableModules();
    EXPECT_EQ(polyVoices, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(monoVoices, (std::vector<int>{0}));

    g.master.CleanupBypassableModules();
    EXPECT_EQ(monoVoices.size(), 1u) << "the list is emptied";
}

TEST(ExecutionList, SuspendAndWakeFlipTheSleepBitAndAppendOnlyUnlistedProcessors)
{
    EngineRig g;
    FakeModule a, b;
    a.SetAudioMaster(&g.master);
    b.SetAudioMaster(&g.master);
    g.master.InsertBlockDev(&a);
    g.master.InsertBlockDev(&b);
    ASSERT_EQ(g.master.moduleList.size(), 2);

    a.SleepMode();
    EXPECT_TRUE(a.sleeping);
    EXPECT_TRUE(g.master.moduleList.isAsleep(0));
    g.master.Wake(&a);
    EXPECT_FALSE(g.master.moduleList.isAsleep(0));
    EXPECT_EQ(g.master.moduleList.size(), 2) << "a listed processor is not appended again";

    a.sleeping = false;
    // Sets the list's bit alone. The module's own sleeping mark is what Wake looks at, so the bit
    // stays set.
    g.master.moduleList.setAsleep(1);
    g.master.Wake(&b);
    EXPECT_TRUE(g.master.moduleList.isAsleep(1)) << "Wake does nothing for a processor not marked sleeping";
}

} // namespace
