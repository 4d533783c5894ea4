// MIDI 2.0 to 1.0 conversion, MPE to MIDI 2.0 and the two converter modules.

#include "modules/sdk/MIDI2Converter.h"
#include "modules/sdk/MPEToMIDI2.h"
#include "modules/sdk/midi_converter1.h"
#include "modules/sdk/midi_test_support.h"
#include "modules/sdk/mpe_converter.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace sdk_test;
using zmpi::midi::message_view;

struct Collect
{
    std::vector<Bytes> messages;
    // Copies the bytes, since the view doesn't own them; the second argument is ignored.
    void operator()(const message_view& m, int32_t) { messages.emplace_back(m.begin(), m.end()); }
};

std::vector<Bytes> toMidi1(zmpi::midi_2_0::MidiConverter1& converter, const std::vector<Bytes>& in)
{
    // The caller owns the converter, so pitches and controller values it remembers carry over from
    // one message to the next, and into a later call.
    Collect out;
    for (const Bytes& m : in)
        converter.processMidi(message_view(m.data(), static_cast<int32_t>(m.size())), 0, out);
    return out.messages;
}

struct Midi1Case
{
    const char* name;
    Bytes in;
    std::vector<Bytes> out;
};

TEST(MidiConverter1, ConvertsEachMessageKind)
{
    // Expected values: 7-bit = round(x x 127 / full scale), bend = round(top24 x 16383 / 2^24).
    const std::vector<Midi1Case> cases = {
        {"note on, full velocity", ump(0x40, 0x93, 60, 0, 0xFFFF0000), {{0x93, 60, 127}}},
        {"note on, velocity 0 stays a note on", ump(0x40, 0x90, 60, 0, 0), {{0x90, 60, 1}}},
        {"note on, velocity that scales to 1 is sent as 1", ump(0x40, 0x90, 60, 0, 0x02000000), {{0x90, 60, 1}}},
        {"note on, velocity 0x8000", ump(0x40, 0x90, 61, 0, 0x80000000), {{0x90, 61, 64}}},
        {"note off keeps its velocity", ump(0x40, 0x85, 61, 0, 0x01000000), {{0x85, 61, 0}}},
        {"poly pressure, half", ump(0x40, 0xA2, 10, 0, 0x80000000), {{0xA2, 10, 64}}},
        {"control change, full", ump(0x40, 0xB1, 7, 0, 0xFFFFFFFF), {{0xB1, 7, 127}}},
        {"controller 128 and above dropped", ump(0x40, 0xB1, 200, 0, 0xFFFFFFFF), {}},
        {"program change with bank", ump(0x40, 0xC4, 0, 1, 0x05008182), {{0xB4, 0, 1}, {0xB4, 0x20, 2}, {0xC4, 5}}},
        {"program change without bank", ump(0x40, 0xC4, 0, 0, 0x85008182), {{0xC4, 5}}},
        {"channel pressure, half", ump(0x40, 0xDF, 0, 0, 0x80000000), {{0xDF, 64}}},
        {"pitch bend, centre", ump(0x40, 0xE0, 0, 0, 0x80000000), {{0xE0, 0, 64}}},
        {"pitch bend, top", ump(0x40, 0xE0, 0, 0, 0xFFFFFFFF), {{0xE0, 0x7F, 0x7F}}},
        {"pitch bend, bottom", ump(0x40, 0xE0, 0, 0, 0), {{0xE0, 0, 0}}},
        {"group is not carried", ump(0x47, 0x90, 60, 0, 0xFFFF0000), {{0x90, 60, 127}}},
        {"per-note pitch bend dropped", ump(0x40, 0x60, 60, 0, 0x12345678), {}},
        {"registered controller dropped", ump(0x40, 0x20, 0, 0, 0x12345678), {}},
        {"a packet cut short is dropped", {0x40, 0x90, 60, 0}, {}},
        {"MIDI 1.0 passes", {0x91, 64, 100}, {{0x91, 64, 100}}},
        {"MIDI 1.0 system exclusive passes", {0xF0, 1, 2, 3, 4, 0xF7}, {{0xF0, 1, 2, 3, 4, 0xF7}}},
        {"MIDI 1.0 channel voice packet unwrapped", {0x23, 0x93, 0x40, 0x50}, {{0x93, 0x40, 0x50}}},
        {"MIDI 1.0 program change packet unwrapped", {0x20, 0xC2, 0x07, 0x00}, {{0xC2, 0x07}}},
        {"system real-time packet unwrapped", {0x10, 0xF8, 0, 0}, {{0xF8}}},
        {"song position packet unwrapped", {0x10, 0xF2, 0x01, 0x02}, {{0xF2, 0x01, 0x02}}},
        {"utility packet dropped", {0x00, 0x20, 0x12, 0x34}, {}},
        {"7-bit system exclusive packet dropped", {0x30, 0x03, 1, 2, 3, 0, 0, 0}, {}},
        {"8-bit system exclusive packet dropped", Bytes(16, 0x50), {}},
    };
    for (const auto& c : cases)
    {
        // A fresh converter per case, or a controller value remembered from one case could
        // suppress the message of another.
        zmpi::midi_2_0::MidiConverter1 converter(nullptr);
        EXPECT_EQ(toMidi1(converter, {c.in}), c.out) << c.name;
    }
}

TEST(MidiConverter1, PerNotePitchMovesTheNoteUntilItsNoteOff)
{
    zmpi::midi_2_0::MidiConverter1 converter(nullptr);
    // 60.4 semitones: the data word is semitones x 2^24.
    const auto word = static_cast<uint32_t>(60.4 * 16777216.0);
    // Six packets give five messages, since the pitch packet sends nothing itself. 60.4 becomes
    // key 60, and while the note sounds its pressure and note-off go to 60 as well, or the
    // receiver's note would hang. After the note-off nothing sounds, so pressure goes to 62 again.
    const auto out = toMidi1(converter, {
                                            ump(0x40, 0x00, 62, 3, word),
                                            ump(0x40, 0x90, 62, 0, 0xFFFF0000),
                                            ump(0x40, 0xA0, 62, 0, 0xFFFFFFFF),
                                            ump(0x40, 0x80, 62, 0, 0),
                                            ump(0x40, 0xA0, 62, 0, 0xFFFFFFFF),
                                            ump(0x40, 0x90, 62, 0, 0xFFFF0000),
                                        });
    const std::vector<Bytes> expected = {
        {0x90, 60, 127}, {0xA0, 60, 127}, {0x80, 60, 0}, {0xA0, 62, 127},
        // The pitch stays in force for later note-ons.
        {0x90, 60, 127}};
    EXPECT_EQ(out, expected);
}

TEST(MidiConverter1, RepeatedControllerValuesAreSentOncePerGroupChannelAndController)
{
    zmpi::midi_2_0::MidiConverter1 converter(nullptr);
    // The full 32-bit value is compared, not the 7-bit result: 0x80000100 also scales to 64 yet is
    // sent. The message for the other group looks the same as the first, because MIDI 1.0 bytes
    // hold no group.
    const auto out = toMidi1(converter, {
                                            ump(0x40, 0xB0, 7, 0, 0x80000000),
                                            ump(0x40, 0xB0, 7, 0, 0x80000000), // repeat: nothing
                                            ump(0x40, 0xB1, 7, 0, 0x80000000), // other channel
                                            ump(0x41, 0xB0, 7, 0, 0x80000000), // other group
                                            ump(0x40, 0xB0, 8, 0, 0x80000000), // other controller
                                            ump(0x40, 0xB0, 7, 0, 0x80000100), // low bits: same 7-bit value again
                                            ump(0x40, 0xB0, 7, 0, 0x80000100),
                                        });
    const std::vector<Bytes> expected = {{0xB0, 7, 64}, {0xB1, 7, 64}, {0xB0, 7, 64}, {0xB0, 8, 64}, {0xB0, 7, 64}};
    EXPECT_EQ(out, expected);
}

TEST(Midi2ConverterModule, ConvertsWhatIsNotInTheChosenProtocol)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        Bytes in;
        std::vector<Bytes> out;
    };
    const Bytes sysex = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    const std::vector<Case> cases = {
        {"MIDI 1.0 out: MIDI 1.0 passes", 0, {0x91, 64, 100}, {{0x91, 64, 100}}},
        {"MIDI 1.0 out: a packet is converted", 0, ump(0x40, 0x91, 64, 0, 0xFFFF0000), {{0x91, 64, 127}}},
        {"MIDI 1.0 out: 8-bit system exclusive dropped", 0, Bytes(16, 0x50), {}},
        {"MIDI 1.0 out: system exclusive passes", 0, sysex, {sysex}},
        {"MIDI 2.0 out: a packet passes", 1, ump(0x40, 0x60, 1, 2, 3), {ump(0x40, 0x60, 1, 2, 3)}},
        {"MIDI 2.0 out: MIDI 1.0 is converted", 1, {0x91, 64, 127}, {ump(0x40, 0x91, 64, 0, 0xFFFF0000)}},
    };
    for (const auto& c : cases)
    {
        SdkRig<MIDI2Converter> rig;
        // The mode gets a block of its own, so it is in force before the message arrives. The
        // calls aren't cleared afterwards, so setting the mode must itself send no message.
        rig.process(16, {graphStart(), intEvent(0, MIDI2Converter::OutputMode, c.mode)});
        rig.process(16, {midiEvent(5, MIDI2Converter::MidiIn, c.in)});
        const auto sent = sentMessages(rig.host, MIDI2Converter::MidiOut);
        EXPECT_EQ(sentBytes(rig.host, MIDI2Converter::MidiOut), c.out) << c.name;
        for (const auto& m : sent)
            EXPECT_EQ(m.time, 5) << c.name << ": sent at the message's place";
    }
}

// The packets a note-on on a member channel gives, with the note number the
// slot stands for and the velocity 100 (100 x 65535 / 127 = 51602).
std::vector<Bytes> noteOnPackets(uint8_t n, bool pitchAsAttribute, bool announce = true)
{
    // Centre bend, timbre 0 and pressure 0 come first; this holds for a channel that has had no
    // expression yet. The packets carry channel 0 whichever member channel the note came in on.
    std::vector<Bytes> p = {ump(0x40, 0x60, n, 0, 0x80000000), ump(0x40, 0x00, n, 0x4A, 0),
                            ump(0x40, 0xA0, n, 0, 0)};
    // Key 60 as pitch 7.9: 60 x 512 = 30720 = 0x7800.
    if (pitchAsAttribute)
        p.push_back(announce ? ump(0x40, 0x90, n, 3, 0xC9927800) : ump(0x40, 0x90, n, 0, 0xC9920000));
    else
    {
        // Here the pitch travels as per-note controller 3 ahead of the note-on, with the key in
        // the top byte: 60 x 2^24.
        if (announce)
            p.push_back(ump(0x40, 0x00, n, 3, 60u << 24));
        p.push_back(ump(0x40, 0x90, n, 0, 0xC9920000));
    }
    return p;
}

class MpeToMidi2Module : public testing::Test
{
protected:
    // Leaves the messages of the mode switch in the host's calls; the first feed clears them.
    void SetUp() override { rig.process(16, {graphStart(), intEvent(0, MPEToMIDI2::MpeMode, 1)}); }
    // Runs the messages in one block and returns just what they caused. Slots and channel
    // expression stay in the rig between feeds, so the order of feeds within a test matters.
    std::vector<Bytes> feed(const std::vector<Bytes>& in)
    {
        rig.host.calls.clear();
        std::vector<zmpi::MpEvent> events;
        for (const Bytes& m : in)
            events.push_back(midiEvent(0, MPEToMIDI2::MidiIn, m));
        rig.process(16, events);
        return sentBytes(rig.host, MPEToMIDI2::MidiOut);
    }
    SdkRig<MPEToMIDI2> rig;
};

TEST_F(MpeToMidi2Module, SwitchingTheModeSendsEveryChannelsBendRange)
{
    const auto switchedOn = sentBytes(rig.host, MPEToMIDI2::MidiOut);
    ASSERT_EQ(switchedOn.size(), 16u);
    EXPECT_EQ(switchedOn[0], ump(0x40, 0x20, 0, 0, 0x00080000)) << "the master channel";
    for (uint8_t k = 1; k < 16; ++k)
        EXPECT_EQ(switchedOn[k], ump(0x40, static_cast<uint8_t>(0x20 | k), 0, 0, 0x00C00000)) << int(k);

    rig.host.calls.clear();
    rig.process(16, {intEvent(0, MPEToMIDI2::MpeMode, 1)});
    EXPECT_TRUE(sentBytes(rig.host, MPEToMIDI2::MidiOut).empty()) << "an unchanged mode sends nothing";

    // Switching off brings the member channels back to the master's value. No clear is needed
    // before it, as the unchanged mode sent nothing.
    rig.process(16, {intEvent(0, MPEToMIDI2::MpeMode, 0)});
    const auto switchedOff = sentBytes(rig.host, MPEToMIDI2::MidiOut);
    ASSERT_EQ(switchedOff.size(), 16u);
    for (uint8_t k = 0; k < 16; ++k)
        EXPECT_EQ(switchedOff[k], ump(0x40, static_cast<uint8_t>(0x20 | k), 0, 0, 0x00080000)) << int(k);
}

TEST_F(MpeToMidi2Module, ANoteOnGivesItsExpressionThenTheNoteWithItsPitch)
{
    // A free slot with the key's own number is taken first, so key 60 gets slot 60.
    EXPECT_EQ(feed({{0x91, 60, 100}}), noteOnPackets(60, true));
    // The same key on another channel while the first sounds: the next free
    // slot after the round-robin position (0), announced again.
    EXPECT_EQ(feed({{0x92, 60, 100}}), noteOnPackets(1, true));
    // Released and played again: the slot knows its key already.
    feed({{0x81, 60, 0}});
    EXPECT_EQ(feed({{0x91, 60, 100}}), noteOnPackets(60, true, false));
}

TEST_F(MpeToMidi2Module, ChannelExpressionBecomesPerNoteMessages)
{
    // Two keys share one channel and the third has another, so a channel message must fan out to
    // slots 60 and 64 and leave 67 alone.
    feed({{0x91, 60, 100}, {0x91, 64, 100}, {0x92, 67, 100}});
    const std::vector<Bytes> bendDown = {ump(0x40, 0x60, 60, 0, 0), ump(0x40, 0x60, 64, 0, 0)};
    EXPECT_EQ(feed({{0xE1, 0, 0}}), bendDown) << "the lowest bend is 0, not negative";
    // The 14-bit bend 0x3FFF is stretched to full scale, while 0x2000 gives exactly 0x80000000, so
    // the centre stays the centre.
    EXPECT_EQ(feed({{0xE2, 0x7F, 0x7F}}), (std::vector<Bytes>{ump(0x40, 0x60, 67, 0, 0xFFFFFFFF)}));
    EXPECT_TRUE(feed({{0xB1, 1, 100}}).empty()) << "controller 1 on a member channel";
    EXPECT_TRUE(feed({{0xA1, 60, 100}, {0xC1, 5}}).empty()) << "poly pressure and program change";

    // Released notes of the channel still get its timbre and pressure.
    feed({{0x81, 64, 0}});
    // 127 / 127 = 1.0 gives full scale.
    EXPECT_EQ(feed({{0xB1, 74, 127}}),
              (std::vector<Bytes>{ump(0x40, 0x00, 60, 0x4A, 0xFFFFFFFF), ump(0x40, 0x00, 64, 0x4A, 0xFFFFFFFF)}));
    // Slot 64 is silent but hasn't been given to another note, so it follows the pressure too.
    EXPECT_EQ(feed({{0xD1, 0}}), (std::vector<Bytes>{ump(0x40, 0xA0, 60, 0, 0), ump(0x40, 0xA0, 64, 0, 0)}));
    // But the bend only reaches notes that sound.
    EXPECT_EQ(feed({{0xE1, 0, 0x40}}), (std::vector<Bytes>{ump(0x40, 0x60, 60, 0, 0x80000000)}));
}

TEST_F(MpeToMidi2Module, NoteOffsFindTheirSlotAndMasterAndMidi2PassUnchanged)
{
    EXPECT_TRUE(feed({{0x81, 60, 64}}).empty()) << "a key that never sounded";
    feed({{0x93, 70, 100}});
    // Velocity 64 x 65535 / 127 = 33025.5, truncated 33025 = 0x8101.
    EXPECT_EQ(feed({{0x83, 70, 64}}), (std::vector<Bytes>{ump(0x40, 0x80, 70, 0, 0x81010000)}));
    // Key 70 was already released above, yet its slot still stands for it, so this second release
    // sends a note-off as well. Key 60 at the top of the test had no slot, and nothing went out.
    EXPECT_EQ(feed({{0x93, 70, 0}}), (std::vector<Bytes>{ump(0x40, 0x80, 70, 0, 0)})) << "velocity 0 is a note-off";

    EXPECT_EQ(feed({{0x90, 60, 100}}), (std::vector<Bytes>{{0x90, 60, 100}})) << "the master channel";
    EXPECT_EQ(feed({ump(0x40, 0x91, 1, 2, 3)}), (std::vector<Bytes>{ump(0x40, 0x91, 1, 2, 3)}));

    // feed clears the calls, so the bend ranges sent by this switch don't show up in the result
    // below.
    rig.process(16, {intEvent(0, MPEToMIDI2::MpeMode, 0)});
    EXPECT_EQ(feed({{0x91, 60, 100}}), (std::vector<Bytes>{{0x91, 60, 100}})) << "MPE off";
}

TEST_F(MpeToMidi2Module, WhenEverySlotSoundsTheOldestNoteEndsBeforeItsSlotIsReused)
{
    // 128 notes of channel 2 take the slots of their keys.
    std::vector<Bytes> all;
    // Played in rising order, so key 0 is the oldest when the slots run out.
    for (int key = 0; key < 128; ++key)
        all.push_back({0x91, static_cast<uint8_t>(key), 100});
    feed(all);

    const auto sent = feed({{0x92, 60, 100}});
    // One note-off and the four packets of a note-on. The note-off must come first, or it would
    // end the new note, which has the same slot number.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], ump(0x40, 0x80, 0, 0, 0)) << "key 0, the oldest, ends";
    EXPECT_EQ(sent[1], ump(0x40, 0x60, 0, 0, 0x80000000)) << "and its slot plays the new note";
    EXPECT_EQ(sent[4], ump(0x40, 0x90, 0, 3, 0xC9927800));
    // Slot 0 now belongs to key 60 of the other channel, so the late release of key 0 must find
    // nothing; otherwise it would cut the new note.
    EXPECT_TRUE(feed({{0x81, 0, 0}}).empty()) << "the ended note has no slot left";
    EXPECT_EQ(feed({{0x82, 60, 0}}), (std::vector<Bytes>{ump(0x40, 0x80, 0, 0, 0)}));
}

TEST(MpeConverter, AnnouncesPitchWithAControllerAndConvertsMasterMessages)
{
    Collect out;
    // std::ref makes the converter write to this Collect; with a copy, out.messages would stay
    // empty.
    zmpi::midi_2_0::MpeConverter converter(std::ref(out));
    auto feed = [&](const Bytes& m) {
        out.messages.clear();
        converter.processMidi(message_view(m.data(), static_cast<int32_t>(m.size())), 3);
        return out.messages;
    };
    // The slots are chosen as in the module: 60 first, then 1. The pitch goes ahead as a
    // controller, so five packets come out instead of four.
    EXPECT_EQ(feed({0x91, 60, 100}), noteOnPackets(60, false));
    EXPECT_EQ(feed({0x92, 60, 100}), noteOnPackets(1, false));
    EXPECT_EQ(feed({0x90, 60, 100}), (std::vector<Bytes>{ump(0x40, 0x90, 60, 0, 0xC9920000)})) << "master";
    EXPECT_EQ(feed(ump(0x40, 0xA0, 1, 2, 3)), (std::vector<Bytes>{ump(0x40, 0xA0, 1, 2, 3)})) << "MIDI 2.0";

    // Timbre and pressure reach sounding notes only.
    feed({0x81, 60, 0});
    // The note of this channel has ended, so its slot gets no timbre. MPEToMIDI2 does send it to
    // released notes.
    EXPECT_TRUE(feed({0xB1, 74, 127}).empty());
    EXPECT_EQ(feed({0xD2, 127}), (std::vector<Bytes>{ump(0x40, 0xA0, 1, 0, 0xFFFFFFFF)}));
    EXPECT_TRUE(feed({0xB2, 1, 127}).empty());
}

TEST(MpeToMidi2, ConvertingAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    SdkRig<MPEToMIDI2> mpe;
    SdkRig<MIDI2Converter> midi2;
    mpe.process(16, {graphStart(), intEvent(0, MPEToMIDI2::MpeMode, 1)});
    midi2.process(16, {graphStart()});
    mpe.host.recording = false;
    midi2.host.recording = false;
    const std::vector<Bytes> messages = {{0x91, 60, 100}, {0xE1, 0, 0x50}, {0xB1, 74, 9}, {0xD1, 4}, {0x81, 60, 0},
                                         ump(0x40, 0x91, 60, 0, 0xFFFF0000), ump(0x40, 0xB1, 7, 0, 0x12345678)};
    std::vector<zmpi::MpEvent> events;
    for (const Bytes& m : messages)
        events.push_back(midiEvent(1, 0, m));
    // Linked once the vector is full, since push_back may move the elements and leave earlier
    // pointers dangling. Stopping at i + 1 leaves the last event's next as it was.
    for (size_t i = 0; i + 1 < events.size(); ++i)
        events[i].next = &events[i + 1];
    vt_test::NoAllocations none;
    // The linked events go straight to the modules, so building event lists stays outside the
    // count.
    mpe.module->process(16, events.data());
    midi2.module->process(16, events.data());
    EXPECT_EQ(none.count(), 0);
}
} // namespace
