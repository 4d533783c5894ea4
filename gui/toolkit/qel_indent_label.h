#pragma once
// An engraved label: the text's outline with a light rim at the lower right,
// a faint dark fill and a dark inner edge at the upper left. Message thread.

#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QelIndentLabel : public juce::Label
{
public:
    QelIndentLabel();

    // Renders the inner shadow afresh at the next paint (after a zoom change).
    void resetBlurs();

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    shadows::InnerShadow innerShadow{juce::Colours::black, 3, {2, 2}};
    int hoverTag = 1;
    std::function<void(bool, int)> onHoverChanged = [](bool, int) {};
};
