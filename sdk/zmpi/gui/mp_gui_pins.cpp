/*
 * Routes values between a GUI object's pins and its host. Host values are looked up by id, stored
 * and then announced through the pin's callback; text assigned by the module goes the other way,
 * through the owner's pinTransmit. The map holds plain pointers, so the pins must outlive their
 * use through the owner.
 */
#include "sdk/zmpi/gui/mp_gui_pins.h"

#include "sdk/text/unicode_conversion.h"

#include <utility>

void GuiPinOwner::addPin(int32_t id, MpGuiPinBase& pin)
{
    pins_.try_emplace(id, &pin);
}

MpGuiPinBase* GuiPinOwner::getPin(int32_t id) const
{
    const auto it = pins_.find(id);
    return it == pins_.end() ? nullptr : it->second;
}

int32_t GuiPinOwner::setPin(int32_t pinId, int32_t voice, int32_t size, const void* data)
{
    MpGuiPinBase* pin = getPin(pinId);
    if (!pin)
        return zmpi::MP_FAIL;
    // The changed flag is dropped, since notifyPin runs the callback as a separate step.
    pin->set(voice, size, data);
    return zmpi::MP_OK;
}

int32_t GuiPinOwner::setPin2(int32_t pinId, int32_t voice, int32_t size, const void* data)
{
    MpGuiPinBase* pin = getPin(pinId);
    if (!pin)
        return zmpi::MP_FAIL;
    if (pin->set(voice, size, data))
        pin->runCallback(voice);
    return zmpi::MP_OK;
}

int32_t GuiPinOwner::notifyPin(int32_t pinId, int32_t voice)
{
    MpGuiPinBase* pin = getPin(pinId);
    if (!pin)
        return zmpi::MP_FAIL;
    pin->runCallback(voice);
    return zmpi::MP_OK;
}

void GuiPinOwner::bindPin(int32_t id, MpGuiPinBase& pin, std::unique_ptr<IGuiPinCallbackImpl> callback)
{
    pin.initialize(this, id, std::move(callback));
    addPin(id, pin);
}

void MpGuiPinBase::initialize(GuiPinOwner* owner, int32_t id, std::unique_ptr<IGuiPinCallbackImpl> callback)
{
    owner_ = owner;
    pinId_ = id;
    callback_ = std::move(callback);
}

StringGuiPin& StringGuiPin::operator=(const std::wstring& text)
{
    if (text != value)
    {
        value = text;
        // Sent after the store because rawSize and rawData read value. A pin not yet bound has no
        // owner and just keeps the text. The pin's own callback does not run here.
        if (owner_)
            owner_->pinTransmit(pinId_, rawSize(), rawData(), 0);
    }
    return *this;
}

StringGuiPin& StringGuiPin::operator=(const std::string& utf8)
{
    return *this = WbUnicodeConversions::Utf8ToWstring(utf8.data(), utf8.size());
}

StringGuiPin::operator std::string() const
{
    return FastUnicode::WStringToUtf8(value);
}
