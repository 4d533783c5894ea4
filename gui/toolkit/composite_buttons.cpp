// Style records and selection of the composite buttons.
#include "gui/toolkit/composite_buttons.h"

namespace
{
// The record stores a plain pointer to its parent, so the parent must outlive it and keep its
// address.
nui::Style colourRecord(juce::Colour foreground, nui::Style* parent = nullptr)
{
    nui::Style s;
    s.parent = parent;
    s.colors[nui::Style::foreground] = foreground;
    return s;
}

shadows::ShadowParameters<int> glow(juce::Colour colour, int radius)
{
    return {colour, radius, {}, 0, false};
}

// Presses restyle at once (a toggle changes only at release); hover restyles.
template <typename Button>
void connect(Button& b)
{
    // The handlers hold the button by reference, so it must not move once connected.
    b.mouseTarget.onPress = [&b](const bool& down) {
        // A press can change the look without changing the state, because shownPressed reads the
        // mouse target. Such a press is restyled here; when the state did change, this handler
        // adds no restyle of its own.
        const bool before = b.buttonState.state;
        b.buttonState.handlePress(down);
        if (b.buttonState.state == before)
            b.buttonState.updateStyle();
    };
    b.mouseTarget.onHover = [&b](const bool&) { b.buttonState.updateStyle(); };
    b.buttonState.updateStyle = [&b] { b.applyStyle(); };
    // Applies the first style, so constructors fill their records before they call connect.
    b.applyStyle();
}

// A disabled button does not react, so it does not look pressed either.
bool shownPressed(const nui::MouseTarget& target, const nui::ButtonState2& state)
{
    return target.pressed && state.enabled;
}

void restyle(nui::Visual& visual, nui::Style& style)
{
    // The visual points at the record instead of copying it, so the record must live as long as
    // the visual uses it.
    visual.style = &style;
    visual.repaint();
}
} // namespace

AiButton::AiButton()
{
    styles.textOff = colourRecord(juce::Colour(0xff325c8e));
    styles.textOn = colourRecord(juce::Colour(0xff4782c8));
    styles.textOn.shadow = glow(juce::Colour(0xff4782c8), 12);
    // The parent is a sibling record in the same object; a copied button would still point into
    // the one it was copied from.
    styles.bodyOff.parent = &styles.textOff;
    styles.bodyOff.fills[nui::Style::fill] = juce::Colours::black;
    styles.bodyOn.parent = &styles.textOn;
    styles.bodyOn.fills[nui::Style::fill] = juce::Colours::black;
    connect(*this);
}

void AiButton::applyStyle()
{
    auto& text = buttonState.state ? styles.textOn : styles.textOff;
    restyle(label, text);
    restyle(icon, text);
    // The body lights up as soon as the button is held, while text and icon follow the state. An
    // off button being pressed thus shows a lit body with dim text.
    restyle(body, buttonState.state || shownPressed(mouseTarget, buttonState) ? styles.bodyOn : styles.bodyOff);
}

void AiButton::addTo(juce::Component& parent)
{
    // JUCE puts later children in front, so the mouse target lies behind the visuals, and where
    // they overlap it gets just the clicks they let through.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&mouseTarget, &body, &icon, &label})
        parent.addAndMakeVisible(c);
}

TpButton::TpButton()
{
    styles.off = colourRecord(juce::Colours::white.darker(0.4f));
    styles.on = colourRecord(juce::Colours::white);
    styles.on.shadow = glow(juce::Colours::white, 12);
    connect(*this);
}

void TpButton::applyStyle()
{
    // Being held does not count here, so the look changes with the state alone.
    auto& s = buttonState.state ? styles.on : styles.off;
    restyle(label, s);
    restyle(icon, s);
}

void TpButton::addTo(juce::Component& parent)
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{&mouseTarget, &label, &icon})
        parent.addAndMakeVisible(c);
}

RoundTextButton::RoundTextButton()
{
    styles.textOff = colourRecord(juce::Colour(0xff313f52));
    styles.textOn = colourRecord(juce::Colour(0xffcadfff));
    styles.textPressed.parent = &styles.textOn;
    styles.textPressed.shadow = glow(juce::Colour(0xffcadfff), 8);
    styles.bodyOff = colourRecord(juce::Colour(0xff313f52));
    // The cast picks the 8-bit overload of withAlpha, where 0x1a is 26 of 255, about 10 % opacity;
    // the float overload expects 0 to 1.
    styles.bodyOff.fills[nui::Style::fill] =
        nui::Style::GradientSpec{juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x1a)),
                                 juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1a)), false};
    styles.bodyOn.parent = &styles.bodyOff;
    styles.bodyOn.fills[nui::Style::fill] = nui::Style::GradientSpec{
        juce::Colours::transparentBlack, juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x66)), true};
    connect(*this);
}

void RoundTextButton::applyStyle()
{
    const bool pressed = shownPressed(mouseTarget, buttonState);
    // Pressed is tested first, so a held button glows whether it is on or off. The body has no
    // look of its own for this and shares the on style.
    restyle(label, pressed ? styles.textPressed : buttonState.state ? styles.textOn : styles.textOff);
    restyle(body, buttonState.state || pressed ? styles.bodyOn : styles.bodyOff);
}

void RoundTextButton::addTo(juce::Component& parent)
{
    // Here the mouse target is added last, so it lies in front of body and label and is offered
    // the mouse before them.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&body, &label, &mouseTarget})
        parent.addAndMakeVisible(c);
}
