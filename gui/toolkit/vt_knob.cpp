// The product knob's animation and readout sizes; the clip-curve knob.
#include "gui/toolkit/vt_knob.h"

#include <algorithm>
#include <cmath>

namespace
{
// Where the next knob's animation starts; shared by every editor.
int32_t nextStartFrame = 0;
} // namespace

// Staggers the disabled animations of successive knobs, picks the readout size from the knob's
// width and draws the clip knob as a waveform. The constructor advances a counter shared by all
// knobs, so construction order decides each start frame. ClipKnob's paint turns the current value
// into a proportion and hands it to clipCurve, which returns only a path; paint adds the glow and
// colour.
VtKnob::VtKnob()
{
    disabledAnimation = makeSharedAnimation("knob_disabled_gif");
    // An empty animation would mean a modulo by zero, so it resets the counter instead. With 100
    // frames and the counter at 0, successive knobs start at 40, 80, 20, 60 and 0.
    const auto frames = static_cast<int32_t>(disabledAnimation->frames.size());
    // Wrapped, so that every knob starts on a frame it can show.
    nextStartFrame = frames > 0 ? (nextStartFrame + startFrameStep) % frames : 0;
    disabledAnimation->currentFrame = nextStartFrame;
}

float VtKnob::calcFontCapHeight()
{
    const float d = static_cast<float>(getWidth()) - 2.0f * static_cast<float>(bump.margin);
    if (d < 50.0f)
        return 14.0f;
    if (d < 90.0f)
        return 19.0f;
    return 30.0f;
}

juce::Path ClipKnob::clipCurve(juce::Point<float> c, float D, double p)
{
    // 0.49 rather than 0.5 keeps the divisor above zero: k falls from 1 at p = 0 to about 0.03 at
    // p = 1, where the clamped sine is nearly square.
    const auto k = static_cast<float>(std::sin(juce::MathConstants<double>::halfPi
                                               - 0.49 * juce::MathConstants<double>::pi * p));
    juce::Path curve;
    bool first = true;
    for (float t = 0.0f; t <= 1.0f; t += 0.02f)
    {
        const float x = c.x + D * (0.48f * t - 0.24f);
        const float wave = std::sin(juce::MathConstants<float>::twoPi * t) / k;
        // Subtracted because y grows downwards; with D = 100 the peaks lie 19.2 from the centre.
        const float y = c.y - 0.192f * D * std::clamp(wave, -1.0f, 1.0f);
        if (first)
            curve.startNewSubPath(x, y);
        else
            curve.lineTo(x, y);
        first = false;
    }
    return curve;
}

void ClipKnob::paint(juce::Graphics& g)
{
    paintFace(g, false);
    const auto geo = geometry();
    if (isAnimating())
    {
        // The animation takes the place of the arc and the curve.
        paintAnimation(g);
        if (numberEdit.isVisible())
            paintValueReadout(g);
    }
    else if (showValue)
    {
        paintKnobArc(g);
        if (geo.D > 0.0f)
        {
            const auto curve = clipCurve(geo.c, geo.D, valueToProportionOfLength(getValue()));
            const juce::PathStrokeType stroke(geo.s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            const bool enabled = isEnabled();
            if (enabled && isHovering)
                arcGlow.render(g, curve, stroke);
            // Greyed while the number is typed over it.
            g.setColour(enabled && !numberEdit.isVisible() ? findColour(juce::TextButton::textColourOnId)
                                                           : juce::Colour(0xff343b44));
            g.strokePath(curve, stroke);
        }
        if (numberEdit.isVisible())
            paintValueReadout(g);
    }
    paintLabel(g, {geo.m, geo.m, geo.D, geo.H});
}
