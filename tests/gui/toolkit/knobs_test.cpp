// Knobs, readouts and the balance slider: readout chunks and formatters,
// the knob's hit circle and readout sizes, the arc of bipolar and one-sided
// ranges, the clip curve, and reference renders of every look (values,
// disabled, hovered, typing, animation frames).
#include "gui/toolkit/neumorphic_bump.h"
#include "gui/toolkit/pixel_snapper.h"
#include "gui/toolkit/qel_knob.h"
#include "gui/toolkit/vt_knob.h"
#include "gui/toolkit/vt_slider.h"

#include "gui/editor/editor_scalable_frame.h"
#include "gui/editor/qel_look_and_feel.h"
#include "gui/support/juce_gui_environment.h"
#include "gui/support/mouse_events.h"
#include "gui/support/png_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// What the knobs stand on in the editor: the light grey panel face.
const juce::Colour panelFace(0xffb4b4b4);
// The arc test compares whole ARGB values with this colour, so each sample has to land well inside
// the stroke, where no edge blending mixes in the face.
const juce::Colour valueColour(0xffcadfff);

// The colours are applied in the constructor, so they are in place before the first control is
// handed this look and feel.
struct EditorLookAndFeel : QelLookAndFeel
{
    EditorLookAndFeel() { applyEditorColours(); }
};

// A function-local static: built on the first call rather than during static initialisation, and
// alive until the program ends. JUCE components don't own the look and feel they are given, so it
// has to outlive the controls of every test.
QelLookAndFeel& editorLookAndFeel()
{
    static EditorLookAndFeel lookAndFeel;
    return lookAndFeel;
}

// Shared set-up for the control tests. The helpers configure a control as the editor does, type
// into its number entry, and paint it into an image without a window, so tests can sample pixels
// directly.
class Knobs : public ::testing::Test
{
protected:
    // Controls that never go through setUp, as in the cap height and hit circle tests, have only
    // this default to take their fonts and colours from.
    void SetUp() override { QelLookAndFeel::useAsDefaultLookAndFeel(); }
    // PixelSnapper2 keeps its instances outside the controls, so they are dropped here to stop one
    // test's instances from reaching the next.
    void TearDown() override { PixelSnapper2::clearInstances(); }

    // As the editor sets up a knob.
    static void setUp(AiSliderBase& control, const char* title, double lo, double hi,
                      std::function<juce::String(double)> text, int width = 340, int height = 389)
    {
        control.setLookAndFeel(&editorLookAndFeel());
        // Angles run clockwise from 12 o'clock: from 210 to 510 degrees, a sweep of 300 that stops
        // at both ends. The middle of the range therefore points to 360 degrees, 12 o'clock, which
        // is where zero lies on a range such as -12 to 12.
        control.setRotaryParameters(7 * pi / 6, 17 * pi / 6, true);
        // A drag of 500 pixels covers the whole range; the balance slider's drag test counts on
        // this number.
        control.setMouseDragSensitivity(500);
        // An interval of zero makes the range continuous, so values such as 33.49 are not rounded
        // to steps.
        control.setRange(lo, hi, 0.0);
        control.textFromValueFunction = std::move(text);
        control.setTitle(title);
        // At the default width of 340, the bump margin of 66 on both sides leaves a face 208
        // across, the diameter the arc tests calculate with.
        control.setBounds(0, 0, width, height);
    }
    static void setUpSlider(VtSlider& slider)
    {
        // The slider takes the whole knob set-up first, so it shares the drag sensitivity; the
        // calls after this one replace what differs.
        setUp(slider, "CLIP <--> LIMIT", 0, 100, balanceReadout, 572, 178);
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        // Without this, JUCE moves the value to the mouse on a press, and a click on the track
        // would jump.
        slider.setSliderSnapsToMousePosition(false);
        // Must be set before a test picks a frame, since the animation tests write to
        // disabledAnimation->currentFrame directly.
        slider.disabledAnimation = makeSharedAnimation("slider_disabled_gif");
    }

    // Opens the entry with a double-click in the middle and types the text.
    static void typeInto(AiSliderBase& control, const std::string& text)
    {
        // The double-click opens numberEdit with the current value selected, so the first
        // character typed replaces that seed. The entry is still open on return, which lets
        // callers render the typing state; they close it with endEdit.
        control.mouseDoubleClick(vt_test::mouseEventAt(control, control.getLocalBounds().getCentre()));
        for (char c : text)
            control.numberEdit.keyPressed(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    }

    static juce::Image render(juce::Component& c)
    {
        // The software image type keeps the platform's native renderer out of the result, which
        // the exact pixel comparisons and reference images need.
        juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        // An opaque backdrop goes down first, because the shadows around the face are translucent
        // and look different over nothing.
        g.fillAll(panelFace);
        c.paintEntireComponent(g, false);
        return image;
    }

    // Cells laid out left to right, `columns` per row.
    static juce::Image sheet(const std::vector<juce::Image>& cells, int columns)
    {
        // The first cell sets the grid's size, so the list must not be empty and the cells should
        // all be equally large.
        const int w = cells.front().getWidth(), h = cells.front().getHeight();
        // Rounds up so that a last, partly filled row gets its space: 6 cells in 2 columns give (6
        // + 1) / 2 = 3 rows, and 7 would give 4. Places without a cell stay transparent.
        const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
        juce::Image image(juce::Image::ARGB, columns * w, rows * h, true, juce::SoftwareImageType());
        juce::Graphics g(image);
        for (size_t i = 0; i < cells.size(); ++i)
            g.drawImageAt(cells[i], static_cast<int>(i) % columns * w, static_cast<int>(i) / columns * h);
        return image;
    }
};

// Reads the text back from the laid-out glyphs, so the tests compare what would be drawn. Spaces
// count too: a unit comes back as " dB", with its leading space.
std::string textOf(juce::GlyphArrangement glyphs)
{
    juce::String s;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        s += juce::String::charToString(glyphs.getGlyph(i).getCharacter());
    return s.toStdString();
}

TEST_F(Knobs, ReadoutSplitsNumbersAndUnitsAndShowsTheTypedNumber)
{
    struct Case
    {
        const char* text;
        // Nothing here means no entry is open and the text shows as it is. An empty string means
        // an open entry with everything deleted, which keeps the number's chunk but leaves it
        // blank.
        std::optional<juce::String> edit;
        std::vector<std::string> chunks;
    };
    // A minus sign and decimal points belong to the number, and whatever lies between numbers
    // forms chunks of its own. Typed text takes the place of a lone number, or of the second of
    // two, so 45 over "70% / 30%" leaves the 70 alone. Text without a digit has no number to
    // replace and ignores it.
    const Case cases[] = {
        {"12.5 dB", std::nullopt, {"12.5", " dB"}},
        {"0.0 dB", juce::String("3.5"), {"3.5", " dB"}},
        {"0.0 dB", juce::String(), {"", " dB"}},
        {"-3.0 dB", juce::String("-3"), {"-3", " dB"}},
        {"70% / 30%", juce::String("45"), {"70", "% / ", "45", "%"}},
        {"12 ab 3 c", juce::String("9"), {"12", " ab ", "9", " c"}},
        {"dB", juce::String("1"), {"dB"}},
        {"1.2.3", std::nullopt, {"1.2.3"}},
        {"", std::nullopt, {}},
    };
    const juce::Font font(editorLookAndFeel().getAlertWindowFont().withHeight(30.0f));
    for (const auto& c : cases)
    {
        const auto arrangements = formatReadout(c.text, c.edit, font);
        std::vector<std::string> chunks;
        for (const auto& a : arrangements)
            chunks.push_back(textOf(a));
        EXPECT_EQ(chunks, c.chunks) << c.text;
    }

    auto readout = formatReadout("12.5 dB", std::nullopt, font);
    // Stops the test here on a wrong count, because the lines below index both chunks.
    ASSERT_EQ(readout.size(), 2u);
    // The -1 takes in all glyphs, and true includes white space. The unit begins with a space, so
    // without it the unit's box would start at the "d" and leave a gap after the number.
    const auto number = readout[0].getBoundingBox(0, -1, true);
    const auto unit = readout[1].getBoundingBox(0, -1, true);
    EXPECT_FLOAT_EQ(number.getX(), 0.0f);
    EXPECT_NEAR(unit.getX(), number.getRight(), 1e-3) << "the unit follows the number";
    EXPECT_NEAR(number.getHeight(), 30.0f, 1e-3);
    EXPECT_NEAR(unit.getHeight(), 24.0f, 1e-3) << "units at 80 %";
    // Both heights share baseline zero, so the smaller unit lines up with the foot of the number
    // rather than with its middle.
    EXPECT_NEAR(readout[0].getGlyph(0).getBaselineY(), 0.0f, 1e-6);
    EXPECT_NEAR(readout[1].getGlyph(0).getBaselineY(), 0.0f, 1e-6) << "one baseline";

    // Text without any number is laid out wholly as a unit, at 80 % of 30.
    const auto noDigit = formatReadout("dB", std::nullopt, font);
    EXPECT_NEAR(noDigit[0].getBoundingBox(0, -1, true).getHeight(), 24.0f, 1e-3);
}

TEST_F(Knobs, Formatters)
{
    struct Case
    {
        juce::String (*format)(double);
        double x;
        const char* want;
    };
    // displaydBD2 drops the decimal from -10 downwards, and decides by the value rather than by
    // the rounded text: -9.96 is still above -10 and reads "-10.0 dB", while -10 itself reads "-10
    // dB". The percentages round halves upwards, so 49.5 gives 50 and -0.5 gives 0 without a minus
    // sign, but -0.6 gives -1.
    const Case cases[] = {
        {displaydBD, 0.0, "0.0 dB"},          {displaydBD, 12.34, "12.3 dB"},       {displaydBD, 30.0, "30.0 dB"},
        {displaydBD2, -9.96, "-10.0 dB"},     {displaydBD2, -10.0, "-10 dB"},       {displaydBD2, 0.0, "0.0 dB"},
        {displaydBD2, -3.5, "-3.5 dB"},       {displaydBD2, -11.6, "-12 dB"},       {displayPercentageD, 49.5, "50%"},
        {displayPercentageD, -0.5, "0%"},     {displayPercentageD, -0.6, "-1%"},    {displayPercentageD, 100.0, "100%"},
        {displayPercentageD, 33.49, "33%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format(c.x), c.want) << c.x;
}

TEST_F(Knobs, ReadoutCapHeightFollowsTheDiameter)
{
    struct Case
    {
        int diameter;
        float vt, qel;
    };
    // The VtKnob height moves in steps that change at exactly 50 and 90, hence the pairs 49/50 and
    // 89/90. The QelKnob height grows smoothly as a seventh of the diameter.
    const Case cases[] = {{49, 14, 7}, {50, 19, 50.0f / 7}, {89, 19, 89.0f / 7}, {90, 30, 90.0f / 7},
                          {100, 30, 100.0f / 7}};
    VtKnob vt;
    QelKnob qel;
    // The sizes below are written as 132 + diameter, twice this margin plus the face, and would
    // test other diameters if the margin changed.
    ASSERT_EQ(vt.bump.margin, 66);
    for (const auto& c : cases)
    {
        // A height of 400 exceeds every width used here, so the width alone decides the diameter.
        vt.setSize(132 + c.diameter, 400);
        qel.setSize(132 + c.diameter, 400);
        EXPECT_FLOAT_EQ(vt.calcFontCapHeight(), c.vt) << c.diameter;
        EXPECT_FLOAT_EQ(qel.calcFontCapHeight(), c.qel) << c.diameter;
    }
}

TEST_F(Knobs, TakesClicksOnlyInsideTheInscribedCircle)
{
    VtKnob knob;
    knob.setBounds(0, 0, 340, 389); // circle centre (170, 194), radius 170
    struct Case
    {
        int x, y;
        bool taken;
    };
    // The last two cases pin the rim: (170, 25) is 169 from the centre and counts, (170, 24) is
    // 170 away, exactly the radius, and does not.
    const Case cases[] = {{0, 0, false},  {10, 10, false},  {339, 388, false}, {170, 194, true},
                          {1, 194, true}, {170, 25, true},  {170, 24, false}};
    for (const auto& c : cases)
        EXPECT_EQ(knob.hitTest(c.x, c.y), c.taken) << c.x << ", " << c.y;
}

TEST_F(Knobs, ArcStartsAtTwelveOnARangeThroughZero)
{
    // On the arc's centre line, at angle (clockwise from 12 o'clock) `deg`.
    const auto onArc = [](const juce::Image& image, float deg) {
        // The stroke s is 224 / 31, about 7.2, so its centre line runs at r = 104 - 10.8, about
        // 93.2. The centre is (170, 170) because the face starts at the margin, 66 + 104, and not
        // at the middle of the 389 pixel height.
        const float D = 208, s = (D + 16) / 31, r = D / 2 - 1.5f * s, a = deg * pi / 180;
        return image.getPixelAt(static_cast<int>(170 + r * std::sin(a)), static_cast<int>(170 - r * std::cos(a)));
    };
    struct Case
    {
        const char* name;
        double lo, hi, value;
        // Angles that must show the value colour, and angles that must not.
        std::vector<float> lit, dark;
    };
    // The samples lie close on both sides of each end of the arc. On -12 to 12, the value 6 is
    // three quarters along: 210 + 225 = 435, or 75 degrees, so 70 is lit and 80 dark. The value -6
    // points to 285, between 280 and 290. On -12 to 0, -6 is halfway, at 12 o'clock, so the arc
    // fills from 210 up to there and 5 is dark. The 215 in the dark lists catches an arc that
    // starts at the minimum on a bipolar range.
    const Case cases[] = {
        {"bipolar, above zero: 12 o'clock to the value", -12, 12, 6, {5, 30, 70}, {215, 300, 350, 80}},
        {"bipolar, below zero: the value to 12 o'clock", -12, 12, -6, {290, 330, 355}, {5, 30, 215, 280}},
        {"one-sided: from the start", -12, 0, -6, {215, 250, 355}, {5, 30, 90}},
    };
    for (const auto& c : cases)
    {
        VtKnob knob;
        setUp(knob, "CEILING", c.lo, c.hi, displaydBD2);
        knob.setValue(c.value, juce::dontSendNotification);
        const auto image = render(knob);
        for (float deg : c.lit)
            EXPECT_EQ(onArc(image, deg).getARGB(), valueColour.getARGB()) << c.name << " at " << deg;
        for (float deg : c.dark)
            EXPECT_NE(onArc(image, deg).getARGB(), valueColour.getARGB()) << c.name << " at " << deg;
    }
}

TEST_F(Knobs, LongReadoutsKeepClearOfTheArc)
{
    // The bright runs across the face's middle row: the arc, the readout's
    // glyphs, the arc again.
    const auto brightRuns = [](const juce::Image& image, int y) {
        std::vector<std::pair<int, int>> runs;
        bool inRun = false;
        // Only the face's own columns, 66 to 273, are scanned; the light shadow in the margin
        // could otherwise count as a run.
        for (int x = 66; x < 340 - 66; ++x)
        {
            const bool bright = image.getPixelAt(x, y).getBrightness() > 0.5f;
            // A run opens with the same column as first and last, and the next test stretches it,
            // so both ends are inclusive.
            if (bright && !inRun)
                runs.emplace_back(x, x);
            if (bright)
                runs.back().second = x;
            inRun = bright;
        }
        return runs;
    };
    for (double release : {1000.0, 999.0}) // the arc all round
    {
        VtKnob knob;
        setUp(knob, "RELEASE", 1, 1000, releaseReadout);
        knob.setValue(release, juce::dontSendNotification);
        const auto runs = brightRuns(render(knob), 170);
        // At least arc, text and arc are needed: the checks below read the second run and the one
        // before last.
        ASSERT_GE(runs.size(), 3u) << release;
        const float s = (208.0f + 16.0f) / 31.0f; // the arc's stroke
        // The gap has to be 2.5 strokes, about 18.1 pixels, between the arc's inner edge and the
        // first glyph.
        EXPECT_GE(static_cast<float>(runs[1].first - runs[0].second), 2.5f * s) << release << " ms: left";
        EXPECT_GE(static_cast<float>(runs.back().first - runs[runs.size() - 2].second), 2.5f * s)
            << release << " ms: right";
    }
}

TEST_F(Knobs, WhatIsTypedShowsOverTheAnimation)
{
    // Renders the same animation frame twice, before and during typing, so any difference inside
    // the readout's rectangle comes from the typed text.
    const auto typedOver = [&](AiSliderBase& control, juce::Rectangle<int> readout) {
        // A running timer is what makes the control paint the animation. The frame is then set by
        // hand, so the picture does not depend on how much time has passed.
        control.startTimer(AiSliderBase::animationPeriodMs);
        control.disabledAnimation->currentFrame = 40;
        const auto animated = render(control);
        typeInto(control, "7");
        const auto typing = render(control);
        // Closes the entry and stops the timer before the caller's control goes out of scope.
        control.numberEdit.endEdit();
        control.stopTimer();
        return vt_test::differenceOf(animated.getClippedImage(readout), typing.getClippedImage(readout)).largest;
    };
    VtKnob knob;
    setUp(knob, "CONTOUR", 0, 100, displayPercentageD);
    // The rectangle is centred on the face at (170, 170); the slider's below is centred on its
    // bounds at (286, 89).
    EXPECT_GT(typedOver(knob, {120, 140, 100, 60}), 100) << "knob";
    VtSlider slider;
    setUpSlider(slider);
    EXPECT_GT(typedOver(slider, {200, 70, 172, 38}), 100) << "balance slider";
}

TEST_F(Knobs, ClipCurveFlattensWithHardness)
{
    const juce::Point<float> c(100, 100);
    const float D = 200, amplitude = 0.192f * D;
    // Points of the curve, and how many sit on the flat top or bottom.
    const auto points = [&](double p) {
        std::vector<juce::Point<float>> out;
        const auto curve = ClipKnob::clipCurve(c, D, p);
        // Reads the end point of each move or line, which gives the curve's samples in drawing
        // order.
        for (juce::Path::Iterator it(curve); it.next();)
            out.push_back({it.x1, it.y1});
        return out;
    };
    // Counts samples within a thousandth of the full amplitude, 38.4 pixels above or below the
    // centre line, which is where clipping holds the curve.
    const auto flat = [&](const std::vector<juce::Point<float>>& curve) {
        int n = 0;
        for (auto q : curve)
            n += std::abs(std::abs(q.y - c.y) - amplitude) < 1e-3f ? 1 : 0;
        return n;
    };

    const auto soft = points(0.0);
    // One full period in 50 steps of 0.02, with both ends included; the loop below uses the index
    // as the phase.
    ASSERT_EQ(soft.size(), 51u);
    EXPECT_NEAR(soft.front().x, c.x - 0.24f * D, 1e-3);
    EXPECT_NEAR(soft.back().x, c.x + 0.24f * D, 1e-2);
    // Y grows downwards, so a smaller y is higher. Sample 10 is at 0.2 of the period, where the
    // sine is about 0.95 and y about 63.5.
    EXPECT_LT(soft[10].y, c.y) << "rises first";
    for (size_t i = 0; i < soft.size(); ++i)
        EXPECT_NEAR(soft[i].y, c.y - amplitude * std::sin(2 * pi * 0.02f * static_cast<float>(i)), 0.05f) << i;
    // No sample falls on a crest, which lies between samples 12 and 13. Both reach only 0.998 of
    // the amplitude, about 0.08 pixels short and well outside the tolerance, so an unclipped curve
    // counts none.
    EXPECT_EQ(flat(soft), 0) << "an unclipped sine";

    // Almost square: every point but the three zero crossings is cut.
    EXPECT_EQ(flat(points(1.0)), 48);
}

TEST_F(Knobs, BumpMarginAndAnEmptyShape)
{
    struct Case
    {
        int size, half, margin;
    };
    // Half sizes round down, 21 to 10 and 7 to 3. Sizes 6 and 7 share a half size but not a
    // margin, so the margin cannot be calculated from halfSize alone.
    for (const auto& c : {Case{21, 10, 66}, Case{6, 3, 22}, Case{7, 3, 24}})
    {
        const NeumorphicBump bump(c.size);
        EXPECT_EQ(bump.halfSize, c.half);
        EXPECT_EQ(bump.margin, c.margin);
        // The dark shadow falls down and to the right at twice the distance of the light one,
        // which goes up and to the left: (20, 20) against (-10, -10) for size 21.
        EXPECT_EQ(bump.darkShadow.getParameters().offset, juce::Point<int>(2 * c.half, 2 * c.half));
        EXPECT_EQ(bump.lightShadow.getParameters().offset, juce::Point<int>(-c.half, -c.half));
    }
    NeumorphicBump bump(21);
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    juce::Path empty;
    // An empty path must leave the cleared image as it was, shadows included.
    bump.paint(g, empty, 0, 40);
    EXPECT_EQ(vt_test::differenceOf(image, juce::Image(juce::Image::ARGB, 40, 40, true)).largest, 0);
}

TEST_F(Knobs, RepaintsReuseTheCachedShadows)
{
    VtKnob knob;
    setUp(knob, "CONTOUR", 0, 100, displayPercentageD);
    knob.isHovering = true;
    render(knob);
    // Only the value changes between the two renders. The face keeps its shape, so its shadows
    // must come from the cache, while the glow follows the new arc and is rendered again.
    knob.setValue(70, juce::dontSendNotification);
    render(knob);
    EXPECT_EQ(knob.bump.darkShadow.getRenderCount(), 1);
    EXPECT_EQ(knob.bump.lightShadow.getRenderCount(), 1);
    EXPECT_EQ(knob.arcGlow.getRenderCount(), 2) << "the arc changed with the value";
}

TEST_F(Knobs, TooSmallControlsKeepReadoutAndCaption)
{
    VtKnob knob;
    // A width of 100 is less than the two margins of 66 together, so no room is left for a face.
    setUp(knob, "CONTOUR", 0, 100, displayPercentageD, 100, 160);
    VtSlider slider;
    setUpSlider(slider);
    // Shrunk only after the normal set-up, which also takes the slider through a resize.
    slider.setSize(100, 100);
    for (juce::Component* c : {static_cast<juce::Component*>(&knob), static_cast<juce::Component*>(&slider)})
    {
        const auto image = render(*c);
        EXPECT_GT(vt_test::differenceOf(image, juce::Image(image.getFormat(), image.getWidth(), image.getHeight(),
                                                           true)).largest, 0);
    }
}

TEST_F(Knobs, RendersMatchTheReferences)
{
    std::vector<juce::Image> cells;
    // Each cell gets a fresh knob. The adjustment runs after the value is set and just before
    // painting; the timer is stopped afterwards for the case that starts it, which does nothing
    // for the others.
    const auto knobAt = [&](double value, auto&& adjust) {
        VtKnob knob;
        setUp(knob, "CONTOUR", 0, 100, displayPercentageD);
        knob.setValue(value, juce::dontSendNotification);
        adjust(knob);
        cells.push_back(render(knob));
        knob.stopTimer();
    };
    const auto none = [](VtKnob&) {};
    knobAt(0, none);
    knobAt(50, none);
    knobAt(100, none);
    knobAt(50, [](VtKnob& k) { k.setEnabled(false); });
    knobAt(50, [](VtKnob& k) { k.isHovering = true; });
    for (double hardness : {0.0, 50.0, 100.0})
    {
        ClipKnob knob;
        setUp(knob, "HARDNESS", 0, 100, displayPercentageD);
        knob.setValue(hardness, juce::dontSendNotification);
        cells.push_back(render(knob));
    }
    {
        // "3.5" typed into CEILING: the number replaced, the unit kept.
        VtKnob knob;
        setUp(knob, "CEILING", -12, 0, displaydBD2);
        knob.setValue(0, juce::dontSendNotification);
        // 3.5 lies outside the range of -12 to 0, but the picture is taken while the entry is
        // still open, so it shows the typed text and not a value limited to the range.
        typeInto(knob, "3.5");
        cells.push_back(render(knob));
        knob.numberEdit.endEdit();
    }
    // An animation frame while the timer runs: no arc, no readout.
    knobAt(50, [](VtKnob& k) {
        k.startTimer(AiSliderBase::animationPeriodMs);
        k.disabledAnimation->currentFrame = 75;
    });
    // Ten cells make two rows of five. Their order is part of the reference: a cell added in the
    // middle moves all later ones.
    vt_test::expectMatchesReference(sheet(cells, 5), "toolkit/knobs");

    // The sliders need a sheet of their own, because a sheet takes its cell size from the first
    // image.
    cells.clear();
    for (double value : {0.0, 50.0, 100.0, 30.0})
    {
        VtSlider slider;
        setUpSlider(slider);
        slider.setValue(value, juce::dontSendNotification);
        // 30 marks the animated cell. The exact comparison works because the value is the literal
        // from the list, unchanged.
        if (value == 30.0)
        {
            slider.startTimer(AiSliderBase::animationPeriodMs);
            slider.disabledAnimation->currentFrame = 40;
        }
        cells.push_back(render(slider));
    }
    {
        // Typing 45 at value 30: the second share shows the typed number.
        VtSlider slider;
        setUpSlider(slider);
        slider.setValue(30, juce::dontSendNotification);
        typeInto(slider, "45");
        cells.push_back(render(slider));
        slider.numberEdit.endEdit();
    }
    {
        VtSlider slider;
        setUpSlider(slider);
        slider.setValue(70, juce::dontSendNotification);
        slider.isHovering = true;
        cells.push_back(render(slider));
    }
    vt_test::expectMatchesReference(sheet(cells, 2), "toolkit/balance-slider");
}

TEST_F(Knobs, BalanceSliderPressDoesNotJumpAndDragsAsAKnob)
{
    VtSlider slider;
    setUpSlider(slider);
    slider.setValue(50, juce::dontSendNotification);
    const auto t = juce::Time::getCurrentTime();
    const juce::Point<float> from(500, 89); // far right of the track
    // The press lands far from the thumb at 50, where a snapping slider would jump.
    slider.mouseDown(vt_test::mouseEventAtTime(slider, from, t));
    EXPECT_EQ(slider.getValue(), 50.0) << "a press never moves the value";
    // Up counts as much as right, as on the knobs: 100 + 25 pixels of 500.
    slider.mouseDrag(vt_test::mouseEventAtTime(slider, from.translated(100, -25), t, {}, true, from));
    slider.mouseUp(vt_test::mouseEventAtTime(slider, from.translated(100, -25), t, {}, true, from));
    // 125 pixels of 500 are a quarter of the range of 100, added to the starting 50.
    EXPECT_NEAR(slider.getValue(), 75.0, 1e-3);
}

TEST_F(Knobs, BalanceSliderEntryEditsTheSecondShare)
{
    VtSlider slider;
    setUpSlider(slider);
    // Reads the slider afresh on each call, so the same lambda serves before, during and after
    // typing.
    const auto chunks = [&] {
        std::vector<std::string> out;
        // The entry's text counts only while the entry is visible; otherwise the readout shows the
        // value's own text.
        const std::optional<juce::String> typed =
            slider.numberEdit.isVisible() ? std::optional(slider.numberEdit.text) : std::nullopt;
        for (const auto& a : formatReadout(slider.readoutText(), typed, juce::Font(20.0f)))
            out.push_back(textOf(a));
        return out;
    };
    slider.setValue(30, juce::dontSendNotification);
    EXPECT_EQ(chunks(), (std::vector<std::string>{"70", "% / ", "30", "%"})) << "the left end's share first";
    // The two shares add up to 100, and the decimal is chosen for each by its own size: 95 has
    // none while 5.0 has one.
    slider.setValue(5, juce::dontSendNotification);
    EXPECT_EQ(chunks(), (std::vector<std::string>{"95", "% / ", "5.0", "%"})) << "one decimal below 10";
    slider.setValue(100, juce::dontSendNotification);
    EXPECT_EQ(chunks(), (std::vector<std::string>{"0.0", "% / ", "100", "%"}));

    slider.setValue(30, juce::dontSendNotification);
    slider.mouseDoubleClick(vt_test::mouseEventAt(slider, {286, 89}));
    ASSERT_TRUE(slider.numberEdit.isVisible());
    EXPECT_EQ(slider.numberEdit.text, "30") << "seeded with the value, the first number of its own text";
    EXPECT_EQ(slider.numberEdit.getBounds(), slider.getLocalBounds());
    for (char c : std::string("45")) // over the selected seed
        slider.numberEdit.keyPressed(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    // The first share stays at 70 although 45 is typed, because the value itself is still 30 until
    // the entry is closed.
    EXPECT_EQ(chunks(), (std::vector<std::string>{"70", "% / ", "45", "%"})) << "typing replaces the second share";
    slider.numberEdit.endEdit();
}
} // namespace
