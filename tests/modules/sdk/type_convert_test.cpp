// Every conversion rule of the value converters, one row per case, with the
// result shown as text; reference values worked out by hand.

#include <gtest/gtest.h>

#include "tools/test_support/case_names.h"

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "modules/sdk/type_convert.h"

namespace
{
// Feeds one input per rule through myTypeConvert and compares the result, turned into text by a
// show overload, with a string. The of template packs a source value and a target type into a
// callable, so conversions between unrelated types fit into one table of Rule rows. The
// parameterised test invokes that callable, which goes through convert and then show. A new target
// type therefore needs its own show overload before it can appear in a row. NaN as a result is
// tested apart from the table.
template <typename To, typename From> To convert(const From& from)
{
    // Value-initialised, so a converter that left its output alone would show up as 0 or empty
    // text instead of an indeterminate value.
    To to{};
    myTypeConvert(from, to);
    return to;
}

// Words instead of 1 and 0 keep a bool result distinct from an int one in the table.
std::string show(bool v) { return v ? "true" : "false"; }
// Signed decimal makes wrapped values easy to recognise. Text of twenty nines saturates at the
// largest 64-bit integer, whose low 32 bits are all ones, so the int result shows as -1.
std::string show(int32_t v) { return std::to_string(v); }
// Shows sign extension directly: an int of -1 must stay -1, where filling with zeros would print
// 4294967295.
std::string show(int64_t v) { return std::to_string(v); }
std::string show(float v)
{
    std::ostringstream s;
    // Nine significant digits tell any two different floats apart, so a result one step off the
    // nearest float prints differently. 0.1 as a float shows as 0.100000001.
    s.precision(9);
    s << v;
    return s.str();
}
std::string show(double v)
{
    std::ostringstream s;
    // The float nearest 0.1 has exactly 27 significant digits in decimal, so this precision prints
    // the widened value in full and any change made on the way to double would be visible.
    s.precision(27);
    s << v;
    return s.str();
}
// The quotes make empty text and leading or trailing blanks visible, as in '' for an empty result.
std::string show(const std::string& v) { return "'" + v + "'"; }
std::string show(const std::wstring& v)
{
    std::string out = "'";
    // Characters from 128 up are written as their decimal code, so the euro sign, hexadecimal
    // 20AC, appears as U+8364 and not in the usual hexadecimal form. The expected strings follow
    // that.
    for (wchar_t c : v)
        out += c < 128 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(static_cast<int>(c));
    return out + "'";
}
std::string show(const MpBlob& v)
{
    std::string out = "[";
    // Bytes are printed in decimal with a blank between them and none before the first. The text
    // "ABC" pairs up as AB and a lone C, hence [171 12], and an empty blob prints as [].
    for (int32_t i = 0; i < v.getSize(); ++i)
        out += (i ? " " : "") + std::to_string(v.getData()[i]);
    return out + "]";
}

struct Rule
{
    // Just a pointer, so it has to refer to text that lives as long as the row; the table passes
    // string literals.
    const char* name;
    // Kept as a callable so that the conversion runs inside the test and not while the suite is
    // being registered.
    std::function<std::string()> result;
    std::string expected;
    // GoogleTest finds this overload through the argument's type and prints a failing row by its
    // name.
    friend void PrintTo(const Rule& r, std::ostream* os) { *os << r.name; }
};

template <typename To, typename From> std::function<std::string()> of(From from)
{
    // Captures the source by copy, because the callable is run long after this function has
    // returned.
    return [from] { return show(convert<To>(from)); };
}

class ConversionRules : public testing::TestWithParam<Rule>
{
};

TEST_P(ConversionRules, GiveTheExpectedValue)
{
    EXPECT_EQ(GetParam().result(), GetParam().expected);
}

// As an input it must give the lowest int, like values outside the int range, and false as a bool.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using W = std::wstring;
using U = std::string;

INSTANTIATE_TEST_SUITE_P(
    Converters, ConversionRules,
    testing::Values(
        Rule{"int to bool: 0 is false", of<bool>(0), "false"}, Rule{"int to bool: -3 is true", of<bool>(-3), "true"},
        Rule{"int to float: rounds to the nearest float", of<float>(16777217), "16777216"},
        Rule{"int to text", of<W>(-42), "'-42'"}, Rule{"int to text: the lowest int", of<W>(INT32_MIN), "'-2147483648'"},
        Rule{"int to text8", of<U>(7), "'7'"}, Rule{"int to int64 sign-extends", of<int64_t>(-1), "-1"},
        Rule{"int64 to int keeps the low 32 bits", of<int32_t>(int64_t{4294967297}), "1"},
        Rule{"int64 to int of a negative", of<int32_t>(int64_t{-4294967297}), "-1"},
        Rule{"float to int truncates", of<int32_t>(2.9f), "2"},
        Rule{"float to int truncates toward zero", of<int32_t>(-2.9f), "-2"},
        Rule{"float to int: NaN", of<int32_t>(kNaN), "-2147483648"},
        Rule{"float to int: above the range", of<int32_t>(3e9f), "-2147483648"},
        Rule{"float to int: below the range", of<int32_t>(-3e9f), "-2147483648"},
        Rule{"float to int: the largest float in range", of<int32_t>(2147483520.0f), "2147483520"},
        Rule{"float to bool: a tiny positive", of<bool>(1e-30f), "true"},
        Rule{"float to bool: 0", of<bool>(0.0f), "false"}, Rule{"float to bool: -0", of<bool>(-0.0f), "false"},
        Rule{"float to bool: NaN", of<bool>(kNaN), "false"}, Rule{"float to bool: negative", of<bool>(-1.0f), "false"},
        Rule{"float to text: 1.5", of<W>(1.5f), "'1.5'"}, Rule{"float to text: 2.0", of<W>(2.0f), "'2'"},
        Rule{"float to text: 100", of<W>(100.0f), "'100'"}, Rule{"float to text: 0.1", of<W>(0.1f), "'0.1'"},
        Rule{"float to text: 1e-7 rounds to 0", of<W>(1e-7f), "'0'"},
        Rule{"float to text: -1e-7 keeps its sign", of<W>(-1e-7f), "'-0'"},
        Rule{"float to text: six decimals of the float", of<W>(123456.789f), "'123456.789062'"},
        Rule{"float to text: every digit of 1e20", of<W>(1e20f), "'100000002004087734272'"},
        Rule{"float to text: infinity", of<W>(-kInf), "'-inf'"},
        Rule{"float to text8: untrimmed", of<U>(1.5f), "'1.500000'"},
        Rule{"float to double is exact", of<double>(0.1f), "0.100000001490116119384765625"},
        Rule{"double to float: nearest", of<float>(0.1), "0.100000001"},
        Rule{"double to float: beyond the range", of<float>(1e300), "inf"},
        Rule{"double to float: below the range", of<float>(-1e300), "-inf"},
        Rule{"bool to int", of<int32_t>(true), "1"}, Rule{"bool to float", of<float>(false), "0"},
        Rule{"bool to text", of<W>(true), "'1'"}, Rule{"bool to text8", of<U>(false), "'0'"},
        Rule{"text to int: digits up to the first other character", of<int32_t>(W(L"12abc")), "12"},
        Rule{"text to int: no digits", of<int32_t>(W(L"abc")), "0"},
        Rule{"text to int: leading blank and sign", of<int32_t>(W(L" -7")), "-7"},
        Rule{"text to int: plus sign", of<int32_t>(W(L"+5")), "5"},
        Rule{"text to int: low 32 bits of 2^32 + 1", of<int32_t>(W(L"4294967297")), "1"},
        Rule{"text to int: saturates at 64 bits", of<int32_t>(W(L"99999999999999999999")), "-1"},
        Rule{"text8 to int", of<int32_t>(U("4294967298")), "2"},
        Rule{"text to float: exponent", of<float>(W(L"1.5e3")), "1500"},
        Rule{"text to float: hexadecimal", of<float>(W(L"0x10")), "16"},
        Rule{"text to float: infinity in any case", of<float>(W(L"INF")), "inf"},
        Rule{"text to float: stops at what cannot continue", of<float>(W(L"  -2.5xyz")), "-2.5"},
        Rule{"text to float: no number", of<float>(W(L"abc")), "0"},
        Rule{"text to float: beyond the float range", of<float>(W(L"1e39")), "inf"},
        Rule{"text8 to float", of<float>(U("0.25")), "0.25"},
        Rule{"text to bool: exactly 1", of<bool>(W(L"1")), "true"},
        Rule{"text to bool: 01", of<bool>(W(L"01")), "false"}, Rule{"text to bool: ' 1'", of<bool>(W(L" 1")), "false"},
        Rule{"text to bool: 1.0", of<bool>(W(L"1.0")), "false"},
        Rule{"text to bool: true", of<bool>(W(L"true")), "false"},
        Rule{"text to bool: empty", of<bool>(W(L"")), "false"},
        Rule{"text8 to bool", of<bool>(U("1")), "true"},
        Rule{"text8 to text decodes UTF-8", of<W>(U("a\xC3\xA9\xE2\x82\xAC")), "'aU+233U+8364'"},
        Rule{"text to text8 encodes UTF-8", of<U>(W(L"a\u00E9\u20AC")), "'a\xC3\xA9\xE2\x82\xAC'"},
        Rule{"list index to int", of<int32_t>(int32_t{5}), "5"},
        Rule{"blob to text", of<W>(MpBlob(2, "\x0A\xFF")), "'0A FF '"},
        Rule{"empty blob to text", of<W>(MpBlob()), "''"},
        Rule{"text to blob", of<MpBlob>(W(L"0A FF")), "[10 255]"},
        Rule{"text to blob: an unpaired last nibble", of<MpBlob>(W(L"ABC")), "[171 12]"},
        Rule{"text to blob: other characters are 0", of<MpBlob>(W(L"zz")), "[0]"},
        Rule{"empty text to blob", of<MpBlob>(W(L"")), "[]"},
        Rule{"unicode to ascii encodes what is above U+007F",
             [] { return show(UnicodeToAscii(L"\u00E9")); }, "'\xC3\xA9'"}),
    caseName<Rule>);

TEST(ConversionRules, TextToFloatNanIsNan)
{
    // NaN compares unequal to itself and its printed form can differ between platforms, so this
    // result is tested with isnan and not as a table row.
    EXPECT_TRUE(std::isnan(convert<float>(W(L"nan"))));
}
} // namespace
