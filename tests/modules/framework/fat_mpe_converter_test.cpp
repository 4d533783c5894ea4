// MPE to per-note MIDI 2.0: zones, member-channel notes and their expression
// to per-note messages on channel 0, note slots, and what passes or is
// dropped.

#include <gtest/gtest.h>

#include "tools/test_support/case_names.h"

#include <vector>

#include "modules/framework/fat_mpe_converter.h"

using namespace zmpi::midi_2_0;

namespace
{
// One message as the tests write it: four header bytes, then the next 32 bits as a single number.
// The defaulted comparison includes size, so an expected message must agree in that too;
// initializing with five values leaves size at 8.
struct Ump
{
    // The high nibble is the packet type, 4 for MIDI 2.0 channel voice; the low nibble is group 0.
    uint8_t b0 = 0x40;
    uint8_t b1 = 0;
    uint8_t b2 = 0;
    uint8_t b3 = 0;
    uint32_t value = 0;
    // Length in bytes of the view given to the converter, so a case can present a 4-byte message.
    int size = 8;
    friend bool operator==(const Ump&, const Ump&) = default;
    // googletest finds this by argument-dependent lookup when a comparison fails. The unary plus
    // promotes each byte to int, because a uint8_t would otherwise print as a character.
    friend void PrintTo(const Ump& u, std::ostream* os)
    {
        *os << std::hex << "{" << +u.b0 << " " << +u.b1 << " " << +u.b2 << " " << +u.b3 << " " << u.value << "}";
    }
};

// A MIDI 2.0 channel voice message: status nibble, channel, two bytes, value.
Ump cv(uint8_t status, uint8_t channel, uint8_t b2, uint8_t b3, uint32_t value)
{
    // The shift binds tighter than the or: status 0x9 on channel 3 gives 0x93.
    return {0x40, static_cast<uint8_t>(status << 4 | channel), b2, b3, value};
}
// Velocity fills the upper 16 bits of the value and the attribute data below it stays 0, so 0x8000
// becomes 0x80000000.
Ump noteOn(uint8_t channel, uint8_t note, uint16_t velocity) { return cv(0x9, channel, note, 0, uint32_t{velocity} << 16); }
Ump noteOff(uint8_t channel, uint8_t note, uint16_t velocity) { return cv(0x8, channel, note, 0, uint32_t{velocity} << 16); }
// The zone configuration: registered controller 0/6 with the member count.
Ump zone(uint8_t channel, uint8_t members) { return cv(0x2, channel, 0, 6, uint32_t{members} << 25); }

// What the converter makes for slot `n` (all on channel 0).
Ump bendOut(uint8_t n, uint32_t v) { return cv(0x6, 0, n, 0, v); }
Ump timbreOut(uint8_t n, uint32_t v) { return cv(0x0, 0, n, 74, v); }
Ump pressureOut(uint8_t n, uint32_t v) { return cv(0xA, 0, n, 0, v); }
// The note number goes in the top byte: note 60 gives 0x3C000000. The slot n and the sounding note
// are separate arguments because they differ once a note is moved off its own slot.
Ump pitchOut(uint8_t n, uint8_t note) { return cv(0x0, 0, n, 3, uint32_t{note} << 24); }
Ump noteOnOut(uint8_t n, uint16_t velocity) { return cv(0x9, 0, n, 0, uint32_t{velocity} << 16); }
Ump noteOffOut(uint8_t n, uint16_t velocity) { return cv(0x8, 0, n, 0, uint32_t{velocity} << 16); }

struct Sequence
{
    const char* name;
    int mode; // the host's MPE mode before the messages; 0 leaves the zones off
    std::vector<Ump> in;
    std::vector<Ump> out;
    friend void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }
};

// Feeds the messages in order and returns what the converter emitted. Zones and slots persist in
// the converter, so a second call continues from the first. The callback refers to the local
// result vector, so it is valid only during this call; the next call installs its own.
std::vector<Ump> run(FatMpeConverter& converter, const std::vector<Ump>& in)
{
    std::vector<Ump> got;
    converter.output = [&](const zmpi::midi::message_view& m, int32_t integer) {
        // The 7 is an arbitrary marker passed to processMidi below; it must arrive unchanged with
        // each output message.
        EXPECT_EQ(integer, 7);
        // A fatal assertion returns from the lambda alone: a message of the wrong size is left out
        // of the result, and bytes 4 to 7 are not read.
        ASSERT_EQ(m.size(), 8);
        got.push_back({m[0], m[1], m[2], m[3],
                       static_cast<uint32_t>(m[4]) << 24 | static_cast<uint32_t>(m[5]) << 16 |
                           static_cast<uint32_t>(m[6]) << 8 | m[7]});
    };
    for (const Ump& u : in)
    {
        // Sixteen bytes is the longest packet size. The value is laid out most significant byte
        // first, matching how the callback reassembles it, and the unused tail is zero.
        const uint8_t bytes[16] = {u.b0,
                                   u.b1,
                                   u.b2,
                                   u.b3,
                                   static_cast<uint8_t>(u.value >> 24),
                                   static_cast<uint8_t>(u.value >> 16),
                                   static_cast<uint8_t>(u.value >> 8),
                                   static_cast<uint8_t>(u.value)};
        converter.processMidi(zmpi::midi::message_view(bytes, u.size), 7);
    }
    return got;
}

class MpeSequences : public testing::TestWithParam<Sequence>
{
};

TEST_P(MpeSequences, BecomePerNoteMessages)
{
    const auto& s = GetParam();
    FatMpeConverter converter(nullptr);
    // Mode 0 leaves the converter as constructed, so zones can then come only from configuration
    // messages in the input.
    if (s.mode == 2)
        converter.setLowerZoneOnly();
    EXPECT_EQ(run(converter, s.in), s.out);
}

// Inputs that are not complete MIDI 2.0 channel voice messages: system, MIDI 1.0 and data packets,
// and kShort, which has the right type nibble but is cut to 4 bytes.
const Ump kSystem{0x10, 0xF8, 0, 0, 0, 4};
const Ump kMidi1{0x20, 0x93, 60, 100, 0, 4};
const Ump kShort{0x40, 0x93, 60, 0, 0, 4};
const Ump kData{0x30, 0x01, 0, 0, 0, 8};
// Midpoint of the 32-bit range. For bend this is the centre, which is why notes start with it when
// no bend has been received.
constexpr uint32_t kHalf = 0x80000000u;
// 0.75 in the top 24 bits comes out as 0.75 x 2^30 x 4.
constexpr uint32_t kThreeQuarters = 0xC0000000u;

// Expected lists are exact, order included: expression and pitch precede the note on, so a voice
// starts with them in place. In the bend and pressure case, channel 3 plays 60 and 62 and then
// releases 62: bend goes to slot 60 alone, pressure to 60 and 62, and slot 64, played from channel
// 4, gets neither. With zone(15, 3) the members are channels 12 to 14, so 12 converts while 11 and
// 15 pass. Configuration messages are themselves passed on.
INSTANTIATE_TEST_SUITE_P(
    Cases, MpeSequences,
    testing::Values(
        Sequence{"without zones channel voice messages pass and others are dropped",
                 0,
                 {noteOn(3, 60, 0x8000), cv(0xE, 5, 0, 0, kHalf), kSystem, kMidi1, kShort, kData},
                 {noteOn(3, 60, 0x8000), cv(0xE, 5, 0, 0, kHalf)}},
        Sequence{"a member note on gives its expression, pitch and note on the note's own slot",
                 2,
                 {noteOn(3, 60, 0x8000)},
                 {bendOut(60, kHalf), timbreOut(60, 0), pressureOut(60, 0), pitchOut(60, 60),
                  noteOnOut(60, 0x8000)}},
        Sequence{"the same note on another channel takes the next slot",
                 2,
                 {noteOn(3, 60, 0xFFFF), noteOn(4, 60, 0x4000)},
                 {bendOut(60, kHalf), timbreOut(60, 0), pressureOut(60, 0), pitchOut(60, 60), noteOnOut(60, 0xFFFF),
                  bendOut(1, kHalf), timbreOut(1, 0), pressureOut(1, 0), pitchOut(1, 60), noteOnOut(1, 0x4000)}},
        Sequence{"bend reaches held notes of its channel, pressure every slot that played there",
                 2,
                 {noteOn(3, 60, 0x8000), noteOn(3, 62, 0x8000), noteOn(4, 64, 0x8000), noteOff(3, 62, 0x1234),
                  cv(0xE, 3, 0, 0, kThreeQuarters), cv(0xD, 3, 0, 0, kHalf)},
                 {bendOut(60, kHalf), timbreOut(60, 0), pressureOut(60, 0), pitchOut(60, 60), noteOnOut(60, 0x8000),
                  bendOut(62, kHalf), timbreOut(62, 0), pressureOut(62, 0), pitchOut(62, 62), noteOnOut(62, 0x8000),
                  bendOut(64, kHalf), timbreOut(64, 0), pressureOut(64, 0), pitchOut(64, 64), noteOnOut(64, 0x8000),
                  noteOffOut(62, 0x1234), bendOut(60, kThreeQuarters), pressureOut(60, kHalf),
                  pressureOut(62, kHalf)}},
        Sequence{"a later note takes the channel's last expression; a replayed slot announces no pitch",
                 2,
                 {cv(0xB, 5, 74, 0, kHalf), cv(0xB, 5, 7, 0, kHalf), noteOn(5, 70, 0x8000), noteOff(5, 70, 0),
                  noteOn(5, 70, 0x8000)},
                 {bendOut(70, kHalf), timbreOut(70, kHalf), pressureOut(70, 0), pitchOut(70, 70),
                  noteOnOut(70, 0x8000), noteOffOut(70, 0), bendOut(70, kHalf), timbreOut(70, kHalf),
                  pressureOut(70, 0), noteOnOut(70, 0x8000)}},
        Sequence{"timbre reaches every slot of its channel",
                 2,
                 {noteOn(2, 40, 0x8000), cv(0xB, 2, 74, 0, kThreeQuarters)},
                 {bendOut(40, kHalf), timbreOut(40, 0), pressureOut(40, 0), pitchOut(40, 40), noteOnOut(40, 0x8000),
                  timbreOut(40, kThreeQuarters)}},
        Sequence{"a note off never played is dropped, as are per-note and program messages",
                 2,
                 {noteOff(3, 61, 0x8000), cv(0xA, 3, 60, 0, kHalf), cv(0xC, 3, 0, 0, 5u << 24)},
                 {}},
        Sequence{"the manager channel and channels outside the zone pass",
                 2,
                 {noteOn(0, 60, 0x8000), cv(0xE, 0, 0, 0, kHalf)},
                 {noteOn(0, 60, 0x8000), cv(0xE, 0, 0, 0, kHalf)}},
        Sequence{"a configuration of 0 members removes the lower zone",
                 2,
                 {zone(0, 0), noteOn(3, 60, 0x8000), noteOn(15, 60, 0x8000)},
                 {zone(0, 0), noteOn(3, 60, 0x8000), noteOn(15, 60, 0x8000)}},
        Sequence{"configured zones: upper members convert, the upper manager and the rest pass",
                 0,
                 {zone(15, 3), noteOn(12, 50, 0x8000), noteOn(15, 50, 0x8000), noteOn(11, 50, 0x8000)},
                 {zone(15, 3), bendOut(50, kHalf), timbreOut(50, 0), pressureOut(50, 0), pitchOut(50, 50),
                  noteOnOut(50, 0x8000), noteOn(15, 50, 0x8000), noteOn(11, 50, 0x8000)}}),
    caseName<Sequence>);

TEST(MpeZones, EachZoneLimitsTheOther)
{
    FatMpeConverter converter(nullptr);
    // The later configuration wins. Sixteen channels less two managers leave 14 for members, so 6
    // upper members cut the lower zone from 10 to 8.
    run(converter, {zone(0, 10), zone(15, 6)});
    EXPECT_EQ(converter.lowerMembers, 8);
    EXPECT_EQ(converter.upperMembers, 6);
    EXPECT_EQ(converter.lowerManager, 0);
    EXPECT_EQ(converter.upperManager, 15);
    EXPECT_TRUE(converter.mpeActive);
    // Same converter, so this removes the zones set above; a manager of -1 marks a missing zone.
    run(converter, {zone(0, 0), zone(15, 0)});
    EXPECT_EQ(converter.lowerManager, -1);
    EXPECT_EQ(converter.upperManager, -1);
    EXPECT_FALSE(converter.mpeActive);
}

TEST(NoteMapper, KeepsANotesOwnSlotWhenFreeAndRoundRobinsOtherwise)
{
    NoteMapper m;
    // Ids combine channel and note as channel * 128 + note, here 444; the second argument is the
    // preferred slot.
    EXPECT_EQ(m.allocateNote(3 * 128 + 60, 60), 60);
    EXPECT_EQ(m.allocateNote(3 * 128 + 60, 60), 60) << "the slot already playing the id";
    // Id 572 also prefers slot 60, but id 444 holds it, so the search moves the cursor on to slot
    // 1.
    EXPECT_EQ(m.allocateNote(4 * 128 + 60, 60), 1);
    EXPECT_EQ(m.cursor, 1);
    EXPECT_EQ(m.allocateNote(5 * 128 + 60, -1), 2) << "no preference";

    NoteMapper full;
    for (int i = 0; i < NoteMapper::kSlots; ++i)
        full.allocateNote(128 + i, i);
    // Set by hand so the outcome does not depend on how filling the slots moved the cursor.
    full.cursor = 9;
    EXPECT_EQ(full.allocateNote(2 * 128 + 5, 5), 9) << "all held: the last tried";
    // The new id, 261, has replaced 137, which the loop had put in slot 9.
    EXPECT_EQ(full.slots[9].noteId, 2 * 128 + 5);
}

TEST(DecodeNote, ReadsNoteAttributeAndScaledVelocity)
{
    // Velocity is 0xFFFF, full scale, and the attribute is 0x0200. With attribute type 3 that is
    // 7.9 fixed point: 512 / 512 = 1.0, which is exact and so can be compared without tolerance.
    const uint8_t bytes[8] = {0x40, 0x93, 64, 3, 0xFF, 0xFF, 0x02, 0x00};
    const DecodedNote d = decodeNote(zmpi::midi::message_view(bytes, 8));
    EXPECT_EQ(d.note, 64);
    EXPECT_EQ(d.attributeType, 3);
    EXPECT_FLOAT_EQ(d.velocity, 1.0f);
    EXPECT_EQ(d.attribute, 1.0f);
}
} // namespace
