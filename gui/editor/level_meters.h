#pragma once
// The main panel's meters. They only paint what the panel stores in them
// (values arrive already measured from the processing side), each change
// followed by a repaint: no smoothing, hold or decay here. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

// A vertical level bar with a clip lamp: peak levels in dBFS or loudness in
// LUFS. Steps of 63 units from the top: 0 dB, -6, -12, -24, -48, -96, each
// halving of the level in dB one step; the bar fades out over its last 50
// units above the inner bottom.
class AiVuMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    ~AiVuMeter() override = default;

    void paint(juce::Graphics& g) override;

    // The bar top in units from the component's top for a level: never above
    // 5; levels clamped to -192..2, a NaN level counts as 2 (a full bar).
    static float barTop(float level);

    float level = 0.0f;
    bool clipLit = false;
};

// The gain-reduction bar, hanging from the top edge: empty at `emptyAt`,
// full at `fullAt`, blank while the meter or a parent is disabled.
class CompressorMeter : public juce::Component
{
public:
    ~CompressorMeter() override = default;

    void paint(juce::Graphics& g) override;

    // The shown fraction, 0 to 1; NaN (equal ends, or a NaN value) counts as 1.
    float fraction() const;

    float value = 0.0f;
    float emptyAt = 0.0f;
    float fullAt = 18.0f;
};
