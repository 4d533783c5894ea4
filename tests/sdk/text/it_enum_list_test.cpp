/*
 * Pins down how it_enum_list and the functions around it read a list text, which is either
 * comma-separated names with optional "=value" parts or "range lo,hi". Most suites pair a row
 * struct with a parameterised test: the row gives the input text and the expected outcome, and the
 * test makes the calls. The walk tests step with First and Next, and the search tests check the
 * state a search leaves as well as its result, once against rows and once against a hand-written
 * walk. An index of -1 is the end mark throughout: loops stop on it and a failed search must leave
 * it. The last suites cover validity, normalising, bounds, compatibility and the number parse.
 */
#include "sdk/text/it_enum_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <ostream>
#include <vector>

#include "tools/test_support/case_names.h"

namespace
{
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Item
{
    // Rows fill an item by position, as in {5, L"A"}, so the order of these two fields matters.
    int32_t value;
    std::wstring text;
    bool operator==(const Item&) const = default;
    // gtest finds this by argument-dependent lookup and uses it in failure messages. Wide
    // characters are narrowed one by one, which suits the ASCII texts used here.
    friend void PrintTo(const Item& i, std::ostream* os)
    {
        *os << "(" << i.value << ", \"" << std::string(i.text.begin(), i.text.end()) << "\")";
    }
};

// Collects what a full walk yields. The loop ends on index -1 and has no other limit, so a list
// that failed to reach its end would keep the test running.
std::vector<Item> walk(const std::wstring& listText)
{
    std::vector<Item> items;
    it_enum_list list(listText);
    int32_t expectedIndex = 0;
    for (list.First(); list.index != -1; list.Next())
    {
        // A wrong index is reported without stopping the walk, so the items are still compared
        // afterwards. gtest evaluates the argument once, so the expected index rises by one per
        // item.
        EXPECT_EQ(list.index, expectedIndex++);
        items.push_back({list.value, list.text});
    }
    return items;
}

// Builds the items of an ascending range, with the decimal number as text. hi must stay below the
// int32_t maximum, since v has to go past hi for the loop to end. Rows that touch that limit write
// their items out instead.
std::vector<Item> rangeItems(int32_t lo, int32_t hi)
{
    std::vector<Item> items;
    for (int32_t v = lo; v <= hi; ++v)
        items.push_back({v, std::to_wstring(v)});
    return items;
}

// ---------------------------------------------------------------------------
// Iteration and size

struct WalkCase
{
    const char* name;
    std::wstring list;
    // Stated apart from the items because size() and the walk can disagree, as they do for "a,b,":
    // size 3, two items.
    int32_t size;
    std::vector<Item> items;
    friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EnumListWalk, YieldsItemsAndSize)
{
    const auto& c = GetParam();
    // Asked of a fresh list that has not been walked, so size() must not depend on an earlier
    // First.
    EXPECT_EQ(it_enum_list(c.list).size(), c.size);
    EXPECT_EQ(walk(c.list), c.items);
}

// An item without "=" takes the previous value plus one, starting from 0: "a,b=10,c" gives 0, 10,
// 11. The step wraps at the top, so the item after 2147483647 gets the int32_t minimum. The text
// ends at the first "=", and the number after it is read as decimal up to the first other
// character: "0x10" gives 0 and "7kHz" gives 7. A range's size is the distance between its bounds
// plus one: "range -12,12" gives 12 + 12 + 1 = 25, and "range 10,0" gives 11 although its walk is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListWalk,
    ::testing::Values(
        WalkCase{"plain_names", L"OFF,ON", 2, {{0, L"OFF"}, {1, L"ON"}}},
        WalkCase{"explicit_values", L"Off=0,2x=2,4x=4", 3, {{0, L"Off"}, {2, L"2x"}, {4, L"4x"}}},
        WalkCase{"counting_on_from_explicit", L"A=5,B,C", 3, {{5, L"A"}, {6, L"B"}, {7, L"C"}}},
        WalkCase{"explicit_in_the_middle", L"a,b=10,c", 3, {{0, L"a"}, {10, L"b"}, {11, L"c"}}},
        WalkCase{"empty_item_counts", L"a,,b", 3, {{0, L"a"}, {1, L""}, {2, L"b"}}},
        WalkCase{"spaces_trimmed", L" a = 5 , b ", 2, {{5, L"a"}, {6, L"b"}}},
        WalkCase{"c_white_space_trimmed", L"\tA\n,\r\fB\v", 2, {{0, L"A"}, {1, L"B"}}},
        WalkCase{"value_without_digits_is_zero", L"x=abc,y", 2, {{0, L"x"}, {1, L"y"}}},
        WalkCase{"value_parse_stops_at_non_digit", L"a=0x10,b=7kHz", 2, {{0, L"a"}, {7, L"b"}}},
        WalkCase{"negative_values", L"a=-3,b", 2, {{-3, L"a"}, {-2, L"b"}}},
        WalkCase{"text_cut_at_first_equals", L"a=1=2,b", 2, {{1, L"a"}, {2, L"b"}}},
        WalkCase{"separators_are_iterated", L"----,A,B", 3, {{0, L"----"}, {1, L"A"}, {2, L"B"}}},
        // Intended: size counts commas, iteration ignores a trailing one.
        WalkCase{"trailing_comma_size_differs", L"a,b,", 3, {{0, L"a"}, {1, L"b"}}},
        // Intended: size skips a comma in the first character, iteration does not.
        WalkCase{"leading_comma_size_differs", L",a", 1, {{0, L""}, {1, L"a"}}},
        WalkCase{"empty_text", L"", 0, {}},
        WalkCase{"value_wraps_past_int32_max", L"a=2147483647,b", 2, {{kMax, L"a"}, {kMin, L"b"}}},
        WalkCase{"range_0_127", L"range 0,127", 128, rangeItems(0, 127)},
        WalkCase{"range_negative", L"range -12,12", 25, rangeItems(-12, 12)},
        WalkCase{"range_single_bound", L"range 5", 1, {{5, L"5"}}},
        WalkCase{"range_bounds_with_spaces", L"range  2, 4", 3, rangeItems(2, 4)},
        // Intended: a descending range reports its span but yields nothing.
        WalkCase{"range_descending", L"range 10,0", 11, {}},
        WalkCase{"range_word_alone", L"range", 1, {{0, L"0"}}},
        WalkCase{"range_ending_at_int32_max", L"range 2147483645,2147483647", 3,
                 {{2147483645, L"2147483645"}, {2147483646, L"2147483646"}, {kMax, L"2147483647"}}},
        WalkCase{"range_starting_at_int32_min", L"range -2147483648,-2147483647", 2,
                 {{kMin, L"-2147483648"}, {kMin + 1, L"-2147483647"}}}),
    caseName<WalkCase>);

// Too long to walk: its size saturates and its ends are reached directly.
TEST(EnumListWalk, FullWidthRange)
{
    // These bounds hold 2^32 values, more than an int32_t can count, so the size is expected to
    // stop at the int32_t maximum.
    it_enum_list list(L"range -2147483648,2147483647");
    EXPECT_EQ(list.size(), kMax);
    // Searched without a preceding First: a search has to position the list by itself.
    EXPECT_TRUE(list.FindValue(kMax));
    EXPECT_EQ(list.text, L"2147483647");
    // The list now stands on its upper bound, so First must move the value back to the lower one
    // as well as resetting the index.
    list.First();
    EXPECT_EQ(list.index, 0);
    EXPECT_EQ(list.value, kMin);
}

// The texts cover names, a range, an empty list and a range at the int32_t maximum. In the last
// one the value wraps when the walk steps past the only item, so the value alone cannot tell that
// the end was reached. The empty text is at its end right after First, and the while loop is
// skipped.
TEST(EnumListWalk, NextAtTheEndStaysAtTheEnd)
{
    for (const wchar_t* text : {L"A,B", L"range 0,1", L"", L"range 2147483647,2147483647"})
    {
        SCOPED_TRACE(std::string(text, text + std::wcslen(text)));
        it_enum_list list(text);
        list.First();
        while (list.index != -1)
            list.Next();
        // Repeated because a single extra Next could still report -1 while the position behind it
        // had moved on.
        for (int i = 0; i < 3; ++i)
        {
            list.Next();
            EXPECT_EQ(list.index, -1);
        }
    }
}

// The first Next reaches b and the second one the end. Leaving the end again is what this checks,
// in contrast to a restart from the middle.
TEST(EnumListWalk, FirstRestartsAWalk)
{
    it_enum_list list(L"a=3,b");
    list.First();
    list.Next();
    list.Next();
    // Fatal, because the checks below say nothing about a restart from the end unless the end was
    // reached.
    ASSERT_EQ(list.index, -1);
    list.First();
    EXPECT_EQ(list.index, 0);
    // The running value had counted on past a=3 and b=4, so getting 3 here shows that First put it
    // back.
    EXPECT_EQ(list.value, 3);
    EXPECT_EQ(list.text, L"a");
}

// ---------------------------------------------------------------------------
// Searches

enum class Search { Value, Index };

struct SearchCase
{
    const char* name;
    std::wstring list;
    Search search;
    int32_t argument;
    // The expected return value; the three fields after it describe where the list must stand once
    // the search is over, on a hit or a miss.
    bool found;
    int32_t index; // afterwards
    int32_t value;
    std::wstring text;
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(EnumListSearch, FindsOrEndsOnePast)
{
    const auto& c = GetParam();
    it_enum_list list(c.list);
    // The row picks which search runs. FindValue matches the item's value and FindIndex its
    // position, and the two differ as soon as a list has explicit values: in "Off=0,2x=2,4x=4"
    // index 2 holds value 4.
    const bool found = c.search == Search::Value ? list.FindValue(c.argument) : list.FindIndex(c.argument);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(list.index, c.index);
    EXPECT_EQ(list.value, c.value);
    // The text is compared here on a hit alone. The test against the plain walk further down
    // compares it after a miss too.
    if (c.found)
    {
        EXPECT_EQ(list.text, c.text);
    }
}

// Separators cannot be found but still take up an index and a value: in "----,A,B" a search for 0
// fails, while A sits at index 1 with value 1. In "----=1,A=1" the search passes the separator and
// finds A. A range index is an offset from the lower bound, so index 24 of "range -12,12" is -12 +
// 24 = 12. "range 2147483640,2147483647" holds indexes 0 to 7; index 8 fails and leaves the
// wrapped value. A descending range has no last item to step past, so a miss leaves its first
// bound, 10 for "range 10,0".
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListSearch,
    ::testing::Values(
        SearchCase{"value_found", L"OFF,ON", Search::Value, 1, true, 1, 1, L"ON"},
        SearchCase{"explicit_value_found", L"Off=0,2x=2,4x=4", Search::Value, 2, true, 1, 2, L"2x"},
        // Intended: a failed search leaves the value one past the last item.
        SearchCase{"absent_value_ends_one_past", L"Off=0,2x=2,4x=4", Search::Value, 3, false, -1, 5, L""},
        SearchCase{"first_of_equal_values", L"a=1,b=1", Search::Value, 1, true, 0, 1, L"a"},
        SearchCase{"index_found", L"Off=0,2x=2,4x=4", Search::Index, 2, true, 2, 4, L"4x"},
        SearchCase{"index_out_of_range", L"OFF,ON", Search::Index, 2, false, -1, 2, L""},
        SearchCase{"negative_index", L"OFF,ON", Search::Index, -1, false, -1, 2, L""},
        SearchCase{"separator_index_fails", L"----,A,B", Search::Index, 0, false, -1, 3, L""},
        SearchCase{"separator_value_skipped", L"----,A,B", Search::Value, 0, false, -1, 3, L""},
        SearchCase{"value_after_separator", L"----,A,B", Search::Value, 1, true, 1, 1, L"A"},
        SearchCase{"duplicate_value_behind_separator", L"----=1,A=1", Search::Value, 1, true, 1, 1, L"A"},
        SearchCase{"heading_separator", L"<<<<Filters>>>>,LP", Search::Value, 0, false, -1, 2, L""},
        SearchCase{"right_angle_separator", L">>>>,LP", Search::Index, 0, false, -1, 2, L""},
        SearchCase{"bar_separator", L"||||x,LP", Search::Index, 0, false, -1, 2, L""},
        SearchCase{"separator_after_trimming", L"  ----  ,LP", Search::Index, 0, false, -1, 2, L""},
        SearchCase{"three_dashes_are_an_item", L"---,LP", Search::Value, 0, true, 0, 0, L"---"},
        SearchCase{"mixed_marks_are_an_item", L"--<<,LP", Search::Value, 0, true, 0, 0, L"--<<"},
        SearchCase{"other_repeated_char_is_an_item", L"####,LP", Search::Index, 0, true, 0, 0, L"####"},
        SearchCase{"empty_list_value", L"", Search::Value, 0, false, -1, 0, L""},
        SearchCase{"empty_list_index", L"", Search::Index, 0, false, -1, 0, L""},
        SearchCase{"range_value", L"range 0,127", Search::Value, 64, true, 64, 64, L"64"},
        SearchCase{"range_value_above", L"range 0,127", Search::Value, 300, false, -1, 128, L""},
        SearchCase{"range_value_below", L"range 0,127", Search::Value, -1, false, -1, 128, L""},
        SearchCase{"range_index", L"range -12,12", Search::Index, 24, true, 24, 12, L"12"},
        SearchCase{"range_index_past_end", L"range -12,12", Search::Index, 25, false, -1, 13, L""},
        SearchCase{"descending_range_ends_on_lo", L"range 10,0", Search::Value, 5, false, -1, 10, L""},
        SearchCase{"range_top_at_int32_max", L"range 2147483640,2147483647", Search::Value, kMax, true, 7, kMax,
                   L"2147483647"},
        SearchCase{"range_past_int32_max_wraps", L"range 2147483640,2147483647", Search::Index, 8, false, -1, kMin,
                   L""},
        SearchCase{"range_at_int32_min", L"range -2147483648,-2147483647", Search::Index, 0, true, 0, kMin,
                   L"-2147483648"}),
    caseName<SearchCase>);

// The searches written out as the plain walk: First, then Next until the
// end, skipping separators. Range lists are positioned without walking, so
// every list must end up in exactly the walk's state.
struct WalkedState
{
    bool found;
    int32_t index;
    int32_t value;
    std::wstring text;
    bool operator==(const WalkedState&) const = default;
    friend void PrintTo(const WalkedState& s, std::ostream* os)
    {
        *os << "found " << s.found << " index " << s.index << " value " << s.value << " text \""
            << std::string(s.text.begin(), s.text.end()) << "\"";
    }
};

// Only the first four characters count, and they must be the same mark: "<<<<Filters>>>>" is a
// separator, while "---" and "--<<" are not.
bool separator(const std::wstring& t)
{
    // The length test comes first and short-circuits, which keeps the reads up to t[3] inside the
    // text.
    return t.size() >= 4 && (t[0] == L'-' || t[0] == L'<' || t[0] == L'>' || t[0] == L'|') && t[1] == t[0]
           && t[2] == t[0] && t[3] == t[0];
}

// The reference for FindValue and FindIndex. It returns the first match in list order, and on a
// miss the state in which the last Next left the list, so one comparison covers both outcomes.
WalkedState walkedSearch(const std::wstring& listText, Search search, int32_t argument)
{
    it_enum_list list(listText);
    for (list.First(); list.index != -1; list.Next())
    {
        const int32_t key = search == Search::Value ? list.value : list.index;
        // A separator with a matching key does not end the search; the walk goes on, and a later
        // item with the same value can still match.
        if (key == argument && !separator(list.text))
            return {true, list.index, list.value, list.text};
    }
    return {false, list.index, list.value, list.text};
}

// Compares result, index, value and text with the reference for both kinds of search. The
// arguments from -14 to 130 reach beyond both ends of "range -12,12" and "range 0,127", so these
// lists are tested with hits and with misses on either side.
TEST(EnumListSearch, SearchesLeaveTheStateOfAPlainWalk)
{
    // The range near the int32_t maximum gets hits by index alone, since the arguments stop at
    // 130. Its misses check that the value wraps just as it does in the walk.
    const std::wstring lists[] = {L"range 0,127", L"range -12,12", L"range 10,0", L"range 3", L"range",
                                  L"range 2147483645,2147483647", L"----,A,B", L"a,b=10,c", L"", L"a,b,"};
    for (const auto& listText : lists)
    {
        for (const Search search : {Search::Value, Search::Index})
        {
            for (int32_t argument = -14; argument <= 130; ++argument)
            {
                SCOPED_TRACE(std::string(listText.begin(), listText.end()) + " argument "
                             + std::to_string(argument));
                // Built anew for each argument, so a search cannot profit from the position the
                // previous one left.
                it_enum_list list(listText);
                const bool found = search == Search::Value ? list.FindValue(argument) : list.FindIndex(argument);
                EXPECT_EQ((WalkedState{found, list.index, list.value, list.text}),
                          walkedSearch(listText, search, argument));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Value checks and the free functions

struct ValueCase
{
    const char* name;
    std::wstring list;
    int32_t value;
    bool valid;
    // The value itself if it is valid, otherwise the value of the first item, even if that item is
    // a separator. It is 0 where the walk yields nothing, as with "range 10,0".
    int32_t forced;
    std::wstring substring;
    // The item's index divided by size() - 1, or 0 if the value is not found.
    float normalised;
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EnumListValue, ChecksNamesAndNormalises)
{
    const auto& c = GetParam();
    // The four functions get the same list text and value, so a row shows how their answers fit
    // together for one input, above all for values the list does not hold.
    EXPECT_EQ(it_enum_list::IsValidValue(c.list, c.value), c.valid);
    EXPECT_EQ(it_enum_list::ForceValidValue(c.list, c.value), c.forced);
    EXPECT_EQ(enum_get_substring(c.list, c.value), c.substring);
    EXPECT_FLOAT_EQ(enum_to_normalised(c.list, c.value), c.normalised);
}

// "Off=0,2x=2,4x=4" with value 4 gives index 2 of 3 items, so 2 / (3 - 1) = 1. The position
// counts, not the value. With a single item the divisor would be 0, and the expected result is 0.
// For a range, the substring is the number written out with no check against the bounds, which is
// why 300 in "range 0,127" is invalid and still gives "300".
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListValue,
    ::testing::Values(
        ValueCase{"on", L"OFF,ON", 1, true, 1, L"ON", 1.0f},
        ValueCase{"off", L"OFF,ON", 0, true, 0, L"OFF", 0.0f},
        ValueCase{"middle_of_three", L"I,M,S", 1, true, 1, L"M", 0.5f},
        ValueCase{"explicit_values", L"Off=0,2x=2,4x=4", 4, true, 4, L"4x", 1.0f},
        ValueCase{"absent_forced_to_first", L"Off=0,2x=2,4x=4", 3, false, 0, L"", 0.0f},
        ValueCase{"first_value_not_zero", L"A=5,B", 9, false, 5, L"", 0.0f},
        ValueCase{"single_item_normalises_to_zero", L"A=5", 5, true, 5, L"A", 0.0f},
        ValueCase{"forced_to_separator_value", L"----,A,B", 7, false, 0, L"", 0.0f},
        ValueCase{"separator_value_invalid", L"----,A,B", 0, false, 0, L"", 0.0f},
        ValueCase{"empty_list", L"", 0, false, 0, L"", 0.0f},
        // Intended: the size counts the trailing comma, so the divisor is 2.
        ValueCase{"normalised_by_size_not_walk", L"a,b,", 1, true, 1, L"b", 0.5f},
        ValueCase{"range_value", L"range 0,127", 127, true, 127, L"127", 1.0f},
        ValueCase{"range_substring_outside_bounds", L"range 0,127", 300, false, 0, L"300", 0.0f},
        ValueCase{"range_negative", L"range -12,12", -12, true, -12, L"-12", 0.0f},
        ValueCase{"descending_range", L"range 10,0", 5, false, 0, L"5", 0.0f}),
    caseName<ValueCase>);

struct FromNormalisedCase
{
    const char* name;
    std::wstring list;
    float normalised;
    int32_t value;
    friend void PrintTo(const FromNormalisedCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListFromNormalised : public ::testing::TestWithParam<FromNormalisedCase> {};

// The expected value is that of the item at index normalised * (size - 1), rounded to the nearest
// whole number with halves away from zero.
TEST_P(EnumListFromNormalised, PicksTheRoundedPosition)
{
    const auto& c = GetParam();
    EXPECT_EQ(normalised_to_enum(c.list, c.normalised), c.value);
}

// For "range 0,127", 0.5 * 127 = 63.5 rounds to 64. Inputs above 1 are held at the last position,
// but negative ones are not raised to the first: with "OFF,ON", -0.3 rounds to 0 and finds OFF,
// while -0.6 rounds to -1 and fails. A position that lands on a separator fails too: "----,A,B" at
// 0 gives 3, one past B.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListFromNormalised,
    ::testing::Values(
        FromNormalisedCase{"half_rounds_away_from_zero", L"OFF,ON", 0.5f, 1},
        FromNormalisedCase{"below_half", L"OFF,ON", 0.49f, 0},
        FromNormalisedCase{"above_one_clamped", L"OFF,ON", 1.5f, 1},
        FromNormalisedCase{"huge_clamped", L"OFF,ON", 1e30f, 1},
        FromNormalisedCase{"explicit_values", L"Off=0,2x=2,4x=4", 0.5f, 2},
        FromNormalisedCase{"explicit_values_top", L"Off=0,2x=2,4x=4", 1.0f, 4},
        FromNormalisedCase{"small_negative_rounds_to_first", L"OFF,ON", -0.3f, 0},
        // Intended: a failed position search gives the value one past the last item.
        FromNormalisedCase{"negative_fails_one_past", L"OFF,ON", -0.6f, 2},
        FromNormalisedCase{"not_a_number_fails_one_past", L"OFF,ON", std::nanf(""), 2},
        FromNormalisedCase{"separator_fails_one_past", L"----,A,B", 0.0f, 3},
        FromNormalisedCase{"after_separator", L"----,A,B", 1.0f, 2},
        FromNormalisedCase{"empty_list", L"", 0.5f, 0},
        FromNormalisedCase{"single_item", L"A=7", 0.9f, 7},
        FromNormalisedCase{"range_top", L"range 0,127", 1.0f, 127},
        FromNormalisedCase{"range_half", L"range 0,127", 0.5f, 64},
        FromNormalisedCase{"range_negative_bounds", L"range -12,12", 0.0f, -12},
        FromNormalisedCase{"descending_range_fails_on_lo", L"range 10,0", 0.5f, 10}),
    caseName<FromNormalisedCase>);

struct BoundsCase
{
    const char* name;
    std::wstring list;
    int32_t lo;
    int32_t hi;
    friend void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListBounds : public ::testing::TestWithParam<BoundsCase> {};

// The bounds are the first and last value in list order, not the smallest and largest: "a=9,b=2"
// gives 9 and 2. Separators take part, unlike in the searches.
TEST_P(EnumListBounds, FirstAndLastValues)
{
    const auto& c = GetParam();
    EXPECT_EQ(get_enum_range_lo(c.list), c.lo);
    EXPECT_EQ(get_enum_range_hi(c.list), c.hi);
}

// A descending range yields no first item, so its lower bound is 0 rather than the number written,
// while the upper bound is kept: "range 10,3" gives 0 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListBounds,
    ::testing::Values(
        BoundsCase{"names", L"OFF,ON", 0, 1},
        BoundsCase{"explicit_values", L"Off=0,2x=2,4x=4", 0, 4},
        BoundsCase{"last_not_largest", L"a=9,b=2", 9, 2},
        BoundsCase{"separator_counts", L"----=-1,A", -1, 0},
        BoundsCase{"range", L"range 0,127", 0, 127},
        BoundsCase{"range_negative", L"range -12,12", -12, 12},
        BoundsCase{"descending_range", L"range 10,0", 0, 0},
        BoundsCase{"descending_range_keeps_hi", L"range 10,3", 0, 3},
        BoundsCase{"empty", L"", 0, 0}),
    caseName<BoundsCase>);

struct CompatibleCase
{
    const char* name;
    std::wstring a;
    std::wstring b;
    bool compatible;
    friend void PrintTo(const CompatibleCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListCompatible : public ::testing::TestWithParam<CompatibleCase> {};

// Two lists are compatible if their walks give the same values and end together. Both argument
// orders are tried because the answer must not depend on which list comes first.
TEST_P(EnumListCompatible, ComparesValuesOnly)
{
    const auto& c = GetParam();
    EXPECT_EQ(enums_are_compatible(c.a, c.b), c.compatible);
    EXPECT_EQ(enums_are_compatible(c.b, c.a), c.compatible);
}

// "range 0,2" and "a,b,c" both walk through 0, 1, 2 and so match. "a,b," matches "a,b" although
// their sizes are 3 and 2, so comparing size() first would break that row.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListCompatible,
    ::testing::Values(
        CompatibleCase{"texts_ignored", L"A,B", L"X,Y", true},
        CompatibleCase{"values_differ", L"A,B", L"A=1,B", false},
        CompatibleCase{"lengths_differ", L"A", L"A,B", false},
        CompatibleCase{"both_empty", L"", L"", true},
        CompatibleCase{"empty_and_one", L"", L"A", false},
        CompatibleCase{"range_and_names", L"range 0,2", L"a,b,c", true},
        CompatibleCase{"explicit_and_implicit", L"a=0,b=1", L"x,y", true},
        CompatibleCase{"trailing_comma_ignored", L"a,b,", L"a,b", true}),
    caseName<CompatibleCase>);

// ---------------------------------------------------------------------------
// Number parse

struct ParseCase
{
    const char* name;
    std::wstring text;
    // From 2 to 36, or 0 to let the prefix decide: "0X10" is then hexadecimal and "010" octal.
    // Other bases are expected to give 0.
    int32_t base;
    int32_t value;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class EnumListStringToInt : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EnumListStringToInt, FollowsTheCLibraryParse)
{
    const auto& c = GetParam();
    EXPECT_EQ(it_enum_list::StringToInt(c.text, c.base), c.value);
}

// The number is read as a 64-bit long, which saturates, and then its low 32 bits are kept. So
// 4294967297, which is 2^32 + 1, gives 1. Text beyond the long maximum gives -1, whose 32 bits are
// all set, and text beyond the minimum gives 0. The "1\0" literal is split from "2" because "\02"
// would be one octal escape, and the explicit length 3 keeps the zero inside the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumListStringToInt,
    ::testing::Values(
        ParseCase{"leading_space_trailing_junk", L"  12abc", 10, 12},
        ParseCase{"plus_sign", L"+7", 10, 7},
        ParseCase{"minus_sign", L"\t-7", 10, -7},
        ParseCase{"empty", L"", 10, 0},
        ParseCase{"no_digits", L"abc", 10, 0},
        ParseCase{"sign_only", L"-", 10, 0},
        ParseCase{"space_after_sign", L"- 5", 10, 0},
        ParseCase{"no_break_space_is_not_white", L"\u00A012", 10, 0},
        ParseCase{"full_width_digit_is_not_a_digit", L"\uFF11", 10, 0},
        ParseCase{"stops_at_embedded_nul", std::wstring(L"1\0" L"2", 3), 10, 1},
        ParseCase{"low_32_bits_kept", L"4294967297", 10, 1},
        ParseCase{"negative_low_32_bits", L"-4294967297", 10, -1},
        ParseCase{"int32_max", L"2147483647", 10, kMax},
        ParseCase{"int32_max_plus_one_wraps", L"2147483648", 10, kMin},
        ParseCase{"saturates_at_long_max", L"99999999999999999999", 10, -1},
        ParseCase{"saturates_at_long_min", L"-99999999999999999999", 10, 0},
        ParseCase{"hex", L"ff", 16, 255},
        ParseCase{"hex_prefix", L"0x1A", 16, 26},
        ParseCase{"hex_prefix_without_digit", L"0xg", 16, 0},
        ParseCase{"base_0_hex", L"0X10", 0, 16},
        ParseCase{"base_0_octal", L"010", 0, 8},
        ParseCase{"base_0_decimal", L"-19", 0, -19},
        ParseCase{"binary_stops_at_2", L"1012", 2, 5},
        ParseCase{"base_36", L"zz", 36, 1295},
        ParseCase{"base_1_rejected", L"1", 1, 0},
        ParseCase{"base_37_rejected", L"1", 37, 0},
        ParseCase{"negative_base_rejected", L"1", -10, 0}),
    caseName<ParseCase>);
} // namespace
