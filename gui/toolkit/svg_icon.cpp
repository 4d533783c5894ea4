// Layered SVG icons.
#include "gui/toolkit/svg_icon.h"

#include "sdk/resources/binary_data.h"

#include <algorithm>

// Stacks embedded outlines into an icon and paints them in the order they were added. addSvg grows
// three vectors in step, so one index picks a layer's path, colour and glow, and paint relies on
// that match. The first path alone sets the fit, so later layers keep their place relative to it.
juce::Colour SvgIcon::glowColour(juce::Colour colour)
{
    const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
    const int top = std::max({r, g, b});
    if (top == 0)
        return colour.withAlpha(static_cast<juce::uint8>(255)); // black has no brightest channel
    // Integer division truncates: 200, 100, 0 becomes 255, 127, 0.
    return juce::Colour(static_cast<juce::uint8>(r * 255 / top), static_cast<juce::uint8>(g * 255 / top),
                        static_cast<juce::uint8>(b * 255 / top), static_cast<juce::uint8>(255));
}

void SvgIcon::addSvg(const char* resourceName, juce::Colour colour, int shadowRadius)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    if (data == nullptr)
        return;
    auto drawable = juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
    if (drawable == nullptr)
        return;
    // Both failure returns come before the first push, so a failed load leaves the vectors equally
    // long.
    paths.push_back(drawable->getOutlineAsPath());
    colours.push_back(colour);
    shadows.push_back(shadowRadius != 0 ? std::make_unique<shadows::DropShadow>(glowColour(colour), shadowRadius)
                                        : nullptr);
}

void SvgIcon::paint(juce::Graphics& g)
{
    if (paths.empty())
        return;
    juce::Graphics::ScopedSaveState saved(g);
    const auto first = paths.front().getBounds();
    // A flat or empty first outline gives no usable scale; the layers are then drawn in their own
    // coordinates.
    if (first.getWidth() > 0 && first.getHeight() > 0)
        g.addTransform(juce::RectanglePlacement(juce::RectanglePlacement::centred)
                           .getTransformToFit(first, getLocalBounds().toFloat()));
    for (size_t i = 0; i < paths.size(); ++i)
    {
        g.setColour(colours[i]);
        if (auto& glow = shadows[i])
        {
            // The second pass lays the same glow over the first, which makes it denser.
            glow->render(g, paths[i]);
            glow->render(g, paths[i]);
        }
        g.fillPath(paths[i]);
    }
}

void SvgIcon::mouseUp(const juce::MouseEvent& e)
{
    if (onClick)
        onClick(e);
}
