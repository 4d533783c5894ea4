/*
 * Turns note events into gate and trigger levels. The shared base passes input through its
 * converter to onMidi2Message, which updates the held flags, sets the pins and, where a timed
 * change must follow, loads countdown and wakes subProcess. That method makes the change at its
 * sample and goes back to sleep.
 */
#include "modules/sdk/MIDItoGate.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"
#include "sdk/midi/ump.h"

#include <algorithm>

namespace
{
[[maybe_unused]] const bool registered =
    zvsdk::Register<MidiToGate>::withId(L"ZV MIDItoGate") && zvsdk::Register<MidiToGate2>::withId(L"ZV MIDItoGate2");

enum class NoteEvent
{
    None,
    Off,
    On,
};

// Only whole MIDI 2.0 note-ons and note-offs count, on any channel.
NoteEvent noteEvent(const zmpi::midi::message_view& m)
{
    if (!zmpi::midi_2_0::isChannelVoice2(m))
        return NoteEvent::None;
    // The upper half of the byte is the message type and the lower half the channel: 0x93 gives 9,
    // a note-on.
    switch (m[1] >> 4)
    {
    case 0x8: return NoteEvent::Off;
    case 0x9: return NoteEvent::On;
    default: return NoteEvent::None;
    }
}

} // namespace

void zv_static_library_init_MIDItoGate() {}

MidiToGate::MidiToGate()
{
    initializePin(Retrigger, pinRetrigger);
    initializePin(Gate, pinGate);
}

void MidiToGate::onMidi2Message(const zmpi::midi::message_view& m)
{
    const NoteEvent event = noteEvent(m);
    if (event == NoteEvent::None)
        return;
    // The mask keeps the index within the 128 flags.
    const auto note = static_cast<size_t>(m[2] & 0x7F);
    if (event == NoteEvent::Off)
    {
        held[note] = false;
        // Flags are kept per note number, not per channel, and the gate falls only when none is
        // left.
        if (!anyHeld())
            pinGate.setValue(false);
        return;
    }
    held[note] = true;
    if (!pinGate.getValue())
    {
        pinGate.setValue(true);
    }
    else if (pinRetrigger.getValue())
    {
        pinGate.setValue(false);
        countdown = kRetriggerGap;
        setSleep(false);
        setSubProcess(&MidiToGate::subProcess);
    }
}

void MidiToGate::subProcess(int32_t sampleFrames)
{
    // With countdown 3 and a call of 2 frames, 1 is left and the gate rises one sample into the
    // next call. An equal count also waits, since its position lies just past this call.
    if (countdown < sampleFrames)
    {
        pinGate.setValue(true, blockPosition + countdown);
        setSleep(true);
        setSubProcess(&MpBase2::subProcessNothing);
    }
    countdown -= sampleFrames;
}

MidiToGate2::MidiToGate2()
{
    initializePin(Trigger, pinTrigger);
    initializePin(Gate, pinGate);
}

int32_t MidiToGate2::open()
{
    const int32_t result = MpPluginBase::open();
    float sampleRate = 0.0f;
    if (host)
        host->getSampleRate(sampleRate);
    // Truncated to whole samples: 24 at 48000 Hz, 22 at 44100 Hz.
    triggerSamples = static_cast<int32_t>(sampleRate * 0.0005f);
    return result;
}

void MidiToGate2::onMidi2Message(const zmpi::midi::message_view& m)
{
    const NoteEvent event = noteEvent(m);
    if (event == NoteEvent::None)
        return;
    const auto note = static_cast<size_t>(m[2]);
    if (event == NoteEvent::Off)
    {
        held[note] = false;
        if (!anyHeld())
        {
            pinGate.setValue(false);
            // The last release also cuts short a pulse that is still running.
            pinTrigger.setValue(false);
        }
        return;
    }
    held[note] = true;
    pinGate.setValue(true);
    pinTrigger.setValue(true);
    // A further note during a pulse restarts the count, so the pulse gets longer instead of
    // dropping in between.
    countdown = triggerSamples;
    setSleep(false);
    setSubProcess(&MidiToGate2::subProcess);
}

void MidiToGate2::subProcess(int32_t sampleFrames)
{
    if (countdown < sampleFrames)
    {
        pinTrigger.setValue(false, blockPosition + std::max(countdown, 0));
        countdown = -1;
        setSleep(true);
        setSubProcess(&MpBase2::subProcessNothing);
        return;
    }
    countdown -= sampleFrames;
}
