/*
 * Registers the text class under two ids during static initialisation and then adds an XML
 * description for one of them.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/patch_memory.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
// Describes Text2 alone; kEntries also binds Text Out, which has no entry in this string.
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV PatchMemory Text2" name="PatchMemory Text2" category="Debug">
    <Audio>
      <Pin name="Value In" datatype="string" />
      <Pin name="Value Out" datatype="string" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<PatchMemoryText>(L"ZV PatchMemory Text2"),
    zvsdk::entry<PatchMemoryText>(L"ZV PatchMemory Text Out"),
};

// The classes are registered first, the XML second.
[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries) && RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_PatchMemoryText() {}

std::span<const zvsdk::ModuleEntry> zvsdk::patchMemoryTextModules()
{
    return kEntries;
}
