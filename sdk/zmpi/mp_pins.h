#pragma once
// Pins of the classic module base. A module owns its pins as members and
// registers them in its constructor with MpPluginBase::initializePin.

#include "sdk/core/mp_blob.h"
#include "sdk/core/plug_data_type.h"
#include "sdk/core/vt_assert.h"
#include "sdk/zmpi/mp_interfaces.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class MpPluginBase;

enum MpPinDirection : int32_t
{
    MP_IN = 0,
    MP_OUT = 1,
};

class MpPinBase
{
public:
    using EventHandler = void (MpPluginBase::*)(const zmpi::MpEvent*);

    MpPinBase() = default;
    MpPinBase(const MpPinBase&) = delete;
    MpPinBase& operator=(const MpPinBase&) = delete;
    virtual ~MpPinBase() = default;

    virtual void setBuffer(float*) {}
    virtual void preProcessEvent(const zmpi::MpEvent*) {}
    virtual void processEvent(const zmpi::MpEvent* event);
    virtual void postProcessEvent(const zmpi::MpEvent*) {}
    virtual EPlugDataType getDatatype() const = 0;
    virtual int32_t getDirection() const = 0;  // MpPinDirection
    virtual EventHandler getDefaultEventHandler() const { return nullptr; }
    virtual void sendFirstUpdate() {}

    // Binds the pin without touching the module's pin map.
    void initialize(MpPluginBase* plugin, int32_t id, EventHandler handler = nullptr);
    template <typename Module>
    void initialize(MpPluginBase* plugin, int32_t id, void (Module::*handler)(const zmpi::MpEvent*))
    {
        initialize(plugin, id, static_cast<EventHandler>(handler));
    }

    // Sends raw value bytes to the host; timestamp -1 is the block position.
    void sendPinUpdate(int32_t size, const void* data, int32_t timestamp = -1);

    int32_t getId() const { return id_; }
    MpPluginBase* getPlugin() const { return plugin_; }

protected:
    int32_t resolveTimestamp(int32_t timestamp) const;
    int32_t getBlockPosition() const;
    zmpi::IMpHost* host() const;

    int32_t id_ = -1;
    MpPluginBase* plugin_ = nullptr;
    EventHandler eventHandler_ = nullptr;
};

class MpAudioPinBase : public MpPinBase
{
public:
    void setBuffer(float* buffer) override { buffer_ = buffer; }
    EPlugDataType getDatatype() const override { return DT_AUDIO; }
    virtual void setValueRaw(int32_t, void*) {}

    // A negative offset reads at the block position.
    float getValue(int32_t offset = -1) const;
    float* getBuffer() const { return buffer_; }
    bool isStreaming() const { return streaming_; }

protected:
    float* buffer_ = nullptr;
    bool streaming_ = false;
};

class AudioInPin : public MpAudioPinBase
{
public:
    int32_t getDirection() const override { return MP_IN; }
    void preProcessEvent(const zmpi::MpEvent* event) override;
    void postProcessEvent(const zmpi::MpEvent* event) override;

    // True while the event that changed the streaming state is delivered.
    bool isUpdated() const { return updated_; }

private:
    bool updated_ = true;
};

class AudioOutPin : public MpAudioPinBase
{
public:
    int32_t getDirection() const override { return MP_OUT; }

    // Informs the host even when the state is unchanged. A static output
    // restarts the one-block countdown before the module may sleep.
    virtual void setStreaming(bool streaming, int32_t timestamp = -1);
    void sendFirstUpdate() override { setStreaming(true, -1); }
};

class MidiInPin : public MpPinBase
{
public:
    EPlugDataType getDatatype() const override { return DT_MIDI; }
    int32_t getDirection() const override { return MP_IN; }
    EventHandler getDefaultEventHandler() const override;
};

class MidiOutPin : public MidiInPin
{
public:
    int32_t getDirection() const override { return MP_OUT; }
    EventHandler getDefaultEventHandler() const override { return nullptr; }

    virtual void send(const uint8_t* data, int32_t size, int32_t timestamp = -1);
    void send(const uint8_t* data, size_t size, int32_t timestamp = -1);
};

// Raw forms of the control pin values: the bytes that travel in pin-set
// events and in setPin.
namespace MpPinRaw
{
template <typename T>
int32_t size(const T&)
{
    static_assert(std::is_arithmetic_v<T>);
    return sizeof(T);
}
inline int32_t size(const bool&) { return 1; }
inline int32_t size(const MpBlob& v) { return v.getSize(); }
inline int32_t size(const std::string& v) { return static_cast<int32_t>(v.size()); }
inline int32_t size(const std::wstring& v) { return static_cast<int32_t>(v.size() * sizeof(wchar_t)); }

template <typename T>
const void* data(const T& v)
{
    return &v;
}
inline const void* data(const MpBlob& v) { return v.getData(); }
inline const void* data(const std::string& v) { return v.data(); }
inline const void* data(const std::wstring& v) { return v.data(); }

// Fixed-width values: a longer payload fills the value and the rest is
// ignored; a shorter one fills the low bytes and the remaining bytes become
// zero. `bytes` may be null only when `count` is 0.
template <typename T>
void set(T& v, size_t count, const void* bytes)
{
    static_assert(std::is_arithmetic_v<T>);
    VT_ASSERT(count == 0 || bytes);
    unsigned char raw[sizeof(T)] = {};
    if (count > 0)
        std::memcpy(raw, bytes, count < sizeof(T) ? count : sizeof(T));
    std::memcpy(&v, raw, sizeof(T));
}

// A 4-byte payload is an int32 flag, anything else its first byte; an
// empty payload is false.
inline void set(bool& v, size_t count, const void* bytes)
{
    if (count == 4)
    {
        int32_t flag;
        std::memcpy(&flag, bytes, sizeof(flag));
        v = flag != 0;
    }
    else
    {
        v = count > 0 && *static_cast<const unsigned char*>(bytes) != 0;
    }
}

inline void set(MpBlob& v, size_t count, const void* bytes) { v.setValueRaw(static_cast<int64_t>(count), bytes); }
inline void set(std::string& v, size_t count, const void* bytes)
{
    if (count > 0)
        v.assign(static_cast<const char*>(bytes), count);
    else
        v.clear();
}

// Whole characters only: a trailing partial character is dropped.
inline void set(std::wstring& v, size_t count, const void* bytes)
{
    const size_t characters = count / sizeof(wchar_t);
    v.resize(characters);
    if (characters > 0)
        std::memcpy(v.data(), bytes, characters * sizeof(wchar_t));
}

// Numbers by an ordered test, so a NaN never counts as a change.
template <typename T>
bool differs(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>)
        return a < b || a > b;
    else
        return a != b;
}

template <typename T>
constexpr EPlugDataType datatype()
{
    if constexpr (std::is_same_v<T, float>)
        return DT_FLOAT;
    else if constexpr (std::is_same_v<T, int32_t>)
        return DT_INT;
    else if constexpr (std::is_same_v<T, bool>)
        return DT_BOOL;
    else if constexpr (std::is_same_v<T, double>)
        return DT_DOUBLE;
    else if constexpr (std::is_same_v<T, int64_t>)
        return DT_INT64;
    else if constexpr (std::is_same_v<T, MpBlob>)
        return DT_BLOB;
    else if constexpr (std::is_same_v<T, std::string>)
        return DT_STRING_UTF8;
    else if constexpr (std::is_same_v<T, std::wstring>)
        return DT_TEXT;
    else
        static_assert(sizeof(T) == 0, "no control pin for this value type");
}
} // namespace MpPinRaw

template <typename T, EPlugDataType Datatype>
class MpControlPinBase : public MpPinBase
{
public:
    T value{};
    bool updated = false;

    EPlugDataType getDatatype() const override { return Datatype; }

    virtual void setValueRaw(int32_t size, const void* data)
    {
        setValueRaw(static_cast<size_t>(size > 0 ? size : 0), data);
    }
    virtual void setValueRaw(size_t size, const void* data) { MpPinRaw::set(value, data ? size : 0, data); }
    virtual int32_t rawSize() const { return MpPinRaw::size(value); }
    virtual const void* rawData() const { return MpPinRaw::data(value); }

    void preProcessEvent(const zmpi::MpEvent* event) override
    {
        if (event->type != zmpi::EVENT_PIN_SET)
            return;
        setValueRaw(event->payloadSize(), static_cast<const void*>(event->payload()));
        updated = true;
    }

    void postProcessEvent(const zmpi::MpEvent* event) override
    {
        if (event->type == zmpi::EVENT_PIN_SET)
            updated = false;
    }

    // Sends only a change; an unchanged (or NaN) value is neither stored nor
    // sent.
    void setValue(const T& v, int32_t timestamp = -1)
    {
        if (!MpPinRaw::differs(value, v))
            return;
        value = v;
        sendPinUpdate(rawSize(), rawData(), timestamp);
    }

    void sendFirstUpdate() override { sendPinUpdate(rawSize(), rawData()); }

    const T& getValue() const { return value; }
    operator const T&() const { return value; }
};

template <typename T, int32_t Direction, EPlugDataType Datatype = MpPinRaw::datatype<T>()>
class MpControlPin : public MpControlPinBase<T, Datatype>
{
public:
    int32_t getDirection() const override { return Direction; }

    MpControlPin& operator=(const T& v)
    {
        this->setValue(v);
        return *this;
    }
};

using StringInPinBase = MpControlPin<std::wstring, MP_IN, DT_TEXT>;
using StringOutPinBase = MpControlPin<std::wstring, MP_OUT, DT_TEXT>;

// Wide-text input pin, readable as UTF-8.
class StringInPin : public StringInPinBase
{
public:
    std::string getValueUtf8() const;
    operator std::string() const { return getValueUtf8(); }
};

// Wide-text output pin; assigning text sends it when it changed.
class StringOutPin : public StringOutPinBase
{
public:
    StringOutPin& operator=(const std::wstring& text);
    StringOutPin& operator=(const std::string& utf8);
    StringOutPin& operator=(const char* utf8);
    StringOutPin& operator=(const wchar_t* text);

    std::string getValueUtf8() const;
    operator std::string() const { return getValueUtf8(); }
};

// Set a wide-text output pin at the block position; UTF-8 is converted.
// A null C string counts as empty text.
void setTextPin(StringOutPinBase& pin, const std::wstring& text);
void setTextPin(StringOutPinBase& pin, const std::string& utf8);
void setTextPin(StringOutPinBase& pin, const char* utf8);
void setTextPin(StringOutPinBase& pin, const wchar_t* text);
