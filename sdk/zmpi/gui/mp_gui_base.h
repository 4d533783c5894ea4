#pragma once
// Bases of a module's GUI object. A GUI object lives with the editor, owns
// its pins as members and registers them in its constructor with
// initializePin; the GUI host calls setHost, then initialize, and delivers
// pin values as setPin (store) followed by notifyPin (react).
//
// MpGuiBase_base faces the classic GUI interface, MpGuiBase2 version 2 (it
// leaves reference counting to the derived class; ZvGuiInvisibleBase adds
// it for GUI objects without graphics).

#include "sdk/core/reference_count.h"
#include "sdk/zmpi/gui/mp_gui_interfaces.h"
#include "sdk/zmpi/gui/mp_gui_pins.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <cstdint>

class MpGuiBase_base : public zmpi::IMpUserInterface,
                       public IoldSchoolInitialisation,
                       public zmpi::IMpLegacyInitialization,
                       public GuiPinOwner
{
public:
    MpGuiBase_base() = default;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }
    int32_t initialize() override { return 0; }
    int32_t setPin(int32_t pinId, int32_t voice, int32_t size, void* data) override;
    int32_t notifyPin(int32_t pinId, int32_t voice) override;
    int32_t receiveMessageFromAudio(int32_t, int32_t, void*) override { return 0; }
    int32_t onCreateContextMenu() override { return 0; }
    int32_t onContextMenu(int32_t) override { return 0; }

    ~MpGuiBase_base() override = default;

    // Throws std::runtime_error "host Interfaces not supported" when the
    // host lacks the classic GUI host interface.
    int32_t setHost(zmpi::IMpUnknown* host) override;
    int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) override;

    void initializePin(int32_t id, MpGuiPinBase& pin) { bindPin(id, pin, nullptr); }
    // Members of the module, parameterless or taking the voice.
    template <typename Module>
    void initializePin(int32_t id, MpGuiPinBase& pin, void (Module::*method)())
    {
        bindPin(id, pin, makeGuiPinCallback(static_cast<zmpi::IMpUserInterface*>(this), method));
    }
    template <typename Module>
    void initializePin(int32_t id, MpGuiPinBase& pin, void (Module::*method)(int32_t))
    {
        bindPin(id, pin, makeGuiPinCallback(static_cast<zmpi::IMpUserInterface*>(this), method));
    }

private:
    vt::ReferenceCount references_;

protected:
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost> uiHost;     // pins go out here
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost> patchHost;  // the same host, kept a second time
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost2> uiHost2;
};

class MpGuiBase2 : public zmpi::IMpUserInterface2B, public GuiPinOwner
{
public:
    MpGuiBase2() = default;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    // 0 when the host has the version-2 GUI host interface, else -2.
    int32_t setHost(zmpi::IMpUnknown* host) override;
    int32_t initialize() override { return 0; }
    int32_t setPin(int32_t pinId, int32_t voice, int32_t size, const void* data) override;
    // -1: not handled.
    int32_t receiveMessageFromAudio(int32_t, int32_t, const void*) override { return -1; }
    int32_t populateContextMenu(float, float, zmpi::IMpUnknown*) override { return -1; }
    int32_t onContextMenu(int32_t) override { return -1; }
    int32_t getToolTip(float, float, zmpi::IMpUnknown*) override { return -1; }
    int32_t notifyPin(int32_t pinId, int32_t voice) override;

    virtual ~MpGuiBase2() = default;

    int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) override;

    void initializePin(int32_t id, MpGuiPinBase& pin) { bindPin(id, pin, nullptr); }
    template <typename Module>
    void initializePin(int32_t id, MpGuiPinBase& pin, void (Module::*method)())
    {
        bindPin(id, pin, makeGuiPinCallback(static_cast<zmpi::IMpUserInterface2*>(this), method));
    }
    template <typename Module>
    void initializePin(int32_t id, MpGuiPinBase& pin, void (Module::*method)(int32_t))
    {
        bindPin(id, pin, makeGuiPinCallback(static_cast<zmpi::IMpUserInterface2*>(this), method));
    }

protected:
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost2> uiHost2;    // pins go out here
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost> uiHost;
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost2> patchHost;  // the version-2 host, kept a second time
};

// A GUI object without graphics: MpGuiBase2 with a reference count.
class ZvGuiInvisibleBase : public MpGuiBase2
{
public:
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

private:
    vt::ReferenceCount references_;
};
