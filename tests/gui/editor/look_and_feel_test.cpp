// The look-and-feels: embedded faces, the machine-independent faces for
// "Arial" and the default sans-serif, and the preset combo's popup and label
// drawing.
#include "gui/editor/preset_combo_look_and_feel.h"
#include "gui/editor/qel_look_and_feel.h"

#include "gui/support/png_reference.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Checks which typefaces the two look-and-feels hand out and what the preset combo's drawing
// methods put on an image. Font tests compare family and style names, and one compares rendered
// text, because a name alone does not prove which outlines are drawn. The drawing tests share two
// helpers: one runs a paint function on a transparent image, the other finds the strongest alpha
// in it, where 0 means nothing was drawn. The fixture sets the popup colours that the pixel checks
// expect, so no menu has to be opened.
TEST(QelLookAndFeel, HandsOutTheEmbeddedMediumAndBoldFaces)
{
    QelLookAndFeel lookAndFeel;
    const auto medium = lookAndFeel.getAlertWindowMessageFont();
    const auto bold = lookAndFeel.getAlertWindowFont();
    // The static Figtree cuts keep the family name of the variable font's
    // default instance.
    EXPECT_EQ(medium.getTypefaceName(), "Figtree Light");
    EXPECT_EQ(medium.getTypefaceStyle(), "Medium");
    EXPECT_EQ(bold.getTypefaceName(), "Figtree Light");
    EXPECT_EQ(bold.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ(medium.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(bold.getHeight(), 14.0f);
}

// Catches a face that silently falls back to another one (or to the machine's).
TEST(QelLookAndFeel, EmbeddedFacesMatchTheReference)
{
    QelLookAndFeel lookAndFeel;
    juce::Image image(juce::Image::ARGB, 360, 100, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff20232a));
        g.setColour(juce::Colours::white);
        // The height is raised from 14 to 30 so that differences between letter shapes cover
        // enough pixels to show.
        g.setFont(lookAndFeel.getAlertWindowMessageFont().withHeight(30.0f));
        g.drawText("Volumetra -0.3 dB", juce::Rectangle<int>(10, 8, 340, 40), juce::Justification::centredLeft);
        g.setFont(lookAndFeel.getAlertWindowFont().withHeight(30.0f));
        g.drawText("CLIP LIMIT 42 %", juce::Rectangle<int>(10, 52, 340, 40), juce::Justification::centredLeft);
    }
    vt_test::expectMatchesReference(image, "editor/editor-faces");
}

// Resolves each font with and without applyEditorColours. That call redirects the default
// sans-serif to the bold Figtree cut, for plain and bold requests alike, but leaves an explicit
// "Arial" on Liberation Sans. Italic requests stay there too.
TEST(QelLookAndFeel, FontsResolveToEmbeddedFacesOnly)
{
    QelLookAndFeel plain;
    QelLookAndFeel editor;
    editor.applyEditorColours();
    struct
    {
        const char* name;
        QelLookAndFeel& lookAndFeel;
        juce::Font font;
        const char* family;
        const char* style;
    } const cases[] = {
        {"Arial", plain, juce::Font("Arial", 12.0f, juce::Font::plain), "Liberation Sans", "Regular"},
        {"Arial bold", plain, juce::Font("Arial", 12.0f, juce::Font::bold), "Liberation Sans", "Bold"},
        {"Arial italic", plain, juce::Font("Arial", 12.0f, juce::Font::italic), "Liberation Sans", "Italic"},
        {"default sans without a set face", plain, juce::Font(12.0f, juce::Font::plain), "Liberation Sans", "Regular"},
        {"default sans, italic, without a set face", plain, juce::Font(12.0f, juce::Font::italic), "Liberation Sans",
         "Italic"},
        {"default sans with the editor's face", editor, juce::Font(12.0f, juce::Font::plain), "Figtree Light", "Bold"},
        {"default sans, bold, with the editor's face", editor, juce::Font(12.0f, juce::Font::bold), "Figtree Light",
         "Bold"},
        {"default sans, italic, with the editor's face: Figtree has no italic", editor,
         juce::Font(12.0f, juce::Font::italic), "Liberation Sans", "Italic"},
        {"Arial with the editor's face", editor, juce::Font("Arial", 12.0f, juce::Font::bold), "Liberation Sans",
         "Bold"},
    };
    for (const auto& c : cases)
    {
        const auto face = c.lookAndFeel.getTypefaceForFont(c.font);
        // The null check has to abort the test, because the lines after it use the face.
        ASSERT_NE(face, nullptr) << c.name;
        EXPECT_EQ(face->getName(), c.family) << c.name;
        EXPECT_EQ(face->getStyle(), c.style) << c.name;
    }
}

juce::Image draw(int w, int h, const std::function<void(juce::Graphics&)>& paint)
{
    // The image starts fully transparent, and the software type keeps the rendering off any
    // graphics hardware.
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    paint(g);
    return image;
}

int largestAlpha(const juce::Image& image)
{
    int largest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            largest = std::max(largest, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
    return largest;
}

struct PresetCombo : ::testing::Test
{
    PresetCombo()
    {
        lookAndFeel.setColour(juce::PopupMenu::textColourId, juce::Colours::white);
        lookAndFeel.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff3060c0));
        lookAndFeel.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    }
    juce::Image item(juce::Rectangle<int> area, bool active, bool highlighted, bool ticked, const juce::String& text)
    {
        // The image reaches 4 pixels past the row on the right and at the bottom, so drawing that
        // leaves the row can still be seen.
        return draw(area.getRight() + 4, area.getBottom() + 4, [&](juce::Graphics& g) {
            // The two fixed false arguments mean that the item is neither a separator nor the
            // parent of a submenu.
            lookAndFeel.drawPopupMenuItem(g, area, false, active, highlighted, ticked, false, text, {}, nullptr,
                                          nullptr);
        });
    }
    PresetComboLookAndFeel lookAndFeel;
};

TEST_F(PresetCombo, HighlightIsInsetAndOnlyForActiveItems)
{
    const auto highlighted = item({0, 0, 100, 20}, true, true, false, {});
    // No text is passed here, so the pixel in the middle shows the highlight colour alone.
    EXPECT_EQ(highlighted.getPixelAt(50, 10), juce::Colour(0xff3060c0));
    EXPECT_EQ(highlighted.getPixelAt(3, 10).getAlpha(), 0) << "5 pixels clear on the left";
    EXPECT_EQ(highlighted.getPixelAt(97, 10).getAlpha(), 0) << "and on the right";

    const auto disabled = item({0, 0, 100, 20}, false, true, false, "Preset");
    EXPECT_NE(disabled.getPixelAt(50, 10), juce::Colour(0xff3060c0)) << "never highlighted";
    // Full alpha is 255, so half comes to at most 128 after rounding. The active item on the next
    // line reaches 255 with the same text, which shows that the limit comes from the disabled
    // state.
    EXPECT_LE(largestAlpha(disabled), 128) << "text at half alpha";
    EXPECT_EQ(largestAlpha(item({0, 0, 100, 20}, true, false, false, "Preset")), 255);

    const auto thin = item({0, 0, 100, 1}, true, true, false, {});
    // The row covers y 0 only; the pixel read at y 1 lies in the margin that the item helper adds.
    EXPECT_EQ(thin.getPixelAt(50, 1), juce::Colour(0xff3060c0)) << "a one-pixel row gets two pixels";
    // Five pixels off each side of a row 10 wide leave nothing, which must draw nothing instead of
    // a rectangle of negative width.
    EXPECT_EQ(largestAlpha(item({0, 0, 10, 20}, true, true, false, {})), 0) << "no width left to highlight";
}

TEST_F(PresetCombo, TickedItemShowsADotInTheIconColumn)
{
    // Row (0, 0, 200, 20): inner row x 6..194, icon column 14 wide from x 6,
    // so the dot is centred on (13, 10).
    const auto ticked = item({0, 0, 200, 20}, true, false, true, {});
    EXPECT_EQ(ticked.getPixelAt(13, 10).getAlpha(), 255);
    // Both pixels lie 4 away from the centre, one to the right and one below, so the dot's radius
    // has to stay under that.
    EXPECT_EQ(ticked.getPixelAt(17, 10).getAlpha(), 0);
    EXPECT_EQ(ticked.getPixelAt(13, 14).getAlpha(), 0);
    EXPECT_EQ(largestAlpha(item({0, 0, 200, 20}, true, false, false, {})), 0) << "unticked: no dot";
}

TEST_F(PresetCombo, SeparatorAndComboBoxDrawNothing)
{
    EXPECT_EQ(largestAlpha(draw(100, 20, [&](juce::Graphics& g) {
                  // Every flag is set and both texts are filled in, so a separator has to win over
                  // highlight, tick, submenu arrow and text.
                  lookAndFeel.drawPopupMenuItem(g, {0, 0, 100, 20}, true, true, true, true, true, "x", "y", nullptr,
                                                nullptr);
              })),
              0);
    juce::ComboBox box;
    // A strong background colour makes sure that a fill by drawComboBox could not go unnoticed.
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colours::red);
    EXPECT_EQ(largestAlpha(draw(100, 20, [&](juce::Graphics& g) {
                  lookAndFeel.drawComboBox(g, 100, 20, true, 80, 0, 20, 20, box);
              })),
              0);
}

TEST_F(PresetCombo, PopupBackgroundIsOpaqueWhateverItsColourAlpha)
{
    // The colour is black with an alpha of 1 out of 255. The fill must keep the colour and raise
    // the alpha to 255.
    lookAndFeel.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0x01000000));
    const auto image = draw(60, 40, [&](juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground(g, 60, 40); });
    EXPECT_EQ(image.getPixelAt(30, 20), juce::Colour(0xff000000));
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "rounded corners stay clear";
}

TEST_F(PresetCombo, FontHeightsFollowTheCapitalHeightRule)
{
    // The capital height is 0.4 of a label's height or 0.8 of a combo box's, at most 20, and the
    // font height is that times 1.72 minus 0.2. A label 20 high gives 8 and so 13.56. A box 25
    // high reaches the limit exactly: 20 * 1.72 - 0.2 = 34.2, which taller ones keep.
    struct
    {
        int height;
        float labelFont, comboFont;
    } const cases[] = {
        {20, 8.0f * 1.72f - 0.2f, 16.0f * 1.72f - 0.2f},
        {25, 10.0f * 1.72f - 0.2f, 34.2f},
        {50, 34.2f, 34.2f},
        {80, 34.2f, 34.2f},
    };
    for (const auto& c : cases)
    {
        juce::Label label;
        label.setSize(100, c.height);
        juce::ComboBox box;
        box.setSize(100, c.height);
        EXPECT_NEAR(lookAndFeel.getLabelFont(label).getHeight(), c.labelFont, 1e-4f) << c.height;
        EXPECT_NEAR(lookAndFeel.getComboBoxFont(box).getHeight(), c.comboFont, 1e-4f) << c.height;
        EXPECT_EQ(lookAndFeel.getLabelFont(label).getTypefaceStyle(), "Medium");
    }
    EXPECT_FLOAT_EQ(lookAndFeel.getPopupMenuFont().getHeight(), 12.0f);
}

TEST_F(PresetCombo, PopupOpensInsideTheOutermostComponent)
{
    juce::Component top, header;
    juce::ComboBox box;
    juce::Label label;
    // Two levels of nesting tell the outermost component apart from the box's direct parent: the
    // popup must take top, not header.
    top.addChildComponent(header);
    header.addChildComponent(box);
    box.setSize(240, 30);
    label.setSize(240, 26);
    const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu(box, label);
    EXPECT_EQ(options.getParentComponent(), &top);
    EXPECT_EQ(options.getTargetComponent(), &box);
    EXPECT_EQ(options.getMinimumWidth(), 240);
    // The row height comes from the label, 26, and not from the box, which is 30 high; the minimum
    // width is the box's.
    EXPECT_EQ(options.getStandardItemHeight(), 26);
    EXPECT_EQ(options.getMaximumNumColumns(), 1);
}

TEST(PresetComboText, OnlyOneLeadingMarkerIsDropped)
{
    // The marker is a control character, so it is built from its code instead of being typed into
    // the literals.
    const juce::String marker = juce::String::charToString(static_cast<juce::juce_wchar>(0x0e));
    struct
    {
        juce::String in, out;
    } const cases[] = {
        {marker + "Loud Master", "Loud Master"},
        {marker + marker + "Loud", marker + "Loud"},
        {"Lo" + marker + "ud", "Lo" + marker + "ud"},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresetComboLookAndFeel::withoutMarker(c.in), c.out) << c.in;
}
} // namespace
