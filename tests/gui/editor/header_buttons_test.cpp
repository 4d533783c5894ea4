// The header's building blocks: the placing rule of its composite buttons,
// the preset buttons' image area and coloured images, and the outlined
// button background of its look-and-feel.
#include "gui/editor/header_buttons.h"
#include "gui/editor/header_look_and_feel.h"

#include "gui/support/juce_gui_environment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Checks one placing rule on both kinds of button: the mouse target takes the given box unchanged,
// the body reaches 12 px beyond it on each side, and the content reaches 2 px beyond it but is at
// least 24 px wide and high.
TEST(HeaderButtons, PlacingGrowsTheBodyByTheMarginAndKeepsContentAtLeast24)
{
    // For 177, 2, 44, 36 the body is 44 + 24 = 68 wide and the content 44 + 4 = 48. For a width of
    // 19 the content would be 23 and is raised to 24. The minimum grows it to the right and down:
    // its corner stays 2 px outside the box, so small content is not centred.
    struct
    {
        juce::Rectangle<int> b, body, content;
    } const cases[] = {
        {{177, 2, 44, 36}, {165, -10, 68, 60}, {175, 0, 48, 40}},
        {{10, 10, 19, 8}, {-2, -2, 43, 32}, {8, 8, 24, 24}}, // under 20 px: a 24 px box
        {{0, 0, 0, 0}, {-12, -12, 24, 24}, {-2, -2, 24, 24}},
    };
    for (const auto& c : cases)
    {
        HeaderSvgButton icon;
        HeaderTextButton text;
        place(icon, c.b);
        place(text, c.b);
        EXPECT_EQ(icon.mouseTarget.getBounds(), c.b);
        EXPECT_EQ(icon.body.getBounds(), c.body) << c.b.toString();
        EXPECT_EQ(icon.icon.getBounds(), c.content) << c.b.toString();
        EXPECT_EQ(text.body.getBounds(), c.body);
        EXPECT_EQ(text.label.getBounds(), c.content);
    }
}

TEST(HeaderButtons, PresetButtonImageIsInsetByTheEdgeIndent)
{
    // Fitted images lose 3 px on each side: 18 - 6 = 12, and at 4 px the result stops at 0 instead
    // of going negative. On a button background the inset is a quarter of each side, 10 and 5 for
    // 40 × 20. Above a label another 10 px go from the height: 40 - 6 - 10 = 24. Stretched images
    // have no inset.
    struct
    {
        juce::DrawableButton::ButtonStyle style;
        int w, h;
        juce::Rectangle<float> image;
    } const cases[] = {
        {juce::DrawableButton::ImageFitted, 18, 18, {3, 3, 12, 12}},
        {juce::DrawableButton::ImageFitted, 4, 4, {3, 3, 0, 0}}, // no cap against the size
        {juce::DrawableButton::ImageOnButtonBackground, 40, 20, {10, 5, 20, 10}},
        {juce::DrawableButton::ImageAboveTextLabel, 40, 40, {3, 3, 34, 24}},
        {juce::DrawableButton::ImageStretched, 18, 18, {0, 0, 18, 18}},
    };
    for (const auto& c : cases)
    {
        PresetButton b("b", c.style);
        b.setSize(c.w, c.h);
        EXPECT_EQ(b.getImageBounds(), c.image) << c.style << " " << c.w << "x" << c.h;
    }
}

// The colour of the first shape of a drawable: its fill, else its stroke.
juce::Colour firstShapeColour(const juce::Drawable* d, bool stroke)
{
    // Looks at direct children and takes the first that is a shape. The drawable must not be null;
    // one without shapes gives a transparent colour, which matches none of the expected ones.
    for (auto* child : d->getChildren())
        if (auto* shape = dynamic_cast<const juce::DrawableShape*>(child))
            return (stroke ? shape->getStrokeFill() : shape->getFill()).colour;
    return {};
}

TEST(HeaderButtons, InitDrawableButtonRecoloursTheFirstPlainColour)
{
    // The flag tells which paint to read back: the fill in the first case, the stroke in the
    // second, where the fill is none and the colour has to go to the line.
    struct
    {
        const char* what;
        const char* svg;
        bool stroke;
    } const cases[] = {
        {"a filled shape", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                           R"(<path d="M0 0 H10 V10 Z" fill="#ff0000"/></svg>)",
         false},
        {"a transparent fill with a solid stroke", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                                                    R"(<path d="M0 0 L10 10" fill="none" stroke="#00ff00"/></svg>)",
         true},
    };
    for (const auto& c : cases)
    {
        std::vector<std::unique_ptr<juce::Drawable>> store;
        juce::DrawableButton button("b", juce::DrawableButton::ImageFitted);
        initDrawableButton(store, button, c.svg, static_cast<int>(std::strlen(c.svg)));
        // One source gives three drawables, for the normal, over and down images. The test stops
        // here if they are missing, since the lines below read their shapes.
        ASSERT_EQ(store.size(), 3u) << c.what;
        EXPECT_EQ(firstShapeColour(button.getNormalImage(), c.stroke), juce::Colour(0xFF6D7481)) << c.what;
        EXPECT_EQ(firstShapeColour(button.getOverImage(), c.stroke), juce::Colour(0xFFB0BBCF)) << c.what;
        EXPECT_EQ(firstShapeColour(button.getDownImage(), c.stroke), juce::Colour(0xFF4D525B)) << c.what;
    }

    std::vector<std::unique_ptr<juce::Drawable>> store;
    juce::DrawableButton button("b", juce::DrawableButton::ImageFitted);
    // The text is 10 characters long, so the length is right and the content alone makes it fail.
    initDrawableButton(store, button, "not an svg", 10);
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(button.getNormalImage(), nullptr) << "the button is left as it was";
}

// Draws the button's background through the look-and-feel directly, with highlight and press
// passed as arguments, so the tests can try each state without a window or a mouse.
class HeaderLook : public ::testing::Test
{
protected:
    // The button's background as the look-and-feel draws it, on transparency.
    juce::Image draw(juce::TextButton& b, juce::Colour background, bool highlighted, bool down)
    {
        // The image starts out cleared, so any alpha found in it was put there by the drawing.
        juce::Image image(juce::Image::ARGB, b.getWidth(), b.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        look.drawButtonBackground(g, b, background, highlighted, down);
        return image;
    }

    void SetUp() override
    {
        // The two text colours differ so that the outline shows which of them was picked.
        look.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFC0C0C0));
        look.setColour(juce::TextButton::textColourOnId, juce::Colour(0xFFE4F7FD));
        button.setLookAndFeel(&look);
        button.setBounds(0, 0, 60, 30);
    }
    // JUCE expects a component to let go of its look-and-feel before that object is destroyed.
    // Declaring the button after the look also makes the button go first.
    void TearDown() override { button.setLookAndFeel(nullptr); }

    HeaderPanelLookAndFeel look;
    juce::TextButton button;
};

TEST_F(HeaderLook, FillAlphaFollowsToggleHighlightAndPress)
{
    // Being on raises the fill by one step: pressed gives 31 when on and 18 when off, about 0.12
    // and 0.07 of 255, and highlighted gives 18 when on and nothing when off. At rest there is no
    // fill in either state.
    struct
    {
        bool on, highlighted, down;
        int alpha; // of an opaque white background: 255 × factor, rounded
    } const cases[] = {
        {true, false, true, 0x1F}, {true, true, false, 0x12}, {true, false, false, 0},
        {false, false, true, 0x12}, {false, true, false, 0},  {false, false, false, 0},
    };
    for (const auto& c : cases)
    {
        button.setToggleState(c.on, juce::dontSendNotification);
        // The middle of the 60 × 30 button lies clear of the outline, so the pixel holds the fill
        // alone.
        const auto centre = draw(button, juce::Colours::white, c.highlighted, c.down).getPixelAt(30, 15);
        EXPECT_EQ(centre.getAlpha(), c.alpha) << c.on << c.highlighted << c.down;
    }
}

TEST_F(HeaderLook, DisabledFillIsDarkGreyTintedTowardTheBackground)
{
    juce::Component parent;
    parent.addAndMakeVisible(button);
    parent.setEnabled(false); // a disabled parent disables the button
    for (bool on : {false, true})
    {
        button.setToggleState(on, juce::dontSendNotification);
        // Highlight and press are both passed as true to show that a disabled button ignores them,
        // just as it ignores its toggle state. Its fill is opaque, unlike the faint ones of an
        // enabled button.
        const auto centre = draw(button, juce::Colours::white, true, true).getPixelAt(30, 15);
        // 0x1A + 10 % of (0xFF - 0x1A) = 48.9
        EXPECT_NEAR(centre.getRed(), 49, 1);
        EXPECT_EQ(centre.getAlpha(), 255);
    }
    // The parent does not own the button, which belongs to the fixture and outlives this local
    // component.
    parent.removeChildComponent(&button);
}

TEST_F(HeaderLook, OutlineInTheTextColourWithSquareCornersOnConnectedEdges)
{
    // Off: the off colour; held down: the on colour.
    EXPECT_EQ(draw(button, {}, false, false).getPixelAt(30, 1), juce::Colour(0xFFC0C0C0));
    // The fill colour passed is transparent, so the outline is the one thing drawn. Row 1 runs
    // along the top edge, half way between the corners.
    EXPECT_EQ(draw(button, {}, false, true).getPixelAt(30, 1), juce::Colour(0xFFE4F7FD));

    // An edge that joins a neighbour has square corners at both of its ends, so the right edge's
    // top and bottom corners share one expectation.
    struct
    {
        int edges;
        bool topLeftSquare, topRightSquare;
    } const cases[] = {
        {0, false, false},
        {juce::Button::ConnectedOnRight, false, true},
        {juce::Button::ConnectedOnLeft, true, false},
    };
    for (const auto& c : cases)
    {
        button.setConnectedEdges(c.edges);
        const auto image = draw(button, {}, false, false);
        // The outline's corner pixel is covered only where the corner is square.
        EXPECT_EQ(image.getPixelAt(1, 1).getAlpha() > 200, c.topLeftSquare) << c.edges;
        // Alpha above 200 counts as covered. A rounded corner passes inside this pixel and leaves
        // it mostly clear, so no exact value is needed.
        EXPECT_EQ(image.getPixelAt(58, 1).getAlpha() > 200, c.topRightSquare) << c.edges;
        EXPECT_EQ(image.getPixelAt(58, 28).getAlpha() > 200, c.topRightSquare) << c.edges;
    }
}

TEST_F(HeaderLook, TextButtonsUseTheBoldFaceAt15)
{
    const auto font = look.getTextButtonFont(button, 30);
    EXPECT_FLOAT_EQ(font.getHeight(), 15.28f);
    EXPECT_EQ(font.getTypefaceStyle(), "Bold");
    HeaderPanelLookAndFeel2 logos;
    juce::Image image(juce::Image::ARGB, 60, 30, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    // The button is off and pressed, a state in which the other look leaves a visible fill of
    // alpha 18, so an empty centre here shows a real difference.
    logos.drawButtonBackground(g, button, juce::Colours::white, true, true);
    EXPECT_EQ(image.getPixelAt(30, 15).getAlpha(), 0) << "the logos' look draws no background";
}
} // namespace
