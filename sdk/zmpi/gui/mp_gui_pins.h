#pragma once
// Pins of a module's GUI object: values it exchanges with the patch's GUI
// host. The pins are members of the GUI object, registered in its
// constructor; a pin may carry a callback that runs when the host sets it.

#include "sdk/core/plug_data_type.h"
#include "sdk/zmpi/mp_pins.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

class MpGuiPinBase;

class IGuiPinCallbackImpl
{
public:
    virtual ~IGuiPinCallbackImpl() = default;
    virtual void operator()(int32_t voice) = 0;
};

// Calls a parameterless member of the GUI object; the voice is dropped.
template <typename GuiInterface>
class IGuiPinCallback final : public IGuiPinCallbackImpl
{
public:
    using Method = void (GuiInterface::*)();
    IGuiPinCallback(GuiInterface* object, Method method) : object_(object), method_(method) {}
    void operator()(int32_t) override { (object_->*method_)(); }

private:
    GuiInterface* object_;
    Method method_;
};

// Calls a member taking the voice.
template <typename GuiInterface>
class IGuiPinCallbackIndexed final : public IGuiPinCallbackImpl
{
public:
    using Method = void (GuiInterface::*)(int32_t voice);
    IGuiPinCallbackIndexed(GuiInterface* object, Method method) : object_(object), method_(method) {}
    void operator()(int32_t voice) override { (object_->*method_)(voice); }

private:
    GuiInterface* object_;
    Method method_;
};

// A member of a module derived from GuiInterface, wrapped for its pin; a
// null member gives no callback.
template <typename GuiInterface, typename Module>
std::unique_ptr<IGuiPinCallbackImpl> makeGuiPinCallback(GuiInterface* object, void (Module::*method)())
{
    static_assert(std::is_base_of_v<GuiInterface, Module>);
    if (!method)
        return nullptr;
    return std::make_unique<IGuiPinCallback<GuiInterface>>(object,
                                                           static_cast<void (GuiInterface::*)()>(method));
}

template <typename GuiInterface, typename Module>
std::unique_ptr<IGuiPinCallbackImpl> makeGuiPinCallback(GuiInterface* object, void (Module::*method)(int32_t))
{
    static_assert(std::is_base_of_v<GuiInterface, Module>);
    if (!method)
        return nullptr;
    return std::make_unique<IGuiPinCallbackIndexed<GuiInterface>>(
        object, static_cast<void (GuiInterface::*)(int32_t)>(method));
}

// The pins of a GUI object by id, and the way out to its host.
class GuiPinOwner
{
public:
    GuiPinOwner() = default;
    GuiPinOwner(const GuiPinOwner&) = delete;
    GuiPinOwner& operator=(const GuiPinOwner&) = delete;
    virtual ~GuiPinOwner() = default;

    // Sends a pin value to the host.
    virtual int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) = 0;

    // An id already present keeps its first pin.
    void addPin(int32_t id, MpGuiPinBase& pin);
    MpGuiPinBase* getPin(int32_t id) const;

    // Stores the value: -1 for an unknown id, else 0 (changed or not).
    int32_t setPin(int32_t pinId, int32_t voice, int32_t size, const void* data);
    // As setPin, and a change runs the pin's callback.
    int32_t setPin2(int32_t pinId, int32_t voice, int32_t size, const void* data);
    // Runs the pin's callback whether or not the value changed.
    int32_t notifyPin(int32_t pinId, int32_t voice);

protected:
    // Gives the pin its id, owner and callback, then adds it.
    void bindPin(int32_t id, MpGuiPinBase& pin, std::unique_ptr<IGuiPinCallbackImpl> callback);

private:
    std::map<int32_t, MpGuiPinBase*> pins_;
};

class MpGuiPinBase
{
public:
    MpGuiPinBase() = default;
    MpGuiPinBase(const MpGuiPinBase&) = delete;
    MpGuiPinBase& operator=(const MpGuiPinBase&) = delete;
    virtual ~MpGuiPinBase() = default;

    // Stores a value from the host; true when it changed.
    virtual bool set(int32_t voice, int32_t size, const void* data) = 0;
    virtual EPlugDataType getDatatype() const = 0;

    void initialize(GuiPinOwner* owner, int32_t id, std::unique_ptr<IGuiPinCallbackImpl> callback);

    int32_t getId() const { return pinId_; }
    GuiPinOwner* getOwner() const { return owner_; }
    bool hasCallback() const { return callback_ != nullptr; }
    void runCallback(int32_t voice)
    {
        if (callback_)
            (*callback_)(voice);
    }

protected:
    int32_t pinId_ = -1;
    GuiPinOwner* owner_ = nullptr;
    std::unique_ptr<IGuiPinCallbackImpl> callback_;
};

// A GUI pin over the raw form of its value type: int (datatype 8, 4 bytes),
// bool (4, 1 byte) or wide text (1, 4 bytes per character).
template <typename T>
class MpGuiPin : public MpGuiPinBase
{
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, bool> || std::is_same_v<T, std::wstring>,
                  "GUI pins hold int, bool or wide text");

public:
    T value{};

    // Unchanged when the payload is the raw form of the value. Otherwise the
    // payload is taken as the classic control pins take it: fixed-size
    // values copy no more than their own size (a bool reads a 4-byte flag or
    // the first byte), text takes whole characters.
    bool set(int32_t /*voice*/, int32_t size, const void* data) override
    {
        const size_t count = data && size > 0 ? static_cast<size_t>(size) : 0;
        if (count == static_cast<size_t>(rawSize()) && (count == 0 || std::memcmp(data, rawData(), count) == 0))
            return false;
        MpPinRaw::set(value, count, data);
        return true;
    }

    EPlugDataType getDatatype() const override { return MpPinRaw::datatype<T>(); }
    int32_t rawSize() const { return MpPinRaw::size(value); }
    const void* rawData() const { return MpPinRaw::data(value); }
    IGuiPinCallbackImpl* getDefaultEventHandler() const { return nullptr; }

    const T& getValue() const { return value; }
    operator const T&() const { return value; }
};

// Wide-text GUI pin with UTF-8 access. Assigning a different text sends it
// to the host (voice 0); the same text sends nothing.
class StringGuiPin : public MpGuiPin<std::wstring>
{
public:
    StringGuiPin& operator=(const std::wstring& text);
    StringGuiPin& operator=(const std::string& utf8);
    operator std::string() const;
};
