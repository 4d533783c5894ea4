#pragma once
// The maker's editor base: the editor's tooltip window, its design size at
// zoom 1, the zoom in use and the about screen. Message thread only.

#include "gui/editor/credit_screen.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class QelEditor : public juce::AudioProcessorEditor
{
public:
    explicit QelEditor(juce::AudioProcessor& processor);
    ~QelEditor() override;

    // Sets the zoom factor: stores it and sizes the window.
    virtual void setZoom(float zoom) = 0;

    float getZoom() const { return zoom; }

    // Scales the about screen, when there is one, over the whole editor.
    void resized() override;

    // Opens the about screen, built on first use.
    void showCredits();
    CreditScreen* getAboutScreen() { return aboutScreen.get(); }

    // How long the mouse rests on a control before its tip appears.
    void setTooltipDelay(int milliseconds);
    int getTooltipDelay() const { return tooltipDelayMs; }

    // The user area of the monitor that holds the component; tests set
    // `monitorArea` to stand in for a monitor.
    juce::Rectangle<int> monitorAreaFor(juce::Component& component) const;
    std::function<juce::Rectangle<int>()> monitorArea;

protected:
    // Tips appear only once the header's tooltip switch shortens this delay.
    static constexpr int tipsOffDelayMs = 1000000;
    juce::TooltipWindow tooltipWindow{this, tipsOffDelayMs};
    int tooltipDelayMs = tipsOffDelayMs;
    std::unique_ptr<CreditScreen> aboutScreen;
    int designWidth = 1050;
    int designHeight = 560;
    float zoom = 1.0f;
};
