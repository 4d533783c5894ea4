// Value texts of controller parameters: the host's text for a normalised
// value and the number a typed text stands for.

#include "controller_fixture.h"

#include "tools/test_support/case_names.h"
#include "tools/test_support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace vt_test;

struct NumberTextCase
{
    const char* name;
    float value;
    // With -1 the number of decimals follows from the size of the value; 3 asks for exactly three.
    int precision;
    const wchar_t* text;
    friend void PrintTo(const NumberTextCase& c, std::ostream* os) { *os << c.name; }
};

class NumberTexts : public ::testing::TestWithParam<NumberTextCase>
{
};

TEST_P(NumberTexts, KeepTheDigitsOfSmallValues)
{
    const NumberTextCase& c = GetParam();
    EXPECT_EQ(SliderFloatToString(c.value, c.precision), c.text);
}

// The sign depends on the digits that remain: -0.0004 at three decimals rounds to zero and drops
// its minus, while -0.00042 gets five decimals and keeps it. Small values gain decimals until even
// eight would show only zeros, as for 1e-9, which falls back to three.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTexts,
    ::testing::Values(NumberTextCase{"one half with three decimals", 0.5f, -1, L"0.500"},
                      NumberTextCase{"thousandths take four", 0.0042f, -1, L"0.0042"},
                      NumberTextCase{"tens take three", 12.3f, -1, L"12.300"},
                      NumberTextCase{"small negative keeps its sign and digits", -0.00042f, -1, L"-0.00042"},
                      NumberTextCase{"negative zero loses its sign", -0.0004f, 3, L"0.000"},
                      NumberTextCase{"minus one keeps its sign", -1.0f, 3, L"-1.000"},
                      NumberTextCase{"twenty millionths take six", 0.00002f, -1, L"0.000020"},
                      NumberTextCase{"below a millionth takes eight", 5e-8f, -1, L"0.00000005"},
                      NumberTextCase{"next to zero takes three", 1e-9f, -1, L"0.000"},
                      NumberTextCase{"zero", 0.0f, -1, L"0.000"}),
    caseName<NumberTextCase>);

TEST_F(ControllerTest, ParameterTextsOfNormalisedValuesAndTypedNumbers)
{
    ControllerDouble controller;
    controller.Initialize(
        description(R"(<Parameter Handle="1" RangeMinimum="-12" RangeMaximum="0"/>)"
                    R"(<Parameter Handle="2" ValueType="8" MetaData="Off=0,2x=2,4x=4"/>)"
                    R"(<Parameter Handle="3" ValueType="8" RangeMinimum="1" RangeMaximum="1000"/>)"
                    R"(<Parameter Handle="4" ValueType="4"/>)"));
    MpParameter& ceiling = controller.parameter(1);
    MpParameter& choice = controller.parameter(2);
    MpParameter& count = controller.parameter(3);
    MpParameter& toggle = controller.parameter(4);

    // A quarter of the way from -12 to 0 is -12 + 3 = -9.
    EXPECT_EQ(ceiling.normalisedToString(0.25), L"-9.000");
    EXPECT_EQ(ceiling.normalisedToString(1.0), L"0.000");
    EXPECT_EQ(choice.normalisedToString(0.5), L"2x");
    EXPECT_EQ(choice.normalisedToString(1.0), L"4x");
    // The position is rounded to the nearest item: 0.2 * 2 = 0.4 gives position 0.
    EXPECT_EQ(choice.normalisedToString(0.2), L"Off");
    // Without items, an int is printed like a float, with three decimals, and so is the bool
    // below.
    EXPECT_EQ(count.normalisedToString(1.0), L"1000.000");
    EXPECT_EQ(toggle.normalisedToString(0.6), L"1.000");

    // -3 over -12..0 is three quarters; no number reads as 0, the top here.
    EXPECT_DOUBLE_EQ(ceiling.stringToNormalised(L"-3 dB"), 0.75);
    // Leading blanks are skipped, and (-10.5 + 12) / 12 = 0.125.
    EXPECT_DOUBLE_EQ(ceiling.stringToNormalised(L"  -10.5"), 0.125);
    EXPECT_DOUBLE_EQ(ceiling.stringToNormalised(L"loud"), 1.0);
    // A number above the range clamps to its top.
    EXPECT_DOUBLE_EQ(ceiling.stringToNormalised(L"+6"), 1.0);
    // A choice reads the number as an item position.
    EXPECT_DOUBLE_EQ(choice.stringToNormalised(L"1"), 0.5);
    // The fraction of a typed number survives even for an int parameter: (500.5 - 1) / 999, with
    // no rounding to a whole number first.
    EXPECT_DOUBLE_EQ(count.stringToNormalised(L"500.5"), 499.5 / 999.0);
}

// A host may run under a comma locale: the texts keep the point.
class ParameterTextsUnderACommaLocale : public CommaDecimalLocale
{
};

TEST_F(ParameterTextsUnderACommaLocale, KeepThePoint)
{
    EXPECT_EQ(SliderFloatToString(-9.25f, -1), L"-9.250");
    // No description is loaded here; the two range ends set by hand are enough for both
    // conversions.
    MpParameter_private ceiling(nullptr);
    ceiling.rangeMinimum = -12.0;
    ceiling.rangeMaximum = 0.0;
    // A parser that followed the locale would stop at the point and read -10, giving 2 / 12
    // instead of 0.125.
    EXPECT_DOUBLE_EQ(ceiling.stringToNormalised(L"-10.5"), 0.125);
    EXPECT_EQ(ceiling.normalisedToString(0.125), L"-10.500");
}
} // namespace
