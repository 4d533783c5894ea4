/*
 * Registers the list class under a single id, together with XML that gives it an integer input and
 * an enum output.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/patch_memory.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV PatchMemory List3" name="PatchMemory List3" category="Debug">
    <Audio>
      <Pin name="Value In" datatype="int" />
      <Pin name="Choice" datatype="enum" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<PatchMemoryList>(L"ZV PatchMemory List3"),
};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries) && RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_PatchMemoryList3() {}

std::span<const zvsdk::ModuleEntry> zvsdk::patchMemoryListModules()
{
    // The span refers to a constexpr array with static storage, so it stays valid after the
    // return.
    return kEntries;
}
