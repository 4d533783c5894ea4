/*
 * Registers the text sink under its module id and sets up its only pin in the constructor; no
 * other processing is added.
 */
#include "modules/sdk/IdeLogger.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<IdeLogger>(L"ZV IDE Logger")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_IdeLogger() {}

std::span<const zvsdk::ModuleEntry> zvsdk::ideLoggerModules()
{
    return kEntries;
}

IdeLogger::IdeLogger()
{
    initializePin(text);
}
