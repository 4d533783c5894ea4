/*
 * Checks the MIDI controller definitions: the text list of controllers and the description table
 * filled from it, the assembly of 14-bit values from two halves, their scaling to 0 to 1, and
 * which controller types count as polyphonic. The descriptions are process-wide and filled by
 * init_controller_descriptions, which has to run before a lookup gives a label. Once filled they
 * stay so, which is why the empty state is tested in a process of its own.
 */
#include "engine/midi_defs.h"

#include "sdk/text/it_enum_list.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Cuts each wide character down to a char. That suits the ASCII labels here, and the result is
// used only in failure messages.
std::string narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

// ---------------------------------------------------------------------------
// Controller list and descriptions

TEST(ControllerEnumList, NoneThenEveryControllerInOrder)
{
    it_enum_list list(CONTROLLER_ENUM_LIST);
    // 128 controllers and the leading entry for none, whose value is -1. Every controller
    // therefore sits at an index one above its number.
    EXPECT_EQ(list.size(), 129);

    list.First();
    ASSERT_EQ(list.index, 0);
    EXPECT_EQ(list.value, -1);
    EXPECT_EQ(list.text, L"<none>");

    for (int32_t controller = 0; controller < 128; ++controller)
    {
        list.Next();
        ASSERT_EQ(list.index, controller + 1);
        EXPECT_EQ(list.value, controller) << narrow(list.text);
        EXPECT_FALSE(list.text.empty());
    }
    list.Next();
    // Stepping past the last entry sets the index to -1, which marks the end of the list.
    EXPECT_EQ(list.index, -1);
}

struct LabelCase
{
    const char* name;
    int32_t controller;
    std::wstring label;
    friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class ControllerDescription : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ControllerDescription, HoldsTheListLabel)
{
    const auto& c = GetParam();
    init_controller_descriptions();
    EXPECT_EQ(CONTROLLER_DESCRIPTION[c.controller], c.label);
    // The table and a direct search of the list must agree. Label and value can differ in their
    // leading digits: "98/99 - NRPN HI" belongs to 99, not 98.
    EXPECT_EQ(enum_get_substring(CONTROLLER_ENUM_LIST, c.controller), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerDescription,
    ::testing::Values(LabelCase{"bank_select", 0, L"0 - Bank Select"},
                      LabelCase{"unnamed", 3, L"3"},
                      LabelCase{"explicit_value_label", 33, L"33 - Mod Wheel LSB"},
                      LabelCase{"hold_pedal", 64, L"64 - Hold Pedal"},
                      LabelCase{"nrpn_lo", 98, L"98 - NRPN LO"},
                      LabelCase{"nrpn_hi_under_its_own_number", 99, L"98/99 - NRPN HI"},
                      LabelCase{"rpn_hi", 101, L"100/101 - RPN HI"},
                      LabelCase{"value_only", 102, L"102"},
                      LabelCase{"polyphonic", 127, L"127 - Polyphonic"}),
    caseName<LabelCase>);

TEST(ControllerDescription, OutsideTheControllersIsEmpty)
{
    init_controller_descriptions();
    EXPECT_EQ(CONTROLLER_DESCRIPTION.size(), 128);
    // Indexing just outside and at the extremes of int32_t yields an empty string, so callers may
    // look up an unchecked number.
    for (const int32_t controller : {-1, 128, kMin, kMax})
        EXPECT_TRUE(CONTROLLER_DESCRIPTION[controller].empty()) << controller;
}

TEST(ControllerDescription, SecondCallChangesNothing)
{
    init_controller_descriptions();
    const std::wstring* entry = &CONTROLLER_DESCRIPTION[64];
    const std::wstring before = *entry;
    init_controller_descriptions();
    // Comparing addresses as well as text shows that the second call does not rebuild the table,
    // so a reference taken earlier stays valid.
    EXPECT_EQ(&CONTROLLER_DESCRIPTION[64], entry);
    EXPECT_EQ(CONTROLLER_DESCRIPTION[64], before);
    EXPECT_EQ(CONTROLLER_DESCRIPTION.size(), 128);
}

// Run in a fresh process so that nothing has filled the descriptions yet.
void emptyUntilFilledThenRacingFills()
{
    // Each check has its own exit code, so a failure report tells which one it was: 1 for a table
    // already filled, 2 for a wrong label, 3 for a wrong size.
    if (CONTROLLER_DESCRIPTION.size() != 0 || !CONTROLLER_DESCRIPTION[0].empty())
        std::exit(1);

    std::vector<std::thread> threads;
    std::vector<std::wstring> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        threads.emplace_back([&seen, i] {
            init_controller_descriptions();
            // Each thread reads straight after its own call, so init must not return before the
            // table is complete, even when another thread is doing the filling. The index is
            // captured by value, giving every thread its own element of seen.
            seen[i] = CONTROLLER_DESCRIPTION[64];
        });
    }
    for (auto& t : threads)
        t.join();

    for (const auto& s : seen)
    {
        if (s != L"64 - Hold Pedal")
            std::exit(2);
    }
    std::exit(CONTROLLER_DESCRIPTION.size() == 128 ? 0 : 3);
}

TEST(ControllerDescriptionDeathTest, EmptyUntilFilledAndSafeToFillFromTwoThreads)
{
    // The threadsafe style starts the test program again for the child. A plain fork would inherit
    // descriptions already filled by earlier tests and end with code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(emptyUntilFilledThenRacingFills(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// 14-bit controller values

enum class Half { Msb, Lsb };

// One update and the full 16-bit value expected after it. Steps of a case build on each other.
struct Step
{
    Half half;
    int32_t argument;
    uint16_t expected;
};

struct FourteenBitCase
{
    const char* name;
    uint16_t start;
    std::vector<Step> steps;
    friend void PrintTo(const FourteenBitCase& c, std::ostream* os) { *os << c.name; }
};

class FourteenBit : public ::testing::TestWithParam<FourteenBitCase> {};

TEST_P(FourteenBit, BothOverloadsAssembleTheSameValue)
{
    const auto& c = GetParam();
    uint16_t u = c.start;
    // The signed overload runs on the same bit pattern, so a start of 0xFFFF is -1 here. The
    // result is cast back so that bits are compared, not signs.
    auto s = static_cast<int16_t>(c.start);
    for (const auto& step : c.steps)
    {
        if (step.half == Half::Msb)
        {
            cntrl_update_msb(u, step.argument);
            cntrl_update_msb(s, step.argument);
        }
        else
        {
            cntrl_update_lsb(u, step.argument);
            cntrl_update_lsb(s, step.argument);
        }
        EXPECT_EQ(u, step.expected);
        EXPECT_EQ(static_cast<uint16_t>(s), step.expected);
    }
}

// An update replaces its own seven bits and keeps the other half: msb 64 gives 64 * 128 = 8192,
// lsb 5 makes 8197, and msb 1 then leaves 128 + 5 = 133. Bits above the fourteenth are dropped
// from the old value, so 0xFFFF with lsb 5 becomes 0x3F80 + 5 = 0x3F85.
INSTANTIATE_TEST_SUITE_P(
    Cases, FourteenBit,
    ::testing::Values(
        FourteenBitCase{"msb_lsb_msb", 0, {{Half::Msb, 64, 8192}, {Half::Lsb, 5, 8197}, {Half::Msb, 1, 133}}},
        FourteenBitCase{"lsb_replaces_low_bits", 0x3FFF, {{Half::Lsb, 0, 0x3F80}, {Half::Lsb, 0x7F, 0x3FFF}}},
        FourteenBitCase{"msb_replaces_high_bits", 0x3FFF, {{Half::Msb, 0, 0x7F}, {Half::Msb, 127, 0x3FFF}}},
        FourteenBitCase{"lsb_clears_bits_above_14", 0xFFFF, {{Half::Lsb, 5, 0x3F85}}},
        // The halves are not masked: a wide lsb spills into the msb bits.
        FourteenBitCase{"lsb_is_added_unmasked", 0, {{Half::Lsb, 0x80, 0x80}}},
        FourteenBitCase{"msb_truncated_to_16_bits", 0x7F, {{Half::Msb, 0x1FF, 0xFFFF}}},
        FourteenBitCase{"no_selection_marker", 0xFFFF, {{Half::Msb, 0, 0x7F}}}),
    caseName<FourteenBitCase>);

struct ScaleCase
{
    const char* name;
    int32_t value;
    float expected;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class ControllerScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ControllerScale, ScalesAndClamps)
{
    EXPECT_EQ(cntrl_to_fsample(GetParam().value), GetParam().expected);
}

// The divisor is 16256, which is 127 * 128, so an MSB of 127 alone already reaches 1.0 and 8128
// gives 0.5. The full 16383 would come to about 1.008 and is clamped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerScale,
    ::testing::Values(ScaleCase{"msb_127_is_one", 16256, 1.0f},
                      ScaleCase{"full_14_bits_clamped", 16383, 1.0f},
                      ScaleCase{"half", 8128, 0.5f},
                      ScaleCase{"zero", 0, 0.0f},
                      ScaleCase{"one_step", 1, 1.0f / 16256.0f},
                      ScaleCase{"negative_clamped", -1, 0.0f},
                      ScaleCase{"int32_min_clamped", kMin, 0.0f},
                      ScaleCase{"int32_max_clamped", kMax, 1.0f}),
    caseName<ScaleCase>);

// ---------------------------------------------------------------------------
// Controller types

TEST(ControllerType, PerVoiceFrom18Up)
{
    // This holds at compile time, so isPolyphonic has to remain usable in constant expressions.
    static_assert(ControllerType::isPolyphonic(ControllerType::VoiceGlideStartPitch));
    const struct
    {
        int32_t type;
        bool polyphonic;
    } cases[] = {{17, false}, {18, true}, {ControllerType::CC, false}, {ControllerType::SongPosition, false},
                 {ControllerType::VoiceNoteExpression, true}, {255, true}, {-1, false}, {kMin, false}};
    // The limit lies between 17 and 18. Larger numbers such as 255 count as polyphonic, while
    // negative ones do not.
    for (const auto& c : cases)
        EXPECT_EQ(ControllerType::isPolyphonic(c.type), c.polyphonic) << c.type;
}
} // namespace
