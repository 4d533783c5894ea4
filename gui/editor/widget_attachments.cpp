/*
 * Turns widget callbacks into writes of a single host parameter field, and incoming Value
 * notifications back into widget state. The constructors install lambdas that capture this, and
 * from then on the widget drives the writes. In the other direction setParameter drops fields
 * other than Value, and the widget classes also check the payload size against the type they
 * expect before reading it. The buttons are set without a notification, so an incoming value ends
 * there, while the slider notifies asynchronously and so writes back.
 */
#include "gui/editor/widget_attachments.h"

#include <cstring>

namespace
{
constexpr int32_t valueField = static_cast<int32_t>(zmpi::Field::Value);

// V fixes the number of bytes sent, so callers cast to the field's type first. The bytes belong to
// this call's own copy of the value and are gone once it returns.
template <typename V>
void writeField(IGuiHost2* host, int32_t handle, zmpi::Field field, V value)
{
    host->setParameterValue(RawView(&value, sizeof(value)), handle, field, 0);
}

// Copies the bytes because data carries no alignment promise. It reads sizeof(V) bytes unchecked,
// so callers test pointer and size first.
template <typename V>
V read(const void* data)
{
    V value{};
    std::memcpy(&value, data, sizeof(V));
    return value;
}
} // namespace

ZvParameterAttachment2::ZvParameterAttachment2(IGuiHost2* host_, int32_t handle_, Callback callback_)
    : ZvParameterAttachment(host_, handle_), callback(std::move(callback_))
{
}

int32_t ZvParameterAttachment2::setParameter(int32_t, int32_t field, int32_t, const void* data, int32_t size)
{
    // Null data or a negative size arrives as size 0, so the callback can rely on the size alone.
    if (field == valueField && callback)
        callback(data, data != nullptr && size > 0 ? size : 0);
    return 0;
}

ZvParameterAttachmentSlider::ZvParameterAttachmentSlider(IGuiHost2* host_, juce::Slider& slider_, int32_t handle_)
    : ZvParameterAttachment(host_, handle_), slider(slider_)
{
    slider.onValueChange = [this] { writeField(host, handle, zmpi::Field::Value, static_cast<float>(slider.getValue())); };
    slider.onDragStart = [this] { writeField(host, handle, zmpi::Field::Grab, true); };
    slider.onDragEnd = [this] { writeField(host, handle, zmpi::Field::Grab, false); };
}

int32_t ZvParameterAttachmentSlider::setParameter(int32_t, int32_t field, int32_t, const void* data, int32_t size)
{
    if (field == valueField && data != nullptr && size == 4)
        slider.setValue(static_cast<double>(read<float>(data)), juce::sendNotificationAsync);
    return 0;
}

ZvParameterAttachmentBoolButton::ZvParameterAttachmentBoolButton(IGuiHost2* host_, juce::Button& button_,
                                                                 int32_t handle_, bool inverted_)
    : ZvParameterAttachment(host_, handle_), button(button_), inverted(inverted_)
{
    // The choice is made once, so the button's toggling mode must be set before it is attached.
    if (button.getClickingTogglesState())
        button.onClick = [this] {
            writeField(host, handle, zmpi::Field::Normalized, button.getToggleState() != inverted ? 1.0f : 0.0f);
        };
    else
        button.onStateChange = [this] {
            // Hover changes also arrive here, so merely entering the button writes its released
            // value again.
            const bool down = button.getState() == juce::Button::buttonDown;
            writeField(host, handle, zmpi::Field::Normalized, down != inverted ? 1.0f : 0.0f);
        };
}

int32_t ZvParameterAttachmentBoolButton::setParameter(int32_t, int32_t field, int32_t, const void* data, int32_t size)
{
    if (field == valueField && data != nullptr && size == 1 && button.getClickingTogglesState())
        button.setToggleState((*static_cast<const uint8_t*>(data) != 0) != inverted, juce::dontSendNotification);
    return 0;
}

template <typename T>
ZvParameterAttachmentButton<T>::ZvParameterAttachmentButton(IGuiHost2* host_, juce::Button& button_, int32_t handle_,
                                                            T selectionValue_, T onValue_, T offValue_)
    : ZvParameterAttachment(host_, handle_), button(button_), selectionValue(selectionValue_), onValue(onValue_),
      offValue(offValue_)
{
    button.onClick = [this] {
        const bool on = button.getToggleState();
        if (selectionValue >= 0)
        {
            // JUCE also sends a click to the radio button that a group switches off; without this
            // test that one would write its value too.
            if (on)
                write(selectionValue);
        }
        else
            write(on ? onValue : offValue);
    };
}

template <typename T>
int32_t ZvParameterAttachmentButton<T>::setParameter(int32_t, int32_t field, int32_t, const void* data, int32_t size)
{
    if (field != valueField || data == nullptr || size != static_cast<int32_t>(sizeof(T)))
        return 0;
    const T value = read<T>(data);
    // With selection value 3, only a 3 lights the button. With selection value -1 and off value 0,
    // a 2 lights it even if the on value is 1.
    const bool on = selectionValue >= 0 ? value == selectionValue : value != offValue;
    button.setToggleState(on, juce::dontSendNotification);
    return 0;
}

template <typename T>
void ZvParameterAttachmentButton<T>::write(T value)
{
    writeField(host, handle, zmpi::Field::Value, value);
}

// The member templates are defined in this file, so another T needs its own instantiation here to
// link.
template class ZvParameterAttachmentButton<int>;
