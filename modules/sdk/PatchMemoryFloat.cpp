/*
 * Registers three ids for one class through a table and a fourth id for the latchable class on its
 * own, then adds the XML for the two ids described here. The latchable class picks one of two
 * stored values on each pin update and sends it to both outputs.
 */
#include "modules/link_anchors.h"
#include "modules/sdk/patch_memory.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
// The two database entries bind "ZV PatchMemory Float" and its "Out" form;
// these have none there.
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV PatchMemory Float Out B2" name="PatchMemory Float Out B2" category="Debug">
    <Audio>
      <Pin name="Value In" datatype="float" />
      <Pin name="Value Out" datatype="float" direction="out" />
    </Audio>
  </Plugin>
  <Plugin id="ZV PatchMemory Float Latchable" name="PatchMemory Float Latchable" category="Debug">
    <Audio>
      <Pin name="Value In" datatype="float" />
      <Pin name="Value Out" datatype="float" direction="out" />
      <Pin name="Latch" datatype="bool" />
      <Pin name="Latched Value" datatype="float" />
      <Pin name="Latched Out" datatype="float" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<PatchMemoryFloat>(L"ZV PatchMemory Float"),
    zvsdk::entry<PatchMemoryFloat>(L"ZV PatchMemory Float Out"),
    zvsdk::entry<PatchMemoryFloat>(L"ZV PatchMemory Float Out B2"),
};

// The && chain fixes the order: the XML is registered only after both class registrations have
// succeeded, and a result of 0 counts as success.
[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries) &&
                                         zvsdk::Register<PatchMemoryFloatLatchable>::withId(
                                             L"ZV PatchMemory Float Latchable") &&
                                         RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_PatchMemoryFloat() {}

std::span<const zvsdk::ModuleEntry> zvsdk::patchMemoryFloatModules()
{
    // The latchable module is not in this span, because it is registered outside kEntries.
    return kEntries;
}

// No index is passed, so these calls keep to the pin order in kModuleXml; change both together.
PatchMemoryFloatLatchable::PatchMemoryFloatLatchable()
{
    initializePin(value);
    initializePin(valueOut);
    initializePin(latch);
    initializePin(latchedValue);
    initializePin(latchedOut);
}

void PatchMemoryFloatLatchable::onSetPins()
{
    const float x = latch.value ? latchedValue.value : value.value;
    latchedOut.setValue(x, -1);
    valueOut.setValue(x, -1);
    // Writing x back makes the latched value outlast the latch: with value 3 and latched value 7,
    // latching sends 7, and releasing still sends 7 until a new value arrives.
    value.value = x;
}
