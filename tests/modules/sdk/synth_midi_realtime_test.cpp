// The envelope, oscillator, MIDI-to-CV, gate, CC and expression modules
// allocate nothing once open, while their inputs move.

#include "modules/sdk/ADSR.h"
#include "modules/sdk/MIDItoGate.h"
#include "modules/sdk/MidiToCv2.h"
#include "modules/sdk/NoteExpression.h"
#include "modules/sdk/OscillatorNaive.h"
#include "modules/sdk/VoltsToMIDICC.h"
#include "modules/sdk/midi_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// A square wave of period 100 samples between 0 and `high`.
std::vector<float> square(float high)
{
    std::vector<float> s(256);
    // Integer division gives the half period: samples 0 to 49 are 0, 50 to 99 are `high`, and so
    // on. With 256 samples the last six, 250 to 255, are `high` again.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i / 50) % 2 ? high : 0.0f;
    return s;
}

// The module's pin values are copied by the recording host; it keeps
// counting only.
template <typename Module>
int quietly(SdkRig<Module>& rig, std::vector<zmpi::MpEvent> settings)
{
    // Must come before the counted run. Afterwards the host holds no record of what was sent, so
    // callers can use the count alone.
    rig.host.recording = false;
    return allocationsWhileRunning(rig, std::move(settings), 64);
}

TEST(SynthAndMidiModulesRealTime, AllocateNothingOnceOpen)
{
    // Stands first because a count of 0 proves nothing in a build that cannot count allocations.
    SKIP_WITHOUT_COUNTING();
    // A note-on for key 60 at velocity 100; the 0x80 message below is its note-off.
    const Bytes noteOn = {0x90, 60, 100};
    const Bytes noteOff = {0x80, 60, 0};
    struct Case
    {
        std::string name;
        // Returns the number of allocations in the counted part. Each row builds its own rig
        // inside the call, so no state passes from one module to the next.
        std::function<int()> run;
    };
    // The rows share one pattern: build a rig, process a first block that starts the graph and
    // sets the inputs, then count. What construction and that first block allocate stays out of
    // the result.
    const std::vector<Case> cases = {
        {"ADSR under a streaming gate and level", [] {
             SdkRig<Adsr> rig(48000.0f, 256);
             rig.run({{Adsr::Gate, square(1.0f)}, {Adsr::OverallLevel, square(0.8f)}, {Adsr::Sustain, constant(256, 0.5f)}},
                     256, {graphStart(), streamingEvent(0, Adsr::Gate, true), streamingEvent(0, Adsr::OverallLevel, true)});
             // The reset arrives with the counted run, so the work it causes is counted too.
             return allocationsWhileRunning(rig, {floatEvent(0, Adsr::VoiceReset, 1.0f)}, 64);
         }},
        {"oscillator with every input streaming", [] {
             SdkRig<OscillatorNaive> rig(48000.0f, 256);
             rig.run({{OscillatorNaive::Pitch, square(0.6f)}, {OscillatorNaive::Sync, square(1.0f)},
                      {OscillatorNaive::PhaseMod, square(0.3f)}, {OscillatorNaive::PulseWidth, constant(256, 0.3f)}},
                     256,
                     {graphStart(), intEvent(0, OscillatorNaive::Waveform, OscillatorNaive::Pulse),
                      streamingEvent(0, OscillatorNaive::Pitch, true), streamingEvent(0, OscillatorNaive::Sync, true),
                      streamingEvent(0, OscillatorNaive::PhaseMod, true)});
             // Switching from Pulse to Sine here puts a waveform change into the counted part.
             return allocationsWhileRunning(rig, {intEvent(0, OscillatorNaive::Waveform, OscillatorNaive::Sine)}, 64);
         }},
        {"MIDI to CV 2 starting voices", [] {
             SdkRig<MidiToCv2> rig(48000.0f, 256);
             rig.process(256, {graphStart(), floatEvent(0, MidiToCv2::Portamento, 3.0f)});
             // Pitch, glide start, active, gate and trigger arrive together at sample 0, and the
             // gate falls at sample 100. Start and release of the voice thus fall into one
             // 256-sample block.
             return allocationsWhileRunning(
                 rig,
                 {floatEvent(0, MidiToCv2::VoicePitch, 6.0f), floatEvent(0, MidiToCv2::GlideStartPitch, 4.0f),
                  floatEvent(0, MidiToCv2::VoiceActive, 1.0f), floatEvent(0, MidiToCv2::VoiceGate, 1.0f),
                  floatEvent(0, MidiToCv2::VoiceTrigger, 1.0f), floatEvent(0, MidiToCv2::Bender, 0.3f),
                  floatEvent(0, MidiToCv2::ChannelPressure, 0.4f), floatEvent(100, MidiToCv2::VoiceGate, 0.0f)},
                 64);
         }},
        {"MIDI to gate with retrigger", [&] {
             SdkRig<MidiToGate> rig(48000.0f, 256);
             rig.process(256, {graphStart(), boolEvent(0, MidiToGate::Retrigger, true)});
             // Key 62 starts at sample 10 while key 60 is still held, which is the overlap
             // Retrigger is about. Its velocity of 1 is the lowest that still means note-on, since
             // MIDI reads a note-on with velocity 0 as a note-off.
             return quietly(rig, {midiEvent(0, 0, noteOn), midiEvent(10, 0, {0x90, 62, 1}),
                                  midiEvent(20, 0, noteOff), midiEvent(30, 0, {0x80, 62, 0})});
         }},
        {"MIDI to gate 2", [&] {
             SdkRig<MidiToGate2> rig(48000.0f, 256);
             rig.process(256, {graphStart()});
             // The gate opens at sample 0 and closes at sample 200, both inside one block.
             return quietly(rig, {midiEvent(0, 0, noteOn), midiEvent(200, 0, noteOff)});
         }},
        {"volts to MIDI CC, streaming", [] {
             SdkRig<VoltsToMidiCc> rig(48000.0f, 256);
             rig.run({{VoltsToMidiCc::Value, square(0.7f)}}, 256,
                     {graphStart(), streamingEvent(0, VoltsToMidiCc::Value, true)});
             // The controller number changes while the value input is already set to streaming.
             return quietly(rig, {intEvent(0, VoltsToMidiCc::Controller, 7)});
         }},
        {"note expression gliding", [] {
             SdkRig<NoteExpression> rig(48000.0f, 256);
             rig.process(256, {graphStart()});
             return allocationsWhileRunning(rig, {floatEvent(0, 0, 3.0f), floatEvent(0, 7, -2.0f)}, 64);
         }},
    };
    // EXPECT lets the remaining modules run after one fails, and the row's name tells which module
    // allocated.
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), 0) << c.name;
}
} // namespace
