#include "modules/builtin/ug_midi_to_cv.h"

#include "engine/dsp_patch_manager_interface.h"
#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"
#include "modules/link_anchors.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV MIDICVRedirect" name="MIDI-CV Redirect" category="Debug">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="Channel" datatype="enum" default="-1" ignorePatchChange="true" metadata="All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" />
      <Pin name="MIDI Out" datatype="midi" direction="out" private="true" />
    </Audio>
  </Plugin>
</PluginList>
)";

[[maybe_unused]] const bool registered =
    internalSdk::RegisterPlugin(&ug_midi_to_cv_redirect::CreateObject, kModuleXml);
} // namespace

void zv_static_library_init_ug_midi_to_cv() {}

void ug_midi_to_cv_redirect::assignPlugVariable(int pinId, UPlug* plug)
{
    if (pinId == Channel)
        plug->io_variable = &midiChannel;
}

int ug_midi_to_cv_redirect::Open()
{
    IUgContainer* container = ParentContainer();
    voiceControl.container = container;
    if (auto* c = dynamic_cast<ug_container*>(container); c && c->has_own_patch_manager())
        c->get_patch_manager()->setMidiCvVoiceControl();
    return ug_midi_device::Open();
}

int ug_midi_to_cv_redirect::channelOf(int size, const unsigned char* bytes)
{
    if (size < 4 || bytes[0] > 0x5F)
        return bytes[0] & 0x0F;
    if (size == 8 && (bytes[0] >> 4) == 4)
        return bytes[1] & 0x0F;
    return 0;
}

void ug_midi_to_cv_redirect::OnMidiData(int size, const unsigned char* bytes)
{
    if (midiChannel != -1 && midiChannel != channelOf(size, bytes))
        return;
    if (auto* c = dynamic_cast<ug_container*>(ParentContainer()))
        c->OnMidi(&voiceControl, m_clock, bytes, size);
}
