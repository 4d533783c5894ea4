#pragma once
// What the editor calls on the controller: observers, parameter values by
// handle and field, host-control lookups, module messages and undo
// transactions. Message thread only.

#include "sdk/core/plug_data_type.h"
#include "sdk/core/raw_view.h"
#include "sdk/zmpi/controller_interfaces.h"

#include <cstdint>
#include <string>

namespace ZV2
{
// A main presenter of the editor; nothing in this product sets one.
class IPresenter
{
public:
    virtual ~IPresenter() = default;
    // The controller is going away.
    virtual void onControllerDestroyed() = 0;
    // A module message ('sdk\0') from the engine.
    virtual void onModuleMessage(int32_t messageId, int32_t size, const void* data, int32_t handle) = 0;
};
} // namespace ZV2

class IGuiHost2
{
public:
    virtual ~IGuiHost2() = default;

    virtual int32_t RegisterGui2(zmpi::api::IParameterObserver* observer) = 0;
    virtual int32_t UnRegisterGui2(zmpi::api::IParameterObserver* observer) = 0;
    // A copy of the field's bytes of voice 0 (the voice is not used); empty
    // for an unknown handle.
    virtual std::string getParameterValue(int32_t handle, int32_t field, int32_t voice) = 0;
    virtual void setParameterValue(RawView value, int32_t handle, zmpi::FieldType field, int32_t voice) = 0;
    // Sends the observer the field's value of every voice.
    virtual void initializeGui(zmpi::api::IParameterObserver* observer, int32_t handle, zmpi::Field field) = 0;
    // 0 when sent, -1 when the queue has no room for it.
    virtual int32_t sendSdkMessageToAudio(int32_t handle, int32_t id, int32_t size, const void* data) = 0;
    // moduleParamId < 0 names host control ~moduleParamId.
    virtual int32_t getParameterHandle(int32_t moduleHandle, int32_t moduleParamId) = 0;
    virtual int32_t getParameterModuleAndParamId(int32_t handle, int32_t* moduleHandle, int32_t* moduleParamId) = 0;
    virtual int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* out) = 0;
    // The child controller registered under the handle (no reference added);
    // null and -1 when there is none.
    virtual int32_t getController(int32_t handle, zmpi::IMpController** out) = 0;
    virtual void serviceGuiQueue() = 0;
    virtual void LoadNativePresetFile(std::string path) = 0;
    virtual void setMainPresenter(ZV2::IPresenter* presenter) = 0;
    virtual void undoTransanctionStart() = 0;
    virtual void undoTransanctionEnd() = 0;
    virtual void OnStartupTimerExpired() = 0;
};
