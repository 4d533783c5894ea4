/*
 * Wires, places and colours the header's buttons and computes the outline its painters stroke. The
 * two composite buttons share one wiring template, run by their constructors, and one placement
 * routine, so a change to either reaches both kinds. Pointer events go from the mouse target into
 * the button state, whose style callback redraws the look. The drawable helpers work apart from
 * that path, on JUCE's own image button.
 */
#include "gui/editor/header_buttons.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// A toggle changes only at release; the press still restyles at once so the
// pressed look shows.
template <typename Button>
void wire(Button& b)
{
    // Both callbacks keep a reference to the button, so it must stay at its address for as long as
    // its target can fire. The style callback is tested at each call because the owner sets it
    // after construction.
    b.mouseTarget.onPress = [&b](const bool& down) {
        const bool before = b.buttonState.state;
        b.buttonState.handlePress(down);
        if (b.buttonState.state == before && b.buttonState.updateStyle)
            b.buttonState.updateStyle();
    };
    b.mouseTarget.onHover = [&b](const bool&) {
        if (b.buttonState.updateStyle)
            b.buttonState.updateStyle();
    };
}

void placeParts(nui::MouseTarget& target, nui::Rectangle& body, juce::Component& content, juce::Rectangle<int> b)
{
    target.setBounds(b);
    // For b at (20, 10) sized 40 × 30, the body is (8, -2) sized 64 × 54 and the content (18, 8)
    // sized 44 × 34. Content never gets smaller than 24 × 24, even when b is under 20 wide.
    body.setBounds(b.getX() - 12, b.getY() - 12, std::max(0, b.getWidth() + 24), std::max(0, b.getHeight() + 24));
    content.setBounds(b.getX() - 2, b.getY() - 2, std::max(b.getWidth() - 20, 0) + 24,
                      std::max(b.getHeight() - 20, 0) + 24);
}

// The fill, or else the stroke, of a shape when it is one opaque-ish colour.
std::optional<juce::Colour> plainColour(const juce::FillType& fill)
{
    // A fully transparent fill counts as none, so an icon drawn only with lines yields its stroke
    // colour.
    if (fill.isColour() && fill.colour.getAlpha() != 0)
        return fill.colour;
    return std::nullopt;
}
} // namespace

HeaderSvgButton::HeaderSvgButton()
{
    wire(*this);
}

HeaderTextButton::HeaderTextButton()
{
    wire(*this);
}

void place(HeaderSvgButton& button, juce::Rectangle<int> b)
{
    placeParts(button.mouseTarget, button.body, button.icon, b);
}

void place(HeaderTextButton& button, juce::Rectangle<int> b)
{
    placeParts(button.mouseTarget, button.body, button.label, b);
}

juce::Rectangle<float> PresetButton::getImageBounds() const
{
    auto r = getLocalBounds();
    if (getStyle() == ImageStretched)
        return r.toFloat();
    int indentX = getEdgeIndent();
    int indentY = getEdgeIndent();
    if (getStyle() == ImageOnButtonBackground || getStyle() == ImageOnButtonBackgroundOriginalSize)
    {
        // A quarter from each side leaves the middle half, unless the edge indent is larger.
        indentX = std::max(getWidth() / 4, indentX);
        indentY = std::max(getHeight() / 4, indentY);
    }
    else if (getStyle() == ImageAboveTextLabel)
    {
        // The strip kept for the text is a quarter of the height, at most 16: 10 at height 40, 16
        // at height 100.
        r = r.withTrimmedBottom(std::min(16, static_cast<int>(std::lround(getHeight() * 0.25))));
    }
    return juce::Rectangle<int>(r.getX() + indentX, r.getY() + indentY, std::max(0, r.getWidth() - 2 * indentX),
                                std::max(0, r.getHeight() - 2 * indentY))
        .toFloat();
}

void initDrawableButton(std::vector<std::unique_ptr<juce::Drawable>>& store, juce::DrawableButton& button,
                        const char* svgData, int svgSize)
{
    if (svgData == nullptr || svgSize <= 0)
        return;
    auto normal = juce::Drawable::createFromImageData(svgData, static_cast<size_t>(svgSize));
    if (normal == nullptr)
        return;
    // Copied before any recolouring, since each replacement has to find the original colour.
    auto hover = normal->createCopy();
    auto pressed = normal->createCopy();

    juce::Colour original;
    for (auto* child : normal->getChildren())
    {
        const auto* shape = dynamic_cast<const juce::DrawableShape*>(child);
        if (shape == nullptr)
            continue;
        if (auto c = plainColour(shape->getFill()))
            original = *c;
        else if (auto s = plainColour(shape->getStrokeFill()))
            original = *s;
        else
            continue;
        break;
    }
    normal->replaceColour(original, juce::Colour(0xFF6D7481));
    hover->replaceColour(original, juce::Colour(0xFFB0BBCF));
    pressed->replaceColour(original, juce::Colour(0xFF4D525B));

    button.setImages(normal.get(), hover.get(), pressed.get());
    store.push_back(std::move(normal));
    store.push_back(std::move(hover));
    store.push_back(std::move(pressed));
}

juce::Rectangle<float> snappedOutline(const SnapTransforms& snap, juce::Rectangle<float> area, float& strokeWidth)
{
    // At a device scale of 1.5 the stroke is 2 device pixels, or 1.33 units when the inverse scale
    // is 2/3.
    const int n = std::max(1, static_cast<int>(std::lround(snap.toDevice.mat00)));
    const float b = static_cast<float>(n) * snap.fromDevice.mat00;
    strokeWidth = b;
    // The result is the stroke's centre line, hence the half-stroke inset here and the full stroke
    // width taken off each dimension.
    const auto corner = snap.snapStrokeCentre({area.getX() + b / 2.0f, area.getY() + b / 2.0f}, n);
    const float w = snap.snapLength(std::max(0.0f, area.getWidth() - b));
    const float h = snap.snapLength(std::max(0.0f, area.getHeight() - b));
    return {corner.x, corner.y, w, h};
}
