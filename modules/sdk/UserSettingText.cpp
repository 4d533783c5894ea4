/*
 * Copies the text input to the output whenever it is updated, and registers the module at load
 * from a table that userSettingTextModules() also hands out, so both see the same entry.
 */
#include "modules/sdk/UserSettingText.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<UserSettingText>(L"ZV UserSettingText")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_UserSettingText() {}

std::span<const zvsdk::ModuleEntry> zvsdk::userSettingTextModules()
{
    return kEntries;
}

UserSettingText::UserSettingText()
{
    initializePin(0, textIn);
    initializePin(1, textOut);
}

void UserSettingText::onSetPins()
{
    if (textIn.updated)
        textOut = textIn.value;
}
