#pragma once
// The face below the main panel: black ground, the grey panel face, the
// raised outline of the display, the meter scales and the outlines of the
// two lower knob groups, laid out in the 2100 × 1120 design space. The
// editor buffers it to an image, so it paints again only when the window's
// scale changes. Message thread only.

#include "gui/toolkit/neumorphic_bump.h"
#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class StaticBackground : public juce::Component
{
public:
    StaticBackground();
    ~StaticBackground() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    shadows::InnerShadow innerLight{juce::Colour(0xccd2d2d2), 6, {4, 4}};
    shadows::InnerShadow innerDark{juce::Colour(0x59000000), 6, {-4, -4}};
    NeumorphicBump bump{6};
    std::vector<float> lufsTicks;
    std::vector<float> lufsColumns;
    std::vector<juce::String> lufsTexts;
    std::vector<float> peakTicks;
    std::vector<float> peakColumns;
    std::vector<juce::String> peakTexts;
    float outlineWidth = 0.0f;
};
