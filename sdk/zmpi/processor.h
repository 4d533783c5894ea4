#pragma once
// Base class of processing modules on the newer interface, and its pins.
//
// A module derives from zmpi::Processor and declares its pins as data
// members: each pin registers itself, in declaration order, with the
// processor under construction. The base splits every block at the event
// times, delivers each time stamp's events in three passes with one
// onSetPins() call, and decides from the streaming pins and the sleep mode
// whether the module's sub-process runs or a countdown towards sleep.

#include "sdk/core/plug_data_type.h"
#include "sdk/core/reference_count.h"
#include "sdk/zmpi/api.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace zmpi
{
class Processor;

enum class PinDatatype : int32_t
{
    Midi = DT_MIDI,
    Audio = DT_AUDIO,
    Float32 = DT_FLOAT,
    Int32 = DT_INT,
};

enum class PinDirection : int32_t
{
    In = 0,
    Out = 1,
};

class PinBase
{
public:
    using EventHandler = void (Processor::*)(const api::Event*);

    // Registers with the processor under construction on this thread, if any.
    PinBase();
    PinBase(const PinBase&) = delete;
    PinBase& operator=(const PinBase&) = delete;
    virtual ~PinBase() = default;

    virtual void setBuffer(float*) {}
    virtual void preProcessEvent(const api::Event*) {}
    virtual void processEvent(const api::Event* event);
    virtual void postProcessEvent(const api::Event*) {}
    virtual PinDatatype getDatatype() const = 0;
    virtual PinDirection getDirection() const = 0;
    virtual EventHandler getDefaultEventHandler() const { return nullptr; }
    virtual void sendFirstUpdate() {}

    // Binds the pin without touching the owner's pin list.
    void initialize(Processor* owner, int32_t index, EventHandler handler = nullptr);
    template <typename Module>
    void initialize(Processor* owner, int32_t index, void (Module::*handler)(const api::Event*))
    {
        initialize(owner, index, static_cast<EventHandler>(handler));
    }

    // Sends raw value bytes to the host; timestamp -1 is the block position.
    void sendPinUpdate(std::span<const uint8_t> bytes, int32_t timestamp = -1);

    int32_t getIndex() const { return index_; }
    Processor* getProcessor() const { return owner_; }

protected:
    int32_t resolveTimestamp(int32_t timestamp) const;
    api::IProcessorHost* host() const;

    int32_t index_ = -1;
    Processor* owner_ = nullptr;
    EventHandler eventHandler_ = nullptr;
};

class Processor : public api::IProcessor
{
public:
    using SubProcess = void (Processor::*)(int32_t sampleFrames);

    Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    int32_t queryInterface(const api::Guid* iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

    int32_t open(api::IUnknown* host) override;
    int32_t setBuffer(int32_t pinIndex, float* buffer) override;
    int32_t process(int32_t count, const api::Event* events) override;

    virtual ~Processor();

    // Every output pin sends its first update, in index order.
    virtual void onGraphStart();
    virtual void onSetPins() {}
    virtual void onMidiMessage(int32_t /*pinIndex*/, std::span<const uint8_t> /*bytes*/) {}

    // Binds a pin to an explicit index; the pin list becomes index + 1 long.
    // Without a handler the pin's default handler is used.
    void init(int32_t index, PinBase& pin, PinBase::EventHandler handler = nullptr);
    template <typename Module>
    void init(int32_t index, PinBase& pin, void (Module::*handler)(const api::Event*))
    {
        init(index, pin, static_cast<PinBase::EventHandler>(handler));
    }

    void setSubProcess(SubProcess subProcess);
    template <typename Module>
    void setSubProcess(void (Module::*subProcess)(int32_t))
    {
        setSubProcess(static_cast<SubProcess>(subProcess));
    }

    void setSleep(bool allowed);
    void resetSleepCounter();
    void onPinStreamingChange(bool streaming);

    // Handler of MIDI input pins: hands the payload to onMidiMessage.
    void midiHelper(const api::Event* event);

    // Renders until the sleep countdown runs out, then lets the host suspend
    // the module.
    void subProcessPreSleep(int32_t sampleFrames);
    void subProcessNothing(int32_t) {}

    // The processor whose constructor is running on this thread. Only valid
    // during that construction; the module factory clears it afterwards.
    static thread_local Processor* constructingInstance;

    zmpi_sdk::mp_shared_ptr<api::IProcessorHost> host;

private:
    vt::ReferenceCount references_;

protected:
    SubProcess activeSubProcess = &Processor::subProcessPreSleep;
    SubProcess moduleSubProcess = &Processor::subProcessNothing;
    std::vector<PinBase*> pins;

public:
    int32_t blockPosition = 0;    // where the next sub-process call starts in the block
    int32_t sleepCountdown = 0;   // samples still rendered before sleep is allowed
    int32_t streamingPinCount = 0;
    int32_t sleepMode = -1;       // -1 automatic, 0 never sleep, 1 may sleep
    bool finalSegment = true;     // false while rendering ahead of an event group

private:
    friend class PinBase;

    PinBase* pinAt(int32_t index) const;
    void selectSubProcess();
    void renderModule(int32_t sampleFrames);
};

// Makes a processor as the module factory does: zero-filled first (members
// without an initialiser start at 0), and no longer the one under
// construction once made.
template <class T> api::IUnknown* makeZeroFilledProcessor()
{
    static_assert(std::is_base_of_v<Processor, T>);
    void* memory = ::operator new(sizeof(T));
    std::memset(memory, 0, sizeof(T));
    auto* module = new (memory) T;
    Processor::constructingInstance = nullptr;
    return static_cast<api::IProcessor*>(module);
}

class AudioPinBase : public PinBase
{
public:
    void setBuffer(float* buffer) override { buffer_ = buffer; }
    PinDatatype getDatatype() const override { return PinDatatype::Audio; }

    // A negative offset reads at the block position.
    float getValue(int32_t offset = -1) const;
    float* getBuffer() const { return buffer_; }
    bool isStreaming() const { return streaming_; }

protected:
    float* buffer_ = nullptr;
    bool streaming_ = false;
};

template <PinDirection Direction>
class AudioPinBaseB : public AudioPinBase
{
public:
    PinDirection getDirection() const override { return Direction; }
};

class AudioInPin : public AudioPinBaseB<PinDirection::In>
{
public:
    void preProcessEvent(const api::Event* event) override;
    void postProcessEvent(const api::Event* event) override;

    // True while the event that changed the streaming state is delivered.
    bool isUpdated() const { return updated_; }

private:
    bool updated_ = true;
};

class AudioOutPin : public AudioPinBaseB<PinDirection::Out>
{
public:
    // Informs the host even when the state is unchanged. A static output
    // restarts the one-block countdown before the module may sleep.
    void setStreaming(bool streaming, int32_t timestamp = -1);
    void sendFirstUpdate() override;
};

class MidiInPin : public PinBase
{
public:
    MidiInPin();
    PinDatatype getDatatype() const override { return PinDatatype::Midi; }
    PinDirection getDirection() const override { return PinDirection::In; }
    EventHandler getDefaultEventHandler() const override { return &Processor::midiHelper; }
};

class MidiOutPin : public PinBase
{
public:
    PinDatatype getDatatype() const override { return PinDatatype::Midi; }
    PinDirection getDirection() const override { return PinDirection::Out; }

    void send(std::span<const uint8_t> bytes, int32_t timestamp = -1) { sendPinUpdate(bytes, timestamp); }
    void send(const uint8_t* data, int32_t size, int32_t timestamp)
    {
        sendPinUpdate({data, data && size > 0 ? static_cast<size_t>(size) : 0u}, timestamp);
    }
};

// A pin-set payload goes over the value byte for byte: a longer payload
// fills the value and the rest is ignored, a shorter one fills the low
// bytes and the remaining bytes of the value become zero.
template <typename T, PinDatatype Datatype>
class ControlPinBase : public PinBase
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T value{};
    bool updated = false;

    PinDatatype getDatatype() const override { return Datatype; }

    void preProcessEvent(const api::Event* event) override
    {
        if (event->type != api::EventPinSet)
            return;
        const auto size = static_cast<size_t>(event->payloadSize());
        unsigned char bytes[sizeof(T)] = {};
        if (size > 0)
            std::memcpy(bytes, event->payload(), size < sizeof(T) ? size : sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        updated = true;
    }

    void postProcessEvent(const api::Event* event) override
    {
        if (event->type == api::EventPinSet)
            updated = false;
    }

    void sendFirstUpdate() override
    {
        sendPinUpdate({reinterpret_cast<const uint8_t*>(&value), sizeof(T)});
    }
};

namespace detail
{
template <typename T>
constexpr PinDatatype controlDatatype()
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, int32_t>, "control pins hold float or int32");
    return std::is_same_v<T, float> ? PinDatatype::Float32 : PinDatatype::Int32;
}
} // namespace detail

template <typename T, PinDirection Direction, PinDatatype Datatype = detail::controlDatatype<T>()>
class ControlPin : public ControlPinBase<T, Datatype>
{
public:
    PinDirection getDirection() const override { return Direction; }
};
} // namespace zmpi
