#pragma once
// The clip/limit balance: a raised pill-shaped track with a half-length
// thumb coloured amber to black to violet, and a readout of both shares
// centred on the track. Drag, wheel, entry and animation come from the
// slider base. Message thread only.

#include "gui/toolkit/ai_slider_base.h"
#include "gui/toolkit/neumorphic_bump.h"

class VtSlider : public AiSliderBase
{
public:
    // Linear vertical style, no text box; the editor switches it to
    // horizontal and gives it its animation and text function.
    VtSlider();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The text of the readout: the text function of 100 − value, so the
    // editor's function, which prints its argument's share first, shows the
    // left end's share first and the value second.
    juce::String readoutText();

    NeumorphicBump bump{21};
};
