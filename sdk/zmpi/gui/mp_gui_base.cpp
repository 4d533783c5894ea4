/*
 * Connects a GUI object to its host, in one class for the classic interface and in another for the
 * newer one. setHost asks the host for its interfaces and keeps the answers. Pin changes from the
 * host then go on to GuiPinOwner, while pinTransmit sends values the other way through the kept
 * pointer and returns MP_FAIL while that pointer is null.
 */
#include "sdk/zmpi/gui/mp_gui_base.h"

#include <stdexcept>

namespace
{
// The host's answer for `iid`, as an owned reference (null without one).
template <typename Interface>
void queryHost(zmpi::IMpUnknown* host, const zmpi::MpGuid& iid, zmpi_sdk::mp_shared_ptr<Interface>& into)
{
    void* found = nullptr;
    if (host)
        host->queryInterface(iid, &found);
    // Takes over the reference the host's queryInterface counted, so none is added here; a null
    // host attaches null.
    into.attach(static_cast<Interface*>(found));
}
} // namespace

// ---------------------------------------------------------------- MpGuiBase_base

int32_t MpGuiBase_base::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    // The cast comes before the store because each base may sit at its own address, which a void*
    // cannot correct later.
    if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_GUI_PLUGIN)
        *out = static_cast<zmpi::IMpUserInterface*>(this);
    else if (iid == zmpi::MP_IID_LEGACY_INITIALIZATION)
        *out = static_cast<zmpi::IMpLegacyInitialization*>(this);
    else
        return zmpi::MP_NOSUPPORT;
    addRef();
    return zmpi::MP_OK;
}

int32_t MpGuiBase_base::setPin(int32_t pinId, int32_t voice, int32_t size, void* data)
{
    // Without the qualifier this would call itself forever.
    return GuiPinOwner::setPin(pinId, voice, size, data);
}

int32_t MpGuiBase_base::notifyPin(int32_t pinId, int32_t voice)
{
    return GuiPinOwner::notifyPin(pinId, voice);
}

int32_t MpGuiBase_base::setHost(zmpi::IMpUnknown* host)
{
    // Queried into a local first, so that a throw leaves the current uiHost in place.
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost> classic;
    queryHost(host, zmpi::MP_IID_UI_HOST, classic);
    if (!classic)
        throw std::runtime_error("host Interfaces not supported");
    uiHost = std::move(classic);
    queryHost(host, zmpi::MP_IID_UI_HOST, patchHost);
    // Optional: a host without it still gives MP_OK.
    queryHost(host, zmpi::MP_IID_UI_HOST2, uiHost2);
    return zmpi::MP_OK;
}

int32_t MpGuiBase_base::pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice)
{
    return uiHost ? uiHost->pinTransmit(pinId, size, data, voice) : zmpi::MP_FAIL;
}

// ---------------------------------------------------------------- MpGuiBase2

int32_t MpGuiBase2::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_GUI_PLUGIN2 && iid != zmpi::MP_IID_GUI_PLUGIN2B)
        return zmpi::MP_NOSUPPORT;
    *out = static_cast<zmpi::IMpUserInterface2B*>(this);
    addRef();
    return zmpi::MP_OK;
}

int32_t MpGuiBase2::setHost(zmpi::IMpUnknown* host)
{
    queryHost(host, zmpi::MP_IID_UI_HOST2, uiHost2);
    queryHost(host, zmpi::MP_IID_UI_HOST, uiHost);
    queryHost(host, zmpi::MP_IID_UI_HOST2, patchHost);
    // Only the newer interface decides the result; a null host gives MP_NOSUPPORT here instead of
    // a throw, with all three pointers already replaced.
    return uiHost2 ? zmpi::MP_OK : zmpi::MP_NOSUPPORT;
}

int32_t MpGuiBase2::setPin(int32_t pinId, int32_t voice, int32_t size, const void* data)
{
    return GuiPinOwner::setPin(pinId, voice, size, data);
}

int32_t MpGuiBase2::notifyPin(int32_t pinId, int32_t voice)
{
    return GuiPinOwner::notifyPin(pinId, voice);
}

int32_t MpGuiBase2::pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice)
{
    return uiHost2 ? uiHost2->pinTransmit(pinId, size, data, voice) : zmpi::MP_FAIL;
}
