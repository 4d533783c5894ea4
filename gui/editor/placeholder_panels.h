#pragma once
// Stand-ins for the static background and the main panel until those land:
// the same 2100 × 1120 design space, the background painted through a cached
// image. Message thread only.

#include "gui/editor/header_panel.h"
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

// Holds the header at its place until the main panel lands.
class PlaceholderPanel : public juce::Component
{
public:
    explicit PlaceholderPanel(IGuiHost2* host);

    static constexpr int bypassHandle = 1868562756;
    static constexpr int unityHandle = 1850850224;
    HeaderPanel header;
};
