/*
 * Checks the text shown for a parameter's value. valueTextFunctionFor() picks a formatting
 * function by handle, and a handle without a form of its own gets plain numbers; three of the
 * display functions are also called directly.
 */
#include "plugin_state/value_texts.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kClipLimit = 223184164;
constexpr int kCeiling = 754212439;
constexpr int kLoudness = 1386128269;
constexpr int kRelease = 837332475;
constexpr int kContour = 1891074872;
constexpr int kHardness = 2134455867;
constexpr int kOther = 12345;

TEST(ValueTexts, EachFloatParameterShowsItsValueInItsOwnForm)
{
    struct Case
    {
        int handle;
        float value;
        const char* text;
    };
    // The clip limit shows 100 minus the value, then the value, each with a decimal only when
    // small: 95 gives "5.0% / 95%". Plain numbers from 20 up lose the decimal and are padded to
    // three characters, hence " 25".
    const Case cases[] = {
        {kClipLimit, 50.0f, "50% / 50%"},
        {kClipLimit, 0.0f, "100% / 0.0%"},
        {kClipLimit, 100.0f, "0.0% / 100%"},
        {kClipLimit, 95.0f, "5.0% / 95%"},
        {kRelease, 20.0f, "20 ms"},
        {kRelease, 1.0f, "1.0 ms"},
        {kRelease, 9.95f, "9.9 ms"},  // the float is 9.9499998
        {kRelease, 1000.0f, "1000 ms"},
        {kCeiling, -0.3f, "-0.3 dB"},
        {kCeiling, -12.0f, "-12.0 dB"},
        {kLoudness, 0.0f, "0.0 dB"},
        {kLoudness, 30.0f, "30.0 dB"},
        {kHardness, 64.64f, "65%"},
        {kHardness, 49.5f, "50%"},
        {kContour, 0.0f, "0%"},
        {kContour, 100.0f, "100%"},
        {kOther, 5.0f, "5.0"},
        {kOther, 25.0f, " 25"},
        {kOther, 250.0f, "250"},
        {kOther, -30.0f, "-30"},
        {kOther, 19.96f, "20.0"},  // below 20: one decimal, rounded
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueTextFunctionFor(c.handle)(c.value, 100), c.text) << c.handle << " " << c.value;
}

TEST(ValueTexts, PlainFunctionsMatchTheirFormats)
{
    // Rounded to the nearest whole number, not cut off towards 0.
    EXPECT_EQ(displayPercentage(-0.6f, 8), "-1%");
    EXPECT_EQ(displaydB(3.0f, 8), "3.0 dB");
    EXPECT_EQ(displayRealNumber(-19.0f, 8), "-19.0");
}
} // namespace
