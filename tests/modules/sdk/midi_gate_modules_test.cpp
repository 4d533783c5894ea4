// The MIDI-to-gate modules, volts to MIDI CC and the note expression relays.

#include "modules/sdk/MIDItoGate.h"
#include "modules/sdk/NoteExpression.h"
#include "modules/sdk/VoltsToMIDICC.h"
#include "modules/sdk/midi_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sdk_test;

// The sample times at which a bool output changed, with its new value.
template <typename Rig>
std::vector<std::pair<int64_t, bool>> edges(const Rig& rig, int32_t pin)
{
    std::vector<std::pair<int64_t, bool>> out;
    // Values are taken as they were sent, without filtering: one sent twice in a row would show as
    // two entries, so comparing with the expected edges also proves that there are no repeats.
    for (const auto& [time, v] : rig.template timedSent<bool>(pin))
        out.emplace_back(time, v);
    return out;
}

TEST(MidiToGate, StaysHighWhileAnyNoteIsHeldAndRetriggersWhenAsked)
{
    struct Case
    {
        const char* name;
        bool retrigger;
        std::vector<std::pair<int64_t, bool>> gate;
    };
    const std::vector<Case> cases = {
        {"without retrigger", false, {{0, false}, {10, true}, {40, false}}},
        // The second note drops the gate for 3 samples.
        {"with retrigger", true, {{0, false}, {10, true}, {20, false}, {23, true}, {40, false}}},
    };
    for (const auto& c : cases)
    {
        SdkRig<MidiToGate> rig;
        // The two notes come on different channels. The release at 30 leaves one held and makes no
        // edge; the gate falls with the last one at 40.
        rig.process(64, {graphStart(), boolEvent(0, MidiToGate::Retrigger, c.retrigger),
                         midiEvent(10, MidiToGate::MidiIn, {0x90, 60, 100}),
                         midiEvent(20, MidiToGate::MidiIn, {0x91, 64, 100}),
                         midiEvent(30, MidiToGate::MidiIn, {0x80, 60, 0}),
                         midiEvent(40, MidiToGate::MidiIn, {0x81, 64, 0})});
        EXPECT_EQ(edges(rig, MidiToGate::Gate), c.gate) << c.name;
    }
}

TEST(MidiToGate, CountsOnlyMidi2NoteMessagesWithNotesMaskedToSevenBits)
{
    SdkRig<MidiToGate> rig;
    // If the packet cut short at 7 counted, the gate would fall there and not at 8. The stray
    // note-off at 2 must leave nothing behind either, or the note at 4 might not raise the gate.
    // 0x85 & 0x7F = 5, so the release of note 5 matches.
    rig.process(64, {graphStart(),
                     midiEvent(2, MidiToGate::MidiIn, {0x80, 61, 0}),                   // never on: nothing
                     midiEvent(4, MidiToGate::MidiIn, ump(0x40, 0x90, 0x85, 0, 0)),     // velocity 0 starts a note
                     midiEvent(6, MidiToGate::MidiIn, ump(0x40, 0xB0, 7, 0, 0)),        // not a note
                     midiEvent(7, MidiToGate::MidiIn, {0x40, 0x80, 5, 0}),              // cut short
                     midiEvent(8, MidiToGate::MidiIn, ump(0x40, 0x80, 5, 0, 0))});      // note 0x85 is note 5
    EXPECT_EQ(edges(rig, MidiToGate::Gate), (std::vector<std::pair<int64_t, bool>>{{0, false}, {4, true}, {8, false}}));
}

TEST(MidiToGate2, PulsesForHalfAMillisecondAtEveryNoteStart)
{
    SdkRig<MidiToGate2> rig(48000.0f, 64);
    // 0.5 ms at 48000 Hz is 24 samples.
    EXPECT_EQ(rig.module->triggerLength(), 24);
    rig.process(64, {graphStart(), midiEvent(10, MidiToGate2::MidiIn, {0x90, 60, 100})});
    // The pulse from 64 would end at 88; the note at 76 restarts it without an edge, and it ends
    // at 76 + 24 = 100. The release at 94 changes nothing while other notes are held.
    rig.process(64, {midiEvent(0, MidiToGate2::MidiIn, {0x91, 62, 100}),   // 64: during no pulse
                     midiEvent(12, MidiToGate2::MidiIn, {0x91, 64, 100}),  // 76: restarts the running pulse
                     midiEvent(30, MidiToGate2::MidiIn, {0x80, 60, 0})});
    // The pulse begun at 128 would last to 152 but is cut at 135, where the last held note is
    // released and the gate falls too.
    rig.process(64, {midiEvent(0, MidiToGate2::MidiIn, {0x91, 65, 100}),     // 128
                     midiEvent(5, MidiToGate2::MidiIn, {0x81, 62, 0}),
                     midiEvent(6, MidiToGate2::MidiIn, {0x81, 64, 0}),
                     midiEvent(7, MidiToGate2::MidiIn, {0x81, 65, 0})});     // 135: all released ends the pulse
    const std::vector<std::pair<int64_t, bool>> trigger = {{0, false}, {10, true}, {34, false}, {64, true},
                                                           {100, false}, {128, true}, {135, false}};
    EXPECT_EQ(edges(rig, MidiToGate2::Trigger), trigger);
    EXPECT_EQ(edges(rig, MidiToGate2::Gate),
              (std::vector<std::pair<int64_t, bool>>{{0, false}, {10, true}, {135, false}}));
}

uint32_t ccValue(const Bytes& m)
{
    // Reads the data word, the last four bytes of an eight-byte packet, high byte first. The bytes
    // are widened before shifting, since 0x80 shifted by 24 doesn't fit a signed int.
    return (uint32_t{m[4]} << 24) | (uint32_t{m[5]} << 16) | (uint32_t{m[6]} << 8) | m[7];
}

TEST(VoltsToMidiCc, ScalesTheInputToThirtyTwoBits)
{
    struct Case
    {
        float volts;
        uint32_t value;
    };
    // 0.5 x 2^30 = 0x20000000, x 4 = 0x80000000.
    for (const Case c : {Case{0.5f, 0x80000000}, Case{1.0f, 0xFFFFFFFF}, Case{2.0f, 0xFFFFFFFF}, Case{0.0f, 0},
                         Case{-1.0f, 0}, Case{0.25f, 0x40000000}})
    {
        // At 1.0 the product is 2^32, one more than 32 bits hold, so the top of the range is
        // expected and not a wrap to 0. 2.0 and -1.0 end at the limits likewise.
        SdkRig<VoltsToMidiCc> rig;
        std::fill(rig.buffers.at(VoltsToMidiCc::Value).begin(), rig.buffers.at(VoltsToMidiCc::Value).end(), c.volts);
        rig.process(64, {graphStart(), intEvent(0, VoltsToMidiCc::Channel, 0x13), intEvent(0, VoltsToMidiCc::Controller, 0x14A),
                         streamingEvent(0, VoltsToMidiCc::Value, false)});
        const auto sent = sentBytes(rig.host, VoltsToMidiCc::MidiOut);
        ASSERT_EQ(sent.size(), 1u) << c.volts;
        // Channel and controller keep their low 4 and 8 bits.
        EXPECT_EQ(sent[0], ump(0x40, 0xB3, 0x4A, 0, c.value)) << c.volts;
    }
}

TEST(VoltsToMidiCc, SendsOnlyChangesAndResendsOnANewChannelOrController)
{
    SdkRig<VoltsToMidiCc> rig(48000.0f, 64);
    auto& in = rig.buffers.at(VoltsToMidiCc::Value);
    std::fill(in.begin(), in.end(), 0.5f);
    rig.process(64, {graphStart(), streamingEvent(0, VoltsToMidiCc::Value, false)});
    rig.process(64, {streamingEvent(3, VoltsToMidiCc::Value, false)}); // the same value again
    // Three blocks give two messages: the first value, nothing for its repeat, and the same value
    // again when the channel changes at sample 8.
    rig.process(64, {intEvent(8, VoltsToMidiCc::Channel, 2)});
    const auto constant = sentMessages(rig.host, VoltsToMidiCc::MidiOut);
    ASSERT_EQ(constant.size(), 2u);
    EXPECT_EQ(constant[1].bytes, ump(0x40, 0xB2, 0, 0, 0x80000000));
    EXPECT_EQ(constant[1].time, 8);

    // Streaming: one message per sub-block, from its last sample.
    rig.host.calls.clear();
    // The ramp ends at 63 / 64; times 2^32 that is 0xFC000000, so the message holds the last
    // sample. The second block is half as long and sends at its own last sample, 31.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i) / 64.0f;
    rig.process(64, {streamingEvent(0, VoltsToMidiCc::Value, true)});
    rig.process(32, {});
    const auto streaming = sentMessages(rig.host, VoltsToMidiCc::MidiOut);
    ASSERT_EQ(streaming.size(), 2u);
    EXPECT_EQ(streaming[0].time, 63);
    EXPECT_EQ(ccValue(streaming[0].bytes), 0xFC000000u);
    EXPECT_EQ(streaming[1].time, 31);
}

TEST(NoteExpression, GlidesEachChangedInputAlongAnSCurveOverFiveMilliseconds)
{
    SdkRig<NoteExpression> rig(48000.0f, 512);
    // Sets the start value in a block of its own. The glide then begins at sample 0 of the second
    // block, which is the one the buffer holds when it is read below.
    rig.process(512, {graphStart(), floatEvent(0, 2, 0.0f)});
    rig.process(512, {floatEvent(0, 2, 5.0f)});
    // Input 2 feeds output kChannels + 2, and 5.0 goes out as 0.5. 5 ms at 48000 Hz is 240
    // samples, so the middle is sample 120, and from 240 on the target must be exact.
    const auto& out = rig.buffers.at(NoteExpression::kChannels + 2);
    // 240 samples from 0 to 0.5: symmetric about the middle, flat at both ends.
    EXPECT_NEAR(out[120], 0.25f, 0.01f);
    EXPECT_LT(out[12], 0.01f);
    EXPECT_GT(out[228], 0.49f);
    for (size_t i = 1; i < 240; ++i)
        EXPECT_GE(out[i], out[i - 1]) << i;
    for (size_t i = 240; i < 512; ++i)
        ASSERT_EQ(out[i], 0.5f) << i;
    for (int32_t other : {0, 1, 3, 7})
    {
        EXPECT_EQ(rig.buffers.at(NoteExpression::kChannels + other)[100], 0.0f) << other;
        EXPECT_EQ(rig.streamingReports(NoteExpression::kChannels + other).back(), false) << other;
    }
}

TEST(NoteExpression2, PassesOnlyValuesThatDiffer)
{
    SdkRig<NoteExpression2> rig;
    // The outputs read here lie four pins above their inputs: 1 gives 5 and 3 gives 7. The 0.0 at
    // the start adds no second entry, as it equals the value sent at the graph start.
    rig.process(64, {graphStart(), floatEvent(0, 1, 0.0f), floatEvent(3, 1, 2.5f), floatEvent(5, 3, -1.0f)});
    // This block starts at 64, so 4.0 comes out at 66. The repeated 2.5 sends nothing, as the last
    // value is remembered across blocks.
    rig.process(64, {floatEvent(1, 1, 2.5f), floatEvent(2, 3, 4.0f)});
    EXPECT_EQ(rig.timedSent<float>(5), (std::vector<std::pair<int64_t, float>>{{0, 0.0f}, {3, 2.5f}}));
    EXPECT_EQ(rig.timedSent<float>(7), (std::vector<std::pair<int64_t, float>>{{0, 0.0f}, {5, -1.0f}, {66, 4.0f}}));
}
} // namespace
