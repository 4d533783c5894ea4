// Tooltips: the hints of the embedded parameter description, read once.
#include "gui/editor/tooltips.h"

#include <gtest/gtest.h>

namespace
{
// The table pins the exact shape of a hint: title, one newline, then the text. Lookup goes by
// parameter handle, and an unknown handle yields an empty string just as a parameter without a
// hint does, so a caller cannot tell the two apart from the result.
TEST(Tooltips, HintsOfTheDescriptionWithTheTitleOnItsOwnLine)
{
    struct
    {
        int32_t handle;
        const char* text;
    } const cases[] = {
        {1891074872, "Contour\nApply spectral dynamics before clipping. When in AI mode, this parameter is "
                     "automatically controlled by the AI."},
        {2134455867, "Hardness\nAdjust the knee to set anywhere between soft and hard clipping. When in AI mode, "
                     "this parameter is automatically controlled by the AI."},
        {1386128269, "Loudness\nSet the desired perceived loudness."},
        {837332475, "Release\nSet the limiter recovery time. When in AI mode, this parameter is automatically "
                    "controlled by the AI."},
        {754212439, "Ceiling\nSet the maximum output level in dBFS."},
        {223184164, "Mix\nManually set the blend between clipping and limiting. When in AI mode, this parameter is "
                    "automatically controlled by the AI."},
        {660300672, "LUFS Reset Button\nReset the LUFS meter."},
        {1912976399, "True Peak\nEnable True Peak limiting to ensure there are no intersample peaks."},
        {306011854, "ADC\nAutomatic Dither Control (ADC) applies dithering automatically only when required."},
        {1345941483, "Realtime Dynamic AI\nUse the internal AI to optimize the settings of multiple parameters in "
                     "real time."},
        {200603810, "LUFS Mode\nChoose between Integrated (default), Short, and Momentary LUFS meters."},
        {1868562756, ""}, // Bypass has no hint
        {0, ""},          // not in the description
    };
    // The handle is streamed because all rows share this one check; without it a failure would not
    // name its row.
    for (const auto& c : cases)
        EXPECT_EQ(getTooltip(c.handle), juce::String::fromUTF8(c.text)) << c.handle;

    // The counter is taken after the thirteen lookups above, so 1 shows that they shared a single
    // read. The two calls that follow cover a known handle and an unknown one: a miss must not
    // trigger another read either.
    const int reads = tooltips::descriptionReads();
    EXPECT_EQ(reads, 1);
    getTooltip(1386128269);
    getTooltip(12345);
    EXPECT_EQ(tooltips::descriptionReads(), reads) << "the description is read once per process";
}
} // namespace
