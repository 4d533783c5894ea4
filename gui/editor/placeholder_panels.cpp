/*
 * Paints a black backdrop carrying one rounded, gradient-filled face with a light and a dark inner
 * shadow, and holds the header in a panel that itself lets clicks through.
 */
#include "gui/editor/placeholder_panels.h"

#include "gui/toolkit/pixel_snapper.h"

PlaceholderBackground::PlaceholderBackground()
{
    setName("background");
    setBufferedToImage(true);
    setOpaque(true);
}

void PlaceholderBackground::paint(juce::Graphics& g)
{
    // The component is declared opaque, so paint has to cover its corners and margins too.
    g.fillAll(juce::Colour(0xff000000));
    const auto& snap = PixelSnapper2::get(this);
    const auto corner = snap.snapPoint({20.0f, 144.0f});
    const juce::Rectangle<float> face(corner.x, corner.y, snap.snapLength(2060.0f), snap.snapLength(956.0f));
    juce::Path shape;
    shape.addRoundedRectangle(face, snap.snapLength(20.0f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe4e4e4), 20.0f, 144.0f, juce::Colour(0xff888888), 20.0f,
                                           1100.0f, false));
    g.fillPath(shape);
    innerLight.render(g, shape);
    innerDark.render(g, shape);
}

PlaceholderPanel::PlaceholderPanel(IGuiHost2* host) : header(host, bypassHandle, unityHandle)
{
    setName("main panel");
    setInterceptsMouseClicks(false, true);
    // Laid out in 2100-unit space, the header's own units are doubled.
    header.setName("header");
    // The transform scales position as well as size, so y 17 lands at 34.
    header.setTransform(juce::AffineTransform::scale(2.0f));
    header.setBounds(0, 17, 2100, 40);
    addAndMakeVisible(header);
}
