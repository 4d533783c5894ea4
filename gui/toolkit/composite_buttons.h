#pragma once
// The main panel's on/off buttons, built from nui elements: the AI button (a
// pill with an icon and a label), the true-peak button (icon and label) and
// the round ADC button (a disc with a label). Each holds its elements, mouse
// target, state and style records by value, so it is neither copied nor
// moved. Presses reach the state, hover and press changes restyle the
// visuals. The owner sets texts, icon and tooltip, adds the elements in the
// order addTo uses and places them. Message thread only.

#include "gui/toolkit/nui.h"

struct AiButton
{
    AiButton();
    AiButton(const AiButton&) = delete;
    AiButton& operator=(const AiButton&) = delete;

    // Label and icon follow the state; the body also lights while pressed.
    // Repaints what it restyles.
    void applyStyle();
    // Adds the elements as visible children: target, body, icon, label.
    void addTo(juce::Component& parent);

    nui::ButtonState2 buttonState;
    nui::MouseTarget mouseTarget;
    nui::Label label;
    nui::Rectangle body;
    nui::Svg icon;
    struct
    {
        nui::Style textOff, textOn, bodyOff, bodyOn;
    } styles;
};

struct TpButton
{
    TpButton();
    TpButton(const TpButton&) = delete;
    TpButton& operator=(const TpButton&) = delete;

    void applyStyle();
    // Target, label, icon.
    void addTo(juce::Component& parent);

    nui::ButtonState2 buttonState;
    nui::MouseTarget mouseTarget;
    nui::Label label;
    nui::Svg icon;
    struct
    {
        nui::Style off, on;
    } styles;
};

struct RoundTextButton
{
    RoundTextButton();
    RoundTextButton(const RoundTextButton&) = delete;
    RoundTextButton& operator=(const RoundTextButton&) = delete;

    // The label glows while pressed; the body darkens when on or pressed.
    void applyStyle();
    // Body, label, target.
    void addTo(juce::Component& parent);

    nui::MouseTarget mouseTarget;
    nui::ButtonState2 buttonState;
    nui::Rectangle body;
    nui::Label label;
    struct
    {
        nui::Style textOff, textOn, textPressed, bodyOff, bodyOn;
    } styles;
};
