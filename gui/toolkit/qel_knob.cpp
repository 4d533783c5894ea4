// Knob painting (face, arcs, readout, caption) and the readout formatters.
#include "gui/toolkit/qel_knob.h"

#include "gui/toolkit/pixel_snapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
const juce::String numberCharacters("01234567890.+-");
// Without the decimal point, so a unit text containing a full stop does not count as a further
// number in formatReadout.
const juce::String digitsAndSigns("01234567890+-");
constexpr float unitScale = 0.8f;
// The widest readout, as a share of the face's diameter: wider ones ("1000
// ms") are drawn smaller, so they keep clear of the value arc.
constexpr float widestReadout = 0.66f;

// Font height for a wanted capital height in the editor's faces.
float heightForCapHeight(float capHeight)
{
    // A capital height of 10 gives a font height of 17.0.
    return 1.72f * capHeight - 0.2f;
}

juce::String printed(const char* format, double x)
{
    // snprintf cuts longer output to 63 characters and still terminates it.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, x);
    return juce::String(buffer);
}
} // namespace

QelKnob::QelKnob() : AiSliderBase(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
{
}

// The face takes its size from the width alone, and height beyond that is left for the caption.
// With a width of 150 and a margin of 21, D is 108, s is 124 / 31 = 4 and the centre is (75, 75).
// D and H stop at 0 when the margins use up the size, and the face, arc and animation painters
// return early on a D of 0.
QelKnob::Geometry QelKnob::geometry() const
{
    Geometry geo{};
    geo.m = static_cast<float>(bump.margin);
    geo.D = std::max(0.0f, static_cast<float>(getWidth()) - 2.0f * geo.m);
    geo.H = std::max(0.0f, static_cast<float>(getHeight()) - 2.0f * geo.m);
    geo.s = (geo.D + 16.0f) / 31.0f;
    geo.c = {geo.m + geo.D / 2.0f, geo.m + geo.D / 2.0f};
    return geo;
}

void QelKnob::mouseDoubleClick(const juce::MouseEvent& e)
{
    AiSliderBase::mouseDoubleClick(e);
}

bool QelKnob::hitTest(int x, int y)
{
    if (!juce::Slider::hitTest(x, y))
        return false;
    const int w = getWidth(), h = getHeight();
    // Measured from the middle of the bounds, not from geometry()'s centre: in a 150 by 170 knob
    // this is y = 85, while the face is centred on y = 75. The strict comparison below makes an
    // empty knob miss every point.
    const float dx = static_cast<float>(x - w / 2), dy = static_cast<float>(y - h / 2);
    const float r = static_cast<float>(std::min(w, h)) * 0.5f;
    return dx * dx + dy * dy < r * r;
}

void QelKnob::resized()
{
    // The entry covers the whole knob, so presses on it keep the edit open.
    numberEdit.setBounds(getLocalBounds());
    juce::Slider::resized();
}

float QelKnob::calcFontCapHeight()
{
    // One seventh of the face's diameter: 108 gives about 15.4, which heightForCapHeight turns
    // into a font height of about 26.3. The method is virtual, so an override resizes the readout
    // drawn by paintValueReadout.
    return (static_cast<float>(getWidth()) - 2.0f * static_cast<float>(bump.margin)) / 7.0f;
}

void QelKnob::paintFace(juce::Graphics& g, bool gradientFace)
{
    const auto geo = geometry();
    if (geo.D <= 0.0f)
        return;
    juce::Path face;
    face.addEllipse(geo.m, geo.m, geo.D, geo.D);
    bump.paint(g, face, geo.m, geo.m + geo.D);
    if (!gradientFace)
        return;
    // The last argument makes the gradient radial, and the second point lies on the rim, so the
    // darker colour is reached exactly at the face's edge.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff202834), geo.c, juce::Colour(0xff0d1014),
                                           geo.c.translated(geo.D / 2.0f, 0.0f), true));
    g.fillPath(face);
}

void QelKnob::paintAnimation(juce::Graphics& g)
{
    const auto geo = geometry();
    if (geo.D <= 0.0f)
        return;
    juce::Path face;
    face.addEllipse(geo.m, geo.m, geo.D, geo.D);
    juce::Graphics::ScopedSaveState saved(g);
    // 128 canvas units span the diameter, so with D at 108 the canvas is about 173 wide and would
    // spill over the face. The clip is set before the transform because the face is in component
    // coordinates.
    g.reduceClipRegion(face);
    // The 205 × 160 animation canvas, its point (102.5, 76) on the centre.
    g.addTransform(juce::AffineTransform::translation(-102.5f, -76.0f).scaled(geo.D / 128.0f).translated(geo.c));
    drawAnimationFrame(g, 205.0f, 160.0f);
}

void QelKnob::paintValueReadout(juce::Graphics& g)
{
    auto font = getLookAndFeel().getAlertWindowFont().withHeight(heightForCapHeight(calcFontCapHeight()));
    const auto text = getTextFromValue(getValue());
    // The limit is compared with the text as shown, typed characters included, so a long entry
    // shrinks while it is being typed. With D at 108 the limit is 71.3; a readout 95 wide is drawn
    // at 0.75 of its font height.
    const float widest = widestReadout * geometry().D;
    const float width =
        readoutWidth(text, numberEdit.isVisible() ? std::optional(numberEdit.text) : std::nullopt, font);
    if (width > widest && widest > 0.0f)
        font = font.withHeight(font.getHeight() * widest / width);
    // A square as wide as the knob has its centre on the face's centre, whatever the height.
    // Arrangement 0 is named as the edited one, which matches formatReadout as long as the text
    // begins with its only number.
    const auto w = static_cast<float>(getWidth());
    drawReadout(g, *this, text, font, {0.0f, 0.0f, w, w}, 0, font);
}

void QelKnob::paint(juce::Graphics& g)
{
    paintFace(g, true);
    if (isAnimating())
    {
        paintAnimation(g);
        // What is being typed shows over the animation.
        if (numberEdit.isVisible())
            paintValueReadout(g);
    }
    else if (showValue)
    {
        paintKnobArc(g);
        paintValueReadout(g);
    }
    const auto geo = geometry();
    paintLabel(g, {geo.m, geo.m, geo.D, geo.H});
}

void QelKnob::paintKnobArc(juce::Graphics& g)
{
    const auto geo = geometry();
    if (geo.D <= 0.0f)
        return;
    const auto rotary = getRotaryParameters();
    const float start = rotary.startAngleRadians, end = rotary.endAngleRadians;
    const auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    const float a = start + p * (end - start);
    // With D at 108 and s at 4 the radius is 48; the stroke covers 46 to 50 and so ends one stroke
    // width inside the rim at 54.
    const float r = geo.D / 2.0f - 1.5f * geo.s;

    // A range through zero shows the value's distance from 12 o'clock.
    const bool bipolar = getMinimum() < 0.0 && getMaximum() > 0.0;
    // The larger angle comes first, so the arc runs back to the smaller one on either side of
    // zero. With a rotary range of 1.2π to 2.8π, zeroAngle at 2π and a proportion of 0.25, a is
    // 1.6π and the arc spans 2π to 1.6π.
    const float from = bipolar ? std::max(a, zeroAngle) : start;
    const float to = bipolar ? std::min(a, zeroAngle) : a;

    const juce::PathStrokeType stroke(geo.s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const bool enabled = isEnabled();
    if (enabled)
    {
        juce::Path track;
        track.addCentredArc(geo.c.x, geo.c.y, r, r, 0.0f, start, end, true);
        g.setColour(findColour(juce::Slider::rotarySliderFillColourId));
        g.strokePath(track, stroke);
    }
    juce::Path arc;
    arc.addCentredArc(geo.c.x, geo.c.y, r, r, 0.0f, from, to, true);
    // The glow goes down before the arc so that it lies beneath it.
    if (enabled && isHovering)
        arcGlow.render(g, arc, stroke);
    g.setColour(enabled ? findColour(juce::TextButton::textColourOnId) : juce::Colour(0xff343b44));
    g.strokePath(arc, stroke);
}

void QelKnob::paintLabel(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The cap keeps the band from rising above the top of a very low area.
    const float lh = std::min(17.0f, area.getHeight());
    const juce::Rectangle<float> band(area.getX(), area.getBottom() - lh, area.getWidth(), lh);
    const auto& snap = PixelSnapper2::get(this);
    const auto snapped = juce::Rectangle<float>(snap.snapLength(band.getWidth()), snap.snapLength(band.getHeight()))
                             .withPosition(snap.snapPoint(band.getTopLeft()));
    // The same relation as heightForCapHeight with the snapped band as the capital height: 17
    // gives 29.04.
    g.setFont(getLookAndFeel().getAlertWindowFont().withHeight(1.72f * snapped.getHeight() - 0.2f));
    g.setColour(juce::Colour(0xff3a4b63));
    g.drawText(getTitle(), snapped, juce::Justification::centred, true);
}

std::vector<juce::GlyphArrangement> formatReadout(const juce::String& text, std::optional<juce::String> editText,
                                                  const juce::Font& font)
{
    std::vector<juce::GlyphArrangement> arrangements;
    const auto unitFont = font.withHeight(font.getHeight() * unitScale);
    float x = 0.0f;
    auto remaining = text;
    // Every character either is or is not in numberCharacters, so one of the two sections is
    // non-empty and each pass shortens the text. "-3.0 dB" with "-2" being typed gives "-2" in the
    // full font, then " dB" in the unit font.
    while (remaining.isNotEmpty())
    {
        const auto number = remaining.initialSectionContainingOnly(numberCharacters);
        const bool isNumber = number.isNotEmpty();
        auto chunk = isNumber ? number : remaining.initialSectionNotContaining(numberCharacters);
        // Taken before the chunk may be replaced; cutting by the typed text's length would drop or
        // repeat characters of the original.
        const auto rest = remaining.substring(chunk.length());
        // The last number shows what is being typed, its units kept around it.
        if (isNumber && editText.has_value() && !rest.containsAnyOf(digitsAndSigns))
            chunk = *editText;

        juce::GlyphArrangement arrangement;
        arrangement.addCurtailedLineOfText(isNumber ? font : unitFont, chunk, x, 0.0f, 1.0e10f, false);
        // Whitespace counts towards the width, so the space in " dB" keeps the unit off the
        // number.
        x += arrangement.getBoundingBox(0, -1, true).getWidth();
        // An empty entry still adds an arrangement, without glyphs, so the chunks after it keep
        // their index.
        arrangements.push_back(std::move(arrangement));
        remaining = rest;
    }
    return arrangements;
}

float readoutWidth(const juce::String& text, std::optional<juce::String> editText, const juce::Font& font)
{
    float width = 0.0f;
    for (const auto& arrangement : formatReadout(text, std::move(editText), font))
        width += arrangement.getBoundingBox(0, -1, true).getWidth();
    return width;
}

void drawReadout(juce::Graphics& g, AiSliderBase& control, const juce::String& text, const juce::Font& font,
                 juce::Rectangle<float> centreIn, size_t edited, const juce::Font& caretFont)
{
    std::optional<juce::String> editText;
    if (control.numberEdit.isVisible())
        editText = control.numberEdit.text;
    auto arrangements = formatReadout(text, editText, font);

    juce::GlyphArrangement all;
    for (const auto& arrangement : arrangements)
        all.addGlyphArrangement(arrangement);
    juce::Path path;
    all.createPath(path);
    // Layout starts on the baseline y = 0, so after centring on the ink, shift.y is the baseline
    // on screen. The caret's top and bottom are measured from it.
    const auto shift = centreIn.getCentre() - path.getBounds().getCentre();
    path.applyTransform(juce::AffineTransform::translation(shift));

    juce::GlyphArrangement* editedGlyphs = nullptr;
    if (edited < arrangements.size())
    {
        // The path has already moved; the edited chunk's glyphs take the same shift so that the
        // selection box and caret line up with it. An index past the end leaves the pointer null,
        // and just the text is filled.
        editedGlyphs = &arrangements[edited];
        editedGlyphs->moveRangeOfGlyphs(0, -1, shift.x, shift.y);
    }

    const bool enabled = control.isEnabled();
    if (enabled && control.isHovering)
        control.textGlow.render(g, path);
    g.setColour(enabled ? control.findColour(juce::Slider::thumbColourId) : juce::Colour(0xff485059));
    control.numberEdit.drawEditorText(g, editedGlyphs, path, shift.y - caretFont.getAscent(),
                                      shift.y + caretFont.getDescent());
}

juce::String displaydBD(double x)
{
    return printed("%2.1f dB", x);
}

juce::String displaydBD2(double x)
{
    // Chosen on the magnitude before rounding: -9.96 reads -10.0 dB.
    return printed(std::abs(x) >= 10.0 ? "%.0f dB" : "%.1f dB", x);
}

juce::String displayPercentageD(double x)
{
    // Adding 0.5 and taking the floor sends 2.5 to 3 and -2.5 to -2, and turns -0.3 into 0 where
    // the format alone would print "-0".
    return printed("%.0f", std::floor(x + 0.5)) + "%";
}
