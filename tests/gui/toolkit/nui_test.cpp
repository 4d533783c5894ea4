// Styled components: the lookups along style chains, shadows that follow
// the chain, what visuals paint with default and partial styles, mouse
// targets (option-click synthesised) and the press rule of button states.
#include "gui/toolkit/nui.h"

#include "gui/support/juce_gui_environment.h"
#include "gui/support/mouse_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using nui::Style;

// The parent is a plain pointer that is not owned, so the parent record has to outlive this one.
// The tests declare parents before the records that point to them.
Style record(std::map<Style::Id, juce::Colour> colors, Style* parent = nullptr)
{
    Style s;
    s.colors = std::move(colors);
    s.parent = parent;
    return s;
}

// Turns a fill into text, so plain colours and gradients can be compared with one check and a
// failure is readable. Alpha is included: opaque red gives "colour FFFF0000", and a linear
// gradient from red to blue gives "linear FFFF0000 FF0000FF".
std::string describe(const Style::Fill& fill)
{
    if (const auto* c = std::get_if<juce::Colour>(&fill))
        return "colour " + c->toDisplayString(true).toStdString();
    const auto& g = std::get<Style::GradientSpec>(fill);
    return std::string(g.radial ? "radial " : "linear ") + g.from.toDisplayString(true).toStdString() + " "
           + g.to.toDisplayString(true).toStdString();
}

// White doubles as the answer of a lookup that finds nothing, so the records under test avoid it
// and a white result can only be the fallback.
const juce::Colour red(0xffff0000), green(0xff00ff00), blue(0xff0000ff), white(0xffffffff);

// Each record is asked for the id and then for its foreground before its parent gets a turn.
// Asking for the outline of a red foreground over a green outline therefore gives red: the child's
// foreground answers first. Colours for other ids don't stand in, so a chain holding only an
// outline gives white for the foreground.
TEST(NuiStyle, ColourLookupsAlongTheChain)
{
    Style empty;
    Style outlineOnly = record({{Style::outline, green}});
    Style foregroundOnly = record({{Style::foreground, red}});
    Style foregroundOverOutline = record({{Style::foreground, red}}, &outlineOnly);
    Style emptyOverOutline = record({}, &outlineOnly);
    Style emptyOverForeground = record({}, &foregroundOnly);
    struct
    {
        const char* name;
        // A reference, not a copy, so the records above must stay alive while the table is used.
        const Style& start;
        Style::Id id;
        juce::Colour expected;
    } const cases[] = {
        {"an empty record answers white", empty, Style::outline, white},
        {"a record's own colour", outlineOnly, Style::outline, green},
        {"a record without the id answers its foreground", foregroundOnly, Style::outline, red},
        {"a record's foreground wins over its parent's colour for the id", foregroundOverOutline, Style::outline, red},
        {"an empty record defers to its parent", emptyOverOutline, Style::outline, green},
        {"the parent's foreground after an empty record", emptyOverForeground, Style::fill, red},
        {"no foreground anywhere: white", emptyOverOutline, Style::foreground, white},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.start.getColor(c.id), c.expected) << c.name;
}

// Fills treat the foreground differently from colours. The chain is first searched for the id
// alone, and only when it ends is a foreground tried, that of the last record. With a red
// foreground over a green outline, neither record has a fill and the last one has no foreground,
// so the answer is white where the colour lookup would say red.
TEST(NuiStyle, FillLookupsAlongTheChain)
{
    const Style::GradientSpec sheen{red, blue, false};
    Style outlineOnly = record({{Style::outline, green}});
    Style foregroundOnly = record({{Style::foreground, red}});
    Style foregroundOverOutline = record({{Style::foreground, red}}, &outlineOnly);
    Style gradient;
    // Gradients live in fills, apart from the plain colours, and a lookup for the same id has to
    // consider both.
    gradient.fills[Style::fill] = sheen;
    Style colourFill = record({{Style::fill, blue}});
    Style emptyOverGradient = record({}, &gradient);
    Style colourOverGradient = record({{Style::fill, green}}, &gradient);
    Style foregroundOverEmpty = record({{Style::foreground, red}}, &outlineOnly);
    Style endsWithForeground = record({}, &foregroundOnly);
    struct
    {
        const char* name;
        const Style& start;
        std::string expected;
    } const cases[] = {
        {"a record's gradient", gradient, describe(sheen)},
        {"a record's colour for the id", colourFill, describe(blue)},
        {"a parent's gradient after an empty record", emptyOverGradient, describe(sheen)},
        {"a record's colour for the id before the parent's fill", colourOverGradient, describe(green)},
        {"a lone record's foreground", foregroundOnly, describe(red)},
        {"past the end only the last record is asked: white", foregroundOverOutline, describe(white)},
        {"past the end only the last record is asked, again", foregroundOverEmpty, describe(white)},
        {"the last record's foreground", endsWithForeground, describe(red)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.start.getFill(Style::fill)), c.expected) << c.name;
}

TEST(NuiStyle, NumberAndShadowLookups)
{
    Style base;
    base.ints[Style::outlineWidth] = 3;
    // The values are colour, radius, offset and spread, followed by a flag.
    base.shadow = {blue, 8, {1, 2}, 1, false};
    Style middle;
    // An empty record in between checks that lookups go on past the direct parent.
    middle.parent = &base;
    Style top;
    top.parent = &middle;
    Style own;
    own.parent = &base;
    own.ints[Style::outlineWidth] = 5;
    // Only the radius is set, since a radius other than zero is what makes a record count as
    // having a shadow.
    own.shadow.radius = 4;

    EXPECT_EQ(top.getInt(Style::outlineWidth, 2), 3) << "the first record holding the number";
    EXPECT_EQ(own.getInt(Style::outlineWidth, 2), 5) << "a record's own number";
    EXPECT_EQ(Style().getInt(Style::outlineWidth, 2), 2) << "the fallback";
    // The returned pointer is the record that holds the shadow, not a copy, so identity can be
    // compared.
    EXPECT_EQ(top.shadowRecord(), &base) << "a later record's shadow serves the earlier ones";
    EXPECT_EQ(own.shadowRecord(), &own) << "an earlier non-zero radius wins";
    // Without a radius anywhere in the chain there is no record to return, and callers must expect
    // null.
    EXPECT_EQ(Style().shadowRecord(), nullptr);
}

// Blur looks the shadow up again on each call, so assigning another style is enough; no separate
// refresh is needed. The label keeps one shadow object, creates it when a chain first has a
// shadow, changes its parameters when the style changes, and releases it when the chain has none.
TEST(NuiVisual, ShadowObjectFollowsTheChain)
{
    nui::Label label;
    Style plain = record({{Style::foreground, red}});
    Style glowing = record({{Style::foreground, red}});
    glowing.shadow = {red, 12, {}, 0, false};
    Style otherGlow;
    otherGlow.shadow = {blue, 6, {2, 3}, 1, false};
    Style inheritsGlow;
    inheritsGlow.parent = &otherGlow;

    EXPECT_EQ(label.Blur(), nullptr) << "the default style has no shadow";
    label.style = &glowing;
    auto* first = label.Blur();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getParameters().radius, 12);
    label.style = &inheritsGlow;
    auto* second = label.Blur();
    // The same object with new parameters, so the first pointer is still valid here. It stops
    // being so after the plain style below.
    EXPECT_EQ(second, first) << "updated in place";
    EXPECT_EQ(second->getParameters().colour, blue);
    EXPECT_EQ(second->getParameters().radius, 6);
    EXPECT_EQ(second->getParameters().offset, juce::Point<int>(2, 3));
    EXPECT_EQ(second->getParameters().spread, 1);
    label.style = &plain;
    EXPECT_EQ(label.Blur(), nullptr);
    EXPECT_EQ(label.shadow, nullptr) << "dropped once the chain has none";
}

TEST(NuiVisual, MouseEventsPassThroughVisualsToTheTarget)
{
    juce::Component owner;
    owner.setSize(100, 50);
    // JUCE finds nothing at a point inside an invisible component, so the owner has to be visible
    // even without a window.
    owner.setVisible(true);
    nui::MouseTarget target;
    nui::Rectangle body;
    nui::Label label;
    // The order matters: children added later lie in front, so both visuals cover the whole target
    // and the lookup reaches it only if they refuse the mouse.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&target, &body, &label})
    {
        owner.addAndMakeVisible(c);
        c->setBounds(owner.getLocalBounds());
    }
    EXPECT_EQ(owner.getComponentAt(50, 25), &target);
}

// The visual painted alone on a transparent image at scale 1.
juce::Image paintAlone(juce::Component& c)
{
    // The image starts fully transparent, so an alpha of zero in a test means that nothing was
    // painted at that pixel.
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

TEST(NuiRectangle, PaintsWithDefaultAndPartialStyles)
{
    // 60 × 40, square corners: the outline is centred on the inner area's
    // edge at x = 12 (pixels 11 and 12 for two pixels), the fill inside.
    Style foregroundOnly = record({{Style::foreground, red}});
    Style outlineEnd = record({{Style::outline, green}});
    Style foregroundOverOutline = record({{Style::foreground, blue}}, &outlineEnd);
    struct
    {
        const char* name;
        // A null style leaves the rectangle with its default one.
        Style* style;
        juce::uint32 outline, fill;
    } const cases[] = {
        {"the default style: white outline and fill", nullptr, 0xffffffff, 0xffffffff},
        {"a lone foreground: outline and fill in it", &foregroundOnly, 0xffff0000, 0xffff0000},
        {"foreground over an outline: the foreground outlines, the fill is white", &foregroundOverOutline,
         0xff0000ff, 0xffffffff},
    };
    for (const auto& c : cases)
    {
        nui::Rectangle r;
        r.setSize(60, 40);
        r.style = c.style;
        const auto image = paintAlone(r);
        EXPECT_EQ(image.getPixelAt(11, 20).getARGB(), c.outline) << c.name;
        EXPECT_EQ(image.getPixelAt(12, 20).getARGB(), c.outline) << c.name;
        EXPECT_EQ(image.getPixelAt(30, 20).getARGB(), c.fill) << c.name;
        // The first row below the top outline, which covers rows 11 and 12, so the fill has to
        // reach right up to it.
        EXPECT_EQ(image.getPixelAt(30, 13).getARGB(), c.fill) << c.name;
        EXPECT_EQ(image.getPixelAt(10, 20).getAlpha(), 0) << c.name << ": nothing in the margin";
        // The inner area ends at 60 - 12 = 48, and two pixels centred there cover columns 47 and
        // 48.
        EXPECT_EQ(image.getPixelAt(48, 20).getARGB(), c.outline) << c.name << ": right edge at x = 48";
        EXPECT_EQ(image.getPixelAt(49, 20).getAlpha(), 0) << c.name;
    }
}

TEST(NuiRectangle, OutlineWidthFromTheChainAndSmallSizes)
{
    Style wide = record({{Style::outline, green}, {Style::fill, red}});
    // Half the width falls on each side of the edge at 12, covering pixels 10 to 13. The fill
    // shows from 14, and 9 stays empty.
    wide.ints[Style::outlineWidth] = 4;
    nui::Rectangle r;
    r.style = &wide;
    r.setSize(60, 40);
    auto image = paintAlone(r);
    EXPECT_EQ(image.getPixelAt(10, 20).getARGB(), 0xff00ff00u) << "four pixels centred on x = 12";
    EXPECT_EQ(image.getPixelAt(13, 20).getARGB(), 0xff00ff00u);
    EXPECT_EQ(image.getPixelAt(14, 20).getARGB(), 0xffff0000u);
    EXPECT_EQ(image.getPixelAt(9, 20).getAlpha(), 0);

    // 24 × 24 has no inner area: a rectangle of one device pixel, drawn.
    r.style = nullptr;
    // The margin of 12 on each side uses up all 24 pixels.
    r.setSize(24, 24);
    image = paintAlone(r);
    EXPECT_GT(image.getPixelAt(12, 12).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 0);
}

TEST(NuiSvg, RefitsItsOutlineCentredAndKeepsItOnBadInput)
{
    nui::Svg svg;
    svg.setSvg("power_svg");
    // The bounds checks below mean nothing without an outline, so the test ends here if the
    // resource did not load.
    ASSERT_FALSE(svg.path.isEmpty());
    svg.setBounds(0, 0, 124, 64); // inner area 100 × 40
    auto b = svg.path.getBounds();
    // The outline is kept in the inner area's coordinates, so its centre is (50, 20) and not the
    // component's (62, 32).
    EXPECT_NEAR(b.getCentreX(), 50.0f, 0.01f);
    EXPECT_NEAR(b.getCentreY(), 20.0f, 0.01f);
    EXPECT_NEAR(b.getHeight(), 40.0f, 0.01f) << "limited by the height";
    // The shape keeps its proportions: it is not stretched to the 100 pixels available across.
    EXPECT_LT(b.getWidth(), 40.5f);

    const auto before = svg.path.getBounds();
    svg.setSvg("no_such_resource_svg");
    EXPECT_EQ(svg.path.getBounds(), before) << "an unknown resource keeps the outline";
    svg.setBounds(0, 0, 24, 80); // no inner width
    EXPECT_EQ(svg.path.getBounds(), before) << "not refitted without an inner area";
}

// Repeated enters, releases and exits must not call back again, so each appears once in the log.
// Drags report the distance from the previous mouse position, not from the press, at a thousandth
// per pixel, with right and up positive.
TEST(NuiMouseTarget, HoverPressAndDrag)
{
    nui::MouseTarget t;
    t.setSize(100, 100);
    std::vector<std::string> log;
    t.onHover = [&](const bool& on) { log.push_back(on ? "hover on" : "hover off"); };
    t.onPress = [&](const bool& down) { log.push_back(down ? "press" : "release"); };
    // Fixed at three decimals, so small float errors don't upset the comparison of strings.
    t.onDragged = [&](float v) { log.push_back("drag " + juce::String(v, 3).toStdString()); };

    using vt_test::mouseEventAt;
    t.mouseEnter(mouseEventAt(t, {10, 10}));
    t.mouseEnter(mouseEventAt(t, {11, 10}));
    t.mouseDrag(mouseEventAt(t, {20, 10})); // not pressed: position kept, nothing called
    // The press takes a new starting position. The first drag then counts 10 to the right, 0.010;
    // the next 20 up, 0.020; the last 5 left and 5 down, which add up to -0.010.
    t.mouseDown(mouseEventAt(t, {20, 50}));
    t.mouseDrag(mouseEventAt(t, {30, 50}));  // right 10
    t.mouseDrag(mouseEventAt(t, {30, 30}));  // up 20
    t.mouseDrag(mouseEventAt(t, {25, 35}));  // left 5, down 5
    t.mouseUp(mouseEventAt(t, {25, 35}));
    t.mouseUp(mouseEventAt(t, {25, 35}));
    t.mouseExit(mouseEventAt(t, {200, 35}));
    t.mouseExit(mouseEventAt(t, {200, 35}));
    const std::vector<std::string> expected = {"hover on", "press",   "drag 0.010", "drag 0.020",
                                               "drag -0.010", "release", "hover off"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(t.pressed);
    EXPECT_FALSE(t.hovered);
}

TEST(NuiMouseTarget, OptionClickSetsTheDefaultAndDoesNotPress)
{
    nui::MouseTarget t;
    t.setSize(100, 100);
    int defaults = 0, presses = 0, drags = 0;
    t.doSetDefault = [&] { ++defaults; };
    t.onPress = [&](const bool&) { ++presses; };
    t.onDragged = [&](float) { ++drags; };
    {
        // The option key is set both here and in the event, so the click looks the same whichever
        // of the two is asked. The scope ends before the drag and the release, which therefore
        // arrive without the key.
        const vt_test::ScopedRealtimeModifiers alt(juce::ModifierKeys(juce::ModifierKeys::altModifier));
        t.mouseDown(vt_test::mouseEventAt(t, {10, 10}, juce::ModifierKeys::altModifier));
    }
    // As the option-click did not press the target, the rest of the gesture has to stay silent
    // too.
    t.mouseDrag(vt_test::mouseEventAt(t, {40, 10}));
    t.mouseUp(vt_test::mouseEventAt(t, {40, 10}));
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(drags, 0);
    EXPECT_FALSE(t.pressed);

    // The same click without the key presses.
    t.mouseDown(vt_test::mouseEventAt(t, {10, 10}));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(defaults, 1);
}

// A momentary state follows the button, while a toggle flips on release. Down, up, down, up leaves
// the toggle off, on, on, off, two changes, where the momentary state changes four times.
TEST(NuiButtonState, PressRule)
{
    struct
    {
        const char* name;
        bool toggle, enabled;
        std::vector<bool> presses; // true down, false up
        std::vector<bool> states;  // state after each
        int changes;
    } const cases[] = {
        {"a toggle changes on release only", true, true, {true, false, true, false}, {false, true, true, false}, 2},
        {"a momentary state is on while pressed", false, true, {true, false, true, false}, {true, false, true, false}, 4},
        {"a disabled toggle ignores presses", true, false, {true, false}, {false, false}, 0},
        {"a disabled momentary state ignores presses", false, false, {true, false}, {false, false}, 0},
        {"a repeated down changes a momentary state once", false, true, {true, true, false}, {true, true, false}, 2},
    };
    for (const auto& c : cases)
    {
        nui::ButtonState2 s;
        s.toggle = c.toggle;
        s.enabled = c.enabled;
        std::vector<std::string> calls;
        // Both callbacks write to one list, so their order can be checked as well as their number.
        s.onStateChanged = [&](bool on) { calls.push_back(on ? "changed on" : "changed off"); };
        s.updateStyle = [&] { calls.push_back("style"); };
        for (size_t i = 0; i < c.presses.size(); ++i)
        {
            s.handlePress(c.presses[i]);
            EXPECT_EQ(s.state, c.states[i]) << c.name << ", step " << i;
        }
        // Each change makes two calls, onStateChanged and then updateStyle. A press that changes
        // nothing, such as a second down in a row, must make neither.
        EXPECT_EQ(calls.size(), static_cast<size_t>(2 * c.changes)) << c.name;
        for (size_t i = 0; i + 1 < calls.size(); i += 2)
            EXPECT_EQ(calls[i + 1], "style") << c.name << ": the style follows each change";
    }
}
} // namespace
