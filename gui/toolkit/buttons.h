#pragma once
// The editor's text button and SVG button: their own text and icon rendering
// on juce::TextButton, a brightness ramp shared by both, and a hover glow.
// Message thread only.

#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brightness
{
// The ramp level of a button: 0 when it or a parent is disabled, 1 when
// active, 0.6 held down, 0.3 hovered, else 0.
float level(const juce::Button& button, bool active, bool highlighted, bool down);

// The text or icon colour at that level: from `low` through `mid` up to
// 0.6, then from 0xff8d9ab2 to 0xffe8f8fd at 1.
juce::Colour colour(float level, juce::Colour low = juce::Colour(0xff464e5a),
                    juce::Colour mid = juce::Colour(0xff8d9ab2));
} // namespace brightness

class TextButton2 : public juce::TextButton
{
public:
    TextButton2();

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Clicks land only 7 pixels or more inside every edge (the glow's room).
    bool hitTest(int x, int y) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    shadows::DropShadow glow{juce::Colour(0xffaaaaaa), 7};
    int hoverTag = 1;
    std::function<void(bool, int)> onHoverChanged = [](bool, int) {};
    // Text colour while disabled; transparent black means the ramp's.
    juce::Colour disabledTextColour;
};

class SvgButton : public juce::TextButton
{
public:
    SvgButton();

    // The outline of SVG text in memory, or of an embedded SVG; what cannot
    // be parsed leaves the previous outline. No repaint is asked for.
    void setSvg(const char* data, int size);
    void setSvg(const char* resourceName);

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // A pop-up menu click (right button, or Control held) goes to
    // onPopupMenu, when set, instead of a click.
    void mouseUp(const juce::MouseEvent& e) override;

    juce::Path path;
    int padding = 0;
    shadows::DropShadow glow{juce::Colour(0xffaaaaaa), 7};
    shadows::DropShadow pressGlow{juce::Colour(0xffaaaaaa), 3};
    juce::Colour lowColour{0xff464e5a};
    juce::Colour midColour{0xff8d9ab2};
    std::function<void(SvgButton&)> onPopupMenu;
};
