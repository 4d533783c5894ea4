#pragma once
// Stand-ins for the static background and the main panel until those land:
// the same 2100 × 1120 design space, the background painted through a cached
// image. Message thread only.

#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PlaceholderBackground : public juce::Component
{
public:
    PlaceholderBackground();
    void paint(juce::Graphics& g) override;

private:
    shadows::InnerShadow innerLight{juce::Colour(0xccd2d2d2), 6, {4, 4}};
    shadows::InnerShadow innerDark{juce::Colour(0x59000000), 6, {-4, -4}};
};

class PlaceholderPanel : public juce::Component
{
public:
    PlaceholderPanel();
};
