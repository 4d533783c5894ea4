// MIDI 2.0 channel voice messages into voices and host controls, and MIDI
// Tuning Standard messages into the tuning tables.

#include <gtest/gtest.h>

#include <vector>

#include "engine/voice_allocator_rig.h"
#include "tools/test_support/no_allocations.h"

using voice_test::TestAllocator;

namespace
{
// A MIDI 2.0 channel voice packet (type 4, group 0, channel 0).
std::vector<uint8_t> ump(int status, int byte2, int byte3, uint32_t data)
{
    // Status goes in the high nibble, so 0x9 becomes 0x90 with channel 0 below it. The data word
    // is stored most significant byte first: ump(0x9, 60, 0, 0x80000000) gives 40 90 3C 00 80 00
    // 00 00.
    return {0x40, static_cast<uint8_t>(status << 4), static_cast<uint8_t>(byte2), static_cast<uint8_t>(byte3),
            static_cast<uint8_t>(data >> 24), static_cast<uint8_t>(data >> 16), static_cast<uint8_t>(data >> 8),
            static_cast<uint8_t>(data)};
}

// A tuning state that counts its notifications.
struct CountingTuning : hasMidiTuning
{
    // Only the key is recorded. Order and repeats are kept, so comparing the whole vector also
    // catches a key that is notified twice.
    void OnKeyTuningChangedA(int64_t, int key, int) override { notified.push_back(key); }
    std::vector<int> notified;
};

class MidiToVoices : public ::testing::Test
{
protected:
    MidiToVoices() : a(4)
    {
        for (int hc : {HC_VOICE_VELOCITY_KEY_OFF, HC_VOICE_AFTERTOUCH, HC_BENDER, HC_HOLD_PEDAL, HC_CHANNEL_PRESSURE,
                       HC_VOICE_VOLUME, HC_VOICE_PAN, HC_VOICE_BENDER, HC_VOICE_BRIGHTNESS, HC_BENDER_RANGE})
            a.bind(hc);
    }
    void send(const std::vector<uint8_t>& packet, int64_t time = 0)
    {
        // The tuning state travels with each packet, so a retuning message can change both this
        // state's table and the allocator's own. The tuning tests check the two separately.
        a.dispatchMidi2(time, packet.data(), static_cast<int>(packet.size()), &state);
    }
    void noteOn(int key, uint16_t velocity = 0xFFFF, int64_t time = 0)
    {
        // Velocity fills the upper 16 bits of the data word and leaves the attribute data in the
        // lower half at 0. The cast comes before the shift because 0xFFFF shifted left by 16 does
        // not fit a signed int.
        send(ump(0x9, key, 0, static_cast<uint32_t>(velocity) << 16), time);
    }
    TestAllocator a;
    CountingTuning state;
};
} // namespace

// Velocity 0x8000 becomes 10 * 32768 / 65535, about 5.00008. The tolerance of 1e-5 is tight enough
// to tell this from a plain 5.0, so dividing by 65536 instead would fail.
TEST_F(MidiToVoices, NoteOnAndOffCarryTheirVelocities)
{
    noteOn(60, 0x8000, 10);
    const int voice = a.gateVoice();
    ASSERT_GE(voice, 1);
    EXPECT_NEAR(*a.last(HC_VOICE_VELOCITY_KEY_ON, voice), 10.0f * 32768.0f / 65535.0f, 1e-5);
    EXPECT_TRUE(a.keysDown[60]);

    // The release velocity sits in the same upper half as the key-on velocity and is scaled the
    // same way, so 0xFFFF arrives as 10.
    send(ump(0x8, 60, 0, 0xFFFF0000u), 20);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_GATE, voice), 0.0f);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_VELOCITY_KEY_OFF, voice), 10.0f);
    EXPECT_FALSE(a.keysDown[60]);
    EXPECT_EQ(a.v(voice).noteOffTime, 20);
}

TEST_F(MidiToVoices, ValuesToTheVoiceOfTheKeyOrToVoiceZero)
{
    noteOn(64);
    const int voice = a.gateVoice();
    // The expected values come from the top 24 bits of the data word: 0xFFFFFF00 >> 8 is 16777215,
    // the largest value and therefore exactly 1.0 after scaling.
    const uint32_t full = 0xFFFFFF00u; // D = 16777215
    const uint32_t half = 0x80000000u; // D = 8388608
    struct Case
    {
        const char* name;
        std::vector<uint8_t> packet;
        int hostControl;
        int voice;
        float expected;
    };
    const float halfD = 8388608.0f / 16777215.0f;
    // Poly pressure is scaled to 0 to 10 like velocity, while the per-note controllers, per-note
    // bend and channel pressure run from 0 to 1. The channel bender is stretched to -1 to 1, so
    // data 0 gives -1 and half scale gives 2 * halfD - 1, practically 0.
    const Case cases[] = {
        {"poly pressure", ump(0xA, 64, 0, full), HC_VOICE_AFTERTOUCH, voice, 10.0f},
        {"per-note bend", ump(0x6, 64, 0, half), HC_VOICE_BENDER, voice, halfD},
        {"per-note volume", ump(0x0, 64, 7, full), HC_VOICE_VOLUME, voice, 1.0f},
        {"per-note brightness", ump(0x0, 64, 74, half), HC_VOICE_BRIGHTNESS, voice, halfD},
        {"per-note pan", ump(0x0, 64, 10, 0), HC_VOICE_PAN, voice, 0.0f},
        {"channel pressure", ump(0xD, 0, 0, full), HC_CHANNEL_PRESSURE, -1, 1.0f},
        {"bender centre", ump(0xE, 0, 0, half), HC_BENDER, -1, 2.0f * halfD - 1.0f},
        {"bender down", ump(0xE, 0, 0, 0), HC_BENDER, -1, -1.0f},
        {"bend range of 12 semitones", ump(0x2, 0, 0, 0x0C000000u), HC_BENDER_RANGE, -1, 6.0f},
    };
    for (const Case& c : cases)
    {
        // With the log emptied first, a value found afterwards must come from this packet and not
        // from the note-on or an earlier case.
        a.log.clear();
        send(c.packet);
        // Monophonic host controls go to every voice.
        ASSERT_TRUE(a.last(c.hostControl, c.voice).has_value()) << c.name;
        EXPECT_NEAR(*a.last(c.hostControl, c.voice), c.expected, 1e-5) << c.name;
    }
    a.log.clear();
    // Key 65 was never pressed. Its pressure must be dropped, not passed to the voice that plays
    // key 64.
    send(ump(0xA, 65, 0, full));
    EXPECT_TRUE(a.log.empty()) << "a key without a voice";
}

TEST_F(MidiToVoices, PedalsHoldAndSostenuto)
{
    noteOn(60);
    const int voice = a.gateVoice();
    struct Step
    {
        int controller;
        uint32_t data;
        bool hold;
        bool sostenuto;
    };
    // Each pair switches a pedal on and off again, so the next pair starts with both released.
    // Controller 69 drives the same hold state as 64, and its 0x80000000 shows that exactly half
    // scale already counts as on.
    const Step steps[] = {
        {64, 0xFFFFFF00u, true, false}, {64, 0x7F000000u, false, false}, // just below half
        {69, 0x80000000u, true, false}, {69, 0, false, false},
        {66, 0xFFFFFF00u, false, true}, {66, 0, false, false},
    };
    for (const Step& s : steps)
    {
        send(ump(0xB, s.controller, 0, s.data));
        EXPECT_EQ(a.holdPedal, s.hold) << s.controller;
        EXPECT_EQ(a.sostenutoPedal, s.sostenuto) << s.controller;
    }
    EXPECT_FLOAT_EQ(*a.last(HC_SOSTENUTO_PEDAL, voice), 0.0f);
    EXPECT_FLOAT_EQ(*a.last(HC_HOLD_PEDAL, -1), 0.0f);
}

// Controller 123 acts like a release of both voices at a middle velocity of 5, yet the voices stay
// awake and the keys still count as down. Controller 120 goes further: it mutes the voices and
// clears the key count.
TEST_F(MidiToVoices, AllNotesOffClosesGatesButKeepsKeysAllSoundOffKills)
{
    noteOn(60);
    noteOn(62);
    send(ump(0xB, 123, 0, 0));
    EXPECT_TRUE(a.keysDown[60]);
    EXPECT_TRUE(a.keysDown[62]);
    for (int v : {1, 2})
    {
        EXPECT_FLOAT_EQ(*a.last(HC_VOICE_GATE, v), 0.0f);
        EXPECT_FLOAT_EQ(*a.last(HC_VOICE_VELOCITY_KEY_OFF, v), 5.0f);
        EXPECT_EQ(a.v(v).voiceState, Voice::kAwake);
    }
    send(ump(0xB, 120, 0, 0));
    EXPECT_EQ(a.keysDownCount, 0);
    for (int v : {1, 2})
        EXPECT_EQ(a.v(v).voiceState, Voice::kMuted);
}

TEST_F(MidiToVoices, PitchAttributeRetunesTheKeyBeforeItsVoiceStarts)
{
    // Attribute 3: key 61 as 60.5 in 7.9 fixed point: 60.5 * 512.
    std::vector<uint8_t> on = ump(0x9, 61, 3, 0xFFFF0000u | static_cast<uint32_t>(60.5 * 512));
    send(on);
    // Both tables hold the pitch in semitones with 14 fraction bits, so 60.5 is stored as 991232.
    // Every multiple of 1/512 in the attribute fits this finer scale without rounding.
    EXPECT_EQ(a.tuningTable[61], static_cast<int32_t>(60.5 * 16384));
    EXPECT_EQ(state.tuningTable[61], static_cast<int32_t>(60.5 * 16384));
    EXPECT_EQ(state.notified, std::vector<int>{61});
    // Pitch rises by 1 per octave, and key 69 would give 69 / 12 - 0.75 = 5. Reading 60.5 here
    // instead of 61 proves that the table was written before the voice took its pitch.
    EXPECT_NEAR(*a.last(HC_VOICE_PITCH, a.gateVoice()), 60.5f / 12.0f - 0.75f, 1e-5);
}

TEST_F(MidiToVoices, PerNotePitchControllerRetunesBothTables)
{
    // The note number with 24 fraction bits: 62.25 * 2^24, in the top 24 bits
    // of the data word the controller carries 62.25 * 2^16.
    send(ump(0x0, 62, 3, static_cast<uint32_t>(62.25 * 65536.0) << 8));
    // The controller's 16 fraction bits shrink to 14: 62.25 * 65536 = 4079616, and a quarter of
    // that is 1019904, the table value.
    EXPECT_EQ(a.tuningTable[62], static_cast<int32_t>(62.25 * 16384));
    EXPECT_EQ(state.tuningTable[62], static_cast<int32_t>(62.25 * 16384));
}

TEST_F(MidiToVoices, WrongTypesAndSizesAreIgnored)
{
    std::vector<uint8_t> on = ump(0x9, 60, 0, 0xFFFF0000u);
    const std::vector<uint8_t> shortPacket(on.begin(), on.begin() + 4);
    std::vector<uint8_t> midi1 = on;
    midi1[0] = 0x20; // a MIDI 1.0 channel voice packet is 4 bytes
    std::vector<uint8_t> longPacket = on;
    longPacket.resize(16);
    // Each of the three begins as a valid note-on for key 60, so one that slipped through would
    // show in the log and in the key count. Their sizes are 4, 8 and 16 bytes, and none of them
    // matches the packet type in the first byte.
    for (const auto& p : {shortPacket, midi1, longPacket})
    {
        send(p);
        EXPECT_TRUE(a.log.empty());
        EXPECT_EQ(a.keysDownCount, 0);
    }
}

// MIDI Tuning Standard.
namespace
{
std::vector<uint8_t> singleNote(int format, std::vector<std::array<uint8_t, 4>> entries)
{
    std::vector<uint8_t> m = {0xF0, 0x7F, 0x7F, 0x08, static_cast<uint8_t>(format), 0};
    if (format == 7)
        m.push_back(0); // bank
    // The count lands at index 6, or at index 7 when a bank byte comes before it. Entry bytes are
    // copied unmasked, which lets a case use a key above 127.
    m.push_back(static_cast<uint8_t>(entries.size()));
    for (const auto& e : entries)
        m.insert(m.end(), e.begin(), e.end());
    m.push_back(0xF7);
    return m;
}
std::vector<uint8_t> bulk(int format, int32_t (*tuning)(int key))
{
    std::vector<uint8_t> m = {0xF0, 0x7E, 0x00, 0x08, static_cast<uint8_t>(format)};
    if (format == 4)
        m.push_back(0); // bank
    m.push_back(0);     // program
    m.resize(m.size() + 16, ' ');
    for (int key = 0; key < 128; ++key)
    {
        // The 21-bit value is cut into three 7-bit bytes: semitone, then the high and low parts of
        // the fraction. 60 * 16384 + 8192 becomes 60, 0x40, 0. The first byte is not masked, so
        // the tuning must stay below 128 semitones.
        const int32_t t = tuning(key);
        m.push_back(static_cast<uint8_t>(t >> 14));
        m.push_back(static_cast<uint8_t>((t >> 7) & 0x7F));
        m.push_back(static_cast<uint8_t>(t & 0x7F));
    }
    // The byte is 0 whatever the data, so the bulk tests rely on a receiver that does not compare
    // it with the contents.
    m.push_back(0); // checksum
    m.push_back(0xF7);
    return m;
}
} // namespace

TEST(MidiTuning, SingleNoteChanges)
{
    struct Case
    {
        const char* name;
        int format;
        std::vector<std::array<uint8_t, 4>> entries;
        int32_t key60;
        std::vector<int> notified;
    };
    // Key 60 starts at 60 * 16384 = 983040, its equal-tempered value. A fraction byte of 0x40 adds
    // 64 << 7 = 8192, half a semitone. In the last row key 0x90 is 144, past the 128 keys, and the
    // entry after it must still be applied.
    const Case cases[] = {
        {"an unchanged entry writes and notifies nothing", 2, {{60, 0x3C, 0, 0}}, 60 * 16384, {}},
        {"a changed entry writes and notifies", 2, {{60, 61, 0, 0}}, 61 * 16384, {60}},
        {"0x7F7F7F leaves the key", 2, {{60, 0x7F, 0x7F, 0x7F}}, 60 * 16384, {}},
        {"a fraction of a semitone", 2, {{60, 60, 0x40, 0}}, 60 * 16384 + 8192, {60}},
        {"with a bank: written without notice", 7, {{60, 61, 0, 0}}, 61 * 16384, {}},
        {"a count of 0 writes nothing", 2, {}, 60 * 16384, {}},
        {"a key outside the table is skipped", 2, {{0x90, 61, 0, 0}, {60, 62, 0, 0}}, 62 * 16384, {60}},
    };
    for (const Case& c : cases)
    {
        CountingTuning t;
        const auto m = singleNote(c.format, c.entries);
        t.OnMidiTuneMessageA(0, m.data(), static_cast<int>(m.size()));
        EXPECT_EQ(t.tuningTable[60], c.key60) << c.name;
        EXPECT_EQ(t.notified, c.notified) << c.name;
    }
}

TEST(MidiTuning, BulkDumpsRetuneEveryKey)
{
    // A quarter tone sharp everywhere.
    const auto sharp = [](int key) { return key * 16384 + 8192; };
    for (int format : {1, 4})
    {
        CountingTuning t;
        const auto m = bulk(format, sharp);
        // Five header bytes, the program, 16 name bytes, 3 * 128 tuning bytes, the checksum and
        // the end byte make 408. Format 4 adds a bank byte.
        ASSERT_EQ(m.size(), format == 1 ? 408u : 409u);
        t.OnMidiTuneMessageA(0, m.data(), static_cast<int>(m.size()));
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(t.tuningTable[static_cast<size_t>(key)], key * 16384 + 8192) << format << " key " << key;
        EXPECT_EQ(t.notified.size(), 128u);
    }
}

TEST(MidiTuning, ShortMessagesAreRefused)
{
    const auto sharp = [](int key) { return key * 16384 + 8192; };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> message;
        size_t keep;
    };
    // The minimum for a bulk dump leaves out checksum and end byte: 6 + 16 + 384 = 406. The format
    // 2 case would need 7 + 2 * 4 = 15 bytes; keeping 12 leaves the first entry whole, and even
    // that one must not be applied.
    const Case cases[] = {
        {"format 1 needs 406 bytes", bulk(1, sharp), 405},
        {"format 4 needs 407 bytes", bulk(4, sharp), 406},
        {"format 2 with fewer entries than its count", singleNote(2, {{60, 61, 0, 0}, {62, 63, 0, 0}}), 12},
        {"format 7 cut inside its count", singleNote(7, {{60, 61, 0, 0}}), 7},
        {"no format byte", singleNote(2, {}), 4},
    };
    for (const Case& c : cases)
    {
        CountingTuning t;
        std::vector<uint8_t> m(c.message.begin(), c.message.begin() + static_cast<long>(c.keep));
        t.OnMidiTuneMessageA(0, m.data(), static_cast<int>(m.size()));
        // Looking at every key, not just the ones named in the message, exposes a dump that was
        // written in part before being refused.
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(t.tuningTable[static_cast<size_t>(key)], key * 16384) << c.name;
        EXPECT_TRUE(t.notified.empty()) << c.name;
    }
}

TEST_F(MidiToVoices, PlayingAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    // The rig's log would grow while the scope is counting. Reserving room beforehand keeps its
    // allocations out of the result, and the packets are built ahead of time for the same reason.
    a.log.reserve(4096);
    a.setVoiceCount(2);
    std::vector<std::vector<uint8_t>> ons, offs;
    for (int key = 60; key < 66; ++key) // more keys than voices: stealing and waiting
    {
        ons.push_back(ump(0x9, key, 0, 0x80000000u));
        offs.push_back(ump(0x8, key, 0, 0));
    }
    const auto pedal = ump(0xB, 64, 0, 0xFFFFFF00u);
    const auto bend = ump(0xE, 0, 0, 0x80000000u);
    const auto soundOff = ump(0xB, 120, 0, 0);
    vt_test::NoAllocations scope;
    for (int round = 0; round < 4; ++round)
    {
        for (size_t k = 0; k < ons.size(); ++k)
            send(ons[k], round * 1000 + static_cast<int64_t>(k));
        send(pedal);
        send(bend);
        for (size_t k = 0; k < offs.size(); ++k)
            send(offs[k], round * 1000 + 100 + static_cast<int64_t>(k));
        // Times rise within a round: note-ons from 0, note-offs from 100, waiting notes at 500.
        // The next round begins 1000 later, so no message goes back in time.
        a.PlayWaitingNotes(round * 1000 + 500);
        send(soundOff);
    }
    EXPECT_EQ(scope.count(), 0);
}
