#pragma once
// The product's knobs: VtKnob adds the disabled-state animation (each knob
// starts at another frame, so they do not move in step) and a readout in
// three fixed sizes; ClipKnob, the clipper's hardness, shows the clipped
// waveform in place of the number. Message thread only.

#include "gui/toolkit/qel_knob.h"

class VtKnob : public QelKnob
{
public:
    VtKnob();

    // 14, 19 or 30 by the knob's diameter (below 50, below 90, else).
    float calcFontCapHeight() override;

    // Frames each new knob's animation starts ahead of the previous one.
    static constexpr int startFrameStep = 40;
};

class ClipKnob : public VtKnob
{
public:
    void paint(juce::Graphics& g) override;

    // One period of the sine, cut flatter as the hardness proportion p (0 to
    // 1) grows, on a knob of diameter D centred at c.
    static juce::Path clipCurve(juce::Point<float> c, float D, double p);
};
