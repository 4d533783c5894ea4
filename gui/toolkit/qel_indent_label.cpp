// Engraved labels.
#include "gui/toolkit/qel_indent_label.h"

QelIndentLabel::QelIndentLabel() = default;

void QelIndentLabel::resetBlurs()
{
    // The cache renders again only on a change: change and change back.
    const auto p = innerShadow.getParameters();
    innerShadow.setRadius(p.radius + 1);
    innerShadow.setOffset(p.offset + juce::Point<int>(1, 1));
    innerShadow.setRadius(p.radius);
    innerShadow.setOffset(p.offset);
}

void QelIndentLabel::paint(juce::Graphics& g)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(getLookAndFeel().getLabelFont(*this), getText(), 0.0f, 0.0f);
    juce::Path text;
    glyphs.createPath(text);
    if (text.isEmpty())
        return;

    juce::Graphics::ScopedSaveState saved(g);
    // The glyphs are laid out from the origin, and the shift is taken from the outline's bounds,
    // so the visible ink is centred rather than the font's line box.
    const auto centre = getLocalBounds().toFloat().getCentre() - text.getBounds().getCentre();
    // Moving the context instead of the path keeps the path the same wherever the label's centre
    // lies, so the inner shadow's cached shape still matches.
    g.addTransform(juce::AffineTransform::translation(centre));
    g.setColour(juce::Colours::white.withMultipliedAlpha(0.4f));
    g.strokePath(text, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                 juce::AffineTransform::translation(1.0f, 1.0f));
    // An alpha of 0x1a is 26 of 255, about 10 %. The rim is already down, so this fill and the
    // inner shadow go over it.
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x1a)));
    g.fillPath(text);
    innerShadow.render(g, text);
}

void QelIndentLabel::mouseEnter(const juce::MouseEvent&)
{
    if (onHoverChanged)
        onHoverChanged(true, hoverTag);
}

void QelIndentLabel::mouseExit(const juce::MouseEvent&)
{
    if (onHoverChanged)
        onHoverChanged(false, hoverTag);
}
