/*
 * Incoming messages are either sent on byte for byte or handed to notes_, which calls back with
 * each converted packet for the output pin. The choice rests on mode_, a copy of the pin value
 * that onSetPins keeps. When that copy changes, onSetPins also sends one pitch-bend range message
 * for each of the 16 channels.
 */
#include "modules/sdk/MPEToMIDI2.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"
#include "sdk/midi/ump.h"

#include <array>

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV MPE to MIDI2" name="MPE to MIDI2" category="MIDI">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="MIDI Out" datatype="midi" direction="out" />
      <Pin name="MPE Mode" datatype="enum" metadata="MPE Off, MPE On" />
    </Audio>
  </Plugin>
</PluginList>
)";

[[maybe_unused]] const bool registered =
    zvsdk::Register<MPEToMIDI2>::withId(L"ZV MPE to MIDI2") && RegisterPluginXml(kModuleXml) == 0;

// The pitch-bend sensitivity data words, by whether the channel is an MPE
// member channel: the plain range, and the range of MPE member channels.
constexpr std::array<uint32_t, 2> kBendSensitivityWord = {0x00080000, 0x00C00000};
} // namespace

void zv_static_library_init_MPEToMIDI2() {}

MPEToMIDI2::MPEToMIDI2()
{
    initializePin(MidiIn, pinMidiIn);
    initializePin(MidiOut, pinMidiOut);
    initializePin(MpeMode, pinMpeMode);
}

void MPEToMIDI2::onMidiMessage(int32_t, const uint8_t* data, int32_t size)
{
    const zmpi::midi::message_view message(data, size);
    if (message.empty())
        return;
    // The empty check above has to come first, because message[0] is read here. MIDI 2.0 input
    // skips the conversion even with the mode on.
    if (mode_ == 0 || zmpi::midi_2_0::isMidi2(message) || notes_.isMaster(message[0]))
    {
        pinMidiOut.send(data, size);
        return;
    }
    auto out = [this](const zmpi::midi::message_view& packet) { pinMidiOut.send(packet.data(), packet.size()); };
    notes_.convert(message, out);
}

void MPEToMIDI2::onSetPins()
{
    // mode_ starts at 0, so a first update that leaves the mode off sends nothing.
    if (!pinMpeMode.updated || pinMpeMode.getValue() == mode_)
        return;
    mode_ = pinMpeMode.getValue();
    for (uint8_t k = 0; k < 16; ++k)
    {
        const bool member = mode_ != 0 && !notes_.isMaster(k);
        // Registered controller, bank 0, index 0: pitch-bend sensitivity.
        const zmpi::midi_2_0::Packet8 p(static_cast<uint8_t>(0x20 | k), 0, 0, kBendSensitivityWord[member ? 1 : 0]);
        pinMidiOut.send(p.bytes, 8);
    }
}
