#pragma once
// The header's look-and-feels: outlined rounded buttons for the header and
// its dialogs, and one that draws no button background for the logos.
// Message thread only.

#include "gui/editor/qel_look_and_feel.h"

class HeaderPanelLookAndFeel : public QelLookAndFeel
{
public:
    // A snapped outline in the text colour (on while toggled on or held
    // down); a faint fill of the background colour while held or hovered,
    // dark grey when disabled. Corners on a connected edge stay square.
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // The bold face at 15.28.
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
};

class HeaderPanelLookAndFeel2 : public QelLookAndFeel
{
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
};
