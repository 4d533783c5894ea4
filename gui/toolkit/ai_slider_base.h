#pragma once
// Base of the editor's knobs and balance slider: a juce::Slider with the
// product's own feel. Drags move the value relative to where it was (right
// and up both increase it, Control for fine steps), the wheel moves 15 % of
// the range per unit, a double-click opens an inline number entry over the
// whole control, and a timer steps an animated GIF shown while the automatic
// mode drives the control. Subclasses do all the painting. Message thread.

#include "gui/toolkit/jif.h"
#include "gui/toolkit/qel_number_edit.h"
#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class AiSliderBase : public juce::Slider, public QelNumberEditClient, public juce::Timer
{
public:
    AiSliderBase(juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBoxPosition);
    ~AiSliderBase() override;

    // Steps the animation one frame per tick while the control is enabled;
    // the editor runs the timer while the automatic mode is on.
    void timerCallback() override;
    static constexpr int animationPeriodMs = 71;
    void repaintText() override;
    // Applies typed text; on "OUT" and "CEILING" a positive number means a
    // level below zero.
    void setEditValue(juce::String text) override;
    void endEditValue() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    // Opens the number entry, unless the control is disabled.
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    bool isHovering = false;
    shadows::DropShadow arcGlow{juce::Colour(0xff7777ff), 5};
    shadows::DropShadow textGlow{juce::Colour(0xffaaaaaa), 5};
    QelNumberEdit numberEdit{*this};
    juce::int64 lastWheelTime = 0;
    juce::Point<float> lastDragPosition;
    // The unsnapped value the drag has reached.
    double dragValue = 0.0;
    // Shown while the timer runs; owned.
    std::unique_ptr<jif::JIF> disabledAnimation;
    int32_t hoverTag = 1;
    std::function<void(bool, int)> onHoverChanged = [](bool, int) {};

protected:
    // True while the timer runs and there is an animation to show.
    bool isAnimating() const { return isTimerRunning() && disabledAnimation != nullptr; }
    // Draws the current frame into a canvas of canvasWidth × canvasHeight
    // units at the graphics' current transform; nothing for a frame index
    // outside the frames or a frame without image.
    void drawAnimationFrame(juce::Graphics& g, float canvasWidth, float canvasHeight) const;
};

// A new animation over the frames of the embedded GIF of that name. The
// frames are decoded once per process and shared by every control that shows
// them (each keeps its own current frame); an unknown name gives no frames.
// Message thread; decodes on first use.
std::unique_ptr<jif::JIF> makeSharedAnimation(const char* resourceName);
