#pragma once
// The maker's editor base: the editor's tooltip window, its design size at
// zoom 1 and the zoom in use. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

class QelEditor : public juce::AudioProcessorEditor
{
public:
    explicit QelEditor(juce::AudioProcessor& processor);

    // Sets the zoom factor: stores it and sizes the window.
    virtual void setZoom(float zoom) = 0;

    float getZoom() const { return zoom; }

protected:
    // Tips appear only once the header's tooltip switch shortens this delay.
    juce::TooltipWindow tooltipWindow{this, 1000000};
    int designWidth = 1050;
    int designHeight = 560;
    float zoom = 1.0f;
};
