// The level and gain-reduction meters: the level-to-position steps, what a
// paint covers at the levels that matter, and one reference sheet.
#include "gui/editor/level_meters.h"

#include "gui/support/png_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Paints meters into images and compares pixels with the positions expected from their levels. The
// helper here gives the single-meter tests a transparent image to start from, so an alpha of 0
// means that the meter painted nothing there. Levels are set directly on the meter's fields before
// each paint, with no audio or timer involved. The position formula is checked on its own first,
// then the painted result, and the last test lays a row of meters on one sheet for a reference
// comparison.
juce::Image paintAlone(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

TEST(AiVuMeter, EachHalvingOfTheLevelInDecibelsIsOneStepOf63Units)
{
    // From -6 dB down to -96 dB the position follows the logarithm of the level: -24 is two
    // doublings past -6, so 69 + 2 * 63 = 195. Above -6 it is linear, so -3 gives 6 + 31.5 = 37.5.
    // Past -96 a step is 44 dB: -192 gives 321 + 63 * 96 / 44 = 458.4545.
    struct
    {
        float level;
        float top;
    } const cases[] = {
        {0.0f, 6.0f},     {-6.0f, 69.0f},   {-12.0f, 132.0f}, {-24.0f, 195.0f},
        {-48.0f, 258.0f}, {-96.0f, 321.0f}, {-3.0f, 37.5f},   // linear above -6 dB
        {-144.0f, 389.7273f},                                  // 96 / 44 steps past -96 dB
        {-192.0f, 458.4545f}, {-300.0f, 458.4545f},            // clamped at -192
        {2.0f, 5.0f},     {12.0f, 5.0f},    {std::nanf(""), 5.0f}, // never above 5; NaN a full bar
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AiVuMeter::barTop(c.level), c.top, 1e-3) << c.level;
}

TEST(AiVuMeter, BarFadesOutOverItsLastFiftyUnitsAndTheLampDrawsOnTop)
{
    AiVuMeter meter;
    meter.setSize(24, 294);
    const juce::Colour track(0xff373d47);

    meter.level = 0.0f;
    auto image = paintAlone(meter);
    EXPECT_EQ(image.getPixelAt(12, 4), track) << "track above the bar";
    EXPECT_EQ(image.getPixelAt(12, 150).getAlpha(), 255) << "bar at full opacity";
    EXPECT_GT(image.getPixelAt(12, 150).getBlue(), image.getPixelAt(12, 150).getRed());
    EXPECT_EQ(image.getPixelAt(2, 150).getAlpha(), 0) << "nothing outside the inner area";
    EXPECT_EQ(image.getPixelAt(12, 291).getAlpha(), 0) << "nothing below it";

    // Position: 6 + 63 * (1 + log2(44 / 6)) = 250.1. With a fade 50 units long, an opacity of
    // 0.4786 means that about 24 units are left. The tolerance of 3 allows for rounding to 8 bits.
    meter.level = -44.0f; // bar from 250.1 at opacity 0.48
    image = paintAlone(meter);
    EXPECT_EQ(image.getPixelAt(12, 240), track);
    EXPECT_NEAR(image.getPixelAt(12, 270).getAlpha(), 0.4786 * 255, 3);

    // The same formula puts the top at about 278, by which point the fade has run out, so the
    // pixel at 282 shows plain track.
    meter.level = -60.0f; // the bar is gone, the track ends at 283
    image = paintAlone(meter);
    EXPECT_EQ(image.getPixelAt(12, 282), track);
    EXPECT_EQ(image.getPixelAt(12, 286).getAlpha(), 0);

    meter.clipLit = true;
    meter.level = 0.0f;
    image = paintAlone(meter);
    EXPECT_EQ(image.getPixelAt(12, 8), juce::Colour(0xffff004d)) << "lamp over the bar";
    // Four pixels further down the lamp has ended and the bar shows again.
    EXPECT_NE(image.getPixelAt(12, 12), juce::Colour(0xffff004d));
}

TEST(CompressorMeter, BarHangsFromTheTopByTheFractionAndIsBlankWhileDisabled)
{
    juce::Component parent;
    CompressorMeter meter;
    parent.setSize(20, 151);
    parent.addAndMakeVisible(meter);
    meter.setBounds(0, 0, 20, 151);
    // The fraction is the way from emptyAt to fullAt, clamped to 0..1. Here 4.5 / 18 = 0.25, and
    // 0.25 * 151 + 0.5 = 38.25 is cut to 38 rows.
    meter.emptyAt = 0.0f; // the description's maximum
    meter.fullAt = 18.0f; // and minimum

    struct
    {
        const char* name;
        float value;
        int rows; // painted rows from the top
    } const cases[] = {
        {"4.5 dB: a quarter", 4.5f, 38},
        {"13.5 dB: three quarters, 113.25 + 0.5 truncated", 13.5f, 113},
        {"no reduction", 0.0f, 0},
        {"the -300 floor", -300.0f, 0},
        {"beyond the range", 40.0f, 151},
        {"NaN counts as full", std::nanf(""), 151},
    };
    for (const auto& c : cases)
    {
        meter.value = c.value;
        const auto image = paintAlone(meter);
        // The last painted row and the first clear one pin the edge exactly. An empty bar has no
        // painted row and a full one no clear row, so each check is skipped where its row does not
        // exist.
        if (c.rows > 0)
            EXPECT_GT(image.getPixelAt(10, c.rows - 1).getAlpha(), 200) << c.name;
        if (c.rows < 151)
            EXPECT_EQ(image.getPixelAt(10, c.rows).getAlpha(), 0) << c.name;
    }

    // From half scale on the lower end turns red.
    meter.value = 18.0f;
    const auto deep = paintAlone(meter).getPixelAt(10, 145);
    EXPECT_GT(deep.getRed(), deep.getBlue());

    parent.setEnabled(false);
    EXPECT_EQ(paintAlone(meter).getPixelAt(10, 5).getAlpha(), 0) << "a disabled parent blanks it";

    CompressorMeter equalEnds;
    equalEnds.setSize(20, 151);
    // With equal ends the fraction cannot be a division. A value at or beyond the shared end
    // counts as full, one short of it as empty.
    equalEnds.emptyAt = equalEnds.fullAt = 3.0f;
    for (auto [value, full] : {std::pair{3.0f, true}, std::pair{5.0f, true}, std::pair{1.0f, false}})
    {
        equalEnds.value = value;
        EXPECT_FLOAT_EQ(equalEnds.fraction(), full ? 1.0f : 0.0f) << value;
    }
}

TEST(LevelMeters, SheetMatchesTheReference)
{
    // Peak meters at 0, -6, -24, -44, -60 dB and a lit lamp; a LUFS meter at
    // -14; gain reduction 4.5 and 13.5 dB, and 13.5 dB while disabled.
    juce::Component sheet;
    sheet.setSize(12 * 32, 300);
    // The sheet does not own its children. Declared after it, the vector is destroyed first, and
    // each meter then removes itself from a sheet that still exists.
    std::vector<std::unique_ptr<juce::Component>> meters;
    int x = 4;
    for (auto [level, lit] : {std::pair{0.0f, false}, std::pair{-6.0f, false}, std::pair{-24.0f, false},
                              std::pair{-44.0f, false}, std::pair{-60.0f, false}, std::pair{-3.0f, true}})
    {
        auto m = std::make_unique<AiVuMeter>();
        m->level = level;
        m->clipLit = lit;
        m->setBounds(x, 3, 24, 294);
        x += 32;
        meters.push_back(std::move(m));
    }
    auto lufs = std::make_unique<AiVuMeter>();
    lufs->level = -14.0f;
    lufs->setBounds(x, 3, 24, 250);
    x += 32;
    meters.push_back(std::move(lufs));
    for (auto [value, enabled] : {std::pair{4.5f, true}, std::pair{13.5f, true}, std::pair{13.5f, false}})
    {
        auto m = std::make_unique<CompressorMeter>();
        m->value = value;
        m->emptyAt = 0.0f;
        m->fullAt = 18.0f;
        m->setEnabled(enabled);
        m->setBounds(x, 3, 20, 151);
        x += 32;
        meters.push_back(std::move(m));
    }
    for (auto& m : meters)
        sheet.addAndMakeVisible(*m);
    juce::Image image(juce::Image::ARGB, sheet.getWidth(), sheet.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        // The grey ground keeps transparent parts, such as the disabled meter, distinct from black
        // or dark painted ones.
        g.fillAll(juce::Colour(0xff888888));
        sheet.paintEntireComponent(g, true);
    }
    vt_test::expectMatchesReference(image, "editor/meters");
}
} // namespace
