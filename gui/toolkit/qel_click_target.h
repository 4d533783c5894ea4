#pragma once
// An invisible press target: reports presses and releases, paints nothing.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QelClickTarget : public juce::Component
{
public:
    void mouseDown(const juce::MouseEvent&) override
    {
        if (onPress)
            onPress(true);
    }
    void mouseUp(const juce::MouseEvent&) override
    {
        if (onPress)
            onPress(false);
    }

    std::function<void(bool)> onPress;
};
