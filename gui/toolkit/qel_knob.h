#pragma once
// The editor's rotary knobs: a raised round face with a value arc, a numeric
// readout in its centre and a caption below. The readout machinery (numbers
// at full size, units at 80 %, the inline entry's text in place of the last
// number) is shared with the balance slider. Message thread only.

#include "gui/toolkit/ai_slider_base.h"
#include "gui/toolkit/neumorphic_bump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class QelKnob : public AiSliderBase
{
public:
    // Rotary vertical-drag style, no text box.
    QelKnob();

    void mouseDoubleClick(const juce::MouseEvent& e) override;
    // Only points inside the circle inscribed in the whole bounds count.
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Cap height of the readout's numbers.
    virtual float calcFontCapHeight();

    // The value arc (from 12 o'clock on a range through zero), with the track
    // and the hover glow while enabled.
    void paintKnobArc(juce::Graphics& g);
    // The title in the bottom band of the area, snapped to device pixels.
    void paintLabel(juce::Graphics& g, juce::Rectangle<float> area);

    NeumorphicBump bump{21};
    float zeroAngle = juce::MathConstants<float>::twoPi;
    // False: neither arcs nor readout (the ceiling knob while Unity is on).
    bool showValue = true;

protected:
    // Knob geometry from the current size: margin, diameter, centre, stroke.
    struct Geometry
    {
        float m, D, H, s;
        juce::Point<float> c;
    };
    Geometry geometry() const;
    // The bump and, when `gradientFace`, the radial face.
    void paintFace(juce::Graphics& g, bool gradientFace);
    // The clipped animation frame over the face.
    void paintAnimation(juce::Graphics& g);
    // The readout in the knob's font, centred on the knob; one too wide for
    // the face is drawn smaller.
    void paintValueReadout(juce::Graphics& g);
};

// The text split into number and unit chunks laid out on one baseline from
// x = 0; with editText, the last number (no digit or sign after it) shows
// editText instead.
std::vector<juce::GlyphArrangement> formatReadout(const juce::String& text, std::optional<juce::String> editText,
                                                  const juce::Font& font);

// The width of that readout, whitespace included.
float readoutWidth(const juce::String& text, std::optional<juce::String> editText, const juce::Font& font);

// Draws a readout of `control`: the text formatted in `font`, centred in
// `centreIn`, glowing while hovered, with the inline entry's selection and
// caret over arrangement number `edited` (top and bottom of the caret from
// `caretFont`'s ascent and descent).
void drawReadout(juce::Graphics& g, AiSliderBase& control, const juce::String& text, const juce::Font& font,
                 juce::Rectangle<float> centreIn, size_t edited, const juce::Font& caretFont);

// Readout texts: "%2.1f dB"; "%.0f dB" from magnitude 10, else "%.1f dB";
// the nearest integer (halves up) and "%".
juce::String displaydBD(double x);
juce::String displaydBD2(double x);
juce::String displayPercentageD(double x);
