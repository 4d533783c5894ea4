/*
 * Gathers the three pin defaults, looks the setting up once they are there and puts it into the
 * module's parameter 0. Later values of that parameter arrive in setParameter and are stored under
 * the same product and key. setHost has to run before the last default arrives, because it
 * supplies the handle the parameter is found by. initialised_ divides loading from saving.
 */
#include "modules/sdk/UserSettingText.h"

#include "bundle/settings_file.h"
#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "sdk/text/conversion.h"

#include <cstring>

namespace
{
enum Text
{
    Product = 0,
    Key = 1,
    Default = 2,
};

constexpr int32_t kTextType = DT_TEXT;

zmpi::IMpUnknown* createController()
{
    return static_cast<zmpi::IMpController*>(new UserSettingTextController);
}

// The controller side, built by the plug-in's controller for a child
// controller entry of this type.
[[maybe_unused]] const bool registered = RegisterPlugin_lib(4, L"ZV UserSettingText", &createController) == 0;
} // namespace

void zv_static_library_init_UserSettingText_Controller() {}

bool UserSettingTextController::isSafeProduct(const std::wstring& product)
{
    // Any slash or pair of dots is enough to refuse the name, so "a..b" is refused too.
    return product.find(L'/') == std::wstring::npos && product.find(L"..") == std::wstring::npos;
}

int32_t UserSettingTextController::setHost(zmpi::IMpUnknown* host)
{
    const int32_t result = Controller::setHost(host);
    if (result == zmpi::MP_OK)
        ownHandle_ = moduleHandle();
    return result;
}

int32_t UserSettingTextController::setPinDefault(int32_t type, int32_t index, const char* utf8Default)
{
    if (type == kTextType && index >= Product && index <= Default)
    {
        texts_[index] = Utf8ToWstring(utf8Default ? utf8Default : "");
        given_[index] = true;
    }
    // The defaults may arrive in any order; nothing is read before the last one.
    if (!(given_[Product] && given_[Key] && given_[Default]))
        return 0;

    // A refused product takes the default text and leaves the settings file untouched.
    const std::wstring value = isSafeProduct(texts_[Product])
                                   ? SettingsFile::GetValue(texts_[Product], texts_[Key], texts_[Default])
                                   : texts_[Default];
    if (zmpi::IMpControllerHost* host = getHost())
    {
        const int32_t parameter = host->getParameterHandle(ownHandle_, 0);
        // The size is in bytes and leaves out the terminating null.
        host->setParameter(parameter, 0, 0, value.data(), static_cast<int32_t>(value.size() * sizeof(wchar_t)));
    }
    // Only now: the notification of the value just set is not written back.
    initialised_ = true;
    return 0;
}

int32_t UserSettingTextController::setParameter(int32_t, int32_t field, int32_t, const void* data, int32_t size)
{
    if (field != 0 || !initialised_)
        return 0;
    // With a 4-byte wchar_t, 12 bytes make 3 characters. Null or empty data becomes an empty text,
    // which is stored like any other.
    const size_t characters = data && size > 0 ? static_cast<size_t>(size) / sizeof(wchar_t) : 0;
    std::wstring text(characters, L'\0');
    if (characters > 0)
        std::memcpy(text.data(), data, characters * sizeof(wchar_t));
    if (isSafeProduct(texts_[Product]))
        SettingsFile::SetValue(texts_[Product], texts_[Key], text);
    return 0;
}
