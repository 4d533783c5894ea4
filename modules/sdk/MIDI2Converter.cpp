/*
 * Compares the protocol of each incoming message with the chosen one and either forwards the
 * message unchanged or hands it to the matching converter. The converters call back into send, so
 * all output leaves through that one method.
 */
#include "modules/sdk/MIDI2Converter.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"
#include "sdk/midi/ump.h"

namespace
{
// The pins are listed in the order of the Pin enum, and the output choices in the order of Mode;
// keep them in step.
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV MIDI2 Converter" name="MIDI2 Converter" category="MIDI">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="MIDI Out" datatype="midi" direction="out" />
      <Pin name="Output Mode" datatype="enum" metadata="MIDI 1.0, MIDI 2.0" />
    </Audio>
  </Plugin>
</PluginList>
)";

[[maybe_unused]] const bool registered =
    zvsdk::Register<MIDI2Converter>::withId(L"ZV MIDI2 Converter") && RegisterPluginXml(kModuleXml) == 0;
} // namespace

void zv_static_library_init_MIDI2Converter() {}

// The callbacks capture this, so the converters are tied to this very object.
MIDI2Converter::MIDI2Converter()
    : toMidi1([this](const zmpi::midi::message_view& m, int32_t t) { send(m, t); }),
      toMidi2([this](const zmpi::midi::message_view& m, int32_t t) { send(m, t); })
{
    initializePin(MidiIn, pinMidiIn);
    initializePin(MidiOut, pinMidiOut);
    initializePin(OutputMode, pinOutputMode);
}

void MIDI2Converter::send(const zmpi::midi::message_view& message, int32_t timestamp)
{
    pinMidiOut.send(message.data(), message.size(), timestamp);
}

void MIDI2Converter::onMidiMessage(int32_t, const uint8_t* data, int32_t size)
{
    const zmpi::midi::message_view message(data, size);
    if (message.empty())
        return;
    const bool inMidi2 = zmpi::midi_2_0::isMidi2(message);
    // A mode value other than 1 counts as MIDI 1.0.
    const bool wantMidi2 = pinOutputMode.getValue() == Midi2;
    if (inMidi2 == wantMidi2)
        send(message, -1);
    else if (wantMidi2)
        toMidi2.processMidi(message, -1);
    else
        toMidi1.processMidi(message, -1);
}
