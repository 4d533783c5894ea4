/*
 * Registers one class under two ids as static objects initialise, and supplies the XML that
 * describes the pins of both.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/patch_memory.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV PatchMemory Int" name="PatchMemory Int" category="Debug">
    <Audio>
      <Pin name="Value In" datatype="int" />
      <Pin name="Value Out" datatype="int" direction="out" />
    </Audio>
  </Plugin>
  <Plugin id="ZV PatchMemory Int Out" name="PatchMemory Int Out" category="Debug">
    <Audio>
      <Pin name="Value In" datatype="int" />
      <Pin name="Value Out" datatype="int" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

// Each id here must match a Plugin id in kModuleXml character for character.
constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<PatchMemoryInt>(L"ZV PatchMemory Int"),
    zvsdk::entry<PatchMemoryInt>(L"ZV PatchMemory Int Out"),
};

// If registerModules fails, && skips RegisterPluginXml, so no description is added for ids without
// a class.
[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries) && RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_PatchMemoryInt() {}

std::span<const zvsdk::ModuleEntry> zvsdk::patchMemoryIntModules()
{
    return kEntries;
}
