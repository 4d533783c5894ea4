#pragma once
// The toolkit's small retained widget set. Visuals (labels, SVG outlines,
// rectangles) paint themselves from a chain of style records and never take
// the mouse; an invisible mouse target over the same area turns hover, press,
// drag and option-click into callbacks, and a button state turns presses into
// a momentary or toggled state. The owner swaps its visuals' style pointers
// when its state changes. Message thread only.

#include "gui/toolkit/pixel_snapper.h"
#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <variant>

namespace nui
{
struct Style
{
    enum Id
    {
        foreground = 0,    // text, SVG fill, and the fallback of the other colours
        outline = 1,       // rectangle outline
        fill = 2,          // rectangle fill
        outlineWidth = 4,  // rectangle outline width in pixels (ints)
    };

    // Linear: `from` at the top edge to `to` at the bottom edge. Radial:
    // `from` at the centre to `to` at half the diagonal.
    struct GradientSpec
    {
        juce::Colour from;
        juce::Colour to;
        bool radial = false;
    };
    using Fill = std::variant<GradientSpec, juce::Colour>;

    Style* parent = nullptr;
    std::map<Id, juce::Colour> colors;
    std::map<Id, int> ints;
    shadows::ShadowParameters<int> shadow{{}, 0, {}, 0, false}; // radius 0: no shadow here
    std::map<Id, Fill> fills;

    // What every colour lookup that finds nothing answers.
    static const juce::Colour defaultColor;

    // Along the chain: each record's colour for the id, else its foreground;
    // white past the end.
    juce::Colour getColor(Id id) const;
    // Along the chain: each record's fill for the id, else its colour for the
    // id; past the end only the last record is asked again, for its colour
    // of the id or its foreground, else white.
    Fill getFill(Id id) const;
    // The first number for the id along the chain, else the fallback.
    int getInt(Id id, int fallback) const;
    // The first record with a non-zero shadow radius, or null.
    const Style* shadowRecord() const;
};

class Visual : public juce::Component
{
public:
    // The style used while `style` is null.
    static Style defaultStyle;

    // The drop shadow for the current style, or null when the chain has
    // none; made on first use, updated in place, dropped when gone.
    shadows::DropShadow* Blur();

    // Visuals never take the mouse: events pass to the owner's target.
    bool hitTest(int x, int y) override;

    const Style& currentStyle() const { return style != nullptr ? *style : defaultStyle; }

    Style* style = nullptr; // not owned
    std::unique_ptr<shadows::DropShadow> shadow;

protected:
    // The area inside the shadow margin.
    static constexpr int margin = 12;
    int innerWidth() const { return juce::jmax(0, getWidth() - 2 * margin); }
    int innerHeight() const { return juce::jmax(0, getHeight() - 2 * margin); }
};

class Label : public Visual
{
public:
    void paint(juce::Graphics& g) override;

    juce::String text;
};

class Svg : public Visual
{
public:
    // Keeps the outline of the embedded SVG; an unknown or unparseable
    // resource leaves the previous outline.
    void setSvg(const char* resourceName);

    void paint(juce::Graphics& g) override;
    // Refits the outline to the inner area, centred, keeping its proportions.
    void resized() override;

    juce::Point<float> drawOffset;
    juce::Path path;
};

class Rectangle : public Visual
{
public:
    Rectangle();

    void paint(juce::Graphics& g) override;

    float cornerRadius = 0.0f;
    PixelSnapper snapper;
    // Connected edges square their corners: left 1, right 2, top 4, bottom 8.
    int connectedEdges = 0;
};

class MouseTarget : public juce::Component, public juce::SettableTooltipClient
{
public:
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    // With the option (alt) key held, calls doSetDefault and nothing else.
    void mouseDown(const juce::MouseEvent& e) override;
    // While pressed: right or up is positive, 0.001 per pixel.
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    juce::Point<int> lastPosition;
    bool hovered = false;
    std::function<void(const bool&)> onHover;
    bool pressed = false;
    std::function<void(const bool&)> onPress;
    std::function<void(float)> onDragged = [](float) {};
    std::function<void()> doSetDefault = [] {};
};

struct ButtonState2
{
    // A toggle changes on release; a momentary state is on while pressed.
    // Ignored while not enabled.
    void handlePress(bool down);

    bool state = false;
    bool enabled = true;
    bool toggle = true;
    std::function<void(bool)> onStateChanged = [](bool) {};
    std::function<void()> updateStyle = [] {};
};
} // namespace nui
