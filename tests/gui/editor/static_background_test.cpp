// The static background at scale 1: where its ticks, scale numbers and
// outlines land on the device grid.
#include "gui/editor/static_background.h"

#include <gtest/gtest.h>

namespace
{
TEST(StaticBackground, TicksAndOutlinesLandOnTheirDevicePixels)
{
    StaticBackground background;
    background.setBounds(0, 0, 2100, 1120);
    ASSERT_EQ(background.lufsTicks.size(), 7u);
    EXPECT_NEAR(background.lufsTicks[1], 254.333f, 1e-3);
    EXPECT_FLOAT_EQ(background.peakTicks[6], 500.0f);
    juce::Image image(juce::Image::ARGB, 2100, 1120, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        background.paintEntireComponent(g, true);
    }
    const juce::Colour tick(0xff373d47);
    struct
    {
        const char* name;
        int x, y;
        bool isTick;
    } const probes[] = {
        {"LUFS tick k = 0 spans y 213 to 215", 133, 213, true},
        {"below it the display is black", 133, 216, false},
        {"LUFS tick k = 1 at y 253", 183, 253, true},
        {"its first row", 181, 253, true},
        {"left of it", 180, 254, false},
        {"peak tick k = 6 at y 499", 1888, 499, true},
        {"the other peak column", 1992, 356, true},
        {"nothing in the gain-reduction column but numbers", 1944, 230, false},
    };
    for (const auto& p : probes)
        EXPECT_EQ(image.getPixelAt(p.x, p.y) == tick, p.isTick) << p.name;

    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colours::black) << "the ground";
    EXPECT_EQ(background.outlineWidth, 4.0f);
    // The left group's outline runs down x = 66, four pixels wide (64 to 67).
    for (int x : {64, 67})
        EXPECT_EQ(image.getPixelAt(x, 800), juce::Colour(0xff646b78)) << x;
    EXPECT_NE(image.getPixelAt(69, 800), juce::Colour(0xff646b78));
    // The face's gradient: light at the top, darker towards the bottom.
    EXPECT_GT(image.getPixelAt(1050, 700).getBrightness(), image.getPixelAt(1050, 1080).getBrightness());
}
} // namespace
