#pragma once
// A layered SVG icon: each layer an embedded outline with its colour and an
// optional glow, all fitted by the first layer's bounds. Message thread only.

#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SvgIcon : public juce::Component
{
public:
    // Appends a layer from the embedded SVG; a missing or unparseable one
    // adds nothing. A non-zero radius adds a glow in the colour brightened
    // to full scale.
    void addSvg(const char* resourceName, juce::Colour colour, int shadowRadius);

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // The glow colour of a layer: each channel × 255 / the largest channel.
    static juce::Colour glowColour(juce::Colour colour);

    std::vector<juce::Path> paths;
    std::vector<juce::Colour> colours;
    std::vector<std::unique_ptr<shadows::DropShadow>> shadows;
    std::function<void(const juce::MouseEvent&)> onClick;
};
