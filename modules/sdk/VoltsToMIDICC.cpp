/*
 * Turns the value pin's level into 8-byte MIDI 2.0 control change packets. onSetPins picks the
 * way: a streaming value is sampled by subProcess at the end of each sub-block, a steady one is
 * sent at once and needs no processing afterwards. Both end in SendValue, which drops a value
 * equal to lastSent.
 */
#include "modules/sdk/VoltsToMIDICC.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "sdk/midi/ump.h"

namespace
{
zmpi::IMpUnknown* createVoltsToMidiCc5()
{
    return static_cast<zmpi::IMpPlugin2*>(new VoltsToMidiCc);
}

[[maybe_unused]] const bool registered = RegisterPlugin_lib(0, L"ZV Volts to MIDI CC", &createVoltsToMidiCc5) == 0;
} // namespace

void zv_static_library_init_VoltsToMIDICC() {}

VoltsToMidiCc::VoltsToMidiCc()
{
    initializePin(Value, pinValue);
    initializePin(Channel, pinChannel);
    initializePin(Controller, pinController);
    initializePin(MidiOut, pinMidiOut);
}

void VoltsToMidiCc::SendValue(int32_t position)
{
    const uint32_t value = zmpi::midi_2_0::unitTo32(pinValue.getValue(position));
    if (value == lastSent)
        return;
    lastSent = value;
    // Only the low four bits of the channel count: 3 gives 0xB3, and 16 gives 0xB0 again.
    const zmpi::midi_2_0::Packet8 p(static_cast<uint8_t>(0xB0 | (pinChannel.getValue() & 0x0F)),
                                    static_cast<uint8_t>(pinController.getValue() & 0xFF), 0, value);
    pinMidiOut.send(p.bytes, 8, position);
}

void VoltsToMidiCc::onSetPins()
{
    if (pinChannel.updated || pinController.updated)
    {
        // A new channel or controller has to receive the value even if it has not changed.
        lastSent = kNothingSent;
        SendValue(blockPosition);
    }
    if (pinValue.isStreaming())
    {
        setSubProcess(&VoltsToMidiCc::subProcess);
        return;
    }
    setSubProcess(&MpBase::subProcessNothing);
    SendValue(blockPosition);
}

void VoltsToMidiCc::subProcess(int32_t bufferOffset, int32_t sampleFrames)
{
    if (sampleFrames > 0)
        SendValue(bufferOffset + sampleFrames - 1);
}
