/*
 * Exercises the process-wide registry of shared lookup tables, through ZvAudioMaster objects built
 * over a FakeShell and, in the thread test, by calling findOrCreateSharedLookup directly. The
 * tests check which requests meet in one table, what a new table holds, and what a missing table
 * or a size mismatch gives back. Entries stay in the registry from one test to the next, so entry
 * counts are compared with a figure taken at the start of the test. The last tests use ULookup and
 * ULookup_Integer on their own, for stored values, failed sizing and index asserts.
 */
#include "engine/lookup_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/engine_rig.h"

using namespace engine_test;

namespace
{

// Tables live for the whole process, so every test uses names of its own.
std::wstring uniqueName(const char* base)
{
    // One counter serves every base, so two calls with the same base still differ, as in "share#1"
    // and "share#2". It is not locked, so call this from the test's main thread only.
    static int counter = 0;
    return std::wstring(base, base + std::strlen(base)) + L"#" + std::to_wstring(++counter);
}

struct ShareCase
{
    const char* name;
    bool sameInstance;
    SharedLookupScope scope;
    int rateA;
    int rateB;
    bool shared;
    friend void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }
};

class SharedLookupSharing : public testing::TestWithParam<ShareCase>
{
};

TEST_P(SharedLookupSharing, IsKeyedByNameRateAndInstanceOrProcess)
{
    // The first request has to create the table and the second either finds it or makes another,
    // so pointer equality alone tells whether the two requests shared a key.
    const ShareCase& c = GetParam();
    FakeShell shellA, shellB;
    // Two audio masters of one instance stand for a graph and its rebuild.
    ZvAudioMaster first(48000.0f, &shellA, 0);
    ZvAudioMaster second(48000.0f, c.sameInstance ? &shellA : &shellB, 0);
    const std::wstring name = uniqueName("share");

    LookupTable* a = nullptr;
    LookupTable* b = nullptr;
    first.ugCreateSharedLookup(name, &a, c.rateA, 64, false, true, c.scope);
    second.ugCreateSharedLookup(name, &b, c.rateB, 64, false, true, c.scope);
    // Both pointers are dereferenced or compared below, so a null ends the test here instead of
    // letting two nulls count as shared.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a == b, c.shared);
    EXPECT_EQ(a->size, 64);
    EXPECT_FALSE(a->initialised);
    // The values start on a 32-byte boundary, which code using aligned vector loads can depend on.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->values) % 32, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLookupSharing,
    testing::Values(ShareCase{"per instance, same instance", true, SLS_ONE_MODULE, 44100, 44100, true},
                    ShareCase{"per instance, two instances", false, SLS_ONE_MODULE, 44100, 44100, false},
                    ShareCase{"per process, two instances", false, SLS_ALL_MODULES, 44100, 44100, true},
                    ShareCase{"two sample rates", true, SLS_ALL_MODULES, 44100, 48000, false}),
    caseName<ShareCase>);

TEST(SharedLookup, AnEngineMadeWhereAnEndedOneLayGetsTablesOfItsOwn)
{
    // The second shell takes the place in memory of the first, as an
    // instance a host opens after closing another may.
    alignas(FakeShell) std::byte place[sizeof(FakeShell)];
    const std::wstring name = uniqueName("ZV waveshaper3 2a curve");
    LookupTable* first = nullptr;
    {
        // Placement new into the same bytes gives both shells one address, so a registry that knew
        // an instance by its address alone would take the second for the first. The inner blocks
        // end each master before the shell it points to is destroyed.
        auto* shell = new (place) FakeShell;
        {
            ZvAudioMaster master(48000.0f, shell, 0);
            master.ugCreateSharedLookup(name, &first, -1, 514, false, true, SLS_ONE_MODULE);
        }
        ASSERT_NE(first, nullptr);
        // A non-zero mark makes a wrongly shared table visible by content as well as by address:
        // the second engine must read 0.0 at index 0, not 0.25.
        static_cast<ULookup*>(first)->SetValue(0, 0.25f); // the first engine's curve
        first->initialised = true;
        // The storage is a local array, so the destructor is called by hand and nothing is freed.
        shell->~FakeShell();
    }
    auto* shell = new (place) FakeShell;
    {
        ZvAudioMaster master(48000.0f, shell, 0);
        LookupTable* second = nullptr;
        master.ugCreateSharedLookup(name, &second, -1, 514, false, true, SLS_ONE_MODULE);
        ASSERT_NE(second, nullptr);
        // Comparing with the old pointer means something only because the first table still
        // exists; a freed one could have its address used again.
        EXPECT_NE(second, first) << "the ended engine's curve was handed on";
        EXPECT_FALSE(second->initialised);
        EXPECT_EQ(static_cast<ULookup*>(second)->GetValueIndexed2(0), 0.0f);

        // Its own rebuild still shares it.
        ZvAudioMaster rebuilt(48000.0f, shell, 0);
        LookupTable* again = nullptr;
        rebuilt.ugCreateSharedLookup(name, &again, -1, 514, false, true, SLS_ONE_MODULE);
        EXPECT_EQ(again, second);
    }
    shell->~FakeShell();
}

TEST(SharedLookup, ANewTableHoldsZerosUntilItsUserFillsIt)
{
    // A user that reads before it has filled (a waveshaper whose curve is
    // still being computed) reads silence, never what the memory held.
    FakeShell shell;
    ZvAudioMaster master(48000.0f, &shell, 0);
    for (const bool integers : {false, true})
    {
        LookupTable* table = nullptr;
        master.ugCreateSharedLookup(uniqueName("fresh"), &table, 48000, 1000, integers, true, SLS_ONE_MODULE);
        ASSERT_NE(table, nullptr);
        // The elements are compared as raw 32-bit words, so one check serves both table kinds and
        // demands all bits zero, which a float comparison would not since -0.0f equals 0.0f.
        const auto* words = static_cast<const uint32_t*>(table->values);
        for (int i = 0; i < table->size; ++i)
            ASSERT_EQ(words[i], 0u) << (integers ? "integer" : "float") << " table, element " << i;
    }
}

TEST(SharedLookup, AMissingTableWithoutCreateIsNullAndAddsNothing)
{
    FakeShell shell;
    ZvAudioMaster master(48000.0f, &shell, 0);
    const size_t before = sharedLookupTables().entries.size();
    // The pointer starts as some non-null address, never dereferenced, so the null found
    // afterwards must have been written by the call.
    LookupTable* table = reinterpret_cast<LookupTable*>(&shell);
    master.ugCreateSharedLookup(uniqueName("absent"), &table, 48000, 16, false, false, SLS_ALL_MODULES);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(sharedLookupTables().entries.size(), before);
}

TEST(SharedLookup, AnotherSizeGetsTheExistingTableAndOneMessageWhenCreating)
{
    FakeShell shell;
    ZvAudioMaster master(48000.0f, &shell, 0);
    const std::wstring name = uniqueName("sized");
    LookupTable* made = nullptr;
    master.ugCreateSharedLookup(name, &made, 48000, 100, true, true, SLS_ALL_MODULES);
    ASSERT_NE(made, nullptr);
    // The integers argument decides the concrete class, and only the base pointer comes back, so
    // the cast is what proves it.
    EXPECT_NE(dynamic_cast<ULookup_Integer*>(made), nullptr);

    LookupTable* again = nullptr;
    master.ugCreateSharedLookup(name, &again, 48000, 200, true, true, SLS_ALL_MODULES);
    EXPECT_EQ(again, made);
    EXPECT_EQ(again->size, 100) << "the caller stays within the table's own size";
    // Draining also empties the queue, which the check for no further message at the end of this
    // test relies on.
    const auto records = shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, id("mbox"));
    int32_t count = 0;
    // The payload is a 32-bit character count followed by that many four-byte characters. They are
    // copied straight into the wstring, so this relies on wchar_t being four bytes wide.
    std::memcpy(&count, records[0].payload.data(), 4);
    std::wstring text(static_cast<size_t>(count), L'\0');
    std::memcpy(text.data(), records[0].payload.data() + 4, 4 * text.size());
    EXPECT_EQ(text, L"MODULE ERROR: Shared Memory allocation: Existing table wrong size for new allocation. "
                    L"Mem ID: " +
                        name);

    // Without the create flag the size mismatch (200 asked, 100 held) is passed over silently and
    // the existing table is still returned.
    LookupTable* quiet = nullptr;
    master.ugCreateSharedLookup(name, &quiet, 48000, 200, true, false, SLS_ALL_MODULES);
    EXPECT_EQ(quiet, made);
    EXPECT_TRUE(shell.drainGui().empty());
}

TEST(SharedLookup, ThreadsAskingAtOnceShareOneCompleteTable)
{
    const std::wstring name = uniqueName("threads");
    const size_t before = sharedLookupTables().entries.size();
    constexpr int kThreads = 8;
    std::vector<LookupTable*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        // An ASSERT that fails in here returns from this lambda only, so the other threads carry
        // on. Each thread writes just its own slot of got, which therefore needs no lock until the
        // joins.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round)
            {
                SharedLookupResult r = findOrCreateSharedLookup(name, 44100, 4096, false, true, 0);
                ASSERT_NE(r.table, nullptr);
                ASSERT_EQ(r.table->size, 4096) << "a published table is complete";
                if (got[static_cast<size_t>(i)] == nullptr)
                    got[static_cast<size_t>(i)] = r.table;
                ASSERT_EQ(got[static_cast<size_t>(i)], r.table);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (LookupTable* t : got)
        EXPECT_EQ(t, got[0]);
    // 8 threads of 50 rounds make 400 requests, and together they may add a single entry.
    EXPECT_EQ(sharedLookupTables().entries.size(), before + 1);
}

TEST(ULookup, SetValueFlushesTinyMagnitudesToZero)
{
    struct Case
    {
        float in;
        float stored;
    };
    // The rows place the limit above 1e-21 and no higher than 1e-20, which is itself kept. Signs
    // do not matter: -1e-21 becomes zero and -3e-20 stays.
    const Case cases[] = {{1e-25f, 0.0f}, {-1e-21f, 0.0f}, {2e-20f, 2e-20f}, {-3e-20f, -3e-20f},
                          {0.5f, 0.5f},   {0.0f, 0.0f},    {1e-20f, 1e-20f}};
    ULookup table;
    // Seven cases and one spare element make size 8; the spare, index 7, takes the NaN below.
    ASSERT_EQ(table.SetSize(static_cast<int>(std::size(cases)) + 1), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        table.SetValue(static_cast<int>(i), cases[i].in);
        EXPECT_EQ(table.GetValueIndexed2(static_cast<int>(i)), cases[i].stored) << cases[i].in;
    }
    const int last = static_cast<int>(std::size(cases));
    // NaN is stored as it is rather than flushed. It compares unequal to itself, hence isnan
    // instead of EXPECT_EQ.
    table.SetValue(last, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(table.GetValueIndexed2(last)));

    ULookup_Integer integers;
    ASSERT_EQ(integers.SetSize(2), 0);
    integers.SetValue(1, -7);
    EXPECT_EQ(integers.GetBlock()[1], -7);
    // A refused size also drops the old contents: the table had 2 elements and reports 0
    // afterwards.
    EXPECT_NE(integers.SetSize(-1), 0);
    EXPECT_EQ(integers.size, 0);
}

#if VT_ASSERTS
// Each EXPECT_DEATH statement runs in a child process, so the table here survives to be used by
// the next one. Index 4 is the first past a table of 4 and -1 the last before it. The parentheses
// in the pattern are escaped because it is a regular expression.
TEST(ULookup, AnIndexOutsideTheTableAborts)
{
    ULookup table;
    ASSERT_EQ(table.SetSize(4), 0);
    ULookup_Integer integers;
    ASSERT_EQ(integers.SetSize(4), 0);
    EXPECT_DEATH(table.SetValue(4, 1.0f), "VT_ASSERT\\(index >= 0 && index < size\\) failed");
    EXPECT_DEATH(table.GetValueIndexed2(-1), "VT_ASSERT");
    EXPECT_DEATH(integers.SetValue(4, 1), "VT_ASSERT");
}
#endif

} // namespace
