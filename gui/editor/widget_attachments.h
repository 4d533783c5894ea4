#pragma once
// Attachments that bind a JUCE widget or a blob reader to one parameter: the
// widget's user actions become writes of one field (voice 0), the
// controller's notifications set the widget. A widget attachment installs the
// widget's callbacks and never unhooks them, so the widget must go before
// the attachment (members of the panel go before its attachment base).
// Message thread only.

#include "gui/editor/parameter_attachments.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Hands every Value notification through as bytes (blobs).
class ZvParameterAttachment2 final : public ZvParameterAttachment
{
public:
    using Callback = std::function<void(const void* data, int32_t size)>;

    ZvParameterAttachment2(IGuiHost2* host, int32_t handle, Callback callback);

    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;

private:
    Callback callback;
};

// A slider: drag start and end write Grab, each change writes Value; a
// 4-byte Value notification moves the slider with an asynchronous change
// notification, whose echo writes the same value back once.
class ZvParameterAttachmentSlider final : public ZvParameterAttachment
{
public:
    ZvParameterAttachmentSlider(IGuiHost2* host, juce::Slider& slider, int32_t handle);

    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;

private:
    juce::Slider& slider;
};

// A button writing Normalized 1.0 or 0.0. A toggling button writes on click
// and follows 1-byte Value notifications; a momentary one writes on every
// state change (1.0 while held down) and is not moved by notifications.
class ZvParameterAttachmentBoolButton final : public ZvParameterAttachment
{
public:
    ZvParameterAttachmentBoolButton(IGuiHost2* host, juce::Button& button, int32_t handle, bool inverted);

    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;

private:
    juce::Button& button;
    const bool inverted;
};

// A button writing an integer Value. With a selection value of 0 or more it
// is one button of a radio group: on exactly while the value is its own, and
// a click that leaves it on writes its value. Otherwise it writes the on or
// off value and is on while the value is not the off value.
template <typename T>
class ZvParameterAttachmentButton final : public ZvParameterAttachment
{
public:
    ZvParameterAttachmentButton(IGuiHost2* host, juce::Button& button, int32_t handle, T selectionValue, T onValue,
                                T offValue);

    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;

private:
    void write(T value);

    juce::Button& button;
    const T selectionValue;
    const T onValue;
    const T offValue;
};

extern template class ZvParameterAttachmentButton<int>;
