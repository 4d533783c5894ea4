// Text and SVG buttons.
#include "gui/toolkit/buttons.h"

#include "sdk/resources/binary_data.h"

#include <cmath>

namespace
{
// Text layout, icon scaling and the hit test share this margin, so a change moves the drawn face
// and the clickable area together.
constexpr int glowMargin = 7;

void drawBackground(juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const auto id = button.getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId;
    button.getLookAndFeel().drawButtonBackground(g, button, button.findColour(id), highlighted, down);
}

// Null, empty or unparsable data gives an empty path, which setSvg takes as a sign to keep the old
// one.
juce::Path outlineOf(const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    if (auto drawable = juce::Drawable::createFromImageData(data, size))
        return drawable->getOutlineAsPath();
    return {};
}
} // namespace

namespace brightness
{
// The order of the tests is the priority: disabled beats active, and down comes before highlighted
// because a held button is usually hovered too.
float level(const juce::Button& button, bool active, bool highlighted, bool down)
{
    if (!button.isEnabled())
        return 0.0f;
    if (active)
        return 1.0f;
    if (down)
        return 0.6f;
    if (highlighted)
        return 0.3f;
    return 0.0f;
}

juce::Colour colour(float x, juce::Colour low, juce::Colour mid)
{
    // The upper part runs from 0 just above 0.6 to 2.5 - 1.5 = 1 at full level. Below it, 0.3
    // gives 0.498, about halfway from low to mid, and 0.6 gives 0.996, so the parts meet almost
    // without a step while mid is the default.
    if (x > 0.6f)
        return juce::Colour(0xff8d9ab2).interpolatedWith(juce::Colour(0xffe8f8fd), 2.5f * x - 1.5f);
    return low.interpolatedWith(mid, 1.66f * x);
}
} // namespace brightness

TextButton2::TextButton2() = default;

void TextButton2::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    drawBackground(g, *this, highlighted, down);

    const float w = static_cast<float>(juce::jmax(0, getWidth() - 2 * glowMargin));
    const float h = static_cast<float>(juce::jmax(0, getHeight() - 2 * glowMargin));
    const auto font = getLookAndFeel().getPopupMenuFont().withHeight(0.86f * h - 0.2f);
    // Rounds the top of the text to half a unit. With h = 20 and a descent of 3.3 the sum is 7 +
    // 10 - 15 + 3.3 = 5.3, which becomes 5.5.
    const float y = std::round((glowMargin + std::floor(h / 2.0f) - 0.75f * h + font.getDescent()) * 2.0f) / 2.0f;
    const juce::Rectangle<float> area(static_cast<float>(glowMargin), y, w, h);

    // A button that does not toggle is active just while held, unlike SvgButton, where it counts
    // as active all the time.
    const bool active = getToggleState() || (!getClickingTogglesState() && down);
    auto colour = brightness::colour(brightness::level(*this, active, highlighted, down));
    if (!isEnabled() && disabledTextColour != juce::Colour())
        colour = disabledTextColour;

    g.setFont(font);
    // The glow is drawn before the text so that it lies behind it, and is stronger while the
    // button is held.
    if (isEnabled() && highlighted && active)
    {
        glow.setOpacity(down ? 1.0f : 0.75f);
        glow.render(g, getButtonText(), area, juce::Justification::centredBottom);
    }
    g.setColour(colour);
    g.drawText(getButtonText(), area, juce::Justification::centredBottom, true);
}

bool TextButton2::hitTest(int x, int y)
{
    // A button 50 wide accepts x from 7 to 42, which is 36 pixels or the width less both margins.
    return juce::TextButton::hitTest(x, y) && x >= glowMargin && x <= getWidth() - glowMargin - 1 && y >= glowMargin
           && y <= getHeight() - glowMargin - 1;
}

void TextButton2::mouseEnter(const juce::MouseEvent& e)
{
    if (onHoverChanged)
        onHoverChanged(true, hoverTag);
    // The base class tracks the hover state that paintButton receives, so this call must stay.
    juce::TextButton::mouseEnter(e);
}

void TextButton2::mouseExit(const juce::MouseEvent& e)
{
    if (onHoverChanged)
        onHoverChanged(false, hoverTag);
    juce::TextButton::mouseExit(e);
}

SvgButton::SvgButton() = default;

void SvgButton::setSvg(const char* data, int size)
{
    // A negative size becomes 0 here; cast directly it would turn into a huge length.
    auto outline = outlineOf(data, size > 0 ? static_cast<size_t>(size) : 0);
    if (!outline.isEmpty())
        path = std::move(outline);
}

void SvgButton::setSvg(const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    if (data != nullptr)
        setSvg(data, size);
}

void SvgButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::Graphics::ScopedSaveState saved(g);
    // Drawn before the icon's transform is added, since the background is laid out in the button's
    // own pixels.
    drawBackground(g, *this, highlighted, down);

    const auto bounds = path.getBounds();
    // A path without width or height would divide by zero below, so it gets no transform.
    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
    {
        const float inset = static_cast<float>(2 * padding + 2 * glowMargin);
        const float aw = juce::jmax(0.0f, static_cast<float>(getWidth()) - inset);
        const float ah = juce::jmax(0.0f, static_cast<float>(getHeight()) - inset);
        // The smaller ratio keeps the icon's proportions. A 34 by 34 button with padding 3 leaves
        // 14 by 14, so a 28 by 14 path gets s = 0.5 and is drawn 14 by 7, with 3.5 free above and
        // below.
        const float s = std::min(aw / bounds.getWidth(), ah / bounds.getHeight());
        const float origin = static_cast<float>(padding + glowMargin);
        // Scaling comes first, so the path's own offset is subtracted in scaled units.
        g.addTransform(juce::AffineTransform::scale(s).translated(
            origin + (aw - bounds.getWidth() * s) / 2.0f - bounds.getX() * s,
            origin + (ah - bounds.getHeight() * s) / 2.0f - bounds.getY() * s));
    }

    const bool active = getToggleState() || !getClickingTogglesState();
    const auto colour = brightness::colour(brightness::level(*this, active, highlighted, down), lowColour, midColour);
    if (isEnabled() && highlighted && active)
    {
        // Both glows are rendered under the icon's transform and before the fill; holding the
        // button adds the tighter one.
        glow.render(g, path);
        if (down)
            pressGlow.render(g, path);
    }
    g.setColour(colour);
    g.fillPath(path);
}

void SvgButton::mouseUp(const juce::MouseEvent& e)
{
    // Control-click counts on every platform, not only where JUCE says so.
    if ((e.mods.isPopupMenu() || e.mods.isCtrlDown()) && onPopupMenu)
    {
        // No click; the button still leaves its held-down look.
        setState(isMouseOver() ? buttonOver : buttonNormal);
        // The state is reset first, so the button no longer looks held while the handler runs.
        onPopupMenu(*this);
        return;
    }
    juce::TextButton::mouseUp(e);
}
