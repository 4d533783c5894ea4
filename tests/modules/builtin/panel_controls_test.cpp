// The panel controls and the list modules in a graph: a "List Entry" choice
// reaching a switch, the slider's glides, the text entry passing its texts,
// and numbers turned into list items with both hysteresis rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "modules/builtin/signal_rig.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace signal_test;

using builtin_test::ValueLog;

// The size goes over in bytes and leaves out the terminator, so an empty text is sent with size 0.
// Multiplying by sizeof(wchar_t) keeps the size right where wide characters are 2 bytes as well as
// where they are 4.
void sendText(ug_base* module, int plug, int64_t time, const std::wstring& text)
{
    module->SetPinValue(time, plug, DT_TEXT, text.data(), static_cast<int32_t>(text.size() * sizeof(wchar_t)));
}

// ---- List Entry

constexpr int kListChoice = 6;
// Plug indices in the module's own order: a value sent to this input comes out on kListChoice. A
// change in the module's plug order has to be followed here.
constexpr int kListPatchValue = 9;

// Patch value n should select the level 0.1 * (n + 1), so each recorded sample tells which choice
// the switch had taken. The log beside it catches repeats, which the audio can't show.
TEST(ListEntry, EachPatchValueReachesTheSwitchAtItsSample)
{
    Rig rig;
    std::vector<Source*> levels;
    for (int i = 0; i < 4; ++i)
        levels.push_back(rig.hold(0.1f * static_cast<float>(i + 1)));
    ug_base* list = rig.add(L"List Entry");
    // Four AutoCopy plugs give the switch four signal inputs. They start at plug 2, after the
    // choice at 0 and the output at 1, which is why the levels are wired to 2 + i.
    ug_base* sw = rig.add(L"Switch (Many->1)", R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" />)");
    auto* log = rig.addOwn<ValueLog>();
    rig.connect(list, kListChoice, sw, 0);
    rig.connect(list, kListChoice, log, ValueLog::Choice);
    for (int i = 0; i < 4; ++i)
        rig.connect(levels[static_cast<size_t>(i)], 0, sw, 2 + i);
    Probe* out = rig.recorder(sw, 1);
    rig.open();
    rig.run(sw, 1, 2);
    EXPECT_TRUE(list->sleeping) << "it never processes";

    rig.send(list, kListPatchValue, 75, 3);
    rig.send(list, kListPatchValue, 120, 3); // sent again though unchanged
    rig.send(list, kListPatchValue, 130, 1);
    rig.run(sw, 1, 3);
    // Before the first value the choice is 0, hence 0.1. The value 3 is due at 75, so sample 74 is
    // still old and sample 75 already carries the fourth level.
    EXPECT_EQ(out->samples[74], 0.1f);
    EXPECT_EQ(out->samples[75], 0.4f);
    EXPECT_EQ(out->samples[129], 0.4f);
    EXPECT_EQ(out->samples[130], 0.2f);
    // The exact match also requires that opening the graph logs no choice, and that the unchanged
    // 3 at 120 is passed on again.
    EXPECT_EQ(log->values, (std::vector<std::pair<int64_t, int>>{{75, 3}, {120, 3}, {130, 1}}));
    EXPECT_TRUE(list->sleeping);
}

// ---- Slider

constexpr int kSliderOut = 6;
constexpr int kSliderAppearance = 9;
constexpr int kSliderPatchValue = 12;

// A slider wired to a recorder, already opened and run for two blocks of 32, so the tests place
// their first value at sample 64 or later.
struct SliderRig
{
    // Expected figures below depend on both numbers: at 48 kHz a 1 ms glide is 48 samples, and the
    // block of 32 decides when the slider settles and stops streaming.
    explicit SliderRig(const char* appearance = nullptr) : rig(32, 48000.0f)
    {
        slider = rig.add(L"Slider");
        if (appearance)
            rig.preset(slider, kSliderAppearance, appearance);
        out = rig.recorder(slider, kSliderOut);
        rig.open();
        rig.run(slider, kSliderOut, 2);
    }
    // The value is in patch units, ten times the output: 5.0 here is read back as 0.5.
    void set(int64_t time, float value) { rig.send(slider, kSliderPatchValue, time, value); }
    float at(int64_t t) const { return out->samples[static_cast<size_t>(t)]; }
    // Runs whole blocks, so the clock can pass t: runUntil(200) stops at 224. Samples must be
    // recorded this way before at() reads them, as at() doesn't check its index.
    void runUntil(int64_t t)
    {
        while (rig.clock() < t)
            rig.run(slider, kSliderOut);
    }
    // Samples from `from` until the output first equals `target`, counting
    // that one; -1 when it never does.
    int64_t glideLength(int64_t from, float target) const
    {
        for (int64_t t = from; t < static_cast<int64_t>(out->samples.size()); ++t)
        {
            // The comparison is exact, so a glide has to land on its target and not merely come
            // near it. A glide from 100 that arrives at 147 counts as 48.
            if (at(t) == target)
                return t - from + 1;
        }
        return -1;
    }

    Rig rig;
    ug_base* slider = nullptr;
    Probe* out = nullptr;
};

// The glides form a chain: each starts where the one before ended, and the small ones also raise
// the rate for the next. Reordering the table would change the expected lengths. For the first,
// 48000 / (66.7 * 1.05) is 685.4, so the target is reached on sample 686.
TEST(Slider, FirstValueJumpsAndLaterOnesGlideForTheirLength)
{
    SliderRig s;
    s.set(70, 5.0f);
    s.runUntil(200);
    EXPECT_EQ(s.at(70), 0.5f) << "no glide for the first value";

    struct Glide
    {
        const char* name;
        float from; // patch values
        float to;
        int64_t length;
    };
    // A small move glides in 1/rate samples, the rate starting at 66.7/fs
    // and raised 5 % before each small glide; a move over 4.5 V takes 1 ms.
    const std::vector<Glide> glides = {
        {"first small glide", 5.0f, 2.0f, 686},
        {"second small glide, 1.05 times shorter", 2.0f, 5.0f, 654},
        {"more than 4.5 V glides in 1 ms", 5.0f, 10.0f, 48},
        {"1 ms down as well", 10.0f, 0.0f, 48},
    };
    // Running to t + 1000 rounds up to t + 1024 in blocks of 32, exactly where the next glide
    // starts. That also leaves room for the longest glide, 686 samples.
    int64_t t = 256;
    for (const auto& g : glides)
    {
        SCOPED_TRACE(g.name);
        s.set(t, g.to);
        s.runUntil(t + 1000);
        EXPECT_EQ(s.glideLength(t, g.to * 0.1f), g.length);
        // Linear: equal steps all the way.
        const double step = (g.to - g.from) * 0.1 / static_cast<double>(g.length);
        // Sample t + k has already taken k + 1 steps, since the glide moves on the very sample of
        // its event. The last sample is left out because glideLength has matched it exactly.
        for (int64_t k = 0; k + 1 < g.length; ++k)
            ASSERT_NEAR(s.at(t + k), g.from * 0.1 + step * static_cast<double>(k + 1), std::abs(step) + 1e-6) << k;
        t += 1024;
    }
}

TEST(Slider, AButtonMovesInFourSamples)
{
    for (const char* appearance : {"4", "5", "6", "8"})
    {
        SCOPED_TRACE(appearance);
        SliderRig s(appearance);
        // This uses up the jump that the first value makes, so that the move to 10 is a real
        // glide. It climbs 0.25 a sample from 100 to 103, where a plain slider would need 48
        // samples.
        s.set(64, 0.0f);
        s.set(100, 10.0f);
        s.runUntil(200);
        EXPECT_EQ(s.at(99), 0.0f);
        EXPECT_FLOAT_EQ(s.at(100), 0.25f);
        EXPECT_FLOAT_EQ(s.at(102), 0.75f);
        EXPECT_EQ(s.at(103), 1.0f);
    }
}

TEST(Slider, TheSameValueDuringAGlideNeitherRestartsNorRescalesIt)
{
    SliderRig plain;
    SliderRig repeated;
    for (SliderRig* s : {&plain, &repeated})
    {
        s->set(64, 2.0f);
        s->set(128, 5.0f);
    }
    // The 3 V glide from 128 takes 686 samples, so 400 falls well inside it. A restart or a new
    // step size would part the two outputs from here on.
    repeated.set(400, 5.0f);
    plain.runUntil(1024);
    repeated.runUntil(1024);
    for (int64_t t = 128; t < 1024; ++t)
        ASSERT_EQ(repeated.at(t), plain.at(t)) << t;
}

TEST(Slider, SettledItWritesTheValueForABlockThenStopsAndSleeps)
{
    SliderRig s;
    s.set(64, 5.0f);
    // A 5 V move is over the 4.5 V limit, so it takes 48 samples: 100 to 147.
    s.set(100, 10.0f); // ends at sample 147
    s.runUntil(320);
    EXPECT_EQ(s.at(147), 1.0f);
    EXPECT_EQ(s.at(319), 1.0f);
    EXPECT_TRUE(s.slider->sleeping);
    const auto seen = s.out->audioSeen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, ST_ONE_OFF);
    // The glide ends inside the block from 128; the next block is written
    // settled and ends the countdown set at the value.
    EXPECT_EQ(seen.back().time, 160);
    // Each value wakes it and makes it stream.
    EXPECT_EQ(seen[seen.size() - 2].time, 100);
    EXPECT_EQ(seen[seen.size() - 2].state, ST_RUN);
}

TEST(Slider, ANonFiniteValueLeavesTheOutputWhereItIs)
{
    SliderRig s;
    s.set(64, 5.0f);
    s.set(100, std::numeric_limits<float>::quiet_NaN());
    s.set(130, std::numeric_limits<float>::infinity());
    s.set(200, 10.0f);
    s.runUntil(512);
    EXPECT_EQ(s.at(199), 0.5f);
    // The full 48 samples from 0.5 show that neither the NaN nor the infinity was kept as a target
    // or upset the next glide.
    EXPECT_EQ(s.glideLength(200, 1.0f), 48);
    EXPECT_TRUE(s.slider->sleeping);
}

// ---- Text Entry

TEST(TextEntry, PassesEachTextThroughOnePerChange)
{
    Rig rig;
    ug_base* entry = rig.add(L"Text Entry");
    auto* log = rig.addOwn<ValueLog>();
    rig.connect(entry, 6, log, ValueLog::Text);
    rig.open();
    rig.process(rig.block);
    // Drops whatever arrived while the graph opened, so that the log holds just the texts sent
    // below.
    log->texts.clear();
    // The empty text separates two equal ones, so each entry is a change. The long and the
    // accented text check that length and wide characters survive.
    const std::vector<std::wstring> texts = {L"gain", L"", L"gain", std::wstring(300, L'x'), L"\u00e9t\u00e9"};
    for (size_t i = 0; i < texts.size(); ++i)
        sendText(entry, 8, 40 + 10 * static_cast<int64_t>(i), texts[i]);
    rig.process(rig.block);
    rig.process(rig.block);
    EXPECT_EQ(log->texts, texts);
    EXPECT_TRUE(entry->sleeping);
}

// ---- Voltage To List, Int To List

std::string itemList(const char* items)
{
    // The list belongs to plug 1, the modules' output. "A=3" names an item and the value it sends.
    // Nothing is escaped, so items must not contain quotes or other XML special characters.
    return std::string(R"(<Plug Idx="1" EnumList=")") + items + R"(" />)";
}

struct ListRig
{
    // make(rig) runs in the initializer list, so rig must stay declared before source, as members
    // are built in declaration order. Being a plain function pointer, make accepts only lambdas
    // without captures.
    ListRig(const std::wstring& id, const char* items, Source* (*make)(Rig&)) : source(make(rig))
    {
        module = rig.add(id, itemList(items));
        log = rig.addOwn<ValueLog>();
        log->values.reserve(64);
        rig.connect(source, 0, module, 0);
        rig.connect(module, 1, log, ValueLog::Choice);
        rig.open();
    }
    Rig rig;
    Source* source;
    ug_base* module = nullptr;
    ValueLog* log = nullptr;
};

TEST(VoltageToList, HeldVoltagesPickTheItemsEvenly)
{
    struct Case
    {
        const char* name;
        std::wstring id;
        float volts;
        int expected;
    };
    // Three items sit at 0, 5 and 10 V, so the first edge is halfway, at 2.5 V. The values 3, 7, 1
    // are out of order on purpose of the check: a position sent in place of an item's value would
    // fail.
    const std::vector<Case> cases = {
        {"0 V: the first", L"Voltage To List2", 0.0f, 3},
        {"just below the nominal edge at 2.5 V", L"Voltage To List2", 2.49f, 3},
        {"just above it", L"Voltage To List2", 2.51f, 7},
        {"5 V: the middle", L"Voltage To List2", 5.0f, 7},
        {"10 V: the last", L"Voltage To List2", 10.0f, 1},
        {"above 10 V: the last", L"Voltage To List", 25.0f, 1},
        {"below 0 V: the first", L"Voltage To List", -4.0f, 3},
        {"5 V on the first form", L"Voltage To List", 5.0f, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        Source* in = rig.hold(builtin_test::volts(c.volts));
        ug_base* m = rig.add(c.id, itemList("A=3,B=7,C=1"));
        auto* log = rig.addOwn<ValueLog>();
        rig.connect(in, 0, m, 0);
        rig.connect(m, 1, log, ValueLog::Choice);
        rig.open();
        rig.process(rig.block);
        EXPECT_EQ(log->values, (std::vector<std::pair<int64_t, int>>{{0, c.expected}}));
        rig.process(rig.block);
        EXPECT_TRUE(m->sleeping);
    }
}

TEST(VoltageToList, AStreamingInputCrossesEachEdgeOnlyPastItsBand)
{
    // Up from 0 to 10 V over 5000 samples and back down.
    const auto triangle = [](int64_t t) {
        // Each sample moves 2 mV, which turns a band's end into a time: 3.33 V is first passed at
        // sample 1667 (3.334 V), and on the way down 6.67 V at 6667.
        const float x = static_cast<float>(t) * 0.0002f;
        return t < 5000 ? x : 2.0f - x;
    };
    struct Case
    {
        const char* name;
        std::wstring id;
        std::vector<std::pair<int64_t, int>> changes;
    };
    // Bands of A, B, C: List2 up to 3.33 V / 1.67-8.33 V / from 6.67 V;
    // the first form up to 4.44 V / 2.22-7.78 V / from 5.56 V.
    const std::vector<Case> cases = {
        {"Voltage To List2", L"Voltage To List2", {{0, 3}, {1667, 7}, {4167, 1}, {6667, 7}, {9167, 3}}},
        {"Voltage To List", L"Voltage To List", {{0, 3}, {2223, 7}, {3889, 1}, {7223, 7}, {8889, 3}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ListRig r(c.id, "A=3,B=7,C=1", [](Rig& rig) { return rig.stream([](int64_t) { return 0.0f; }); });
        r.rig.holdNow(r.source, 0.0f);
        r.rig.streamNow(r.source, triangle);
        // Division drops a partial block, so the run may end short of 10000. The last expected
        // change is at 9167, which leaves 833 samples to spare.
        for (int b = 0; b < 10000 / r.rig.block; ++b)
            r.rig.process(r.rig.block);
        EXPECT_EQ(r.log->values, c.changes);
    }
}

// What counts is the value sent, not the item chosen: with x=4, y=4, z=5 the inputs 0, 5, 0 and 10
// V visit x, y, x, z but send just 4 and 5.
TEST(VoltageToList, ItemsOfTheSameValueSendOnceAndAnEmptyListGivesZero)
{
    struct Case
    {
        const char* name;
        std::wstring id;
        const char* items;
        std::vector<float> inputs; // one per block, 1.0 = 10 V
        std::vector<int> sent;
    };
    const std::vector<Case> cases = {
        {"the first value goes out though it is the default", L"Voltage To List2", "A=0,B", {0.0f}, {0}},
        {"moving between equal values", L"Voltage To List2", "x=4,y=4,z=5", {0.0f, 0.5f, 0.0f, 1.0f}, {4, 5}},
        {"empty list", L"Voltage To List", "", {0.0f, 1.0f}, {0}},
        // The integer input's default 0 arrives first.
        {"empty list, integers", L"ZV Int To List", "", {0.0f, 3.0f}, {0}},
        {"an integer past the end is the last item", L"ZV Int To List", "a=5,b=6,c=7,d=8", {7.0f}, {5, 8}},
        {"below 0 the first", L"ZV Int To List", "a=5,b=6,c=7,d=8", {2.0f, -3.0f}, {5, 7, 5}},
        {"equal values, integers", L"ZV Int To List", "x=1,y=1", {0.0f, 1.0f}, {1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        const bool integers = c.id == L"ZV Int To List";
        Source* in = integers ? nullptr : rig.hold(0.0f);
        ug_base* m = rig.add(c.id, itemList(c.items));
        auto* log = rig.addOwn<ValueLog>();
        rig.connect(m, 1, log, ValueLog::Choice);
        if (in)
            rig.connect(in, 0, m, 0);
        rig.open();
        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            // Integers are sent straight to the plug, a few samples into the coming block. A
            // voltage of 0 in the first block needs no call, as the source already holds it.
            if (integers)
                rig.send(m, 0, rig.clock() + 3, c.inputs[i]);
            else if (i > 0 || c.inputs[i] != 0.0f)
                rig.holdNow(in, c.inputs[i]);
            rig.process(rig.block);
        }
        std::vector<int> sent;
        for (const auto& v : log->values)
            sent.push_back(v.second);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(PanelAndListModules, AllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig;
    Source* in = rig.stream([](int64_t t) { return 0.001f * static_cast<float>(t % 1000); });
    ug_base* toList = rig.add(L"Voltage To List", itemList("A,B,C,D"));
    ug_base* intList = rig.add(L"ZV Int To List", itemList("A,B,C,D"));
    ug_base* list = rig.add(L"List Entry");
    ug_base* slider = rig.add(L"Slider");
    ug_base* entry = rig.add(L"Text Entry");
    auto* log = rig.addOwn<ValueLog>();
    // The log and the probe grow while allocations are counted, so their room is reserved
    // beforehand; otherwise their own growth could be blamed on the modules.
    log->values.reserve(4096);
    Probe* texts = rig.probe();
    texts->text.reserve(64);
    texts->seen.reserve(64);
    texts->samples.reserve(4096);
    rig.connect(in, 0, toList, 0);
    rig.connect(toList, 1, log, ValueLog::Choice);
    rig.connect(intList, 1, log, ValueLog::Choice);
    rig.connect(list, kListChoice, log, ValueLog::Choice);
    // Texts go to the probe with reserved storage, not to the log, whose list of wide strings
    // could allocate for each text.
    rig.connect(entry, 6, texts, 2);
    Probe* out = rig.recorder(slider, kSliderOut);
    rig.open();
    rig.process(rig.block);
    // Events posted ahead, so that only the modules run in the scope.
    const std::wstring text = L"a text of some length";
    const int64_t t0 = rig.clock();
    for (int i = 0; i < 20; ++i)
    {
        const int64_t t = t0 + 50 * i;
        // The values climb in 1 V steps and fall from 6 to 0, so both the slow and the 1 ms glide
        // run. At 50 samples apart, the slow ones are cut off midway by the next value.
        rig.send(slider, kSliderPatchValue, t, static_cast<float>(i % 7));
        rig.send(list, kListPatchValue, t + 1, i % 3);
        rig.send(intList, 0, t + 2, i % 5);
        sendText(entry, 8, t + 3, text);
    }
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int b = 0; b < 40; ++b)
            rig.process(rig.block);
        // The count is taken out before the scope ends and checked afterwards, so that nothing the
        // assertion allocates is counted.
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_FALSE(out->samples.empty());
}
} // namespace
