/*
 * Pins down the exact results of helpers for packed ids, number parsing and formatting, display
 * text, quoting and splitting, XML names, pin datatypes, time, bits and scrambling. Many groups
 * are tables: a case struct holds the name, input and expected output, a TestWithParam class
 * carries it, one TEST_P body makes the calls and INSTANTIATE_TEST_SUITE_P lists the rows. The
 * tests share no variables, so a row can be added or removed on its own. The last fixture repeats
 * number conversions under a locale with a decimal comma.
 */
#include "sdk/text/conversion.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "engine/midi_defs.h"
#include "sdk/text/scramble.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/comma_locale.h"

namespace
{
// Converts each wide character to one char, which keeps the text only for characters below 0x80.
// The integer cases qualify, so one table can feed both the wide and the narrow overload of
// StringToInt.
std::string narrow(const std::wstring& ascii)
{
    return std::string(ascii.begin(), ascii.end());
}
} // namespace

// --- Four-character ids ---

static_assert(id_to_long("sdk") == 0x73646B00);
// The first character lands in the highest byte, so ppc gives 0x70, 0x70, 0x63 and then 0x00 for
// the unused place. Checking at compile time also requires id_to_long to stay constexpr for
// literals.
static_assert(id_to_long("ppc") == 0x70706300);

// The padding depends on the argument type. String objects are filled up to four characters with
// spaces, so an empty one becomes 0x20202020; C strings are filled with zeros, and a null pointer
// gives 0. The same short text therefore has two different ids, and switching a call from one
// overload to the other changes its value. Both forms cut whatever follows the fourth character.
TEST(FourCharId, PackingOfEachForm)
{
    EXPECT_EQ(id_to_long(std::string("ppc")), 0x70706320);  // padded with a space
    EXPECT_EQ(id_to_long(std::string("ab")), 0x61622020);
    EXPECT_EQ(id_to_long(std::string("")), 0x20202020);
    EXPECT_EQ(id_to_long(std::string("abcdef")), 0x61626364);
    EXPECT_EQ(id_to_long(std::wstring(L"ab")), 0x61622020);
    EXPECT_EQ(id_to_long(std::wstring(L"ppc")), 0x70706320);
    EXPECT_EQ(id_to_long(std::wstring(L"sdk ")), id_to_long(std::string("sdk ")));

    EXPECT_EQ(id_to_long("ppc"), 0x70706300);
    EXPECT_EQ(id_to_long("abcdef"), 0x61626364);
    EXPECT_EQ(id_to_long(static_cast<const char*>(nullptr)), 0);
}

TEST(FourCharId, ShortCStringStopsAtItsTerminator)
{
    // Bytes after the terminator belong to someone else and must not show.
    const char oneLetter[4] = {'p', '\0', 'x', 'x'};
    EXPECT_EQ(id_to_long(oneLetter), 0x70000000);
    const char empty[4] = {'\0', 'x', 'x', 'x'};
    EXPECT_EQ(id_to_long(empty), 0);
}

// Unpacks from the highest byte down: 0x41004344 yields A alone although two more letters follow,
// and a zero in the top byte yields an empty text. Ids padded with zeros thus come back without
// their padding.
TEST(FourCharId, LongToIdEndsAtFirstZeroByte)
{
    EXPECT_EQ(long_to_id(0x70706300), L"ppc");
    EXPECT_EQ(long_to_id(0x41424344), L"ABCD");
    EXPECT_EQ(long_to_id(0x41004344), L"A");
    EXPECT_EQ(long_to_id(0x00706300), L"");
    EXPECT_EQ(long_to_id(id_to_long("sdk")), L"sdk");
}

// --- Number parsing ---

struct DoubleParseCase
{
    const char* name;
    std::wstring text;
    double expected;  // NaN means "not a number expected"
    friend void PrintTo(const DoubleParseCase& c, std::ostream* os) { *os << c.name; }
};

class StringToDoubleTest : public ::testing::TestWithParam<DoubleParseCase> {};

// NaN compares unequal to itself, so it needs its own branch with isnan. The other results must
// match exactly, with the float equal to the expected double rounded to float.
TEST_P(StringToDoubleTest, FollowsTheCParse)
{
    const auto& c = GetParam();
    const double d = StringToDouble(c.text);
    const float f = StringToFloat(c.text);
    if (std::isnan(c.expected))
    {
        EXPECT_TRUE(std::isnan(d));
        EXPECT_TRUE(std::isnan(f));
    }
    else
    {
        EXPECT_EQ(d, c.expected);
        EXPECT_EQ(f, static_cast<float>(c.expected));
    }
}

// Parsing skips leading white space, reads the longest number it can and ignores the tail, so
// -1.5e3xyz gives -1500. Text without a number gives 0, which a caller cannot tell from a real
// zero. The 0x1p4 row is hexadecimal with a binary exponent: 1 times 2 to the fourth, or 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringToDoubleTest,
    ::testing::Values(DoubleParseCase{"plain", L"2.5", 2.5},
                      DoubleParseCase{"leading_space_and_tail", L" \t-1.5e3xyz", -1500.0},
                      DoubleParseCase{"hex_float", L"0x1p4", 16.0},
                      DoubleParseCase{"infinity_any_case", L"InFiNiTy", std::numeric_limits<double>::infinity()},
                      DoubleParseCase{"inf_word", L"-inf", -std::numeric_limits<double>::infinity()},
                      DoubleParseCase{"nan_word", L"NaN", std::nan("")},
                      DoubleParseCase{"comma_is_not_a_separator", L"1,5", 1.0},
                      DoubleParseCase{"no_number", L"abc", 0.0},
                      DoubleParseCase{"empty", L"", 0.0},
                      DoubleParseCase{"tenth", L"0.1", 0.1},
                      DoubleParseCase{"plus_sign", L"+7", 7.0}),
    caseName<DoubleParseCase>);

struct IntParseCase
{
    const char* name;
    std::wstring text;
    int32_t base;
    int32_t expected;
    friend void PrintTo(const IntParseCase& c, std::ostream* os) { *os << c.name; }
};

class StringToIntTest : public ::testing::TestWithParam<IntParseCase> {};

TEST_P(StringToIntTest, WideAndNarrowAgree)
{
    const auto& c = GetParam();
    EXPECT_EQ(StringToInt(c.text, c.base), c.expected);
    EXPECT_EQ(StringToInt(narrow(c.text).c_str(), c.base), c.expected);
}

// Base 0 takes the base from the prefix, so 017 is 1 times 8 plus 7, or 15. In base 10 the 0x
// prefix ends the number after its leading 0. Of a value too large for the result the low 32 bits
// remain: 4294967297 is 2 to the 32nd plus 1, hence 1. An invalid base gives 0, like text without
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, StringToIntTest,
                         ::testing::Values(IntParseCase{"low_32_bits", L"4294967297", 10, 1},
                                           IntParseCase{"leading_space_tail", L"  12abc", 10, 12},
                                           IntParseCase{"negative", L"-5", 10, -5},
                                           IntParseCase{"prefix_hex", L"0x1F", 0, 31},
                                           IntParseCase{"prefix_octal", L"017", 0, 15},
                                           IntParseCase{"base_16", L"ff", 16, 255},
                                           IntParseCase{"base_36", L"z", 36, 35},
                                           IntParseCase{"hex_prefix_in_base_10", L"0x10", 10, 0},
                                           IntParseCase{"decimal_point_stops", L"12.7", 10, 12},
                                           IntParseCase{"no_number", L"abc", 10, 0},
                                           IntParseCase{"empty", L"", 10, 0},
                                           IntParseCase{"invalid_base", L"12", 1, 0}),
                         caseName<IntParseCase>);

TEST(StringToInt, NullNarrowTextGivesZero)
{
    EXPECT_EQ(StringToInt(static_cast<const char*>(nullptr), 10), 0);
}

// --- Number formatting ---

struct FloatFormatCase
{
    const char* name;
    float value;
    int32_t decimals;
    std::wstring expected;
    friend void PrintTo(const FloatFormatCase& c, std::ostream* os) { *os << c.name; }
};

class FloatToStringTest : public ::testing::TestWithParam<FloatFormatCase> {};

TEST_P(FloatToStringTest, FormatsAndAppliesSignRule)
{
    const auto& c = GetParam();
    EXPECT_EQ(FloatToString(c.value, c.decimals), c.expected);
}

// Zero or more decimals select fixed notation, and -1 selects general notation with three
// significant digits, so 1234.5 becomes 1.23e+03. A minus sign survives only if a nonzero digit
// does: -0.0004 rounds to 0.00 without a sign, while -0.25 becomes -0.2. That row and the -0.5 row
// are exact ties in binary and round to the even digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatToStringTest,
    ::testing::Values(FloatFormatCase{"small_negative_rounds_to_zero", -0.0004f, 2, L"0.00"},
                      FloatFormatCase{"minus_one_keeps_sign", -1.0f, 0, L"-1"},
                      FloatFormatCase{"half_rounds_to_even_zero", -0.5f, 0, L"0"},
                      FloatFormatCase{"negative_zero", -0.0f, 1, L"0.0"},
                      FloatFormatCase{"negative_with_digit", -0.25f, 1, L"-0.2"},
                      FloatFormatCase{"general_three_digits", 1234.5f, -1, L"1.23e+03"},
                      FloatFormatCase{"general_small_negative_keeps_sign", -0.0001f, -1, L"-0.0001"},
                      FloatFormatCase{"general_zero", 0.0f, -1, L"0"},
                      FloatFormatCase{"general_negative_zero", -0.0f, -1, L"0"},
                      FloatFormatCase{"fixed_pads", 2.5f, 3, L"2.500"},
                      FloatFormatCase{"fixed_no_decimals", 12.7f, 0, L"13"}),
    caseName<FloatFormatCase>);

// Doubles get six significant digits in general notation without trailing zeros. The exponent form
// starts once the decimal exponent reaches 6 or falls below -4, so 100000 stays plain while
// 1234567 becomes 1.23457e+06. Further digits are lost, so the text may not parse back to the same
// double.
TEST(NumberToText, DoubleAndInt)
{
    EXPECT_EQ(DoubleToString(0.5), L"0.5");
    EXPECT_EQ(DoubleToString(1234567.0), L"1.23457e+06");
    EXPECT_EQ(DoubleToString(1e-5), L"1e-05");
    EXPECT_EQ(DoubleToString(100000.0), L"100000");
    EXPECT_EQ(DoubleToString(-2.5), L"-2.5");
    EXPECT_EQ(DoubleToString(1.0 / 3.0), L"0.333333");
    EXPECT_EQ(IntToString(-42), L"-42");
    EXPECT_EQ(IntToString(std::numeric_limits<int32_t>::min()), L"-2147483648");
}

struct NiceDoubleCase
{
    const char* name;
    double value;
    std::string expected;
    friend void PrintTo(const NiceDoubleCase& c, std::ostream* os) { *os << c.name; }
};

class NiceDoubleToStringTest : public ::testing::TestWithParam<NiceDoubleCase> {};

TEST_P(NiceDoubleToStringTest, DecimalsByMagnitude)
{
    EXPECT_EQ(NiceDoubleToString(GetParam().value), GetParam().expected);
}

// The magnitude picks the decimals: three from 0.001 up to 1, two below 10, one below 100 and none
// from there on. The choice comes first and rounding second, so 0.9999 reads 1.000 while 1.0 reads
// 1.00. The tiny values collapse to 0.0, and here, unlike in FloatToString, the minus sign stays.
INSTANTIATE_TEST_SUITE_P(Cases, NiceDoubleToStringTest,
                         ::testing::Values(NiceDoubleCase{"tiny", 0.0005, "0.0"},
                                           NiceDoubleCase{"tiny_negative_keeps_sign", -0.0005, "-0.0"},
                                           NiceDoubleCase{"nan", std::nan(""), "nan"},
                                           NiceDoubleCase{"thousandth", 0.001, "0.001"},
                                           NiceDoubleCase{"below_one", 0.5, "0.500"},
                                           NiceDoubleCase{"below_one_rounds_up", 0.9999, "1.000"},
                                           NiceDoubleCase{"one", 1.0, "1.00"},
                                           NiceDoubleCase{"units", 5.0, "5.00"},
                                           NiceDoubleCase{"ten", 10.0, "10.0"},
                                           NiceDoubleCase{"tens", 50.0, "50.0"},
                                           NiceDoubleCase{"chosen_before_rounding", 99.99, "100.0"},
                                           NiceDoubleCase{"negative_tens", -12.34, "-12.3"},
                                           NiceDoubleCase{"hundred", 100.0, "100"},
                                           NiceDoubleCase{"hundreds", 500.0, "500"}),
                         caseName<NiceDoubleCase>);

// The point goes too when only zeros follow it: 2.000 becomes 2. If the function did not look for
// a point first, 100 would turn into 1.
TEST(StripRedundantTrailingZeros, OnlyAfterAPoint)
{
    EXPECT_EQ(stripRedundantTrailingZeros("1.500"), "1.5");
    EXPECT_EQ(stripRedundantTrailingZeros("2.000"), "2");
    EXPECT_EQ(stripRedundantTrailingZeros("0.0"), "0");
    EXPECT_EQ(stripRedundantTrailingZeros("100"), "100");
    EXPECT_EQ(stripRedundantTrailingZeros("1.05"), "1.05");
    EXPECT_EQ(stripRedundantTrailingZeros(""), "");
}

// --- Display text by datatype ---

struct NiceTextCase
{
    const char* name;
    std::wstring text;
    EPlugDataType datatype;
    std::string expected;
    friend void PrintTo(const NiceTextCase& c, std::ostream* os) { *os << c.name; }
};

class NiceFormattedText : public ::testing::TestWithParam<NiceTextCase> {};

TEST_P(NiceFormattedText, ByDatatype)
{
    const auto& c = GetParam();
    EXPECT_EQ(NiceFormatted(c.text, c.datatype), c.expected);
}

// A bool is true for the text 1, yet the word true displays as false. The integer rows are cut to
// whole numbers by a 32-bit parse, which turns 4294967297 into 1 even for DT_INT64. The floating
// types follow the magnitude rule of NiceDoubleToString. The other rows, including the unknown
// code 42, pass their text through as UTF-8, where U+00E9 takes two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, NiceFormattedText,
    ::testing::Values(NiceTextCase{"bool_one", L"1", DT_BOOL, "true"},
                      NiceTextCase{"bool_zero", L"0", DT_BOOL, "false"},
                      NiceTextCase{"bool_word_true_is_false", L"true", DT_BOOL, "false"},
                      NiceTextCase{"int_not_a_number", L"abc", DT_INT, "0"},
                      NiceTextCase{"int_fraction_cut", L"12.7", DT_INT, "12"},
                      NiceTextCase{"int64_read_in_32_bits", L"4294967297", DT_INT64, "1"},
                      NiceTextCase{"float", L"0.5", DT_FLOAT, "0.500"},
                      NiceTextCase{"audio", L"7", DT_AUDIO, "7.00"},
                      NiceTextCase{"double_rounds", L"99.99", DT_DOUBLE, "100.0"},
                      NiceTextCase{"enum_passes_through", L"x y \u00E9", DT_ENUM, "x y \xC3\xA9"},
                      NiceTextCase{"string_passes_through", L"1.5", DT_TEXT, "1.5"},
                      NiceTextCase{"blob_passes_through", L"AQID", DT_BLOB, "AQID"},
                      NiceTextCase{"unknown_code_passes_through", L"5", static_cast<EPlugDataType>(42), "5"}),
    caseName<NiceTextCase>);

struct NiceRawCase
{
    const char* name;
    std::string raw;
    EPlugDataType datatype;
    std::string expected;
    friend void PrintTo(const NiceRawCase& c, std::ostream* os) { *os << c.name; }
};

class NiceFormattedRaw : public ::testing::TestWithParam<NiceRawCase> {};

TEST_P(NiceFormattedRaw, ByDatatypeAndSize)
{
    const auto& c = GetParam();
    EXPECT_EQ(NiceFormatted(RawView(c.raw.data(), c.raw.size()), c.datatype), c.expected);
}

// The byte count must fit the datatype, or the result is three question marks. Float, double, int,
// int64 and bool need their exact size; audio needs at least one whole float and shows the first
// sample; enum accepts two or four bytes. Unlike the text overload, DT_INT64 keeps all 64 bits
// here, as 5000000000 shows. The row string_remainder_ignored counts on a four-byte wchar_t, for
// which three bytes make no whole character.
INSTANTIATE_TEST_SUITE_P(
    Cases, NiceFormattedRaw,
    ::testing::Values(
        NiceRawCase{"float", rawOf(0.5f), DT_FLOAT, "0.500"},
        NiceRawCase{"float_too_short", rawOf(0.5f).substr(0, 3), DT_FLOAT, "???"},
        NiceRawCase{"float_too_long", rawOf(0.5), DT_FLOAT, "???"},
        NiceRawCase{"audio_first_sample", rawOf(5.0f) + rawOf(1.0f), DT_AUDIO, "5.00"},
        NiceRawCase{"audio_too_short", rawOf(5.0f).substr(0, 2), DT_AUDIO, "???"},
        NiceRawCase{"audio_empty", "", DT_AUDIO, "???"},
        NiceRawCase{"double", rawOf(500.0), DT_DOUBLE, "500"},
        NiceRawCase{"double_too_short", rawOf(500.0f), DT_DOUBLE, "???"},
        NiceRawCase{"int", rawOf(int32_t{-7}), DT_INT, "-7"},
        NiceRawCase{"int_too_short", rawOf(int16_t{7}), DT_INT, "???"},
        NiceRawCase{"int64", rawOf(int64_t{5000000000}), DT_INT64, "5000000000"},
        NiceRawCase{"int64_too_short", rawOf(int32_t{5}), DT_INT64, "???"},
        NiceRawCase{"bool_nonzero", bytes({2}), DT_BOOL, "true"},
        NiceRawCase{"bool_zero", bytes({0}), DT_BOOL, "false"},
        NiceRawCase{"bool_empty", "", DT_BOOL, "???"},
        NiceRawCase{"bool_too_long", rawOf(int32_t{1}), DT_BOOL, "???"},
        NiceRawCase{"enum_16_bit", rawOf(int16_t{-3}), DT_ENUM, "-3"},
        NiceRawCase{"enum_32_bit", rawOf(int32_t{70000}), DT_ENUM, "70000"},
        NiceRawCase{"enum_odd_size", bytes({1}), DT_ENUM, "???"},
        NiceRawCase{"string", rawOf(L'H') + rawOf(L'\u00E9'), DT_TEXT, "H\xC3\xA9"},
        NiceRawCase{"string_remainder_ignored", rawOf(L'A') + bytes({1, 2, 3}), DT_TEXT, "A"},
        NiceRawCase{"string_utf8", "\xC3\xA9!", DT_STRING_UTF8, "\xC3\xA9!"},
        NiceRawCase{"midi", bytes({0x90, 60, 100}), DT_MIDI, "???"},
        NiceRawCase{"blob", bytes({1, 2}), DT_BLOB, "???"},
        NiceRawCase{"struct", rawOf(1.0f), DT_STRUCT, "???"},
        NiceRawCase{"object", rawOf(1.0f), DT_OBJECT, "???"},
        NiceRawCase{"unassigned_7", rawOf(1.0f), static_cast<EPlugDataType>(7), "???"},
        NiceRawCase{"none", rawOf(1.0f), DT_NONE, "???"},
        NiceRawCase{"above_13", rawOf(1.0f), static_cast<EPlugDataType>(14), "???"}),
    caseName<NiceRawCase>);

// --- Text utilities ---

TEST(Quoting, QuoteAndUnquoteAreInverse)
{
    // Quotes go around text that is empty or contains a space, neither of which XmlSplitString
    // would read back as one item without them. Inner quotes are not escaped: x'y z becomes 'x'y
    // z', and unquoting takes off just the outer pair. Text given as 'abc' has no space and was
    // never quoted, so stripping it would lose characters.
    const struct
    {
        std::string plain, quoted;
    } cases[] = {{"", "''"}, {"a b", "'a b'"}, {"abc", "abc"}, {" ", "' '"}, {"x'y z", "'x'y z'"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(QuoteStringIfSpaces(c.plain), c.quoted) << c.plain;
        EXPECT_EQ(UnQuoteStringIfSpaces(c.quoted), c.plain) << c.quoted;
    }

    // Quotes stay when there is no space inside, or on one lone quote.
    EXPECT_EQ(UnQuoteStringIfSpaces("'abc'"), "'abc'");
    EXPECT_EQ(UnQuoteStringIfSpaces("'"), "'");
    EXPECT_EQ(UnQuoteStringIfSpaces("'a b"), "'a b");
}

// The rest of each word is lowered, so capitals inside it are lost: hELLO becomes Hello. Leading
// and repeated spaces are kept.
TEST(CaseMapping, CamelUpperLower)
{
    EXPECT_EQ(MakeCamelCase(L"hELLO wORLD"), L"Hello World");
    EXPECT_EQ(MakeCamelCase(L" a  bC"), L" A  Bc");
    EXPECT_EQ(MakeCamelCase(L"x\ty"), L"X\ty");  // only a space starts a word
    EXPECT_EQ(MakeCamelCase(L""), L"");
    EXPECT_EQ(Uppercase(L"abc-XyZ 1"), L"ABC-XYZ 1");
    EXPECT_EQ(Lowercase(L"abc-XyZ 1"), L"abc-xyz 1");
}

struct ReplaceCase
{
    const char* name;
    std::wstring text, search, replacement, expected;
    friend void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }
};

class ReplaceIn : public ::testing::TestWithParam<ReplaceCase> {};

// Works on a copy because the parameter is const. Comparing addresses proves that the returned
// reference is the caller's own string.
TEST_P(ReplaceIn, ReplacesInPlaceWithoutCascade)
{
    const auto& c = GetParam();
    std::wstring text = c.text;
    std::wstring& result = replacein(text, c.search, c.replacement);
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, c.expected);
}

// The search goes on behind the inserted text. With a replaced by aa, three letters become six;
// rescanning would find a new match in each replacement and never end. In the shrinking row aaaa
// gives aa, which is not reduced again. An empty search text would match at every position, so it
// changes nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceIn,
                         ::testing::Values(ReplaceCase{"no_cascade", L"aaa", L"a", L"aa", L"aaaaaa"},
                                           ReplaceCase{"shrinking", L"aaaa", L"aa", L"a", L"aa"},
                                           ReplaceCase{"several", L"abcabc", L"bc", L"X", L"aXaX"},
                                           ReplaceCase{"to_empty", L"abc", L"abc", L"", L""},
                                           ReplaceCase{"not_found", L"abc", L"z", L"y", L"abc"},
                                           ReplaceCase{"empty_search_unchanged", L"abc", L"", L"X", L"abc"}),
                         caseName<ReplaceCase>);

// RemoveSpaces drops only the space character, wherever it stands, so the tab stays. The trim
// functions also treat tabs, line ends, vertical tabs and form feeds as white space, but only at
// the ends. Text of white space alone trims to empty from either side.
TEST(TextUtilities, UnderscoresSpacesTrim)
{
    EXPECT_EQ(ReplaceUnderscores(L"a_b__c"), L"a b  c");
    EXPECT_EQ(RemoveSpaces(L" a b\tc "), L"ab\tc");

    const std::wstring padded = L" \t a b \r\n\v\f";
    EXPECT_EQ(TrimLeft(padded), L"a b \r\n\v\f");
    EXPECT_EQ(TrimRight(padded), L" \t a b");
    EXPECT_EQ(Trim(padded), L"a b");
    EXPECT_EQ(TrimRight(L" \t\n"), L"");
    EXPECT_EQ(TrimLeft(L" \t\n"), L"");
    EXPECT_EQ(Trim(L" \t\n"), L"");
    EXPECT_EQ(Trim(L""), L"");
}

TEST(TextUtilities, MakeLegalVariableName)
{
    // The hyphen and the inner space become underscores, the outer spaces disappear, and the
    // brackets and the point are dropped, so (1).x shrinks to 1x. Different names can end up
    // equal: my-var and my var give the same result.
    std::wstring name = L"  my-var (1).x ";
    MakeLegalVariableName(name);
    EXPECT_EQ(name, L"my_var_1x");

    std::wstring kept = L"a'b\"c_d`e";
    MakeLegalVariableName(kept);
    EXPECT_EQ(kept, L"a'b\"c_d`e");

    // The hyphen is not in this list because it is replaced, not removed.
    std::wstring allIllegal = L"!#$%&()*+,./:;<=>?@[\\]^{|}~";
    MakeLegalVariableName(allIllegal);
    EXPECT_EQ(allIllegal, L"");
}

// MakeLegalXml deletes double quotes and backslashes in place, while EscapeXmlSpecialCharacters
// returns new text with entities for the five characters XML predefines. A zero byte cannot appear
// in XML and is left out; bytes above 0x7F pass through, so UTF-8 sequences stay whole.
TEST(TextUtilities, MakeLegalXmlAndEscape)
{
    std::wstring text = L"a\"b\\c\"";
    MakeLegalXml(text);
    EXPECT_EQ(text, L"abc");

    EXPECT_EQ(EscapeXmlSpecialCharacters("a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&apos;c");
    EXPECT_EQ(EscapeXmlSpecialCharacters(std::string("a\0b", 3)), "ab");
    EXPECT_EQ(EscapeXmlSpecialCharacters("\xC3\xA9"), "\xC3\xA9");
}

struct SplitCase
{
    const char* name;
    const char* text;
    std::vector<std::string> items;
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class XmlSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(XmlSplit, AppendsItems)
{
    const auto& c = GetParam();
    std::vector<std::string> items{"existing"};
    XmlSplitString(c.text, items);
    std::vector<std::string> expected{"existing"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(items, expected);
}

// An unquoted item ends at a space or at an opening quote, a quoted one at the next quote of its
// own kind, so the apostrophe in it's is plain text. Tabs and line feeds are skipped before an
// item, yet a tab inside an unquoted item belongs to it. Empty quotes yield an empty item, whereas
// null or blank text adds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlSplit,
    ::testing::Values(SplitCase{"spaces", "a b c", {"a", "b", "c"}},
                      SplitCase{"single_quoted", "'b c'", {"b c"}},
                      SplitCase{"double_quote_after_word", "x\"y\"", {"x", "y"}},
                      SplitCase{"empty_quotes", "'' \"\"", {"", ""}},
                      SplitCase{"unclosed_quote_runs_to_end", " 'a b", {"a b"}},
                      SplitCase{"other_quote_inside", "\"it's\" x", {"it's", "x"}},
                      SplitCase{"leading_white_space", "\t\n a  b ", {"a", "b"}},
                      SplitCase{"tab_does_not_end_item", "a\tb", {"a\tb"}},
                      SplitCase{"only_space", "   ", {}},
                      SplitCase{"empty", "", {}},
                      SplitCase{"null", nullptr, {}}),
    caseName<SplitCase>);

TEST(TextUtilities, FixNullCharPtr)
{
    const char* text = "abc";
    EXPECT_EQ(FixNullCharPtr(text), text);
    ASSERT_NE(FixNullCharPtr(nullptr), nullptr);
    EXPECT_STREQ(FixNullCharPtr(nullptr), "");
}

// --- UTF-8 and wide text ---

TEST(WideText, Wrappers)
{
    EXPECT_EQ(WStringToUtf8(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWstring("\xC3\xA9\xF0\x9F\x98\x80"), L"\u00E9\U0001F600");
    EXPECT_EQ(Utf8ToWstring(static_cast<const char*>(nullptr)), L"");

    // The explicit length keeps the zero byte in the string. Utf8ToWstring converts by length and
    // returns three characters, whereas ToWstring stops at the zero and returns one, so they are
    // not interchangeable for such text.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(Utf8ToWstring(withZero), std::wstring(L"a\0b", 3));
    EXPECT_EQ(ToWstring(withZero), L"a");
    EXPECT_EQ(ToWstring("\xC3\xA9"), L"\u00E9");
    EXPECT_EQ(ToWstring(static_cast<const char*>(nullptr)), L"");

    // 16-bit units are widened one by one; a surrogate pair stays two units.
    EXPECT_EQ(ToWstring(u"A\u00E9\U0001F600"), (std::wstring{L'A', 0xE9, 0xD83D, 0xDE00}));
    EXPECT_EQ(ToWstring(static_cast<const char16_t*>(nullptr)), L"");
}

struct WcharsCase
{
    const char* name;
    std::wstring text;
    int32_t capacity;
    std::wstring buffer;  // all eight characters afterwards
    friend void PrintTo(const WcharsCase& c, std::ostream* os) { *os << c.name; }
};

class WStringToWcharsTest : public ::testing::TestWithParam<WcharsCase> {};

TEST_P(WStringToWcharsTest, StaysInsideCapacity)
{
    const auto& c = GetParam();
    wchar_t buffer[8];
    // Filling the whole buffer first makes untouched places visible, both after the terminator and
    // beyond the capacity.
    std::wmemset(buffer, L'#', 8);
    WStringToWchars(c.text, buffer, c.capacity);
    EXPECT_EQ(std::wstring(buffer, 8), c.buffer);
}

// The capacity counts the terminator, so 3 leaves room for two characters and abcdef becomes ab
// plus the zero. At 0 or below nothing is written, not even a terminator, so the caller must not
// read the buffer as text. The expected texts with a zero inside need the explicit length 8, or
// they would end at it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WStringToWcharsTest,
    ::testing::Values(WcharsCase{"fits", L"abc", 8, std::wstring(L"abc\0####", 8)},
                      WcharsCase{"exact_fit", L"abc", 4, std::wstring(L"abc\0####", 8)},
                      WcharsCase{"cut_and_terminated", L"abcdef", 3, std::wstring(L"ab\0#####", 8)},
                      WcharsCase{"capacity_one", L"abc", 1, std::wstring(L"\0#######", 8)},
                      WcharsCase{"capacity_zero_writes_nothing", L"abc", 0, L"########"},
                      WcharsCase{"negative_capacity_writes_nothing", L"abc", -1, L"########"},
                      WcharsCase{"empty_text", L"", 8, std::wstring(L"\0#######", 8)}),
    caseName<WcharsCase>);

// --- XML vocabularies ---

struct NameLookupCase
{
    const char* name;
    std::string text;
    bool found;
    int32_t code;
    friend void PrintTo(const NameLookupCase& c, std::ostream* os) { *os << c.name; }
};

class DatatypeFromName : public ::testing::TestWithParam<NameLookupCase> {};

TEST_P(DatatypeFromName, LooksUpWithFallbacks)
{
    const auto& c = GetParam();
    // No datatype has this code, so the check below shows that the output is written on failure
    // too.
    int32_t out = -99;
    EXPECT_EQ(XmlStringToDatatype(c.text, out), c.found);
    EXPECT_EQ(out, c.code);
}

// Failure still stores DT_FLOAT, so only the return value tells an unknown name from float; an
// empty name counts as found. The struct: and object: forms match at the start of the text,
// whatever follows the colon, but not further inside.
INSTANTIATE_TEST_SUITE_P(Cases, DatatypeFromName,
                         ::testing::Values(NameLookupCase{"empty_is_float", "", true, DT_FLOAT},
                                           NameLookupCase{"float_never_audio", "float", true, DT_FLOAT},
                                           NameLookupCase{"int", "int", true, DT_INT},
                                           NameLookupCase{"string", "string", true, DT_TEXT},
                                           NameLookupCase{"string_utf8", "string_utf8", true, DT_STRING_UTF8},
                                           NameLookupCase{"enum", "enum", true, DT_ENUM},
                                           NameLookupCase{"struct", "struct", true, DT_STRUCT},
                                           NameLookupCase{"blob2_is_object", "blob2", true, DT_OBJECT},
                                           NameLookupCase{"struct_prefix", "struct:Color", true, DT_STRUCT},
                                           NameLookupCase{"object_prefix", "object:Thing", true, DT_OBJECT},
                                           NameLookupCase{"struct_later", "my struct:x", false, DT_FLOAT},
                                           NameLookupCase{"case_sensitive", "Float", false, DT_FLOAT},
                                           NameLookupCase{"unknown", "audio", false, DT_FLOAT}),
                         caseName<NameLookupCase>);

TEST(XmlVocabulary, DatatypeNames)
{
    // Codes 5 and 6 share the name float, and reading float gives DT_FLOAT, so the difference
    // between them is lost on a round trip. Codes without a name, such as 7, 14 and -1, give an
    // empty text.
    const std::pair<int32_t, const char*> names[] = {
        {0, "enum"},    {1, "string"},    {2, "midi"}, {3, "double"},      {4, "bool"},
        {5, "float"},   {6, "float"},     {7, ""},     {8, "int"},         {9, "int64"},
        {10, "blob"},   {11, "struct"},   {12, "string_utf8"}, {13, "object"}, {14, ""},
        {-1, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(XmlStringFromDatatype(code), name) << code;
}

// The names patch and module files store, against the numbers the engine and
// the parameter fields give them elsewhere: a renamed or renumbered row breaks
// stored files.
struct VocabularyCase
{
    const char* name;
    int32_t code;
    friend void PrintTo(const VocabularyCase& c, std::ostream* os) { *os << c.name; }
};

class ControllerNames : public ::testing::TestWithParam<VocabularyCase> {};

// Tests both directions on one row: the name must read as the code, and the code must write the
// same name, so a duplicate row that shadows either one fails here.
TEST_P(ControllerNames, ReadAndWrittenAsStored)
{
    const auto& c = GetParam();
    int32_t code = -99;
    EXPECT_TRUE(XmlStringToController(c.name, code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(XmlStringFromController(c.code), c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerNames,
                         ::testing::Values(VocabularyCase{"CC", ControllerType::CC},
                                           VocabularyCase{"RPN", ControllerType::RPN},
                                           VocabularyCase{"NRPN", ControllerType::NRPN},
                                           VocabularyCase{"Bender", ControllerType::Bender},
                                           VocabularyCase{"ChannelPressure", ControllerType::ChannelPressure},
                                           VocabularyCase{"Voice/GlideStartPitch", ControllerType::VoiceGlideStartPitch},
                                           VocabularyCase{"Voice/Pitch", ControllerType::VoicePitch},
                                           VocabularyCase{"Voice/Gate", ControllerType::VoiceGate},
                                           VocabularyCase{"Voice/VelocityKeyOn", ControllerType::VoiceVelocityKeyOn},
                                           VocabularyCase{"Voice/VelocityKeyOff", ControllerType::VoiceVelocityKeyOff},
                                           VocabularyCase{"Voice/Aftertouch", ControllerType::VoiceAftertouch},
                                           VocabularyCase{"Voice/Trigger", ControllerType::VoiceTrigger},
                                           VocabularyCase{"Voice/Active", ControllerType::VoiceActive}),
                         caseName<VocabularyCase>);

class ParameterFieldNames : public ::testing::TestWithParam<VocabularyCase> {};

TEST_P(ParameterFieldNames, ReadAndWrittenAsStored)
{
    const auto& c = GetParam();
    int32_t code = -99;
    EXPECT_TRUE(XmlStringToParameterField(c.name, code));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(XmlStringFromParameterField(c.code), c.name);
}

constexpr int32_t fieldCode(ParameterFieldType field)
{
    return static_cast<int32_t>(field);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterFieldNames,
    ::testing::Values(VocabularyCase{"Value", fieldCode(ParameterFieldType::Value)},
                      VocabularyCase{"ShortName", fieldCode(ParameterFieldType::ShortName)},
                      VocabularyCase{"MenuItems", fieldCode(ParameterFieldType::MenuItems)},
                      VocabularyCase{"MenuSelection", fieldCode(ParameterFieldType::MenuSelection)},
                      VocabularyCase{"RangeMinimum", fieldCode(ParameterFieldType::RangeMinimum)},
                      VocabularyCase{"RangeMaximum", fieldCode(ParameterFieldType::RangeMaximum)},
                      VocabularyCase{"EnumList", fieldCode(ParameterFieldType::EnumList)},
                      VocabularyCase{"FileExtension", fieldCode(ParameterFieldType::FileExtension)},
                      VocabularyCase{"IgnoreProgramChange", fieldCode(ParameterFieldType::IgnoreProgramChange)},
                      VocabularyCase{"Private", fieldCode(ParameterFieldType::Private)},
                      VocabularyCase{"Automation", fieldCode(ParameterFieldType::Automation)},
                      VocabularyCase{"Automation Sysex", fieldCode(ParameterFieldType::AutomationSysex)},
                      VocabularyCase{"Default", fieldCode(ParameterFieldType::Default)},
                      VocabularyCase{"Grab", fieldCode(ParameterFieldType::Grab)},
                      VocabularyCase{"Normalized", fieldCode(ParameterFieldType::Normalized)},
                      VocabularyCase{"Hint", fieldCode(ParameterFieldType::Hint)}),
    caseName<VocabularyCase>);

// An empty name counts as found and stores the neutral code, which is -1 for controllers but 0 for
// parameter fields; an unknown name stores the same code and returns false. In the other
// direction, codes without a row give an empty name.
TEST(XmlVocabulary, UnknownNamesAndCodes)
{
    int32_t code = 99;
    EXPECT_TRUE(XmlStringToController("", code));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(XmlStringToController("cc", code));
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(XmlStringToParameterField("", code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(XmlStringToParameterField("Nope", code));
    EXPECT_EQ(code, 0);

    for (int32_t c : {0, 1, 5, 8, 17, 26, -1})
        EXPECT_EQ(XmlStringFromController(c), "") << c;
    for (int32_t c : {2, 16, 18, -1})
        EXPECT_EQ(XmlStringFromParameterField(c), "") << c;
}

TEST(XmlVocabulary, LookupEnumTakesFirstRow)
{
    // Text a occurs twice and so does code 2. Both directions return the first match, so the order
    // of the rows decides which name is written for a shared code.
    const TextToIntStruct2 table[] = {{"a", 1}, {"b", 2}, {"a", 3}, {"c", 2}};
    int32_t out = 0;
    EXPECT_TRUE(LookupEnum("a", table, 4, 7, out));
    EXPECT_EQ(out, 1);
    // The fourth argument is the fallback stored when no row matches.
    EXPECT_FALSE(LookupEnum("d", table, 4, 7, out));
    EXPECT_EQ(out, 7);
    EXPECT_FALSE(LookupEnum("c", table, 3, 7, out));  // row count limits the search
    EXPECT_EQ(LookupEnum(table, 4, 2), "b");
    EXPECT_EQ(LookupEnum(table, 4, 9), "");
}

// --- Datatypes of pins ---

TEST(PinDatatypes, AreCompatible)
{
    // Compatibility does not carry over from pair to pair: a blob fits struct and object, but
    // struct does not fit object. Double to float and int64 to int are refused here even though
    // getGuiConverterId names a converter for both, so neither function can stand in for the
    // other.
    const struct
    {
        EPlugDataType a, b;
        bool compatible;
    } cases[] = {
        {DT_MIDI, DT_MIDI, true},        {DT_ENUM, DT_ENUM, true},     {DT_BOOL, DT_AUDIO, true},
        {DT_AUDIO, DT_BOOL, true},       {DT_AUDIO, DT_FLOAT, true},   {DT_FLOAT, DT_AUDIO, true},
        {DT_INT, DT_AUDIO, true},        {DT_AUDIO, DT_INT, true},     {DT_BLOB, DT_STRUCT, true},
        {DT_BLOB, DT_OBJECT, true},      {DT_STRUCT, DT_BLOB, true},   {DT_OBJECT, DT_BLOB, true},
        {DT_STRUCT, DT_OBJECT, false},   {DT_TEXT, DT_STRING_UTF8, true}, {DT_BOOL, DT_INT, true},
        {DT_FLOAT, DT_TEXT, true},       {DT_DOUBLE, DT_FLOAT, false}, {DT_ENUM, DT_INT, false},
        {DT_INT64, DT_INT, false},       {DT_MIDI, DT_AUDIO, false},   {DT_AUDIO, DT_TEXT, false},
        {DT_BLOB, DT_TEXT, false},       {DT_DOUBLE, DT_AUDIO, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AreCompatible(c.a, c.b), c.compatible) << c.a << " -> " << c.b;
}

TEST(PinDatatypes, GuiConverterIds)
{
    // The endings of the ids vary between GUI and Gui, so no single pattern builds them from the
    // type names. As enum counts as int, enum to int is a pair of equal types and yields null,
    // like float to float. Null also stands for pairs without a converter, such as bool to UTF-8
    // text.
    const struct
    {
        EPlugDataType from, to;
        const wchar_t* id;
    } cases[] = {
        {DT_INT, DT_BOOL, L"ZV IntToBool GUI"},
        {DT_INT, DT_FLOAT, L"ZV IntToFloat GUI"},
        {DT_INT, DT_TEXT, L"ZV IntToText GUI"},
        {DT_INT, DT_INT64, L"ZV IntToInt64Gui"},
        {DT_INT64, DT_INT, L"ZV Int64ToIntGui"},
        {DT_FLOAT, DT_INT, L"ZV FloatToInt GUI"},
        {DT_FLOAT, DT_BOOL, L"ZV FloatToBool GUI"},
        {DT_FLOAT, DT_DOUBLE, L"ZV FloatToFloat64Gui"},
        {DT_DOUBLE, DT_FLOAT, L"ZV Float64ToFloatGui"},
        {DT_BOOL, DT_INT, L"ZV BoolToInt GUI"},
        {DT_BOOL, DT_FLOAT, L"ZV BoolToFloat GUI"},
        {DT_BOOL, DT_TEXT, L"ZV BoolToText GUI"},
        {DT_TEXT, DT_INT, L"ZV TextToInt GUI"},
        {DT_TEXT, DT_STRING_UTF8, L"ZV TextToText8Gui"},
        {DT_STRING_UTF8, DT_TEXT, L"ZV Text8ToTextGui"},
        {DT_TEXT, DT_FLOAT, L"ZV TextToFloat GUI"},
        {DT_TEXT, DT_BOOL, L"ZV TextToBool GUI"},
        {DT_TEXT, DT_BLOB, L"ZV TextToBlob GUI"},
        {DT_BLOB, DT_TEXT, L"ZV BlobToText GUI"},
        // enum counts as int on both sides
        {DT_ENUM, DT_BOOL, L"ZV IntToBool GUI"},
        {DT_BOOL, DT_ENUM, L"ZV BoolToInt GUI"},
        {DT_ENUM, DT_INT, nullptr},
        {DT_INT, DT_ENUM, nullptr},
        {DT_FLOAT, DT_FLOAT, nullptr},
        {DT_BOOL, DT_STRING_UTF8, nullptr},
        {DT_AUDIO, DT_FLOAT, nullptr},
    };
    for (const auto& c : cases)
    {
        const wchar_t* id = getGuiConverterId(c.from, c.to);
        if (c.id == nullptr)
            EXPECT_EQ(id, nullptr) << c.from << " -> " << c.to;
        else
        {
            // Ends the test on null, because building a wstring from a null pointer is undefined.
            // The wstring makes the next line compare characters instead of addresses.
            ASSERT_NE(id, nullptr) << c.from << " -> " << c.to;
            EXPECT_EQ(std::wstring(id), c.id);
        }
    }
}

// --- Time and bits ---

TEST(TimeConversion, SamplesAndMilliseconds)
{
    // Results are rounded to the nearest millisecond: 22 samples at 44100 are 0.499 ms and give 0,
    // 23 are 0.522 and give 1, and 24 at 48000 are exactly 0.5 and give 1. The long row has
    // 4410000000 samples, more than 32 bits can hold. A rate of 0 gives 0 instead of a division by
    // zero.
    const struct
    {
        int64_t samples;
        int32_t rate;
        int32_t ms;
    } toMs[] = {{22, 44100, 0},     {23, 44100, 1},        {66150, 44100, 1500}, {44100, 44100, 1000},
                {0, 48000, 0},      {24, 48000, 1},        {44100LL * 100000, 44100, 100000000},
                {1000, 0, 0},       {0, 0, 0}};
    for (const auto& c : toMs)
        EXPECT_EQ(SampleToMs(c.samples, c.rate), c.ms) << c.samples << " @ " << c.rate;

    // One millisecond at 44100 is 44.1 samples and gives 44. In the last row 2000000000 times
    // 192000 is far beyond 32 bits, so both the product and the result need 64. Negative times
    // keep their sign.
    const struct
    {
        int32_t ms;
        int32_t rate;
        int64_t samples;
    } toSamples[] = {{1500, 44100, 66150},     {1, 44100, 44},   {0, 44100, 0},
                     {-1500, 44100, -66150},   {1000, 0, 0},     {2000000000, 192000, 384000000000LL}};
    for (const auto& c : toSamples)
        EXPECT_EQ(msToSamples(c.ms, c.rate), c.samples) << c.ms << " @ " << c.rate;
}

TEST(Bits, SetBitReportsNoChange)
{
    // The result is true when the flags already had the requested state, so callers must not read
    // it as success. A mask may hold several bits: 1 with mask 6 switched on is 7, and switched
    // off again is 1. An empty mask can change nothing and gives true.
    const struct
    {
        int32_t flags, mask;
        bool on;
        int32_t after;
        bool unchanged;
    } cases[] = {{0, 4, true, 4, false},  {4, 4, true, 4, true},    {6, 4, false, 2, false},
                 {2, 4, false, 2, true},  {1, 6, true, 7, false},   {7, 6, false, 1, false},
                 {-1, 0, true, -1, true}};
    for (const auto& c : cases)
    {
        int32_t flags = c.flags;
        EXPECT_EQ(SetBit(flags, c.mask, c.on), c.unchanged) << c.flags << "/" << c.mask;
        EXPECT_EQ(flags, c.after);
    }
}

TEST(Bits, ReverseSwapsBytesOfEachWord)
{
    // The count is in words, not bytes: with 2 the third word keeps its value, and zero or
    // negative counts touch nothing.
    uint32_t words[3] = {0x11223344u, 0xAABBCCDDu, 0x01020304u};
    reverse(words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xDDCCBBAAu);
    EXPECT_EQ(words[2], 0x01020304u);

    reverse(words, 0);
    reverse(words, -3);
    EXPECT_EQ(words[0], 0x44332211u);

    // The zero padding moves from the lowest byte to the highest, 0x70706300 becoming 0x00637070,
    // for which long_to_id would return an empty text.
    int32_t id = id_to_long("ppc");
    reverse(&id, 1);
    EXPECT_EQ(id, 0x00637070);
}

// --- Patch scrambling ---

TEST(Scramble, XorsEveryByteAndRestores)
{
    // Worked by hand with the key 0xA7: '<' 0x3C gives 0x9B, 0xFF gives 0x58.
    const struct
    {
        std::string original;
        std::string scrambled;
    } cases[] = {
        {"", ""},
        {"<Patch/>", "\x9b\xf7\xc6\xd3\xc4\xcf\x88\x99"},
        {std::string("\0\xff\xa7 x", 5), std::string("\xa7\x58\x00\x87\xdf", 5)},
        {std::string(1000, 'z'), std::string(1000, '\xdd')},
    };
    // XOR with a constant is its own inverse, so the second call restores the text. The byte 0xA7
    // itself turns into zero, so scrambled text must be handled by length and not as a C string.
    for (const auto& c : cases)
    {
        std::string text = c.original;
        Scramble(text);
        EXPECT_EQ(text, c.scrambled);
        Scramble(text);
        EXPECT_EQ(text, c.original);
    }

    std::string xml = "<x/>";
    Scramble(xml);
    EXPECT_NE(xml[0], '<');  // what tells the engine the patch is scrambled
}

// --- Locale independence ---

class ConversionUnderCommaLocale : public CommaDecimalLocale {};

// Under this locale, C library calls that follow it would read 2,5 as 2.5 and print 0,5. The
// helpers must ignore it: parsing 2,5 stops at the comma and gives 2, 1.000 read as an integer is
// 1 and not a thousand, and IntToString inserts no grouping. Both NiceFormatted overloads are
// covered, since the text one parses and prints while the raw one only prints.
TEST_F(ConversionUnderCommaLocale, NumbersStayInTheCConvention)
{
    EXPECT_EQ(StringToDouble(L"2.5"), 2.5);
    EXPECT_EQ(StringToDouble(L"2,5"), 2.0);
    EXPECT_EQ(StringToFloat(L" 0.25"), 0.25f);
    EXPECT_EQ(StringToInt(L"1.000", 10), 1);
    EXPECT_EQ(DoubleToString(0.5), L"0.5");
    EXPECT_EQ(DoubleToString(1234567.0), L"1.23457e+06");
    EXPECT_EQ(FloatToString(1.5f, 2), L"1.50");
    EXPECT_EQ(FloatToString(1234.5f, -1), L"1.23e+03");
    EXPECT_EQ(IntToString(1234567), L"1234567");
    EXPECT_EQ(NiceDoubleToString(5.0), "5.00");
    EXPECT_EQ(NiceFormatted(std::wstring(L"0.5"), DT_FLOAT), "0.500");
    const float half = 0.5f;
    EXPECT_EQ(NiceFormatted(RawView(&half, sizeof half), DT_FLOAT), "0.500");
}
