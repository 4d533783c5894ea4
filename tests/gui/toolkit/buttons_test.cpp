// Buttons, labels, icons and click targets: hit areas, the brightness ramp
// and glows of text and SVG buttons, icon layers, the engraved label's blur
// reset, the composite buttons' press and style rules, and a reference
// sheet of all of them.
#include "gui/toolkit/buttons.h"
#include "gui/toolkit/composite_buttons.h"
#include "gui/toolkit/qel_click_target.h"
#include "gui/toolkit/qel_indent_label.h"
#include "gui/toolkit/svg_icon.h"

#include "gui/editor/qel_look_and_feel.h"
#include "gui/support/juce_gui_environment.h"
#include "gui/support/mouse_events.h"
#include "gui/support/png_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using vt_test::mouseEventAt;

// Components are built inside the test bodies, after SetUp has run, so text measured or painted in
// a test already sees the default look-and-feel set here.
class Widgets : public ::testing::Test
{
protected:
    // Every font resolves to the embedded faces.
    void SetUp() override { QelLookAndFeel::useAsDefaultLookAndFeel(); }
};

// Buttons without background: only text, icon and glow draw.
struct NoBackground : QelLookAndFeel
{
    // With the background call emptied, a fully opaque pixel in a render can only come from text
    // or icon, which is what solidColour relies on.
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
};

// Takes the button background out of a render, so that colour and alpha measurements see the
// foreground alone.
void bare(juce::Button& b)
{
    // A JUCE component refers to its look-and-feel without owning it, so the object must outlive
    // the buttons. Being static it does, and one instance can serve them all because it holds no
    // test state.
    static NoBackground lookAndFeel;
    b.setLookAndFeel(&lookAndFeel);
}

// Calls paintButton directly, so the test chooses the highlighted and down flags instead of having
// them follow from a real mouse. The button needs a size first, because the image takes its
// dimensions from it.
juce::Image paintButtonAlone(juce::Button& b, bool highlighted, bool down)
{
    // The last argument clears the image to transparent, so whatever alpha is found later was
    // added by the button.
    juce::Image image(juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    juce::Graphics g(image);
    // paintButton is protected in juce::Button, hence the casts to the concrete classes. The
    // pointer cast gives null for a button of another type; the reference cast in the else branch
    // would throw for anything but an SvgButton.
    if (auto* text = dynamic_cast<TextButton2*>(&b))
        text->paintButton(g, highlighted, down);
    else
        dynamic_cast<SvgButton&>(b).paintButton(g, highlighted, down);
    return image;
}

// The colour of the fully covered pixels: the text or icon colour.
juce::Colour solidColour(const juce::Image& image)
{
    // Antialiased edges and glows have partial alpha and are left out, so the count covers only
    // pixels showing the foreground colour at full strength.
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt(x, y); p.getAlpha() == 255)
                ++counts[p.getARGB()];
    juce::uint32 best = 0;
    int most = 0;
    // The map is ordered and the comparison strict, so on a tie the lower ARGB value wins. With no
    // opaque pixel at all the result is 0, transparent black, which then fails the alpha check in
    // expectColourNear.
    for (const auto& [argb, n] : counts)
        if (n > most)
            best = argb, most = n;
    return juce::Colour(best);
}

// Measures how much was drawn, faint pixels included, so a glow that solidColour ignores shows up
// here. A 60 x 60 image can reach at most 60 × 60 × 255 = 918000.
double totalAlpha(const juce::Image& image)
{
    double sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt(x, y).getAlpha();
    return sum;
}

// Alpha is compared too, so an empty render cannot pass for an opaque colour. The tolerance leaves
// room for rounding when colours are mixed and blended.
void expectColourNear(juce::Colour actual, juce::Colour expected, const std::string& name, int tolerance = 2)
{
    EXPECT_NEAR(actual.getAlpha(), expected.getAlpha(), tolerance) << name;
    EXPECT_NEAR(actual.getRed(), expected.getRed(), tolerance) << name;
    EXPECT_NEAR(actual.getGreen(), expected.getGreen(), tolerance) << name;
    EXPECT_NEAR(actual.getBlue(), expected.getBlue(), tolerance) << name;
}

TEST_F(Widgets, TextButtonTakesClicksOnlyInsideItsGlowMargin)
{
    TextButton2 b;
    // The margin is 7 pixels on each side, and a coordinate hits from 7 up to, but not including,
    // the size minus 7. At 30 x 20 that is x 7 to 22 and y 7 to 12, so 22, 12 hits while x 23 or y
    // 13 misses. A side of 14 leaves nothing to hit; 15 leaves the single pixel 7.
    struct
    {
        int w, h, x, y;
        bool hit;
    } const cases[] = {
        {30, 20, 7, 7, true},   {30, 20, 22, 12, true}, {30, 20, 6, 10, false}, {30, 20, 23, 10, false},
        {30, 20, 15, 6, false}, {30, 20, 15, 13, false}, {14, 14, 7, 7, false},  {14, 30, 7, 15, false},
        {15, 15, 7, 7, true},
    };
    for (const auto& c : cases)
    {
        // The same button is resized from case to case, so the hit area has to follow the current
        // size.
        b.setSize(c.w, c.h);
        EXPECT_EQ(b.hitTest(c.x, c.y), c.hit) << c.w << " x " << c.h << " at " << c.x << ", " << c.y;
    }
}

TEST_F(Widgets, TextButtonRampAndGlow)
{
    const juce::Colour low(0xff464e5a), mid(0xff8d9ab2), top(0xffe8f8fd);
    // Hand-worked ramp points: 1.66 × 0.3 of the way from low to mid, and
    // (almost) mid at 0.6: 105, 116, 134 and 141, 154, 178.
    const juce::Colour at03(0xff697486), at06(0xff8d9ab2);
    // Names the glow expected of a case and serves as the key under which its total alpha is
    // stored for the opacity check at the end.
    enum Glow
    {
        none,
        hoverGlow,
        downGlow
    };
    // When the button toggles, its toggle state decides whether it is active; when it does not,
    // being held down does. Disabled overrides both, so the case that is on and hovered still
    // shows the low colour. A default-constructed disabledColour is fully transparent and falls
    // back to that low colour, whereas an explicit red is used as given.
    struct
    {
        const char* name;
        bool toggles, on, enabled, highlighted, down;
        juce::Colour disabledColour;
        juce::Colour expected;
        Glow glow;
    } const cases[] = {
        {"off", true, false, true, false, false, {}, low, none},
        {"off and hovered", true, false, true, true, false, {}, at03, none},
        {"off and held down", true, false, true, true, true, {}, at06, none},
        {"on", true, true, true, false, false, {}, top, none},
        {"on and hovered", true, true, true, true, false, {}, top, hoverGlow},
        {"on and held down", true, true, true, true, true, {}, top, downGlow},
        {"a plain button held down is active", false, false, true, true, true, {}, top, downGlow},
        {"a plain button hovered", false, false, true, true, false, {}, at03, none},
        {"disabled", true, true, false, true, false, {}, low, none},
        {"disabled with its own colour", true, false, false, false, false, juce::Colour(0xffff0000),
         juce::Colour(0xffff0000), none},
    };
    std::map<Glow, double> glowOf;
    double textOnly = 0;
    for (const auto& c : cases)
    {
        // A new button for each case keeps toggle, enabled and colour settings from leaking into
        // the next.
        TextButton2 b;
        bare(b);
        b.setButtonText("ADC");
        b.setSize(120, 40);
        b.setClickingTogglesState(c.toggles);
        b.setToggleState(c.on, juce::dontSendNotification);
        b.setEnabled(c.enabled);
        b.disabledTextColour = c.disabledColour;
        const auto image = paintButtonAlone(b, c.highlighted, c.down);
        expectColourNear(solidColour(image), c.expected, c.name);
        // Only enabled buttons that are on are measured. The plain button held down also expects
        // downGlow but has its toggle state off, so it does not overwrite the entry of the toggled
        // one.
        if (c.on && c.enabled)
            glowOf[c.glow] = totalAlpha(image);
        // The conversion to std::string compares the characters; comparing two char pointers would
        // compare addresses.
        if (std::string(c.name) == "on")
            textOnly = totalAlpha(image);
    }
    // The glow adds alpha linearly in its opacity: 0.75 hovered, 1 held down.
    ASSERT_GT(glowOf[hoverGlow], textOnly * 1.05);
    // Subtracting the text's own alpha leaves the glow alone. The expected ratio is 1 / 0.75 =
    // 1.333, accepted from about 1.303 to 1.363. The assertion before this line keeps the divisor
    // from being zero.
    EXPECT_NEAR((glowOf[downGlow] - textOnly) / (glowOf[hoverGlow] - textOnly), 1.0 / 0.75, 0.03);
}

TEST_F(Widgets, TextButtonReportsHoverWithItsTag)
{
    TextButton2 b;
    b.hoverTag = 7;
    std::vector<std::pair<bool, int>> calls;
    b.onHoverChanged = [&](bool on, int tag) { calls.emplace_back(on, tag); };
    // The handler is called directly, so no hit test takes place and the position inside the
    // margin, on a button without a size, does not matter.
    b.mouseEnter(mouseEventAt(b, {1, 1}));
    b.mouseExit(mouseEventAt(b, {1, 1}));
    // Comparing the whole list also catches an extra call, a missing one or the wrong order, and
    // shows that the tag is passed on leaving as well as on entering.
    EXPECT_EQ(calls, (std::vector<std::pair<bool, int>>{{true, 7}, {false, 7}}));
}

TEST_F(Widgets, SvgButtonIconColourAndGlows)
{
    SvgButton b;
    bare(b);
    b.setSvg("power_svg");
    // Stops here if the resource gave no outline, since the colour and glow checks below would
    // then be measuring empty images.
    ASSERT_FALSE(b.path.isEmpty());
    b.setSize(60, 60);
    // Without toggling, this button counts as active even when idle, unlike TextButton2, which
    // needs to be held down for that.
    b.setClickingTogglesState(false);

    const auto idle = paintButtonAlone(b, false, false);
    const auto hovered = paintButtonAlone(b, true, false);
    const auto down = paintButtonAlone(b, true, true);
    expectColourNear(solidColour(idle), juce::Colour(0xffe8f8fd), "a plain button is always active");
    expectColourNear(solidColour(down), juce::Colour(0xffe8f8fd), "also held down");
    EXPECT_GT(totalAlpha(hovered), totalAlpha(idle) * 1.05) << "the glow when hovered";
    // The two comparisons build on each other: hovered must exceed idle by 5 percent and pressed
    // must exceed hovered by another 2, so pressed ends up at more than 1.05 × 1.02 = 1.071 times
    // idle.
    EXPECT_GT(totalAlpha(down), totalAlpha(hovered) * 1.02) << "the press glow in addition";

    // The toggle state was never set, so turning toggling on makes the button off, and the idle
    // icon drops from the active colour to the low one.
    b.setClickingTogglesState(true);
    expectColourNear(solidColour(paintButtonAlone(b, false, false)), b.lowColour, "a toggle that is off");
    // With both ends of the ramp the same green, any mix of them is green too, so the check holds
    // whatever fraction hovering stands for.
    b.midColour = juce::Colour(0xff00ff00);
    b.lowColour = juce::Colour(0xff00ff00);
    expectColourNear(solidColour(paintButtonAlone(b, true, false)), juce::Colour(0xff00ff00), "its own ramp end");

    // The icon is fitted inside the 7-pixel margin and the padding.
    b.padding = 5;
    // The inset is 7 + 5 = 12 pixels, so the icon may start at row and column 12 and 11 is the
    // last that must stay empty. The button is painted without hover or press, because a glow
    // could reach into the margin.
    const auto padded = paintButtonAlone(b, false, false);
    for (int i = 0; i < 60; ++i)
    {
        EXPECT_EQ(padded.getPixelAt(i, 11).getAlpha(), 0) << i;
        EXPECT_EQ(padded.getPixelAt(11, i).getAlpha(), 0) << i;
    }
}

TEST_F(Widgets, SvgButtonKeepsItsOutlineOnBadSvgAndRoutesPopupClicks)
{
    SvgButton b;
    // sizeof counts the terminating zero of the array, hence the minus 1 in the call below.
    const char svg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect x="1" y="2" width="3" height="4"/></svg>)";
    b.setSvg(svg, static_cast<int>(sizeof svg - 1));
    EXPECT_EQ(b.path.getBounds(), juce::Rectangle<float>(1, 2, 3, 4));
    // Three kinds of bad input follow one another: text that is not SVG, an unknown resource name,
    // and a null pointer with length 0. The bounds are checked once afterwards, so any of them
    // clearing or replacing the outline would show.
    b.setSvg("not svg at all", 14);
    b.setSvg("no_such_resource_svg");
    b.setSvg(nullptr, 0);
    EXPECT_EQ(b.path.getBounds(), juce::Rectangle<float>(1, 2, 3, 4));

    b.setSize(40, 40);
    int popups = 0, clicks = 0;
    b.onPopupMenu = [&](SvgButton& from) {
        EXPECT_EQ(&from, &b);
        ++popups;
    };
    b.onClick = [&] { ++clicks; };
    // A right-button release and a Control-left release must open the popup, while the plain left
    // release must not, which makes two.
    b.mouseUp(mouseEventAt(b, {20, 20}, juce::ModifierKeys::rightButtonModifier));
    b.mouseUp(mouseEventAt(b, {20, 20}, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    b.mouseUp(mouseEventAt(b, {20, 20}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(popups, 2);
    // No press was sent before these releases, and a JUCE button clicks only when it was down, so
    // even the plain left release does not count as a click.
    EXPECT_EQ(clicks, 0);
}

TEST_F(Widgets, SvgIconLayers)
{
    // The brightest channel is raised to 255, the others grow in proportion with fractions
    // dropped, and alpha becomes opaque. For 0x80102040 the channels 16, 32 and 64 become 63, 127
    // and 255, which is 0xff3f7fff. Black has no channel to raise and stays black.
    struct
    {
        juce::uint32 colour, glow;
    } const glowCases[] = {{0xff4782c8, 0xff5aa5ff}, {0xffffffff, 0xffffffff}, {0x80102040, 0xff3f7fff},
                           {0xff000000, 0xff000000}};
    for (const auto& c : glowCases)
        EXPECT_EQ(SvgIcon::glowColour(juce::Colour(c.colour)).getARGB(), c.glow) << std::hex << c.colour;

    SvgIcon icon;
    icon.addSvg("no_such_resource_svg", juce::Colours::white, 3);
    EXPECT_TRUE(icon.paths.empty()) << "a missing resource adds no layer";
    // A blur radius of 0 stores a null shadow instead of leaving the entry out, so paths and
    // shadows keep matching by index.
    icon.addSvg("product_logo_svg", juce::Colours::white, 0);
    icon.addSvg("product_logo_l2_svg", juce::Colour(0xff4782c8), 3);
    // Both layers must be there before the checks below index the shadows.
    ASSERT_EQ(icon.paths.size(), 2u);
    EXPECT_EQ(icon.shadows[0], nullptr);
    ASSERT_NE(icon.shadows[1], nullptr);
    EXPECT_EQ(icon.shadows[1]->getParameters().radius, 3);
    EXPECT_EQ(icon.shadows[1]->getParameters().colour.getARGB(), 0xff5aa5ffu);

    // All layers go through the first layer's fit; an empty first layer
    // leaves them untransformed.
    const auto paintWith = [](juce::Path first, juce::Path second) {
        // Fills the layer lists directly, without going through addSvg. Paths, colours and shadows
        // belong together by index, so all three get two entries; the resized shadows are null and
        // nothing glows.
        SvgIcon i;
        i.setSize(100, 50);
        i.paths = {std::move(first), std::move(second)};
        i.colours = {juce::Colours::red, juce::Colours::blue};
        i.shadows.resize(2);
        juce::Image image(juce::Image::ARGB, 100, 50, true);
        juce::Graphics g(image);
        i.paint(g);
        return image;
    };
    juce::Path square, small;
    square.addRectangle(0, 0, 10, 10);
    small.addRectangle(0, 0, 5, 5);
    // The 10 x 10 square fits 100 x 50 at scale 5 and is centred, covering x 25 to 75. The small
    // square gets the same transform and covers x 25 to 50, y 0 to 25. So 30, 10 is blue on top of
    // red, 60, 40 is red only, and 20, 25 lies left of both.
    const auto fitted = paintWith(square, small);
    EXPECT_EQ(fitted.getPixelAt(30, 10).getARGB(), 0xff0000ffu) << "the second layer scaled by 5, moved by 25";
    EXPECT_EQ(fitted.getPixelAt(60, 40).getARGB(), 0xffff0000u);
    EXPECT_EQ(fitted.getPixelAt(20, 25).getAlpha(), 0);
    // An empty first layer has no bounds to fit, so the small square keeps its own coordinates, 0
    // to 5: 2, 2 is inside and 6, 6 outside.
    const auto untransformed = paintWith(juce::Path(), small);
    EXPECT_EQ(untransformed.getPixelAt(2, 2).getARGB(), 0xff0000ffu);
    EXPECT_EQ(untransformed.getPixelAt(6, 6).getAlpha(), 0);

    int clicks = 0;
    icon.onClick = [&](const juce::MouseEvent&) { ++clicks; };
    // The release alone triggers the callback; no press has to come first.
    icon.mouseUp(mouseEventAt(icon, {1, 1}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Widgets, IndentLabelResetRendersItsBlurAgain)
{
    QelIndentLabel label;
    label.setText("CEILING", juce::dontSendNotification);
    label.setSize(120, 30);
    juce::Image image(juce::Image::ARGB, 120, 30, true);
    juce::Graphics g(image);
    // Painting twice with nothing changed must render the blur only once, so the second call has
    // to reuse the stored result. Only after the reset does a further paint raise the count to 2.
    label.paint(g);
    label.paint(g);
    EXPECT_EQ(label.innerShadow.getRenderCount(), 1);
    label.resetBlurs();
    label.paint(g);
    EXPECT_EQ(label.innerShadow.getRenderCount(), 2);
    EXPECT_EQ(label.innerShadow.getParameters().radius, 3);
    EXPECT_EQ(label.innerShadow.getParameters().offset, juce::Point<int>(2, 2));
    EXPECT_EQ(label.innerShadow.getParameters().colour, juce::Colours::black);

    std::vector<bool> hover;
    // No tag is set in this test, so the 1 checked here is the label's default.
    label.onHoverChanged = [&](bool on, int tag) {
        EXPECT_EQ(tag, 1);
        hover.push_back(on);
    };
    label.mouseEnter(mouseEventAt(label, {1, 1}));
    label.mouseExit(mouseEventAt(label, {1, 1}));
    EXPECT_EQ(hover, (std::vector<bool>{true, false}));
}

TEST_F(Widgets, ClickTargetReportsPressAndRelease)
{
    QelClickTarget t;
    t.setSize(10, 10);
    t.mouseDown(mouseEventAt(t, {1, 1})); // no callback: nothing happens
    std::vector<bool> presses;
    // The callback is installed only after the first press, so that press must not appear in the
    // recorded list.
    t.onPress = [&](bool down) { presses.push_back(down); };
    t.mouseDown(mouseEventAt(t, {1, 1}));
    t.mouseUp(mouseEventAt(t, {1, 1}));
    EXPECT_EQ(presses, (std::vector<bool>{true, false}));
}

TEST_F(Widgets, CompositeButtonStyleSelection)
{
    // After each step: which record each visual uses, and the state.
    AiButton ai;
    TpButton tp;
    RoundTextButton adc;
    std::vector<bool> changes;
    // Only the ADC button's state changes are recorded, to be compared after all the steps have
    // run.
    adc.buttonState.onStateChanged = [&](bool on) { changes.push_back(on); };
    const auto targets = {&ai.mouseTarget, &tp.mouseTarget, &adc.mouseTarget};
    // Sends the same event to all three buttons. The default position lies inside the 50 x 50
    // targets; 500, 500 lies far outside and shows that a release toggles the state wherever it
    // happens.
    const auto pressAll = [&](bool down, juce::Point<int> at = {5, 5}) {
        for (auto* t : targets)
        {
            if (down)
                t->mouseDown(mouseEventAt(*t, at));
            else
                t->mouseUp(mouseEventAt(*t, at));
        }
    };
    for (auto* t : targets)
        t->setSize(50, 50);

    // The steps run in order on the same three buttons, so an expected row holds only after all
    // the rows above it. Styles are compared by address: a visual must point at exactly that
    // record, not at one with equal values.
    struct
    {
        const char* name;
        std::function<void()> step;
        bool on;
        const nui::Style *aiLabel, *aiBody, *tpLabel, *adcLabel, *adcBody;
    } const steps[] = {
        {"built off", [] {}, false, &ai.styles.textOff, &ai.styles.bodyOff, &tp.styles.off, &adc.styles.textOff,
         &adc.styles.bodyOff},
        {"hovered: no change",
         [&] {
             for (auto* t : targets)
                 t->mouseEnter(mouseEventAt(*t, {5, 5}));
         },
         false, &ai.styles.textOff, &ai.styles.bodyOff, &tp.styles.off, &adc.styles.textOff, &adc.styles.bodyOff},
        {"pressed: bodies light, the ADC text glows, the state waits",
         [&] { pressAll(true); },
         false, &ai.styles.textOff, &ai.styles.bodyOn, &tp.styles.off, &adc.styles.textPressed, &adc.styles.bodyOn},
        {"released outside: on",
         [&] { pressAll(false, {500, 500}); },
         true, &ai.styles.textOn, &ai.styles.bodyOn, &tp.styles.on, &adc.styles.textOn, &adc.styles.bodyOn},
        {"pressed again while on",
         [&] { pressAll(true); },
         true, &ai.styles.textOn, &ai.styles.bodyOn, &tp.styles.on, &adc.styles.textPressed, &adc.styles.bodyOn},
        {"released: off",
         [&] { pressAll(false); },
         false, &ai.styles.textOff, &ai.styles.bodyOff, &tp.styles.off, &adc.styles.textOff, &adc.styles.bodyOff},
        {"disabled: a press neither changes nor restyles",
         [&] {
             // Enabled is cleared before the press and never set again, so the remaining steps run
             // on disabled buttons, including the one where the owner sets the state.
             ai.buttonState.enabled = tp.buttonState.enabled = adc.buttonState.enabled = false;
             pressAll(true);
         },
         false, &ai.styles.textOff, &ai.styles.bodyOff, &tp.styles.off, &adc.styles.textOff, &adc.styles.bodyOff},
        {"disabled release",
         [&] { pressAll(false); },
         false, &ai.styles.textOff, &ai.styles.bodyOff, &tp.styles.off, &adc.styles.textOff, &adc.styles.bodyOff},
        {"set on by the owner",
         [&] {
             for (auto* s : {&ai.buttonState, &tp.buttonState, &adc.buttonState})
             {
                 // Writing the state does not go through the mouse target, so updateStyle has to
                 // follow for the visuals to switch to the records of the new state.
                 s->state = true;
                 s->updateStyle();
             }
         },
         true, &ai.styles.textOn, &ai.styles.bodyOn, &tp.styles.on, &adc.styles.textOn, &adc.styles.bodyOn},
    };
    for (const auto& s : steps)
    {
        s.step();
        EXPECT_EQ(ai.buttonState.state, s.on) << s.name;
        EXPECT_EQ(tp.buttonState.state, s.on) << s.name;
        EXPECT_EQ(adc.buttonState.state, s.on) << s.name;
        EXPECT_EQ(ai.label.style, s.aiLabel) << s.name;
        // The icon must use the same record as the label, so the two change colour together.
        EXPECT_EQ(ai.icon.style, s.aiLabel) << s.name;
        EXPECT_EQ(ai.body.style, s.aiBody) << s.name;
        EXPECT_EQ(tp.label.style, s.tpLabel) << s.name;
        EXPECT_EQ(tp.icon.style, s.tpLabel) << s.name;
        EXPECT_EQ(adc.label.style, s.adcLabel) << s.name;
        EXPECT_EQ(adc.body.style, s.adcBody) << s.name;
    }
    // The callback reports the two releases that toggled the button and nothing else: not the
    // presses, not the disabled events and not the owner's direct write.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(Widgets, CompositeButtonRecords)
{
    AiButton ai;
    TpButton tp;
    RoundTextButton adc;
    EXPECT_EQ(tp.styles.off.getColor(nui::Style::foreground).getARGB(), 0xffb6b6b6u);
    EXPECT_EQ(ai.styles.bodyOff.getColor(nui::Style::outline).getARGB(), 0xff325c8eu) << "outlined in the text colour";
    EXPECT_EQ(ai.styles.bodyOn.shadowRecord(), &ai.styles.textOn) << "the body glows with the text";
    EXPECT_EQ(adc.styles.textPressed.getColor(nui::Style::foreground).getARGB(), 0xffcadfffu);
    EXPECT_EQ(adc.styles.bodyOn.getColor(nui::Style::outline).getARGB(), 0xff313f52u);
    const auto fill = adc.styles.bodyOn.getFill(nui::Style::fill);
    // The fill is a variant. Reading it as a gradient throws when it holds another alternative, so
    // the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<nui::Style::GradientSpec>(fill));
    EXPECT_TRUE(std::get<nui::Style::GradientSpec>(fill).radial);

    juce::Component owner;
    // Child index is stacking order, with 0 at the back. AiButton puts its mouse target behind the
    // visuals and its label in front.
    ai.addTo(owner);
    ASSERT_EQ(owner.getNumChildComponents(), 4);
    EXPECT_EQ(owner.getChildComponent(0), &ai.mouseTarget);
    EXPECT_EQ(owner.getChildComponent(3), &ai.label);
    // A second owner makes the indices start at 0 again. RoundTextButton has its mouse target at
    // index 2, not at the back.
    juce::Component owner2;
    adc.addTo(owner2);
    EXPECT_EQ(owner2.getChildComponent(2), &adc.mouseTarget);
    EXPECT_TRUE(adc.body.isVisible());
}

// A component with the editor's look-and-feel that holds one cell's widgets.
struct Cell
{
    Cell(int w, int h)
    {
        owner.setLookAndFeel(&lookAndFeel);
        owner.setSize(w, h);
    }
    // JUCE expects a look-and-feel to be out of use before it is destroyed, so the owner lets go
    // of it while both members still exist.
    ~Cell() { owner.setLookAndFeel(nullptr); }

    // Draws the owner and its children at a place on the sheet without a window. The origin moves
    // first because the clip rectangle is given in local coordinates; the clip then keeps glows
    // from spilling into neighbouring cells, and the saved state undoes both on return.
    void paintAt(juce::Graphics& g, juce::Point<int> at)
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin(at);
        g.reduceClipRegion(owner.getLocalBounds());
        owner.paintEntireComponent(g, true);
    }

    // Declared before the owner so that it is destroyed after it.
    QelLookAndFeel lookAndFeel;
    juce::Component owner;
};

enum class Look
{
    off,
    on,
    pressed,
    hovered
};

// Puts a composite button into the look to be painted. A press is sent without its release, so the
// button is still held when the cell is drawn.
template <typename Button>
void show(Button& b, Look look)
{
    if (look == Look::on)
        b.buttonState.state = true;
    if (look == Look::hovered)
        b.mouseTarget.mouseEnter(mouseEventAt(b.mouseTarget, {5, 5}));
    if (look == Look::pressed)
        b.mouseTarget.mouseDown(mouseEventAt(b.mouseTarget, {5, 5}));
    // Needed for Look::on, where the state was written directly and nothing has restyled the
    // visuals yet.
    b.buttonState.updateStyle();
}

TEST_F(Widgets, SheetMatchesItsReference)
{
    constexpr int columns = 5, cellW = 340, cellH = 80;
    // The sheet is 5 × 340 = 1700 by 5 × 80 = 400 pixels. The software image type keeps drawing in
    // JUCE's own renderer, so the result does not depend on a native graphics backend.
    juce::Image sheet(juce::Image::ARGB, columns * cellW, 5 * cellH, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff161b24));
    const Look looks[] = {Look::off, Look::on, Look::pressed, Look::hovered};

    // Columns stand for looks and rows 0 to 2 for the three composite buttons. There are four
    // looks, so the fifth column of these rows stays plain background.
    for (int col = 0; col < 4; ++col)
    {
        {
            // The braces end each cell before the next begins. The button is declared after its
            // cell and is therefore destroyed first, while the owner and look-and-feel still
            // exist.
            Cell cell(cellW, cellH);
            AiButton b;
            b.label.text = "REALTIME DYNAMIC AI";
            b.icon.setSvg("power_svg");
            b.addTo(cell.owner);
            b.mouseTarget.setBounds(0, 4, 336, 56);
            b.body.setBounds(0, 4, 336, 56);
            // (56 - 24) / 2 gives a radius of 16; the ADC body further down gets (72 - 24) / 2 =
            // 24.
            b.body.cornerRadius = (56 - 24) / 2.0f;
            b.icon.setBounds(10, 12, 40, 40);
            b.label.setBounds(44, 10, 290, 44);
            show(b, looks[col]);
            cell.paintAt(g, {col * cellW, 0});
        }
        {
            Cell cell(cellW, cellH);
            TpButton b;
            b.label.text = "TRUE PEAK";
            b.icon.setSvg("power_svg");
            b.addTo(cell.owner);
            b.mouseTarget.setBounds(0, 0, 220, 64);
            b.icon.setBounds(0, 8, 48, 48);
            b.label.setBounds(36, 10, 180, 44);
            show(b, looks[col]);
            cell.paintAt(g, {col * cellW, cellH});
        }
        {
            Cell cell(cellW, cellH);
            RoundTextButton b;
            b.label.text = "ADC";
            b.addTo(cell.owner);
            b.body.setBounds(0, 4, 72, 72);
            b.body.cornerRadius = (72 - 24) / 2.0f;
            b.label.setBounds(0, 18, 72, 44);
            b.mouseTarget.setBounds(0, 4, 72, 72);
            show(b, looks[col]);
            cell.paintAt(g, {col * cellW, 2 * cellH});
        }
    }

    // Five looks for the toggling text button: off, off and hovered, off and held down, on and
    // hovered, and disabled while on.
    struct
    {
        bool on, highlighted, down, enabled;
    } const textLooks[] = {
        {false, false, false, true}, {false, true, false, true}, {false, true, true, true},
        {true, true, false, true},   {true, false, false, false},
    };
    for (int col = 0; col < columns; ++col)
    {
        const auto& t = textLooks[col];
        Cell cell(cellW, cellH);
        TextButton2 b;
        b.setButtonText("FACTORY PRESETS");
        b.setClickingTogglesState(true);
        b.setToggleState(t.on, juce::dontSendNotification);
        b.setEnabled(t.enabled);
        // As a child of the cell's owner the button inherits the cell's look-and-feel.
        cell.owner.addAndMakeVisible(b);
        b.setBounds(0, 10, 240, 44);
        juce::Graphics::ScopedSaveState saved(g);
        // paintButton draws in the button's own coordinates and ignores its bounds' position, so
        // the 10 pixels from the top are added here. For column 1 the origin is 340, 3 × 80 + 10 =
        // 250.
        g.setOrigin({col * cellW, 3 * cellH + 10});
        b.paintButton(g, t.highlighted, t.down);
    }

    {
        Cell cell(cellW, cellH);
        SvgIcon logo;
        logo.addSvg("product_logo_svg", juce::Colours::white, 0);
        logo.addSvg("product_logo_l2_svg", juce::Colour(0xff4782c8), 3);
        cell.owner.addAndMakeVisible(logo);
        logo.setBounds(20, 10, 180, 60);
        cell.paintAt(g, {0, 4 * cellH});
    }
    {
        g.setColour(juce::Colour(0xff9a9a9a));
        // Fills the second cell of the last row, x 340 to 679 and y 320 to 399, before the label
        // is drawn. The owner paints no background, so this grey shows behind the text.
        g.fillRect(cellW, 4 * cellH, cellW, cellH);
        Cell cell(cellW, cellH);
        QelIndentLabel label;
        label.setText("CEILING", juce::dontSendNotification);
        label.setFont(juce::Font(30.0f, juce::Font::bold));
        cell.owner.addAndMakeVisible(label);
        label.setBounds(0, 10, 240, 60);
        cell.paintAt(g, {cellW, 4 * cellH});
    }
    const struct
    {
        bool highlighted, down;
    } svgLooks[] = {{false, false}, {true, false}, {true, true}};
    // The buttons take columns 2 to 4 of the last row, with origins at x 700, 1040 and 1380 and y
    // 330.
    for (int i = 0; i < 3; ++i)
    {
        Cell cell(cellW, cellH);
        SvgButton b;
        b.setSvg("re_analyze_button_svg");
        b.setClickingTogglesState(false);
        cell.owner.addAndMakeVisible(b);
        b.setBounds(0, 0, 60, 60);
        juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin({(2 + i) * cellW + 20, 4 * cellH + 10});
        b.paintButton(g, svgLooks[i].highlighted, svgLooks[i].down);
    }

    // The slash in the name puts the PNG into a toolkit subfolder, both among the renders and
    // among the references. The default tolerance applies: 3 per channel, 0.3 on average.
    vt_test::expectMatchesReference(sheet, "toolkit/widgets");
}
} // namespace
