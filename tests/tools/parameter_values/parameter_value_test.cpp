// What the tools' command lines make of a parameter value: numbers in the
// parameter's units with or without the unit, value texts, and the refusals,
// never a clamp.
#include "tools/parameter_values/parameter_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/test_support/comma_locale.h"

namespace
{
using vt_tools::ParameterDescription;

// The fields are the name, the value texts, the lowest and highest value, and the unit. Without
// value texts, input is read as a number within the range.
const ParameterDescription kCeiling{"CEILING", {}, -12.0, 0.0, "dB"};
const ParameterDescription kClipLimit{"CLIP <--> LIMIT", {}, 0.0, 100.0, ""};
const ParameterDescription kTpl{"TPL", {"OFF", "ON"}, 0.0, 1.0, ""};
const ParameterDescription kAdc{"ADC", {"Off", "On"}, 0.0, 1.0, ""};
// A value text stands for its index, so "s" gives 2 although the range ends at 1. Unlike the two
// on/off parameters, this one refuses the number "1".
const ParameterDescription kLufs{"LUFS", {"I", "M", "S"}, 0.0, 1.0, ""};

TEST(ParameterValue, NumbersUnitsAndTexts)
{
    const struct
    {
        const ParameterDescription& parameter;
        const char* text;
        double value;
    } cases[] = {
        {kCeiling, "-1", -1.0},
        {kCeiling, " -1.5 dB", -1.5},
        {kCeiling, "-3db", -3.0},
        {kCeiling, "-12", -12.0},
        {kCeiling, "0", 0.0},
        {kCeiling, "-1e-1", -0.1},
        {kClipLimit, "+30", 30.0},
        {kTpl, "ON", 1.0},
        {kTpl, "off", 0.0},
        {kTpl, "1", 1.0},
        {kAdc, "true", 1.0},
        {kAdc, "Off", 0.0},
        {kLufs, "s", 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto parsed = vt_tools::parseParameterValue(c.parameter, c.text);
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        // The comparison is exact: "-1e-1" has to give the same double as the literal -0.1.
        EXPECT_EQ(parsed.value, c.value);
    }
}

TEST(ParameterValue, RefusalsNameTheParameterAndWhatItTakes)
{
    const struct
    {
        const ParameterDescription& parameter;
        const char* text;
        // Whole messages are compared, so a change of wording has to be repeated here. "nan" is
        // refused as no number at all, whereas "-1,5" counts as a number followed by something
        // that is not the unit.
        const char* error;
    } cases[] = {
        {kCeiling, "3", "parameter 'CEILING': '3' is outside -12 to 0 dB"},
        {kCeiling, "-12.5 dB", "parameter 'CEILING': '-12.5 dB' is outside -12 to 0 dB"},
        {kCeiling, "loud", "parameter 'CEILING': 'loud' is not a number (it takes -12 to 0 dB)"},
        {kCeiling, "", "parameter 'CEILING': '' is not a number (it takes -12 to 0 dB)"},
        {kCeiling, "nan", "parameter 'CEILING': 'nan' is not a number (it takes -12 to 0 dB)"},
        {kCeiling, "-1 ms", "parameter 'CEILING': '-1 ms' is not in dB"},
        {kCeiling, "-1,5", "parameter 'CEILING': '-1,5' is not in dB"},
        {kClipLimit, "30%", "parameter 'CLIP <--> LIMIT': '30%' is not in its units (it has none)"},
        {kTpl, "maybe", "parameter 'TPL': 'maybe' is none of OFF, ON"},
        {kAdc, "2", "parameter 'ADC': '2' is none of Off, On"},
        {kLufs, "1", "parameter 'LUFS': '1' is none of I, M, S"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vt_tools::parseParameterValue(c.parameter, c.text).error, c.error);
    }
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the locale test needs a fixture name
// of its own.
class ParameterValueUnderCommaLocale : public CommaDecimalLocale
{
};

TEST_F(ParameterValueUnderCommaLocale, NumbersReadTheSame)
{
    // Where the decimal separator is a comma, strtod would stop at the point and read -1, and
    // printf would write "-1,5". Both directions are checked here.
    const auto parsed = vt_tools::parseParameterValue(kCeiling, "-1.5");
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.value, -1.5);
    EXPECT_EQ(vt_tools::numberText(-1.5), "-1.5");
}

TEST(ParameterValue, WhatValueTextsShow)
{
    // A unit is reported only where the text holds one number: "50%" gives "%", but "100% / 0.0%"
    // gives none.
    EXPECT_EQ(vt_tools::unitOfValueText("-6.0 dB"), "dB");
    EXPECT_EQ(vt_tools::unitOfValueText("50%"), "%");
    EXPECT_EQ(vt_tools::unitOfValueText("250 ms"), "ms");
    EXPECT_EQ(vt_tools::unitOfValueText("0.50"), "");
    EXPECT_EQ(vt_tools::unitOfValueText("100% / 0.0%"), "");
    EXPECT_EQ(vt_tools::unitOfValueText("On"), "");
    EXPECT_EQ(vt_tools::numbersIn("100% / 0.0%"), (std::vector<double>{100.0, 0.0}));
    EXPECT_EQ(vt_tools::numbersIn("-12.0 dB"), (std::vector<double>{-12.0}));
    EXPECT_EQ(vt_tools::numbersIn("On"), std::vector<double>{});

    // The second argument is the width of the name column, with two blanks after it: "CEILING" has
    // 7 characters, so width 10 leaves 5 blanks.
    EXPECT_EQ(vt_tools::listLine(kCeiling, 10), "CEILING     -12 to 0 dB");
    EXPECT_EQ(vt_tools::listLine(kTpl, 3), "TPL  OFF, ON");
}
} // namespace
