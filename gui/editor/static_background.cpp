/*
 * Paints the fixed artwork behind the controls, all in design units. The resized method fills the
 * tick positions, column centres and labels of both meter scales, and paint reads them, so a
 * layout has to come before the scales appear. Painting goes from back to front: black ground,
 * grey panel face, display outline, scales, then the two knob group outlines. The panel face, tick
 * marks and outline vertices go through the pixel snapper, which keeps their edges crisp at the
 * current scale.
 */
#include "gui/editor/static_background.h"

#include "gui/toolkit/pixel_snapper.h"

#include <cmath>

namespace
{
const juce::Colour scaleColour(0xff373d47);

// The display's outline: rounded corners and a dip in the bottom edge that
// makes room for the AI button.
juce::Path displayOutline()
{
    juce::Path p;
    p.startNewSubPath(40, 184);
    p.cubicTo(40, 173, 49, 164, 60, 164);
    p.lineTo(2040, 164);
    p.cubicTo(2051, 164, 2060, 173, 2060, 184);
    p.lineTo(2060, 594);
    p.cubicTo(2060, 605, 2051, 614, 2040, 614);
    p.lineTo(1500, 614);
    // The dip falls from y = 614 to 679, is flat between x = 833 and 1267, and is centred on x =
    // 1050.
    p.cubicTo(1383.5f, 614, 1383.5f, 679, 1267, 679);
    p.lineTo(833, 679);
    p.cubicTo(716.5f, 679, 716.5f, 614, 600, 614);
    p.lineTo(60, 614);
    p.cubicTo(49, 614, 40, 605, 40, 594);
    p.closeSubPath();
    return p;
}

// The outline of the lower left knob group, its vertices on the device grid
// for the stroke width; mirrored, the right group's (the panel is symmetric
// about x = 1050).
juce::Path knobGroupOutline(const SnapTransforms& snap, int deviceWidth, bool mirrored)
{
    const auto x = [mirrored](float v) { return mirrored ? 2100.0f - v : v; };
    // Vertices are mirrored first and snapped second, so the right group lands on the device grid
    // by itself: its outer edge is 2100 - 66 = 2034 before snapping.
    const auto at = [&](float px, float py) { return snap.snapStrokeCentre({x(px), py}, deviceWidth); };
    juce::Path p;
    const auto curve = [&](float x1, float y1, float x2, float y2, float px, float py) {
        // Only the end point is snapped; the control points keep their design positions.
        p.cubicTo({x(x1), y1}, {x(x2), y2}, at(px, py));
    };
    p.startNewSubPath(at(66, 696));
    curve(66, 679.5f, 79.5f, 666, 96, 666);
    p.lineTo(at(625, 666));
    curve(680, 666, 725, 711, 725, 766);
    p.lineTo(at(725, 964));
    curve(725, 980.5f, 711.5f, 994, 695, 994);
    p.lineTo(at(166, 994));
    curve(111, 994, 66, 949, 66, 894);
    p.closeSubPath();
    return p;
}
} // namespace

StaticBackground::StaticBackground()
{
    setName("background");
    // An opaque component must cover its whole area; the black fill at the start of paint does
    // that.
    setOpaque(true);
    setInterceptsMouseClicks(false, false);
}

StaticBackground::~StaticBackground() = default;

void StaticBackground::resized()
{
    // Layout can run many times and the loops below append, so old entries have to go first.
    lufsTicks.clear();
    lufsColumns.clear();
    lufsTexts.clear();
    peakTicks.clear();
    peakColumns.clear();
    peakTexts.clear();
    // Both scales span the meters' inner areas: top 210 + 4 to bottom - 4.
    for (int k = 0; k <= 6; ++k)
    {
        lufsTexts.push_back(juce::String(6 * k));
        // For k = 3 this is 214 + 121 = 335, the tick labelled 18; the last tick is at 456.
        lufsTicks.push_back(214.0f + static_cast<float>(k) * 242.0f / 6.0f);
        peakTicks.push_back(214.0f + static_cast<float>(k) * 286.0f / 6.0f);
    }
    // The peak labels sit on evenly spaced ticks although their values double from 6 to 96, so
    // this scale is not linear in its numbers.
    for (const char* t : {"0", "6", "12", "24", "48", "96", "~"})
        peakTexts.push_back(t);
    lufsColumns = {78.0f, 134.0f, 186.0f, 242.0f};
    peakColumns = {1996.5f, 1944.5f, 1892.5f};
}

void StaticBackground::paint(juce::Graphics& g)
{
    const auto& snap = PixelSnapper2::get(this);
    g.fillAll(juce::Colour(0xff000000));

    // Panel face.
    const auto corner = snap.snapPoint({20.0f, 144.0f});
    juce::Path face;
    face.addRoundedRectangle(corner.x, corner.y, snap.snapLength(2060.0f), snap.snapLength(956.0f),
                             snap.snapLength(20.0f));
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xffe4e4e4), 20.0f, 144.0f, juce::Colour(0xff888888), 20.0f, 1100.0f, false));
    g.fillPath(face);
    innerLight.render(g, face);
    innerDark.render(g, face);

    auto outline = displayOutline();
    // 164 is the outline's top edge and 614 its bottom edge beside the dip.
    bump.paint(g, outline, 164.0f, 614.0f);

    // Tick marks: two LUFS columns, the two peak columns beside the gain-reduction one.
    g.setColour(scaleColour);
    const auto tick = [&](float x, float y) {
        // The 10 by 3 mark is centred on (x, y); its corner and its size are snapped separately.
        const auto p = snap.snapPoint({x - 5.0f, y - 1.5f});
        g.fillRect(juce::Rectangle<float>(p.x, p.y, snap.snapLength(10.0f), snap.snapLength(3.0f)));
    };
    // Before the first layout these vectors are empty, and the fixed indices below would run past
    // their ends.
    if (lufsColumns.size() == 4 && peakColumns.size() == 3)
    {
        for (float v : lufsTicks)
        {
            tick(lufsColumns[1], v);
            tick(lufsColumns[2], v);
        }
        for (float v : peakTicks)
        {
            tick(peakColumns[0], v);
            tick(peakColumns[2], v);
        }

        g.setFont(juce::Font(20.0f, juce::Font::plain));
        const auto number = [&](const juce::String& text, float cx, float cy) {
            g.drawText(text, juce::Rectangle<float>(cx - 30.0f, cy - 13.0f, 60.0f, 26.0f), juce::Justification::centred,
                       true);
        };
        for (size_t k = 0; k < lufsTexts.size() && k < lufsTicks.size(); ++k)
        {
            number(lufsTexts[k], lufsColumns[0], lufsTicks[k]);
            number(lufsTexts[k], lufsColumns[3], lufsTicks[k]);
        }
        for (size_t k = 0; k < peakTexts.size() && k < peakTicks.size(); ++k)
            number(peakTexts[k], peakColumns[1], peakTicks[k]);
    }

    // Outlines of the lower knob groups.
    const int deviceWidth = std::max(1, juce::roundToInt(4.0f * snap.toDevice.mat00));
    // deviceWidth is the stroke in whole device pixels, at least 1 (a scale of 0.5 gives 2), and
    // guides the vertex snapping; the stroke itself uses the snapped length.
    outlineWidth = snap.snapLength(4.0f);
    g.setColour(juce::Colour(0xff646b78));
    const juce::PathStrokeType stroke(outlineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.strokePath(knobGroupOutline(snap, deviceWidth, false), stroke);
    g.strokePath(knobGroupOutline(snap, deviceWidth, true), stroke);
}
