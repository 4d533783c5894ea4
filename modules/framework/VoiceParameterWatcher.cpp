/*
 * Bridges three host-controlled integer pins to the voice allocator of the container around the
 * module. The constructor binds the pins, open() looks the allocator up once through the hosting
 * graph module, and onSetPins() then forwards just the pins that changed. Registration happens
 * during static initialization, before any instance is built.
 */
#include "modules/framework/VoiceParameterWatcher.h"

#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"
#include "modules/link_anchors.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV VoiceParameterWatcher" name="VW" category="Debug">
    <Audio>
      <Pin name="Polyphony" datatype="int" hostConnect="Polyphony" />
      <Pin name="ReserveVoices" datatype="int" hostConnect="ReserveVoices" />
      <Pin name="VoiceAllocationMode" datatype="int" hostConnect="VoiceAllocationMode" />
    </Audio>
  </Plugin>
</PluginList>
)";

zmpi::IMpUnknown* createWatcher()
{
    return static_cast<zmpi::IMpPlugin2*>(new VoiceParameterWatcher);
}

[[maybe_unused]] const bool registered = RegisterPlugin_lib(0, L"ZV VoiceParameterWatcher", &createWatcher) == 0 &&
                                         RegisterPluginXml(kModuleXml) == 0;
} // namespace

// A reference to this symbol makes the linker keep the object file, and with it the static
// registration above.
void zv_static_library_init_VoiceParameterWatcher() {}

VoiceParameterWatcher::VoiceParameterWatcher()
{
    initializePin(Polyphony, pinPolyphony);
    initializePin(ReserveVoices, pinReserveVoices);
    initializePin(VoiceAllocationMode, pinVoiceAllocationMode);
}

int32_t VoiceParameterWatcher::open()
{
    // The host object is the adapter module that runs this one in the graph.
    hostModule = dynamic_cast<ug_base*>(host.get());
    allocator = hostModule ? dynamic_cast<ug_container*>(hostModule->ParentContainer()) : nullptr;
    return MpBase::open();
}

void VoiceParameterWatcher::onSetPins()
{
    // Null when the host is no graph module or its parent is no ug_container. Past this check
    // hostModule is non-null too.
    if (!allocator)
        return;
    if (pinPolyphony.updated)
        allocator->setVoiceCount(pinPolyphony);
    if (pinReserveVoices.updated)
        allocator->setVoiceReserveCount(pinReserveVoices);
    // Mode 4 counts as mono but 0x804 does not: once one of the 0x3800 bits is set, 0x1000 alone
    // decides.
    if (pinVoiceAllocationMode.updated && isMonoMode(pinVoiceAllocationMode))
    {
        IZvAudioMaster* master = hostModule->AudioMaster();
        allocator->NoteOff(master ? master->NextGlobalStartClock() : 0, -1);
    }
}
