// The balance slider's track, thumb, animation and two-share readout.
#include "gui/toolkit/vt_slider.h"

#include "gui/toolkit/qel_knob.h"

#include <algorithm>

// Paints the track and a thumb placed by the value, then the animation or the readout, or both
// while a number is being typed. The sizes in paint all derive from the component's bounds less
// the margin. The text comes from readoutText, which passes the complement of the value to the
// text function.
VtSlider::VtSlider() : AiSliderBase(juce::Slider::LinearVertical, juce::Slider::NoTextBox)
{
}

void VtSlider::resized()
{
    numberEdit.setBounds(getLocalBounds());
    // The slider lays out its own drag area here; without the call that area would not follow the
    // new size.
    juce::Slider::resized();
}

void VtSlider::paint(juce::Graphics& g)
{
    const auto m = static_cast<float>(bump.margin);
    const float D = std::max(0.0f, static_cast<float>(getWidth()) - 2.0f * m);
    const float H = std::max(0.0f, static_cast<float>(getHeight()) - 2.0f * m);
    const juce::Rectangle<float> trackArea(m, m, D, H);
    const bool hasTrack = D > 0.0f && H > 0.0f;

    juce::Path track;
    if (hasTrack)
    {
        track.addRoundedRectangle(m, m, D, H, H / 2.0f, H / 2.0f, true, true, true, true);
        bump.paint(g, track, m, m + H);

        // The gradient spans the whole track, not the thumb, so the thumb's colours change as it
        // moves.
        juce::ColourGradient gradient(juce::Colour(0xffe6b41d), m, m, juce::Colour(0xff6b52cc), m + D, m, false);
        gradient.addColour(0.5, juce::Colour(0xff000000));
        g.setGradientFill(gradient);
        // Half the track long, moving by half the track over the range.
        const auto p = static_cast<float>(valueToProportionOfLength(getValue()));
        // With D = 200 the thumb is 88 long: at p = 0 it starts 6 in from the track's left end, at
        // p = 1 it runs from 106 to 194, again 6 short of the end.
        const juce::Rectangle<float> thumb(m + 6.0f + p * D / 2.0f, m + 6.0f, std::max(0.0f, D / 2.0f - 12.0f),
                                           std::max(0.0f, H - 12.0f));
        g.fillRoundedRectangle(thumb, thumb.getHeight() / 2.0f);
    }

    if (isAnimating())
    {
        if (!hasTrack)
            return;
        juce::Graphics::ScopedSaveState saved(g);
        // Clipped before the transform is added, because the track is in component coordinates.
        // The saved state ends with this block, so the readout below is neither clipped nor scaled
        // by it.
        g.reduceClipRegion(track);
        // The 322 × 60 canvas overhangs the track by 5 % at each end.
        g.addTransform(juce::AffineTransform::translation(-161.0f, -30.0f)
                           .scaled(D * 1.1f / 322.0f)
                           .translated(trackArea.getCentre()));
        drawAnimationFrame(g, 322.0f, 60.0f);
        // What is being typed shows over the animation.
        if (!numberEdit.isVisible())
            return;
    }

    const auto font = getLookAndFeel().getPopupMenuFont();
    drawReadout(g, *this, readoutText(), font.withHeight(0.688f * H - 0.2f), trackArea, 2, font);
}

juce::String VtSlider::readoutText()
{
    return getTextFromValue(100.0 - getValue());
}
