// The lookup-table waveshapers: the table lookup, the curves of formulas and
// point lists, and the modules collecting curves computed off the audio
// thread.

#include "modules/sdk/waveshaper_base.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// The table starts filled with `initial`, so an entry the filler never wrote still shows 9, a
// value no curve here produces. The filler's return value goes out through `filled` only when the
// caller passes a pointer.
std::vector<float> fill(bool (*f)(const wchar_t*, size_t, bool, float*), const std::wstring& text,
                        float initial = 9.0f, bool* filled = nullptr)
{
    std::vector<float> table(CurveJob::kPoints, initial);
    const bool done = f(text.data(), text.size(), text.size() > CurveJob::kMaxText, table.data());
    if (filled)
        *filled = done;
    return table;
}

// The input value table index i stands for.
float inputAt(int i)
{
    // The 513 points span -0.5 to 0.5 in steps of 1/512: index 0 is -0.5, 256 is 0 and 512 is 0.5.
    return static_cast<float>(i) / 512.0f - 0.5f;
}

// Each table entry holds its own index, so the output reads back as the table position, (input +
// 0.5) * 512. An input of 0.25 gives 384, and 1/1024 gives 256.5, halfway between two entries.
// Inputs beyond either end, infinities included, must give the end entry, and NaN must give the
// first one instead of becoming an index.
TEST(WaveshaperLookup, InterpolatesInsideAndHoldsTheEndsOutside)
{
    std::vector<float> t(CurveJob::kPoints);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<float>(i);
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases = {
        {-0.5f, 0.0f},   {0.0f, 256.0f},   {0.5f, 512.0f},  {0.25f, 384.0f},  {1.0f / 1024.0f, 256.5f},
        {-0.75f, 0.0f},  {3.0f, 512.0f},   {inf, 512.0f},   {-inf, 0.0f},     {std::nanf(""), 0.0f},
        {0.4999f, 511.9488f},
    };
    for (const auto& [input, output] : cases)
        EXPECT_NEAR(ZvWaveshaperBase::shape(t.data(), input), output, 1e-3f) << input;
}

// A formula's x and result are volts, ten times the engine's units. Index 512 is 0.5 in the
// engine, so x is 5 there, and a result of 5 is stored as 0.5. That is why the sine of amplitude 5
// is checked against 0.5 * sin.
TEST(WaveshaperCurves, FormulasInVoltsGiveEngineUnits)
{
    const auto identity = fill(&fillFormulaTable, L"x");
    const auto sine = fill(&fillFormulaTable, L"5 * sin(x/PI)");
    for (int i = 0; i < 513; ++i)
    {
        EXPECT_NEAR(identity[i], inputAt(i), 1e-6f) << i;
        const double volts = 10.0 * inputAt(i);
        EXPECT_NEAR(sine[i], 0.5 * std::sin(volts / std::numbers::pi), 1e-6) << i;
    }
    // A formula that yields no curve still overwrites the whole table with zeros, so none of the
    // initial 9s may remain. Point lists differ: without a usable list they leave the table alone.
    for (const std::wstring& text : std::vector<std::wstring>{L"", L"unknown * x", std::wstring(600, L'1')})
    {
        const auto zeros = fill(&fillFormulaTable, text);
        EXPECT_EQ(zeros, std::vector<float>(513, 0.0f)) << testing::PrintToString(text.substr(0, 20));
    }
}

TEST(WaveshaperCurves, PointListsJoinThePointsByStraightLines)
{
    struct Case
    {
        std::string name;
        std::wstring points;
        std::vector<std::pair<int, float>> expected;  // index, value
    };
    // Coordinates are volts too: x lands at index (x / 10 + 0.5) * 512 and y is stored as y / 10.
    // So (1,1) lies at 307.2 with value 0.1, and (4,4) at 460.8 with 0.4. In the list (0,1)(5,-1)
    // the line runs from index 0 to 512 although x starts at 0, which puts its zero crossing at
    // 256.
    const std::vector<Case> cases = {
        {"eleven points on the identity",
         L"(-5,-5)(-4,-4)(-3,-3)(-2,-2)(-1,-1)(0,0)(1,1)(2,2)(3,3)(4,4)(5,5)",
         {{0, -0.5f}, {100, inputAt(100)}, {256, 0.0f}, {400, inputAt(400)}, {512, 0.5f}}},
        {"text between points is skipped", L"a (-5, 0.5) b (5, -0.5)",
         {{0, 0.05f}, {256, 0.0f}, {512, -0.05f}}},
        {"the first segment starts at index 0 whatever the first point's x", L"(0,1)(5,-1)",
         {{0, 0.1f}, {256, 0.0f}, {512, -0.1f}}},
        {"fewer points: the last one holds to the end", L"(-5,-5)(0,0)",
         {{0, -0.5f}, {128, -0.25f}, {256, 0.0f}, {400, 0.0f}, {512, 0.0f}}},
        {"a last segment of no width holds its start",
         L"(-5,0)(-4,0)(-3,0)(-2,0)(-1,0)(0,0)(1,1)(2,2)(3,3)(4,4)(4,4)",
         {{256, 0.0f}, {307, 0.1f}, {460, 0.4f}, {461, 0.4f}, {512, 0.4f}}},
    };
    for (const auto& c : cases)
    {
        bool filled = false;
        const auto table = fill(&ZvWaveshaper3Xp::FillLookupTable, c.points, 9.0f, &filled);
        EXPECT_TRUE(filled) << c.name;
        // Points fall between indexes, so a value may be off by about one step. On a slope of one
        // a step is 1/512, or 0.00195, just inside the tolerance of 0.002.
        for (const auto& [index, value] : c.expected)
            EXPECT_NEAR(table[index], value, 2e-3f) << c.name << ", index " << index;
        // A 9 left anywhere would be a gap between segments or after the last point, which the few
        // sampled indexes above could miss.
        for (float v : table)
            ASSERT_TRUE(std::isfinite(v) && v != 9.0f) << c.name << ": every point filled";
    }
}

TEST(WaveshaperCurves, NoTableHoldsAValueThatIsNotFinite)
{
    // What a curve cannot give becomes 0, as a formula that fails does; a
    // coordinate too large for the table counts as 0.
    using Fill = bool (*)(const wchar_t*, size_t, bool, float*);
    const auto volts = [](int i) { return i * 10.0 / 512.0 - 5.0; };
    // The expected curves take volts and return engine units, hence the factor 0.1. At index 256
    // volts are exactly 0, where the logarithm is minus infinity, so that entry is expected to be
    // 0 as well.
    const auto sqrtCurve = [&](int i) { return volts(i) > 0.0 ? 0.1 * std::sqrt(volts(i)) : 0.0; };
    const auto logCurve = [&](int i) { return volts(i) > 0.0 ? 0.1 * std::log(volts(i)) : 0.0; };
    const auto constant = [](double v) { return [v](int) { return v; }; };
    // Both lists with a huge x expect 0.1 throughout: the point's y of 1 volt survives and is held
    // across the table. 10^300 fits a double but not a float, so its whole table is 0.
    const struct
    {
        const char* name;
        Fill fill;
        std::wstring text;
        std::function<double(int)> expected; // empty: only finite
    } cases[] = {
        {"a square root below 0", &fillFormulaTable, L"sqrt(x)", sqrtCurve},
        {"a logarithm of 0 and below", &fillFormulaTable, L"log(x)", logCurve},
        {"a value beyond float", &fillFormulaTable, L"10^300 * x", constant(0.0)},
        {"an x beyond float", &ZvWaveshaper3Xp::FillLookupTable, L"(1e38,1)", constant(0.1)},
        {"an x whose table position is beyond float", &ZvWaveshaper3Xp::FillLookupTable, L"(1e37,1)", constant(0.1)},
        {"a y beyond float", &ZvWaveshaper3Xp::FillLookupTable, L"(0,1e38)", constant(0.0)},
        {"a slope beyond float", &ZvWaveshaper3Xp::FillLookupTable, L"(-5,-3e37)(5,3e37)", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool filled = false;
        const auto table = fill(c.fill, c.text, 9.0f, &filled);
        EXPECT_TRUE(filled);
        for (int i = 0; i < 513; ++i)
        {
            ASSERT_TRUE(std::isfinite(table[i])) << "index " << i << ": " << table[i];
            // An empty std::function tests false, so the steep slope is checked for finite values
            // only.
            if (c.expected)
            {
                ASSERT_NEAR(table[i], c.expected(i), 1e-6) << "index " << i;
            }
        }
    }
}

// The filler must report false and write nothing, not even the segments of points read before the
// list turned out to be broken. Comparing the whole table with the initial 9s catches a partial
// write, as "(1,2) tail" could cause.
TEST(WaveshaperCurves, AListWithoutPointsKeepsThePreviousTable)
{
    // A rest without a closing parenthesis stops the list, even after points.
    for (const std::wstring& text : std::vector<std::wstring>{L"", L"(1,2", L")(1,2)", L"no points", L"(1,2) tail"})
    {
        bool filled = true;
        const auto table = fill(&ZvWaveshaper3Xp::FillLookupTable, text, 9.0f, &filled);
        EXPECT_FALSE(filled) << testing::PrintToString(text);
        EXPECT_EQ(table, std::vector<float>(513, 9.0f)) << testing::PrintToString(text);
    }
}

// Runs blocks until the module has collected the curve of its text.
template <typename Module>
void settle(SdkRig<Module>& rig, int32_t block)
{
    // The wait comes first because a finished curve is only taken over inside process(); one block
    // after it is then enough. A failed ASSERT here leaves only this helper, and the calling test
    // carries on.
    ASSERT_TRUE(rig.module->curve().waitUntilComputed(2000));
    rig.process(block);
    ASSERT_FALSE(rig.module->curve().busy());
}

// Pin 0 takes the formula, pin 1 the input, and pin 2 is the output. The input starts static,
// turns streaming for the shaping check, then goes static again so that the report caused by a new
// curve can be seen.
TEST(Waveshaper2b, ShapesItsInputOnceTheCurveArrivesAndCarriesItToAStaticInput)
{
    SdkRig<Waveshaper2b> rig(48000.0f, 8);
    const std::wstring formula = L"x";
    rig.process(0, {graphStart(), textEvent(0, 0, formula), streamingEvent(0, 1, false)});
    settle(rig, 8);
    const size_t reports = rig.streamingReports(2).size();

    const std::vector<float> x = {-0.75f, -0.5f, -0.1f, 0.0f, 0.3f, 0.5f, 0.8f, 0.25f};
    const auto out = rig.run({{1, x}}, 8, {streamingEvent(0, 1, true)});
    // The formula is the identity, so only the table's range changes the signal: -0.75 and 0.8 lie
    // outside it and come out as -0.5 and 0.5.
    const std::vector<float> clipped = {-0.5f, -0.5f, -0.1f, 0.0f, 0.3f, 0.5f, 0.5f, 0.25f};
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(out.at(2)[i], clipped[i], 1e-6f) << i;

    // A new curve for a static input: one static report carries it.
    rig.run({{1, constant(8, 0.3f)}}, 8, {streamingEvent(0, 1, false)});
    const std::wstring doubled = L"2 * x";
    rig.process(8, {textEvent(0, 0, doubled)});
    settle(rig, 8);
    const auto after = rig.run({{1, constant(8, 0.2f)}}, 8);
    // 0.2 is 2 volts, doubled to 4 volts, which is 0.4.
    EXPECT_NEAR(after.at(2)[0], 0.4f, 1e-6f);
    // At least three reports must have come since the count was taken, and the last must say the
    // output is static, or what follows would go on treating it as streaming.
    EXPECT_GT(rig.streamingReports(2).size(), reports + 2);
    EXPECT_FALSE(rig.streamingReports(2).back());
}

TEST(ZvWaveshaper3Xp, TakesItsPointsOnPinTwoAndItsTableFromSharedMemory)
{
    SdkRig<ZvWaveshaper3Xp> rig(48000.0f, 4);
    rig.host.handle = 0x2a;
    // The rig has already opened the module under the host's earlier handle. The table's name
    // contains the handle in hexadecimal, so the module must be closed and opened again to get the
    // table named after 2a.
    rig.module->release();
    rig.open(48000.0f, 4);  // again, under handle 0x2a
    const std::wstring points = L"(-5,5)(5,-5)";  // an inverter
    rig.process(0, {graphStart(), textEvent(0, 2, points), streamingEvent(0, 0, true)});
    settle(rig, 4);
    const auto out = rig.run({{0, {0.1f, -0.2f, 0.0f, 0.4f}}}, 4);
    const std::vector<float> expected = {-0.1f, 0.2f, 0.0f, -0.4f};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out.at(1)[i], expected[i], 1e-5f) << i;
    ASSERT_EQ(rig.host.tables.count(L"ZV waveshaper3 2a curve"), 1u);
    // Equal pointers show that the module reads the host's shared table itself, not a private
    // copy.
    EXPECT_EQ(rig.module->table(), rig.host.tables.at(L"ZV waveshaper3 2a curve").data());
    EXPECT_EQ(rig.host.tables.at(L"ZV waveshaper3 2a curve").size(), 514u);
}

TEST(ZvWaveshaper2Xp, ANewFormulaTakesEffectWithoutAllocatingOnTheAudioThread)
{
    SKIP_WITHOUT_COUNTING();
    SdkRig<ZvWaveshaper2Xp> rig(48000.0f, 16);
    const std::wstring first = L"x * 2", second = L"x / 2";
    rig.process(0, {graphStart(), textEvent(0, 0, first), streamingEvent(0, 1, true)});
    settle(rig, 16);
    rig.host.recording = false;
    // The buffer is filled by hand and process() is called directly, so that the counted scopes
    // hold nothing but the module's own work.
    std::fill(rig.buffers.at(1).begin(), rig.buffers.at(1).end(), 0.2f);
    zmpi::MpEvent change = textEvent(0, 0, second);
    {
        // Two blocks are counted separately: this one hands over the new formula, the later one
        // collects the finished curve. The wait for the worker stays outside both counts.
        vt_test::NoAllocations none;
        rig.module->process(16, static_cast<const zmpi::MpEvent*>(&change));
        EXPECT_EQ(none.count(), 0);
    }
    ASSERT_TRUE(rig.module->curve().waitUntilComputed(2000));
    {
        vt_test::NoAllocations none;
        rig.module->process(16, static_cast<const zmpi::MpEvent*>(nullptr));
        EXPECT_EQ(none.count(), 0);
    }
    EXPECT_NEAR(rig.buffers.at(2)[0], 0.1f, 1e-6f);
}
// A host whose engine renders offline, or in real time when `offline` is off.
class RenderModeHost : public SdkHost, public zmpi::IHostRenderMode
{
public:
    // Tests change this between blocks to switch the rendering mode while the module is running.
    bool offline = true;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        if (iid != zmpi::MP_IID_HOST_RENDER_MODE)
            return SdkHost::queryInterface(iid, out);
        *out = static_cast<zmpi::IHostRenderMode*>(this);
        // The caller receives a counted reference, as with any interface obtained this way, and
        // releases it when done.
        addRef();
        return zmpi::MP_OK;
    }
    // Calls through either interface end in SdkHost's single count, so the host has one lifetime.
    int32_t addRef() override { return SdkHost::addRef(); }
    int32_t release() override { return SdkHost::release(); }
    bool isOfflineRendering() override { return offline; }
};

TEST(Waveshaper2b, OfflineTheCurveIsInPlaceBeforeTheFirstSample)
{
    // No waiting for the worker: the first block is already shaped, and so
    // is the first block after a new formula.
    ModuleRig<Waveshaper2b, RenderModeHost> rig(48000.0f, 64);
    const std::vector<float> x = {-0.75f, -0.25f, 0.0f, 0.3f, 0.75f};
    const std::wstring identity = L"x", doubled = L"2 * x";
    const auto first = rig.run({{1, x}}, 64, {graphStart(), textEvent(0, 0, identity), streamingEvent(0, 1, true)});
    const auto second = rig.run({{1, x}}, 64, {textEvent(0, 0, doubled)});
    const std::vector<float> clipped = {-0.5f, -0.25f, 0.0f, 0.3f, 0.5f};
    // Only the input is held to the table's range, not the output: -0.75 is read as -0.5, or -5
    // volts, and doubled to -10 volts, which is -1.0.
    const std::vector<float> twice = {-1.0f, -0.5f, 0.0f, 0.6f, 1.0f};
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_NEAR(first.at(2)[i], clipped[i], 1e-6f) << i;
        EXPECT_NEAR(second.at(2)[i], twice[i], 1e-6f) << i;
    }
}

TEST(Waveshaper2b, AFormulaUndefinedForPartOfTheInputShapesItToZero)
{
    // sqrt of a negative x: those inputs give 0, never NaN into the audio.
    ModuleRig<Waveshaper2b, RenderModeHost> rig(48000.0f, 64);
    const std::vector<float> x = {-0.75f, -0.3f, -0.001f, 0.0f, 0.2f, 0.5f};
    const std::wstring root = L"sqrt(x)";
    const auto out = rig.run({{1, x}}, 64, {graphStart(), textEvent(0, 0, root), streamingEvent(0, 1, true)});
    // 0.2 is 2 volts, so the result is sqrt(2) volts, or 0.1 * sqrt(2). It lies between two
    // entries at position 358.4, and the looser tolerance leaves room for interpolating a bent
    // curve.
    const std::vector<float> expected = {0.0f, 0.0f, 0.0f, 0.0f, 0.1f * std::sqrt(2.0f), 0.1f * std::sqrt(5.0f)};
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(out.at(2)[i], expected[i], 1e-3f) << i;
    for (float v : out.at(2))
        ASSERT_TRUE(std::isfinite(v));
}

// The first formula is requested in real time and goes to the worker; the second is computed
// within its own block once the host is offline. The stale result must then be discarded when it
// turns up.
TEST(Waveshaper2b, ACurveAskedInRealTimeNeverOverwritesOneComputedOfflineSince)
{
    ModuleRig<Waveshaper2b, RenderModeHost> rig(48000.0f, 8);
    rig.host.offline = false;
    const std::wstring older = L"-x", newer = L"x";
    rig.process(8, {graphStart(), textEvent(0, 0, older), streamingEvent(0, 1, true)});
    rig.host.offline = true;
    rig.process(8, {textEvent(0, 0, newer)});
    // Without this wait the worker might not have finished, and the test could pass merely because
    // no older curve was there to collect. If that curve won, the output would be -0.25.
    ASSERT_TRUE(rig.module->curve().waitUntilComputed(2000));
    const auto out = rig.run({{1, constant(8, 0.25f)}}, 8);
    EXPECT_NEAR(out.at(2)[0], 0.25f, 1e-6f) << "the worker's older curve was dropped";
}

TEST(CurveWorker, RunsWhileAWaveshaperExistsAndIsJoinedWhenTheLastGoes)
{
    // The worker is shared by the whole process, so this holds only if no earlier test left a
    // waveshaper alive.
    EXPECT_FALSE(CurveJob::workerRunning());
    {
        SdkRig<Waveshaper2b> one;
        EXPECT_TRUE(CurveJob::workerRunning());
        {
            SdkRig<ZvWaveshaper3Xp> two;
        }
        EXPECT_TRUE(CurveJob::workerRunning()) << "one waveshaper is left";
    }
    EXPECT_FALSE(CurveJob::workerRunning());
    // The worker was joined above, so this also shows that it can be started a second time in one
    // process.
    SdkRig<ZvWaveshaper2Xp> again;
    const std::wstring formula = L"x / 2";
    again.process(0, {graphStart(), textEvent(0, 0, formula), streamingEvent(0, 1, true)});
    settle(again, 16);
    const auto out = again.run({{1, constant(16, 0.4f)}}, 16);
    EXPECT_NEAR(out.at(2)[0], 0.2f, 1e-6f) << "a new worker computes the curves";
}
} // namespace
