/*
 * Binds two module ids to one class while static objects initialise, and returns the same table as
 * a span.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/patch_memory.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
// Both ids are described by the module database.
constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<PatchMemoryBool>(L"ZV PatchMemory Bool"),
    zvsdk::entry<PatchMemoryBool>(L"ZV PatchMemory Bool Out"),
};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

// Empty body: a reference to it makes the linker take this object file from a static library, and
// with it the initialiser of registered.
void zv_static_library_init_PatchMemoryBool() {}

std::span<const zvsdk::ModuleEntry> zvsdk::patchMemoryBoolModules()
{
    return kEntries;
}
