/*
 * Draws a header button as one path used twice, first filled and then stroked, so the outline lies
 * over the edge of the fill. Enabled, toggled, hovered and pressed states choose the fill and the
 * outline colour, while connected edges choose the corners. The text font keeps one fixed height
 * whatever the button's height.
 */
#include "gui/editor/header_look_and_feel.h"

#include "gui/editor/header_buttons.h"
#include "gui/toolkit/pixel_snapper.h"

#include <algorithm>
#include <cmath>

void HeaderPanelLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                  const juce::Colour& backgroundColour,
                                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const juce::Rectangle<float> r(1.0f, 1.0f, static_cast<float>(button.getWidth() - 2),
                                   static_cast<float>(button.getHeight() - 2));
    float b = 1.0f;
    const auto outline = snappedOutline(PixelSnapper2::get(&button), r, b);

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path path;
    // A corner is round only if neither edge meeting there is connected: with only the left edge
    // connected, both left corners are square and both right ones round.
    path.addRoundedRectangle(outline.getX(), outline.getY(), outline.getWidth(), outline.getHeight(), 4.0f, 4.0f,
                             !(left || top), !(right || top), !(left || bottom), !(right || bottom));

    const bool on = button.getToggleState();
    juce::Colour fill;
    // isEnabled() is false when the button or any parent is disabled.
    if (!button.isEnabled())
        fill = juce::Colour(0xFF1A1A1A).interpolatedWith(backgroundColour, 0.1f);
    else
    {
        // The factor scales the background's own alpha: an opaque colour on a button that is on
        // and held gives 255 * 0.12 = 30.6, rounded to 31. Hover counts only while the button is
        // on.
        float factor = 0.0f;
        if (on)
            factor = shouldDrawButtonAsDown ? 0.12f : (shouldDrawButtonAsHighlighted ? 0.07f : 0.0f);
        else
            factor = shouldDrawButtonAsDown ? 0.07f : 0.0f;
        const int alpha = std::min(255, static_cast<int>(std::lround(backgroundColour.getAlpha() * factor)));
        fill = backgroundColour.withAlpha(static_cast<juce::uint8>(alpha));
    }
    g.setColour(fill);
    g.fillPath(path);

    const auto id = on || shouldDrawButtonAsDown ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour(button.findColour(id));
    g.strokePath(path, juce::PathStrokeType(b));
}

juce::Font HeaderPanelLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return getAlertWindowFont().withHeight(15.28f);
}
