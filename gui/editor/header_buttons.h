#pragma once
// The header's building blocks: the icon and text buttons made of nui
// elements with the style records they share, the preset bar's image button
// with its three coloured images, and the snapped outline the header's
// painters draw. Message thread only.

#include "gui/toolkit/nui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Presses reach the state (a disabled state ignores them); the constructor
// wires press and hover, the owner sets icon, style rule and callbacks, adds
// body, icon and target to its component and places them with place().
struct HeaderSvgButton
{
    HeaderSvgButton();
    HeaderSvgButton(const HeaderSvgButton&) = delete;
    HeaderSvgButton& operator=(const HeaderSvgButton&) = delete;

    nui::MouseTarget mouseTarget;
    nui::Rectangle body;
    nui::Svg icon;
    nui::ButtonState2 buttonState;
};

struct HeaderTextButton
{
    HeaderTextButton();
    HeaderTextButton(const HeaderTextButton&) = delete;
    HeaderTextButton& operator=(const HeaderTextButton&) = delete;

    nui::MouseTarget mouseTarget;
    nui::Rectangle body;
    nui::Label label;
    nui::ButtonState2 buttonState;
};

// Filled and chained by the header.
struct HeaderButtonStyles
{
    nui::Style disabled;
    nui::Style normal;
    nui::Style hover;
    nui::Style active;
};

// Target at b, body b grown by the 12-pixel visual margin, icon or label b
// shrunk by 10 (sizes at least 0) and grown by 12.
void place(HeaderSvgButton& button, juce::Rectangle<int> b);
void place(HeaderTextButton& button, juce::Rectangle<int> b);

// The preset bar's icon buttons: the image inset by the edge indent alone.
class PresetButton : public juce::DrawableButton
{
public:
    using juce::DrawableButton::DrawableButton;
    juce::Rectangle<float> getImageBounds() const override;
};

// Normal, hover and pressed images from one SVG, its first plain colour
// replaced by three greys; the drawables go into the store, which must
// outlive the button. Data that makes no drawable leaves the button as it is.
void initDrawableButton(std::vector<std::unique_ptr<juce::Drawable>>& store, juce::DrawableButton& button,
                        const char* svgData, int svgSize);

// A rounded outline that lies inside `area` with its stroke on whole device
// pixels: width max(1, round(device scale)) device pixels, returned in
// `strokeWidth` in component units.
juce::Rectangle<float> snappedOutline(const SnapTransforms& snap, juce::Rectangle<float> area, float& strokeWidth);
