/*
 * Exercises the services a module gets from ug_base besides signal processing: display names,
 * messages to and from the GUI, shared memory and tables, CPU figures, and the way out to the
 * outermost audio master. Each test builds its own FrameworkRig, puts modules under the container
 * g.top or gives them g.master by hand, calls the service, and then reads module fields or the
 * records drained from g.shell. The interpolation table and the CPU conversion constants are
 * static members of ug_base, so what one test leaves in them is seen by the next.
 */
#include "modules/framework/ug_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ug_debug_info.h"
#include "sdk/queue/streams.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/framework_rig.h"

using namespace framework_test;
using engine_test::id;

namespace
{

// --- Names ---

TEST(Names, TheDescriptionNamesAModuleElseItsClassDoes)
{
    FrameworkRig g;
    // The Id attribute becomes the handle, which DebugModuleName adds in brackets only when passed
    // true: Id 5 gives Tester[5].
    TestModule* described = g.addTestModule(R"(<Module Id="5" />)");
    EXPECT_EQ(described->DisplayName(), L"Tester");
    EXPECT_EQ(described->DebugModuleName(true), L"Tester[5]");
    EXPECT_EQ(described->DebugModuleName(false), L"Tester");

    // Built from an id alone, so DisplayName has no name to use and falls back to that id.
    Module_Info unnamed(std::wstring(L"Unnamed Id"));
    described->moduleInfo = &unnamed;
    EXPECT_EQ(described->DisplayName(), L"Unnamed Id");

    Plain plain;
    EXPECT_EQ(plain.DisplayName(), L"framework_test::Plain") << "demangled, with its namespace";
}

TEST(Names, TheFullPathListsEnclosingContainersOutermostFirst)
{
    FrameworkRig g;
    auto* inner = g.top->add<TestContainer>();
    auto* m = inner->add<Plain>();
    // One segment for g.top, one for inner and one for m itself, each closed by a slash, the last
    // one too.
    EXPECT_EQ(m->GetFullPath(), L"framework_test::TestContainer/framework_test::TestContainer/framework_test::Plain/");
}

// --- Messages toward the GUI ---

TEST(Messages, AMessageBoxRecordCarriesNameTextAndValue)
{
    FrameworkRig g;
    auto* m = static_cast<ug_base*>(testModuleInfo().BuildSynthOb());
    g.top->adopt(m);
    Module_Info gain(std::wstring(L"Gain"));
    m->moduleInfo = &gain;
    m->message(L"Level too high", 3);

    const auto records = g.shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, -4);
    EXPECT_EQ(records[0].id, id("mbox"));
    // The record's size field: a count, 21 characters and the value.
    const std::vector<unsigned char>& payload = records[0].payload;
    // 4 bytes of count, 21 characters of 4 bytes and 4 bytes of value make 92. The 21 are the name
    // (4), the separator (3) and the message (14).
    ASSERT_EQ(payload.size(), 4u * 21 + 8);
    int32_t count = 0;
    std::memcpy(&count, payload.data(), 4);
    EXPECT_EQ(count, 21);
    std::wstring text(21, L'\0');
    // The bytes go straight into the string's buffer, which relies on wchar_t being 4 bytes wide,
    // the width used in the record.
    std::memcpy(text.data(), payload.data() + 4, 4 * 21);
    EXPECT_EQ(text, L"Gain : Level too high");
    int32_t value = 0;
    std::memcpy(&value, payload.data() + 4 + 4 * 21, 4);
    EXPECT_EQ(value, 3);
}

// One GUI record for a plug default. Count and text are set independently, so a row can announce
// more characters than it carries.
struct SetdCase
{
    const char* name;
    int32_t plugIndex;
    int32_t count; // as written in the record
    std::wstring text;
    // floatIn after the next block; 1 means that the default from the patch was kept.
    float expected;
    size_t cut = 0; // bytes missing at the end of the record
    friend void PrintTo(const SetdCase& c, std::ostream* os) { *os << c.name; }
};

class SetDefaultMessage : public testing::TestWithParam<SetdCase>
{
};

// The record goes in through the master, addressed to handle 9, and the result is read from
// floatIn a block later. A rejected record still counts as handled and still wakes the module;
// only the default stays as it was.
TEST_P(SetDefaultMessage, ChangesAPlugDefaultOnlyWhenTheRecordHoldsIt)
{
    const SetdCase& c = GetParam();
    FrameworkRig g(16);
    TestModule* m = g.addTestModule(R"(<Module Id="9"><Plugs><Plug Idx="0" Default="1" /></Plugs></Module>)");
    g.master.Open();
    // Two blocks let the patch default 1 reach floatIn first, so that a rejected record leaves a
    // known value behind.
    g.process(16);
    g.process(16);
    ASSERT_TRUE(m->sleeping == false);
    // Asleep from here on, so the wake-up checked below can only come from the message.
    m->SleepMode();

    std::vector<unsigned char> payload = setdPayload(c.plugIndex, c.count, c.text);
    payload.resize(payload.size() - c.cut);
    zmpi::hosting::memory_input_stream stream(payload);
    EXPECT_TRUE(g.master.onQueMessageReady(9, id("setd"), stream));
    EXPECT_FALSE(m->sleeping) << "a GUI message wakes the module";
    g.process(16);
    EXPECT_EQ(m->floatIn, c.expected);
}

// Count 400 announces more than the three characters sent, and plug 40 lies beyond the module's
// pins, so both leave 1. An empty text with count 0 is a complete record and gives 0, while the
// same record with its last 4 bytes removed has lost the count and leaves 1.
INSTANTIATE_TEST_SUITE_P(Cases, SetDefaultMessage,
                         testing::Values(SetdCase{"a default within the record", 0, 3, L"2.5", 2.5f},
                                         SetdCase{"a count beyond the record is ignored", 0, 400, L"2.5", 1.0f},
                                         SetdCase{"a negative count is ignored", 0, -1, L"2.5", 1.0f},
                                         SetdCase{"a plug index outside the module is ignored", 40, 3, L"2.5", 1.0f},
                                         SetdCase{"an empty text parses as zero", 0, 0, L"", 0.0f},
                                         SetdCase{"a record cut short of its text is ignored", 0, 3, L"2.5", 1.0f, 4},
                                         SetdCase{"a record without a count is ignored", 0, 0, L"", 1.0f, 4}),
                         caseName<SetdCase>);

TEST(Messages, ASuspendedModuleIsNotWokenByAGuiMessage)
{
    FrameworkRig g;
    TestModule* m = g.addTestModule(R"(<Module Id="9" />)");
    g.master.Open();
    g.process(96);
    m->SleepMode();
    // The record below is well formed and goes straight to OnUiMsg, so this flag alone keeps the
    // module asleep.
    m->flags |= MF_SUSPENDED;
    const std::vector<unsigned char> payload = setdPayload(1, 1, L"4");
    zmpi::hosting::memory_input_stream stream(payload);
    m->OnUiMsg(id("setd"), stream);
    EXPECT_TRUE(m->sleeping);
}

// --- Shared tables and memory ---

TEST(SharedMemory, TheFirstCallerFillsAndEveryCallerGetsTheSameMemory)
{
    FrameworkRig g;
    auto* a = g.top->add<Plain>();
    auto* b = g.top->add<Plain>();
    const wchar_t* name = L"framework test: shared memory";

    void* first = nullptr;
    // Starts at neither 0 nor 1, so the check below shows that the call wrote it.
    int needFirst = -1;
    // Returns 0 on success. The need flag comes back 1 for the caller that has to fill the memory
    // and 0 for one that finds it already made.
    EXPECT_EQ(a->allocateSharedMemory(name, &first, 48000.7f, 10, needFirst, SLS_ONE_MODULE), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(needFirst, 1);

    void* second = nullptr;
    int needSecond = -1;
    EXPECT_EQ(b->allocateSharedMemory(name, &second, 48000.0f, 10, needSecond, SLS_ONE_MODULE), 0);
    EXPECT_EQ(second, first) << "the rate is keyed by its integer part";
    EXPECT_EQ(needSecond, 0);

    ULookup* table = nullptr;
    // Asks with size 0 under the same name and rate, so it gets the 10 bytes made above: 2.5
    // floats, counted as 3.
    a->CreateSharedLookup2(name, table, 48000, 0, false, SLS_ONE_MODULE);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size, 3) << "sized up to whole floats";

    void* other = nullptr;
    int needOther = -1;
    EXPECT_EQ(b->allocateSharedMemory(name, &other, 44100.0f, 10, needOther, SLS_ONE_MODULE), 0);
    EXPECT_NE(other, first) << "another rate is another table";
    EXPECT_EQ(needOther, 1);
}

TEST(SharedMemory, RequestsThatCannotBeServedFailWithoutMemory)
{
    FrameworkRig g;
    auto* m = g.top->add<Plain>();
    const wchar_t* name = L"framework test: refused";
    struct Row
    {
        const char* name;
        int size;
    };
    // Size 0 only looks the name up and finds nothing; -9 is no usable size. Both must return -1.
    for (const Row& row : {Row{"nothing to find and nothing to make", 0}, Row{"a negative size", -9}})
    {
        SCOPED_TRACE(row.name);
        // A non-null pointer and a need of 5 show that a failing call clears both outputs instead
        // of leaving them alone.
        void* memory = reinterpret_cast<void*>(1);
        int need = 5;
        EXPECT_EQ(m->allocateSharedMemory(name, &memory, -1.0f, row.size, need, SLS_ALL_MODULES), -1);
        EXPECT_EQ(memory, nullptr);
        EXPECT_EQ(need, 0);
    }

    void* small = nullptr;
    int need = 0;
    // Uses the name of the refused rows, so it succeeds only if they left no smaller table behind.
    // These 16 bytes then stand in the way of the 64 asked for next.
    ASSERT_EQ(m->allocateSharedMemory(name, &small, -1.0f, 16, need, SLS_ALL_MODULES), 0);
    void* larger = reinterpret_cast<void*>(1);
    EXPECT_EQ(m->allocateSharedMemory(name, &larger, -1.0f, 64, need, SLS_ALL_MODULES), -1)
        << "a smaller table of that name would be overrun";
    EXPECT_EQ(larger, nullptr);
    g.shell.drainGui(); // the audio master's size warning
}

TEST(SharedMemory, IntegerAndFloatTablesAreTheirOwnKind)
{
    FrameworkRig g;
    // Lives outside any container, with just an audio master set. Declared after the rig, it is
    // destroyed before the master it points to.
    Plain m;
    m.SetAudioMaster(&g.master);
    ULookup_Integer* integers = nullptr;
    m.CreateSharedLookup2(L"framework test: integers", integers, 100, 4, true, SLS_ONE_MODULE);
    ASSERT_NE(integers, nullptr);
    // A dummy non-null pointer, so that a null result must have been written by the call.
    ULookup* floats = reinterpret_cast<ULookup*>(1);
    m.CreateSharedLookup2(L"framework test: integers", floats, 100, 4, false, SLS_ONE_MODULE);
    EXPECT_EQ(floats, nullptr) << "an integer table is not handed out as floats";
}

// Entry 8 * row + k is tap k of a row. Rows 0 to 31 are the phases between two samples, and row
// 32, starting at entry 256, is the extra one. Each row sums to one, so a constant signal keeps
// its level through interpolation.
TEST(InterpolationTable, RowsOfEightTapsSumToOneWithTheCentreTapOfPhaseZeroAtOne)
{
    FrameworkRig g;
    Plain m;
    m.SetAudioMaster(&g.master);
    const float* table = m.GetInterpolationtable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ug_base::m_shared_interpolation_table, table);
    EXPECT_EQ(m.GetInterpolationtable(), table) << "made once";

    for (int row = 0; row < 33; ++row)
    {
        double sum = 0.0;
        for (int k = 0; k < 8; ++k)
            sum += table[8 * row + k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "row " << row;
    }
    for (int k = 0; k < 8; ++k)
    {
        if (k != 3)
        {
            EXPECT_LT(table[k], table[3]);
        }
    }
    EXPECT_NEAR(table[3], 1.0f, 1e-6f);
    // Tap k of row 32 lies at x = 128 - 32 k, so tap 0 falls on the window's edge and the centre
    // moves from tap 3 to tap 4, entry 260.
    EXPECT_EQ(table[256], 0.0f) << "the extra row is phase 0 of the next sample";
    EXPECT_NEAR(table[260], 1.0f, 1e-6f);

    // The taps of phase p follow the windowed sinc at p + 96 - 32 k.
    const double pi = 3.14159265358979323846;
    // A sinc with zeros at the nonzero multiples of 32, under a squared cosine that closes at x =
    // 128 and -128. At x = 0 it would divide zero by zero, so it must not be called there.
    auto w = [&](double x) {
        const double c = std::cos(pi * x / 256.0);
        return c * c * std::sin(pi * x / 32.0) / (pi * x / 32.0);
    };
    EXPECT_EQ(table[264], 0.0f) << "row 0's last tap, at x = -128 where the window closes";
    // Phase 16 is halfway between samples and puts the taps at x = 112, 80, 48, 16, -16 and so on
    // down to -112, so none hits x = 0.
    const int p = 16;
    double rawSum = 0.0;
    // Each tap is rounded to float before it enters the sum; dividing by that sum gives the
    // normalised values to compare with.
    for (int k = 0; k < 8; ++k)
        rawSum += static_cast<float>(w(p + 96 - 32 * k));
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(table[8 * p + k], static_cast<float>(w(p + 96 - 32 * k)) / rawSum, 1e-6);
    // Covers 320 floats, 56 more than the 33 rows of 8. Subnormal values can slow arithmetic badly
    // on many processors.
    for (int i = 0; i < 320; ++i)
        EXPECT_FALSE(std::fpclassify(table[i]) == FP_SUBNORMAL) << i;

    // Another graph, another audio master: the same process-wide table.
    FrameworkRig other;
    Plain n;
    n.SetAudioMaster(&other.master);
    EXPECT_EQ(n.GetInterpolationtable(), table);
}

// --- CPU accounting and the debug record ---

TEST(Cpu, FiguresGoToTheCpuParentAndTheFirstInstancesProbe)
{
    FrameworkRig g;
    TestModule* source = g.addTestModule(R"(<Module Id="4" Debugger="1" />)");
    ASSERT_NE(source->debugProbe, nullptr);
    ASSERT_EQ(g.master.debugProbes.size(), 1u);
    EXPECT_EQ(g.master.debugProbes[0], source->debugProbe) << "the first instance's probe is listed";
    CUGLookupList lookup;
    // The clone has a probe of its own, yet reports through the source's. Declared after the rig,
    // it is deleted before the rig goes.
    std::unique_ptr<ug_base> clone(source->Clone(lookup));

    clone->cpuPeak = 30.0f;
    clone->cpuTotal = 50.0f;
    source->debugProbe->peak = 20.0f;
    // The total of 50 goes to the container and to the source's probe, whose peak rises from 20 to
    // the larger 30. The clone's own figures are then cleared, so a further call does not count
    // them twice.
    clone->SumCpu(1.0f);
    EXPECT_EQ(g.top->cpuTotal, 50.0f);
    EXPECT_EQ(source->debugProbe->total, 50.0f);
    EXPECT_EQ(source->debugProbe->peak, 30.0f);
    EXPECT_EQ(clone->cpuPeak, 0.0f);
    EXPECT_EQ(clone->cpuTotal, 0.0f);
    EXPECT_EQ(clone->debugProbe->total, 0.0f);

    // A peak without a total: the container's sum stays at 50, but the peak is still cleared.
    source->cpuPeak = 1.0f;
    source->SumCpu(1.0f);
    EXPECT_EQ(g.top->cpuTotal, 50.0f) << "a zero total adds nothing";
    EXPECT_EQ(source->cpuPeak, 0.0f);

    // Attached again: every instance starts afresh, the listed probe stays.
    UgDebugInfo* listed = source->debugProbe;
    source->AttachDebugger();
    EXPECT_EQ(source->debugProbe, listed);
    EXPECT_EQ(listed->total, 0.0f);
    EXPECT_EQ(g.master.debugProbes.size(), 1u);
    EXPECT_NE(clone->debugProbe, nullptr);
}

TEST(Cpu, OneMeasurementPeriodReportsTheChainsSumsThroughTheFirstInstancesProbe)
{
    FrameworkRig g;
    TestModule* source = g.addTestModule(R"(<Module Id="4" Debugger="1" />)");
    CUGLookupList lookup;
    std::unique_ptr<ug_base> clone(source->Clone(lookup));
    ASSERT_EQ(source->NextClone(), clone.get());
    // Lists both instances by hand, so that CpuFunc has them to visit.
    g.master.structureOnly = {source, clone.get()};
    source->cpuTotal = 10.0f;
    source->cpuPeak = 10.0f;
    clone->cpuTotal = 30.0f;
    clone->cpuPeak = 25.0f;
    // With both constants at 1 the figures come through unscaled. They are static and outlive this
    // test, hence the reset to 0 right after the call.
    ug_base::cpu_conversion_const = 1.0f;
    ug_base::cpu_conversion_const2 = 1.0f;
    g.master.CpuFunc();
    ug_base::cpu_conversion_const = 0.0f;
    ug_base::cpu_conversion_const2 = 0.0f;

    std::vector<engine_test::GuiRecord> reports;
    // The queue can hold records of other kinds, so only the cpu ones are counted.
    for (auto& r : g.shell.drainGui())
    {
        if (r.id == engine_test::id("cpu"))
            reports.push_back(r);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].handle, 4);
    // Two floats and a 4-byte count take the first 12 of the 14 bytes; the last two are not read
    // here.
    ASSERT_EQ(reports[0].payload.size(), 14u);
    float figures[2];
    int32_t count = 0;
    std::memcpy(figures, reports[0].payload.data(), 8);
    std::memcpy(&count, reports[0].payload.data() + 8, 4);
    EXPECT_EQ(figures[0], 40.0f) << "both instances' totals";
    EXPECT_EQ(figures[1], 25.0f) << "the larger peak";
    EXPECT_EQ(count, 2);
    EXPECT_EQ(g.top->cpuTotal, 40.0f) << "and the CPU parent's";
    EXPECT_EQ(source->debugProbe->total, 0.0f) << "the report starts the next period afresh";
}

TEST(OutermostAudioMaster, IsFoundThroughEveryEnclosingOversampler)
{
    FrameworkRig g;
    auto* oversampler = g.top->add<Plain>();
    // This master belongs to the oversampler, so the search goes from innerModule's master to the
    // oversampler and on to the master of that, g.master.
    InnerMaster inner(oversampler);
    Plain innerModule;
    innerModule.SetAudioMaster(&inner);
    EXPECT_EQ(innerModule.OutermostAudioMaster(), &g.master);
    EXPECT_EQ(innerModule.AudioMaster2(), &g.master);

    // A module without container inside hands its debug request outward.
    innerModule.AttachDebugger();
    EXPECT_EQ(innerModule.debugProbe, nullptr);
    EXPECT_NE(oversampler->debugProbe, nullptr);

    // Its audio outputs get their blocks from the outermost master.
    auto* out = new UPlug(&innerModule, DR_OUT, DT_AUDIO);
    innerModule.AddPlug(out);
    out->SetDefault("2");
    // The default text 2 arrives as a tenth of its value, 0.2, in what the outer master holds for
    // this plug.
    EXPECT_EQ(g.master.getConstantPinVal(out), 0.2f);

    // Without any master the search yields null.
    Plain alone;
    EXPECT_EQ(alone.AudioMaster2(), nullptr);
}

} // namespace
