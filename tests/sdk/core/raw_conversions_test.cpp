/*
 * Checks the conversions between text, typed values and the raw byte strings that hold them, in
 * both directions. Tables of cases drive ParseToRaw, colorHexToRaw and RawToUtf8B, while the later
 * tests call templates that take the C++ type instead of a datatype number. Expected raws are
 * built with rawOf and bytes, so they are compared byte for byte. The expected sizes and bytes of
 * wide text depend on a wchar_t of four bytes. Reading a number stops at the first character that
 * does not fit, and a raw too short for its type yields empty text or zero.
 */
#include "sdk/core/raw_conversions.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "sdk/core/plug_data_type.h"
#include "sdk/text/unicode_conversion.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/comma_locale.h"

namespace
{
// Lays out a colour as four floats in the order red, green, blue, alpha. Hex text with eight
// digits puts alpha first instead, so the 80 of 80FF0000 ends up in the last float.
std::string colorRaw(float r, float g, float b, float a)
{
    return rawOf(r) + rawOf(g) + rawOf(b) + rawOf(a);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

// --- Text to raw ---

struct ParseCase
{
    // PrintTo writes this name in failure messages; without it gtest would dump the bytes of the
    // struct.
    const char* name;
    // A plain int, so that cases can also pass bare numbers such as 7 and 14.
    int datatype;
    std::string text;  // UTF-8
    // Only the exact hint "color" gives a DT_STRUCT a raw in these cases; "colour" and an empty
    // hint both yield an empty one.
    std::string hint;
    // Empty for empty text as well as for a datatype that text cannot fill, so the result alone
    // does not tell the two apart.
    std::string raw;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

// Both tests below share this fixture, so each case in the table runs once as UTF-8 and once as
// wide text.
class ParseToRawTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseToRawTest, Utf8Text)
{
    const auto& c = GetParam();
    EXPECT_EQ(ParseToRaw(c.datatype, c.text, c.hint), c.raw);
}

// The wide overload behaves the same once its text is decoded.
TEST_P(ParseToRawTest, WideText)
{
    const auto& c = GetParam();
    // For DT_STRING_UTF8 the wide overload has to encode again: the bytes C3 A9 become the single
    // character E9 here and must come back as C3 A9.
    const std::wstring wide = WbUnicodeConversions::Utf8ToWstring(c.text.data(), c.text.size());
    EXPECT_EQ(ParseToRaw(c.datatype, wide, c.hint), c.raw);
}

// Integers keep their low bits: 70000 - 65536 = 4464 in 16 bits, and 4294967297 is 2^32 + 1, which
// leaves 1 in 32 bits. A bool is read as a number, so "true" has no digits and gives 0, while -1
// and 2 both give 1. Leading spaces are skipped and trailing characters ignored, so " -7x" gives
// -7. "0x10" gives 0 as an int because only its first digit is decimal text, though a float does
// accept hex. AQID is Base64 for the bytes 1, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseToRawTest,
    ::testing::Values(
        ParseCase{"bool_word_true_is_zero", DT_BOOL, "true", "", bytes({0})},
        ParseCase{"bool_minus_one", DT_BOOL, "-1", "", bytes({1})},
        ParseCase{"bool_two", DT_BOOL, "2", "", bytes({1})},
        ParseCase{"bool_zero", DT_BOOL, "0", "", bytes({0})},
        ParseCase{"enum_low_16_bits", DT_ENUM, "70000", "", rawOf(int16_t{4464})},
        ParseCase{"enum_negative", DT_ENUM, "-2", "", rawOf(int16_t{-2})},
        ParseCase{"int_low_32_bits", DT_INT, "4294967297", "", rawOf(int32_t{1})},
        ParseCase{"int_no_hex", DT_INT, "0x10", "", rawOf(int32_t{0})},
        ParseCase{"int_lenient", DT_INT, " -7x", "", rawOf(int32_t{-7})},
        ParseCase{"int64_full_width", DT_INT64, "5000000000", "", rawOf(int64_t{5000000000})},
        ParseCase{"int64_negative", DT_INT64, "-5000000000", "", rawOf(int64_t{-5000000000})},
        ParseCase{"float_not_a_number", DT_FLOAT, "abc", "", rawOf(0.0f)},
        ParseCase{"float_lenient", DT_FLOAT, " 2.5x", "", rawOf(2.5f)},
        ParseCase{"float_rounded_from_double", DT_FLOAT, "0.1", "", rawOf(0.1f)},
        ParseCase{"float_hex", DT_FLOAT, "0x1p-2", "", rawOf(0.25f)},
        ParseCase{"float_inf_any_case", DT_FLOAT, "INF", "", rawOf(kInf)},
        ParseCase{"audio", DT_AUDIO, "1e3", "", rawOf(1000.0f)},
        ParseCase{"double", DT_DOUBLE, "1e-5", "", rawOf(1e-5)},
        ParseCase{"double_comma_stops", DT_DOUBLE, "1,5", "", rawOf(1.0)},
        ParseCase{"string", DT_TEXT, "\xC3\xA9", "", bytes({0xE9, 0, 0, 0})},
        ParseCase{"string_empty", DT_TEXT, "", "", ""},
        ParseCase{"string_utf8", DT_STRING_UTF8, "\xC3\xA9 x", "", "\xC3\xA9 x"},
        ParseCase{"blob", DT_BLOB, "AQID", "", bytes({1, 2, 3})},
        ParseCase{"object", DT_OBJECT, "AQID", "", bytes({1, 2, 3})},
        ParseCase{"color_red", DT_STRUCT, "#FF0000", "color", colorRaw(1, 0, 0, 1)},
        ParseCase{"color_alpha_first", DT_STRUCT, "80FF0000", "color", colorRaw(1, 0, 0, 128.0f * (1.0f / 255.0f))},
        ParseCase{"color_0x", DT_STRUCT, "0x00ff00", "color", colorRaw(0, 1, 0, 1)},
        ParseCase{"color_short_form", DT_STRUCT, "#FFF", "color", ""},
        ParseCase{"color_seven_digits", DT_STRUCT, "FF00000", "color", ""},
        ParseCase{"struct_without_hint", DT_STRUCT, "#FF0000", "", ""},
        ParseCase{"struct_other_hint", DT_STRUCT, "#FF0000", "colour", ""},
        ParseCase{"midi", DT_MIDI, "144", "", ""},
        ParseCase{"unassigned_7", 7, "1", "", ""},
        ParseCase{"above_13", 14, "1", "", ""},
        ParseCase{"none", DT_NONE, "1", "", ""}),
    caseName<ParseCase>);

// The character 0x1F600 has to fit in one wchar_t, which needs more than 16 bits. Wide text goes
// into a DT_TEXT raw unchanged, and the hint can be left out.
TEST(ParseToRaw, WideStringKeepsItsCharacters)
{
    const std::wstring text{wchar_t(0x1F600), L'A'};
    EXPECT_EQ(ParseToRaw(DT_TEXT, text), rawOf(wchar_t(0x1F600)) + rawOf(L'A'));
    EXPECT_EQ(ParseToRaw(DT_INT64, std::wstring(L"5000000000")), rawOf(int64_t{5000000000}));
}

// --- Colours ---

struct ColorCase
{
    const char* name;
    std::string text;
    std::optional<std::string> raw;  // nullopt: not a colour
    friend void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }
};

class ColorHexToRawTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorHexToRawTest, ValidatesAndDecodes)
{
    const auto& c = GetParam();
    // A bad colour comes back as an empty string rather than as black, so nullopt is compared as
    // an empty raw.
    EXPECT_EQ(colorHexToRaw(c.text), c.raw.value_or(std::string{}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorHexToRawTest,
    ::testing::Values(ColorCase{"red", "#FF0000", colorRaw(1, 0, 0, 1)},
                      ColorCase{"lower_case", "#ff8000", colorRaw(1, 0.215861f, 0, 1)},
                      ColorCase{"alpha_first", "80FF0000", colorRaw(1, 0, 0, 128.0f * (1.0f / 255.0f))},
                      ColorCase{"zero_alpha", "00000000", colorRaw(0, 0, 0, 0)},
                      ColorCase{"hash_and_0x", "#0X0000DC", colorRaw(0, 0, 0.715693f, 1)},
                      ColorCase{"green_0x", "0x00ff00", colorRaw(0, 1, 0, 1)},
                      ColorCase{"table_low_end", "010101", colorRaw(0.000304f, 0.000304f, 0.000304f, 1)},
                      ColorCase{"empty", "", std::nullopt},
                      ColorCase{"hash_only", "#", std::nullopt},
                      ColorCase{"one_digit", "#0", std::nullopt},
                      ColorCase{"short_form", "#FFF", std::nullopt},
                      ColorCase{"seven_digits", "1234567", std::nullopt},
                      ColorCase{"nine_digits", "123456789", std::nullopt},
                      ColorCase{"not_hex", "GG0000", std::nullopt},
                      ColorCase{"two_hashes", "##FF0000", std::nullopt},
                      ColorCase{"embedded_space", "FF 000", std::nullopt}),
    caseName<ColorCase>);

// Unlike colorHexToRaw, this reader takes whatever hex number the text begins with and has no
// result that means failure. Alpha depends on the length of the text: those of up to six
// characters get 1, those of eight take the top byte of the number. So "00FF" is the number 255,
// which is blue with alpha 1, while "FF0000zz" has eight characters but reads as 0x00FF0000, whose
// top byte is 0.
TEST(ColorFromHexString, ReadsLeadingHexNumber)
{
    const struct
    {
        const char* text;
        float r, g, b, a;
    } cases[] = {
        {"FFFFFF", 1, 1, 1, 1},
        {"000080", 0, 0, 0.215861f, 1},
        {"0000FF", 0, 0, 1, 1},
        {"00FF", 0, 0, 1, 1},           // leading zeros only
        {"", 0, 0, 0, 1},               // no digit
        {"00000000", 0, 0, 0, 0},       // long enough for alpha
        {"123456789", 0, 0, 0, 0},      // more than 32 bits
        {"FF0000zz", 1, 0, 0, 0},       // digits stop at 'z'; alpha bits are 0
        {"FF808080", 0.215861f, 0.215861f, 0.215861f, 1},
    };
    for (const auto& c : cases)
    {
        const auto color = zmpi::drawing::colorFromHexString(c.text);
        // The comparison is exact: a channel must be the very float that the six-digit literal
        // gives, not just close to it.
        EXPECT_EQ(color.r, c.r) << c.text;
        EXPECT_EQ(color.g, c.g) << c.text;
        EXPECT_EQ(color.b, c.b) << c.text;
        EXPECT_EQ(color.a, c.a) << c.text;
    }
}

// --- Raw to text ---

struct ToTextCase
{
    const char* name;
    int datatype;
    // Passed on as pointer and size, so its length in bytes decides whether the type can be read
    // at all.
    std::string raw;
    std::string text;
    friend void PrintTo(const ToTextCase& c, std::ostream* os) { *os << c.name; }
};

class RawToUtf8BTest : public ::testing::TestWithParam<ToTextCase> {};

TEST_P(RawToUtf8BTest, ByDatatype)
{
    const auto& c = GetParam();
    EXPECT_EQ(RawToUtf8B(c.datatype, c.raw.data(), c.raw.size()), c.text);
}

// Floating-point text has six significant digits and turns to an exponent for large and very small
// values: 100000 stays plain, 1000000 becomes 1e+06 and 0.00001 becomes 1e-05. Extra bytes are
// ignored: of two audio samples the first is read, and seven bytes of wide text hold 7 / 4 = 1
// whole character. Missing bytes give empty text, as for a double, which needs 8 where rawOf(1.0f)
// supplies 4. MIDI, struct and unknown datatypes give empty text whatever their size.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawToUtf8BTest,
    ::testing::Values(ToTextCase{"float_tenth", DT_FLOAT, rawOf(0.1f), "0.1"},
                      ToTextCase{"float_million", DT_FLOAT, rawOf(1000000.0f), "1e+06"},
                      ToTextCase{"float_negative", DT_FLOAT, rawOf(-2.5f), "-2.5"},
                      ToTextCase{"audio", DT_AUDIO, rawOf(0.5f), "0.5"},
                      ToTextCase{"audio_reads_first_sample", DT_AUDIO, rawOf(0.5f) + rawOf(9.0f), "0.5"},
                      ToTextCase{"double_third", DT_DOUBLE, rawOf(1.0 / 3.0), "0.333333"},
                      ToTextCase{"double_small", DT_DOUBLE, rawOf(0.00001), "1e-05"},
                      ToTextCase{"double_fixed_limit", DT_DOUBLE, rawOf(100000.0), "100000"},
                      ToTextCase{"double_small_exponent", DT_DOUBLE, rawOf(1.5e-7), "1.5e-07"},
                      ToTextCase{"enum", DT_ENUM, rawOf(int16_t{-3}), "-3"},
                      ToTextCase{"bool_one", DT_BOOL, bytes({1}), "1"},
                      ToTextCase{"bool_zero", DT_BOOL, bytes({0}), "0"},
                      ToTextCase{"int", DT_INT, rawOf(int32_t{-42}), "-42"},
                      ToTextCase{"int64", DT_INT64, rawOf(int64_t{-5000000000}), "-5000000000"},
                      ToTextCase{"string", DT_TEXT, rawOf(L'\u00E9') + rawOf(L'!'), "\xC3\xA9!"},
                      ToTextCase{"string_remainder_ignored", DT_TEXT, rawOf(L'A') + bytes({1, 2, 3}), "A"},
                      ToTextCase{"string_utf8", DT_STRING_UTF8, "a\xC3\xA9", "a\xC3\xA9"},
                      ToTextCase{"blob", DT_BLOB, bytes({1, 2, 3}), "AQID"},
                      ToTextCase{"object", DT_OBJECT, bytes({0xFF}), "/w=="},
                      ToTextCase{"midi", DT_MIDI, bytes({0x90, 60, 100}), ""},
                      ToTextCase{"struct", DT_STRUCT, colorRaw(1, 0, 0, 1), ""},
                      ToTextCase{"unassigned_7", 7, rawOf(1), ""},
                      ToTextCase{"unknown", 99, rawOf(1), ""},
                      // A raw shorter than its type reads nothing.
                      ToTextCase{"float_short", DT_FLOAT, rawOf(1.0f).substr(0, 3), ""},
                      ToTextCase{"double_short", DT_DOUBLE, rawOf(1.0f), ""},
                      ToTextCase{"int_short", DT_INT, rawOf(int16_t{1}), ""},
                      ToTextCase{"int64_short", DT_INT64, rawOf(int32_t{1}), ""},
                      ToTextCase{"enum_short", DT_ENUM, bytes({1}), ""},
                      ToTextCase{"bool_empty", DT_BOOL, "", ""}),
    caseName<ToTextCase>);

TEST(RawToUtf8B, NullDataReadsNothing)
{
    // Eight bytes would be enough for each of these types, so only the null pointer can account
    // for the empty result.
    for (int datatype : {DT_ENUM, DT_TEXT, DT_DOUBLE, DT_BOOL, DT_FLOAT, DT_INT, DT_INT64, DT_BLOB, DT_STRING_UTF8})
        EXPECT_EQ(RawToUtf8B(datatype, nullptr, 8), "") << datatype;
}

TEST(RawToUtf8B, TextRoundTripsThroughParseToRaw)
{
    // Each text is already in the form the writer produces; "0.10" would come back as "0.1". The
    // numbers also stay within six digits, so "0.333333" returns unchanged although it is not
    // exactly one third.
    const std::pair<int, std::string> cases[] = {
        {DT_ENUM, "-300"},      {DT_TEXT, "h\xC3\xA9llo"}, {DT_DOUBLE, "0.333333"}, {DT_BOOL, "1"},
        {DT_FLOAT, "0.1"},      {DT_AUDIO, "-2.5"},        {DT_INT, "-12"},        {DT_INT64, "-5000000000"},
        {DT_BLOB, "AQIDBA=="},  {DT_OBJECT, ""},           {DT_STRING_UTF8, "a b"}, {DT_FLOAT, "1e+06"},
    };
    for (const auto& [datatype, text] : cases)
    {
        const std::string raw = ParseToRaw(datatype, text);
        EXPECT_EQ(RawToUtf8B(datatype, raw.data(), raw.size()), text) << datatype;
    }
}

// --- Typed conversions ---

TEST(RawView, ConvertsToBothStringKinds)
{
    // Four bytes of one wide character plus three more: the narrow conversion keeps all seven, the
    // wide one only the whole character.
    const std::string bytes7 = rawOf(L'Z') + bytes({'a', 'b', 'c'});
    const RawView view(bytes7.data(), bytes7.size());
    EXPECT_EQ(static_cast<std::string>(view), bytes7);
    EXPECT_EQ(static_cast<std::wstring>(view), L"Z");

    const RawView empty;
    EXPECT_EQ(static_cast<std::string>(empty), "");
    EXPECT_EQ(static_cast<std::wstring>(empty), L"");
    const std::wstring wide = view;  // implicit, as parameters use it
    EXPECT_EQ(wide, L"Z");
}

TEST(TypedRaw, WideString)
{
    const std::wstring text = L"a\u00E9";
    // Sizes are in bytes: two characters of four bytes each.
    EXPECT_EQ(RawSize(text), 8u);
    // This is the string's own buffer and not a copy, so the pointer is good only while the string
    // lives unchanged.
    EXPECT_EQ(RawData3(text), text.data());
    const std::string raw = ToRaw4(text);
    EXPECT_EQ(raw, rawOf(L'a') + rawOf(L'\u00E9'));

    // The size may be a signed 32-bit or an unsigned 64-bit value, and both must give the same
    // text. Only the signed one can be negative, which counts as empty.
    EXPECT_EQ(RawToValue<std::wstring>(raw.data(), static_cast<int32_t>(raw.size())), text);
    EXPECT_EQ(RawToValue<std::wstring>(raw.data(), raw.size()), text);
    EXPECT_EQ(RawToValue<std::wstring>(raw.data(), int32_t{7}), L"a");
    EXPECT_EQ(RawToValue<std::wstring>(raw.data(), int32_t{-4}), L"");
    EXPECT_EQ(RawToString<std::wstring>(raw.data(), raw.size()), text);
    EXPECT_EQ(RawToUtf8<std::wstring>(raw.data(), raw.size()), "a\xC3\xA9");

    // A literal or pointer is measured up to its terminator, which is not counted: three
    // characters give 12 bytes, not 16. A null pointer measures 0.
    EXPECT_EQ(RawSize(L"abc"), 12u);
    const wchar_t* cText = L"ab";
    EXPECT_EQ(RawSize(cText), 8u);
    EXPECT_EQ(RawSize(static_cast<const wchar_t*>(nullptr)), 0u);
}

TEST(TypedRaw, Utf8String)
{
    const std::string text = "x\xC3\xA9";
    // Bytes are counted, not characters: x takes one and the accented letter two, so the size is 3
    // while the wide text has 2 characters.
    EXPECT_EQ(RawSize(text), 3u);
    EXPECT_EQ(RawData3(text), text.data());
    EXPECT_EQ(RawToValue<std::string>(text.data(), int32_t{3}), text);
    EXPECT_EQ(RawToValue<std::string>(text.data(), uint64_t{3}), text);
    EXPECT_EQ(RawToValue<std::string>(text.data(), int32_t{-1}), "");
    EXPECT_EQ(RawToValue<std::string>(text.data(), int32_t{0}), "");
    EXPECT_EQ(RawToValue<std::string>(text.data(), uint64_t{0}), "");
    EXPECT_EQ(RawToString<std::string>(text.data(), text.size()), L"x\u00E9");
}

TEST(TypedRaw, Blob)
{
    const unsigned char content[] = {9, 8, 7, 6};
    const MpBlob blob(4, content);
    EXPECT_EQ(RawSize(blob), 4u);
    EXPECT_EQ(RawData3(blob), blob.getData());
    EXPECT_EQ(ToRaw4(blob), bytes({9, 8, 7, 6}));
    EXPECT_EQ(ToRaw4(MpBlob{}), "");

    EXPECT_EQ(RawToValue<MpBlob>(content, int32_t{4}), blob);
    EXPECT_EQ(RawToValue<MpBlob>(content, uint64_t{4}), blob);
    EXPECT_EQ(RawToValue<MpBlob>(content, int32_t{-1}).getSize(), 0);
    // The typed form writes a fixed marker for a blob, whereas RawToUtf8B with DT_BLOB writes
    // Base64, so this text cannot be turned back into the content.
    EXPECT_EQ(RawToString<MpBlob>(content, 4), L"<Blob>");
    EXPECT_EQ(RawToUtf8<MpBlob>(content, 4), "<Blob>");
}

TEST(TypedRaw, FixedWidthValues)
{
    const float f = 0.1f;
    EXPECT_EQ(RawSize(f), 4u);
    // The result is the address of f itself, which holds only while the parameter is taken by
    // reference.
    EXPECT_EQ(RawData3(f), &f);
    EXPECT_EQ(RawToValue<float>(&f, sizeof f), 0.1f);

    const std::string i = rawOf(int32_t{-9});
    const std::string s = rawOf(short{-300});
    // Needs more than 32 bits, so passing through an int on the way would change the number.
    const std::string ll = rawOf(5000000000LL);
    const std::string d = rawOf(1.0 / 3.0);
    EXPECT_EQ(RawToUtf8<float>(&f, sizeof f), "0.1");
    EXPECT_EQ(RawToUtf8<double>(d.data(), d.size()), "0.333333");
    EXPECT_EQ(RawToUtf8<int>(i.data(), i.size()), "-9");
    EXPECT_EQ(RawToUtf8<short>(s.data(), s.size()), "-300");
    EXPECT_EQ(RawToUtf8<long long>(ll.data(), ll.size()), "5000000000");
    // The temporary made by bytes lives until the end of the full expression, so its pointer stays
    // valid during the call.
    EXPECT_EQ(RawToUtf8<bool>(bytes({1}).data(), 1), "1");
    EXPECT_EQ(RawToUtf8<bool>(bytes({0}).data(), 1), "0");

    // Shorter raws than the type read nothing.
    EXPECT_EQ(RawToUtf8<int>(i.data(), 3), "");
    EXPECT_EQ(RawToUtf8<double>(d.data(), 4), "");
    EXPECT_EQ(RawToUtf8<bool>(nullptr, 1), "");
    // RawToValue has to return a value, so where the text form gives an empty string a short raw
    // gives zero here: 3 bytes for a 4-byte integer, 4 for an 8-byte double.
    EXPECT_EQ(RawToValue<int32_t>(i.data(), int32_t{3}), 0);
    EXPECT_EQ(RawToValue<double>(d.data(), uint64_t{4}), 0.0);
}

// --- Locale independence ---

class RawUnderCommaLocale : public CommaDecimalLocale {};

// If the conversions followed a locale with a decimal comma, "2.5" would stop at 2 and "2,5" would
// read as 2.5. Here the comma ends the number, giving 2.0, and written numbers keep the point too:
// 1234567 rounded to six digits is 1.23457e+06.
TEST_F(RawUnderCommaLocale, NumbersStayInTheCConvention)
{
    EXPECT_EQ(ParseToRaw(DT_FLOAT, std::string("2.5")), rawOf(2.5f));
    EXPECT_EQ(ParseToRaw(DT_DOUBLE, std::string("2,5")), rawOf(2.0));
    EXPECT_EQ(ParseToRaw(DT_DOUBLE, std::wstring(L"0.125")), rawOf(0.125));
    const double third = 1.0 / 3.0;
    EXPECT_EQ(RawToUtf8B(DT_DOUBLE, &third, sizeof third), "0.333333");
    const float big = 1234567.0f;
    EXPECT_EQ(RawToUtf8B(DT_FLOAT, &big, sizeof big), "1.23457e+06");
    EXPECT_EQ(RawToUtf8<float>(&big, sizeof big), "1.23457e+06");
}
