#pragma once
// Base classes of processing modules on the classic interface.
//
// A module derives from MpBase2 (sub-process takes a sample count and reads
// blockPosition) or MpBase (sub-process takes the buffer offset and the
// count), owns its pins as members and registers them with initializePin.
// The base splits every block at the event times, delivers each time
// stamp's events in three passes with one onSetPins() call, and decides
// from the streaming pins and the sleep mode whether the module's
// sub-process runs or a countdown towards sleep.

#include "sdk/core/reference_count.h"
#include "sdk/zmpi/mp_interfaces.h"
#include "sdk/zmpi/mp_pins.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <cstdint>
#include <map>

class MpPluginBase : public zmpi::IMpPlugin,
                     public zmpi::IMpPlugin2,
                     public IoldSchoolInitialisation,
                     public zmpi::IMpLegacyInitialization
{
public:
    MpPluginBase() = default;
    MpPluginBase(const MpPluginBase&) = delete;
    MpPluginBase& operator=(const MpPluginBase&) = delete;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

    int32_t open() override;
    int32_t setBuffer(int32_t pinId, float* buffer) override;
    int32_t process(int32_t count, zmpi::MpEvent* events) override;
    int32_t receiveMessageFromGui(int32_t id, int32_t size, void* data) override;

    virtual ~MpPluginBase() = default;

    int32_t setHost(zmpi::IMpUnknown* host) override;
    int32_t process(int32_t count, const zmpi::MpEvent* events) override = 0;
    int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) override;
    virtual void onMidiMessage(int32_t pinId, const uint8_t* data, int32_t size);
    virtual void onMidiMessage(int32_t /*pinId*/, uint8_t* /*data*/, int32_t /*size*/) {}
    virtual void onSetPins() {}
    virtual void OnPinStreamingChange(bool streaming) = 0;
    // Every output pin sends its first update, in ascending id order.
    virtual void onGraphStart();

    // Registers a pin under `id`; an id already present keeps its first pin.
    // An input without an explicit handler gets its default one.
    void initializePin(int32_t id, MpPinBase& pin, MpPinBase::EventHandler handler = nullptr);
    // The same under the largest id so far plus 1 (0 for the first pin).
    void initializePin(MpPinBase& pin, MpPinBase::EventHandler handler = nullptr);
    template <typename Module>
    void initializePin(int32_t id, MpPinBase& pin, void (Module::*handler)(const zmpi::MpEvent*))
    {
        initializePin(id, pin, static_cast<MpPinBase::EventHandler>(handler));
    }
    template <typename Module>
    void initializePin(MpPinBase& pin, void (Module::*handler)(const zmpi::MpEvent*))
    {
        initializePin(pin, static_cast<MpPinBase::EventHandler>(handler));
    }

    MpPinBase* getPin(int32_t id) const;

    void resetSleepCounter();
    void wakeSubProcessAtLeastOnce();

    // Handler of MIDI input pins: hands the payload to onMidiMessage.
    void midiHelper(const zmpi::MpEvent* event);

private:
    vt::ReferenceCount references_;

public:
    zmpi_sdk::mp_shared_ptr<zmpi::IMpHost> host;
    zmpi_sdk::mp_shared_ptr<zmpi::IZmpiHost> processorHost;

protected:
    std::map<int32_t, MpPinBase*> pins;

public:
    int32_t blockPosition = 0;
    int32_t sleepCountdown = 0;   // samples still rendered before sleep is allowed
    int32_t streamingPinCount = 0;
    int32_t sleepMode = -1;       // -1 automatic, 0 never sleep, 1 may sleep
    bool finalSegment = true;     // false while rendering ahead of an event group

protected:
    bool guiMessageGuard = false;  // breaks the call between the two message forms

    // The three passes over one time stamp's events, with onSetPins between
    // the second and the third when any event set a pin.
    void deliverGroup(const zmpi::MpEvent* first, const zmpi::MpEvent* end);
    bool maySleep() const;
    void hostSleep();
};

class MpBase : public MpPluginBase
{
public:
    using SubProcess = void (MpBase::*)(int32_t bufferOffset, int32_t sampleFrames);

    using MpPluginBase::process;
    int32_t process(int32_t count, const zmpi::MpEvent* events) override;
    void OnPinStreamingChange(bool streaming) override;

    void setSubProcess(SubProcess subProcess);
    template <typename Module>
    void setSubProcess(void (Module::*subProcess)(int32_t, int32_t))
    {
        setSubProcess(static_cast<SubProcess>(subProcess));
    }
    void setSleep(bool allowed);

    void subProcessPreSleep(int32_t bufferOffset, int32_t sampleFrames);
    void subProcessNothing(int32_t, int32_t) {}

protected:
    SubProcess activeSubProcess = &MpBase::subProcessPreSleep;
    SubProcess moduleSubProcess = &MpBase::subProcessNothing;

private:
    void selectSubProcess();
    void renderModule(int32_t bufferOffset, int32_t sampleFrames);
};

class MpBase2 : public MpPluginBase
{
public:
    using SubProcess = void (MpBase2::*)(int32_t sampleFrames);

    using MpPluginBase::process;
    int32_t process(int32_t count, const zmpi::MpEvent* events) override;
    void OnPinStreamingChange(bool streaming) override;

    void setSubProcess(SubProcess subProcess);
    template <typename Module>
    void setSubProcess(void (Module::*subProcess)(int32_t))
    {
        setSubProcess(static_cast<SubProcess>(subProcess));
    }
    void setSleep(bool allowed);

    void subProcessPreSleep(int32_t sampleFrames);
    void subProcessNothing(int32_t) {}

protected:
    SubProcess activeSubProcess = &MpBase2::subProcessPreSleep;
    SubProcess moduleSubProcess = &MpBase2::subProcessNothing;

private:
    void selectSubProcess();
    void renderModule(int32_t sampleFrames);
};
