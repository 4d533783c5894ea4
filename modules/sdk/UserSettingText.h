#pragma once
// "ZV UserSettingText": a text kept in the user's settings file, so that it
// outlives the session and presets. The processing side only relays its text
// input to its text output; the controller side reads the setting once its
// three pin defaults (product folder, key, default) are known, puts it into
// the module's parameter 0 and writes every later value of that parameter
// back to the settings file.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/sdk_controller.h"

#include <string>

// Audio thread; allocates only for a text longer than any before.
class UserSettingText final : public MpBase2
{
public:
    UserSettingText();
    void onSetPins() override;

    StringInPin textIn;
    StringOutPin textOut;
};

// Message thread; allocates and reads or writes the settings file.
class UserSettingTextController final : public ZmpiSdk::Controller
{
public:
    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t setHost(zmpi::IMpUnknown* host) override;
    int32_t setPinDefault(int32_t type, int32_t index, const char* utf8Default) override;

    // A folder name that would leave the maker's folder is refused.
    static bool isSafeProduct(const std::wstring& product);

    bool isInitialised() const { return initialised_; }

private:
    ~UserSettingTextController() override = default;

    std::wstring texts_[3];  // product, key, default
    bool given_[3] = {};
    int32_t ownHandle_ = -1;
    bool initialised_ = false;
};
