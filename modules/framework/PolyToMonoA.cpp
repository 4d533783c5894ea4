/*
 * Tells a receiver which voice has just become active or inactive. Each copy of the module finds
 * its own position among its clones in open, then onSetPins sends a three-byte message whenever
 * its VoiceActive state flips. No audio is processed.
 */
#include "modules/framework/PolyToMonoA.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Poly to MonoA" name="Poly to Mono helper" category="Debug">
    <Audio>
      <Pin name="Input" datatype="float" rate="audio" linearInput="false" />
      <Pin name="LastVoice" datatype="midi" direction="out" private="true" />
      <Pin name="VoiceActive" datatype="float" hostConnect="Voice/Active" isPolyphonic="true" />
    </Audio>
  </Plugin>
</PluginList>
)";

zmpi::IMpUnknown* createHelper()
{
    return static_cast<zmpi::IMpPlugin2*>(new PolyToMonoA);
}

// The XML is registered only if the class was accepted; both use the same id.
[[maybe_unused]] const bool registered =
    RegisterPlugin_lib(0, L"ZV Poly to MonoA", &createHelper) == 0 && RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_PolyToMonoA() {}

PolyToMonoA::PolyToMonoA()
{
    initializePin(Input, pinInput);
    initializePin(LastVoice, pinLastVoice);
    initializePin(VoiceActive, pinVoiceActive);
}

int32_t PolyToMonoA::open()
{
    const int32_t result = MpBase::open();
    voiceIndex_ = 0;
    void* raw = nullptr;
    if (host && host->createCloneIterator(&raw) == zmpi::MP_OK && raw)
    {
        auto* clones = static_cast<zmpi::IMpCloneIterator*>(raw);
        // Cast along the same path as in createHelper, so that the pointers compared name the same
        // base subobject.
        const zmpi::IMpUnknown* self = static_cast<zmpi::IMpPlugin2*>(this);
        clones->first();
        zmpi::IMpUnknown* module = nullptr;
        // The third clone gets index 2; without a match the index stays 0.
        for (int32_t i = 0; clones->next(&module) == zmpi::MP_OK; ++i)
        {
            if (module == self)
            {
                voiceIndex_ = i;
                break;
            }
        }
        clones->release();
    }
    setSubProcess(&PolyToMonoA::subProcessNothing);
    return result;
}

void PolyToMonoA::onSetPins()
{
    if (!pinVoiceActive.updated)
        return;
    const bool active = pinVoiceActive > 0.0f;
    if (active == lastActiveSent)
        return;
    lastActiveSent = active;
    // Voice 3 becoming active sends F0 03 01. Only the low eight bits of the index fit.
    const uint8_t message[3] = {0xF0, static_cast<uint8_t>(voiceIndex_ & 0xFF), static_cast<uint8_t>(active ? 1 : 0)};
    pinLastVoice.send(message, 3);
}
