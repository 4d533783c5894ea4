/*
 * Moves values and streaming state between a module's pins and its host. An incoming event first
 * updates the pin in preProcessEvent, then reaches the module's handler through processEvent, and
 * postProcessEvent finally clears the updated flag. Output leaves through the plugin's host
 * pointer, so a pin has to be bound with initialize first; until then nothing is sent and the
 * block position reads as 0. Text output is converted to a wide string and goes through setValue,
 * which sends only changes.
 */
#include "sdk/zmpi/mp_pins.h"

#include "sdk/text/unicode_conversion.h"
#include "sdk/zmpi/mp_base.h"

#include <algorithm>
#include <cwchar>

void MpPinBase::processEvent(const zmpi::MpEvent* event)
{
    // The handler may have been cast from a derived module's member function, so plugin_ must
    // really be an object of that module class.
    if (eventHandler_ && plugin_)
        (plugin_->*eventHandler_)(event);
}

void MpPinBase::initialize(MpPluginBase* plugin, int32_t id, EventHandler handler)
{
    plugin_ = plugin;
    id_ = id;
    eventHandler_ = handler;
}

int32_t MpPinBase::getBlockPosition() const
{
    return plugin_ ? plugin_->blockPosition : 0;
}

int32_t MpPinBase::resolveTimestamp(int32_t timestamp) const
{
    // Only -1 is replaced: at block position 32 it becomes 32, while other values pass through
    // unchanged.
    return timestamp == -1 ? getBlockPosition() : timestamp;
}

zmpi::IMpHost* MpPinBase::host() const
{
    // Borrowed pointer: no reference is added, so callers must not release it.
    return plugin_ ? plugin_->host.get() : nullptr;
}

void MpPinBase::sendPinUpdate(int32_t size, const void* data, int32_t timestamp)
{
    if (auto* h = host())
        h->setPin(resolveTimestamp(timestamp), id_, size, data);
}

float MpAudioPinBase::getValue(int32_t offset) const
{
    if (!buffer_)
        return 0.0f;
    // Offsets count from the start of the buffer, not from the block position: at position 48, -1
    // reads sample 48 but 0 reads sample 0.
    return buffer_[offset < 0 ? getBlockPosition() : offset];
}

void AudioInPin::preProcessEvent(const zmpi::MpEvent* event)
{
    if (event->type != zmpi::EVENT_PIN_STREAMING_START && event->type != zmpi::EVENT_PIN_STREAMING_STOP)
        return;
    updated_ = true;
    const bool streaming = event->type == zmpi::EVENT_PIN_STREAMING_START;
    // A repeated start or stop still marks the pin updated, but only a real transition may reach
    // OnPinStreamingChange.
    if (streaming != streaming_)
    {
        streaming_ = streaming;
        if (plugin_)
            plugin_->OnPinStreamingChange(streaming);
    }
    // A static input still gets one more sample rendered.
    if (!streaming_ && plugin_)
        plugin_->wakeSubProcessAtLeastOnce();
}

void AudioInPin::postProcessEvent(const zmpi::MpEvent* event)
{
    if (event->type == zmpi::EVENT_PIN_STREAMING_START || event->type == zmpi::EVENT_PIN_STREAMING_STOP)
        updated_ = false;
}

void AudioOutPin::setStreaming(bool streaming, int32_t timestamp)
{
    if (!plugin_)
        return;
    timestamp = resolveTimestamp(timestamp);
    // streaming_ starts false, so the first update, setStreaming(true), reports one change to the
    // plugin; repeating it informs only the host.
    if (streaming != streaming_)
    {
        streaming_ = streaming;
        plugin_->OnPinStreamingChange(streaming);
    }
    if (!streaming_)
        plugin_->resetSleepCounter();
    if (auto* h = host())
        h->setPinStreaming(timestamp, id_, streaming ? 1 : 0);
}

MpPinBase::EventHandler MidiInPin::getDefaultEventHandler() const
{
    return &MpPluginBase::midiHelper;
}

void MidiOutPin::send(const uint8_t* data, int32_t size, int32_t timestamp)
{
    // Null data or a negative size goes out as an empty message.
    sendPinUpdate(data ? std::max(size, 0) : 0, data, timestamp);
}

void MidiOutPin::send(const uint8_t* data, size_t size, int32_t timestamp)
{
    // Clamping keeps a huge size from turning negative in the cast, and the int32_t type selects
    // the other overload instead of recursing.
    send(data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)), timestamp);
}

// ---------------------------------------------------------------- text pins

namespace
{
std::wstring fromUtf8(const char* utf8, size_t length)
{
    return WbUnicodeConversions::Utf8ToWstring(utf8, length);
}

std::wstring fromUtf8(const char* utf8)
{
    return utf8 ? fromUtf8(utf8, std::strlen(utf8)) : std::wstring();
}

std::wstring fromWide(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}
} // namespace

std::string StringInPin::getValueUtf8() const
{
    return FastUnicode::WStringToUtf8(value);
}

StringOutPin& StringOutPin::operator=(const std::wstring& text)
{
    setValue(text);
    return *this;
}

StringOutPin& StringOutPin::operator=(const std::string& utf8)
{
    setValue(fromUtf8(utf8.data(), utf8.size()));
    return *this;
}

StringOutPin& StringOutPin::operator=(const char* utf8)
{
    // Null becomes empty text, so it clears the pin, and sends nothing if the pin was already
    // empty.
    setValue(fromUtf8(utf8));
    return *this;
}

StringOutPin& StringOutPin::operator=(const wchar_t* text)
{
    setValue(fromWide(text));
    return *this;
}

std::string StringOutPin::getValueUtf8() const
{
    return FastUnicode::WStringToUtf8(value);
}

// Taking the base type lets these overloads serve pins without StringOutPin's UTF-8 assignments.
void setTextPin(StringOutPinBase& pin, const std::wstring& text)
{
    pin.setValue(text);
}

void setTextPin(StringOutPinBase& pin, const std::string& utf8)
{
    pin.setValue(fromUtf8(utf8.data(), utf8.size()));
}

void setTextPin(StringOutPinBase& pin, const char* utf8)
{
    pin.setValue(fromUtf8(utf8));
}

void setTextPin(StringOutPinBase& pin, const wchar_t* text)
{
    pin.setValue(fromWide(text));
}
