// The "MIDI In" module with a test writer filling its ring: placing messages
// in the block, the look-ahead rule, MPE zones and the activity count; and
// the ring itself.

#include "modules/sdk/MidiIn.h"
#include "modules/sdk/midi_test_support.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

namespace
{
using namespace sdk_test;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

class MidiInTest : public testing::Test
{
protected:
    void SetUp() override { rig.process(kBlock, {graphStart()}); } // the clock now stands at 512

    // The writer: a message at an absolute sample time.
    void write(int64_t time, const Bytes& message)
    {
        ASSERT_TRUE(rig.module->ring().push(time, message.data(), static_cast<int32_t>(message.size())));
    }

    // One block; what it sent on "MIDI Data".
    std::vector<TimedMessage> block(std::vector<zmpi::MpEvent> events = {})
    {
        rig.host.calls.clear();
        rig.process(kBlock, std::move(events));
        return sentMessages(rig.host, MidiIn::MidiData);
    }

    int64_t now() const { return rig.clock; }

    SdkRig<MidiIn> rig{kRate, kBlock};
};

TEST_F(MidiInTest, MessagesKeepTheirPlaceAndAtLeastTheMinimumSpacing)
{
    write(now() + 10, {0x90, 60, 127});
    write(now() + 10, {0x80, 60, 0});
    write(now() - 300, {0x91, 61, 127}); // late: as soon as it can
    write(now() + 100, {0x92, 62, 127});
    const auto sent = block();
    ASSERT_EQ(sent.size(), 4u);
    // int(44100 x 0.0001) = 4 samples apart at least.
    EXPECT_EQ(sent[0].time, 10);
    EXPECT_EQ(sent[1].time, 14);
    EXPECT_EQ(sent[2].time, 18);
    EXPECT_EQ(sent[3].time, 100);
    EXPECT_EQ(sent[0].bytes, ump(0x40, 0x90, 60, 0, 0xFFFF0000)) << "as MIDI 2.0";
}

TEST_F(MidiInTest, MessagesAheadOfTheBlockWaitUnlessImplausiblyFar)
{
    // 50 ms is 2205 samples: inside the 0.1 s look-ahead, so it waits for its block.
    const int64_t due = now() + 2205;
    write(due, {0x90, 60, 127});
    for (int b = 0; b < 4; ++b)
        EXPECT_TRUE(block().empty()) << b;
    const auto sent = block();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 2205 - 4 * kBlock);

    // 150 ms is past the look-ahead: played at once.
    write(now() + 6615, {0x90, 61, 127});
    const auto early = block();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].time, 0);
}

TEST_F(MidiInTest, AnMpeConfigurationSwitchesToTheMpeConverterAndBack)
{
    const Bytes memberNote = {0x91, 60, 100};
    write(now(), memberNote);
    EXPECT_EQ(block()[0].bytes, ump(0x40, 0x91, 60, 0, 0xC9920000)) << "plain conversion";

    // Controller 101 = 0, 100 = 6 (MPE configuration), 6 = 15 on channel 1.
    for (const Bytes& m : {Bytes{0xB0, 101, 0}, Bytes{0xB0, 100, 6}, Bytes{0xB0, 6, 15}})
        write(now(), m);
    block();
    EXPECT_TRUE(rig.module->mpeActive());
    EXPECT_EQ(rig.module->lowerZone(), 15);
    EXPECT_EQ(rig.module->upperZone(), 0);
    write(now(), {0x81, 60, 0});
    write(now(), memberNote);
    const auto mpe = block();
    ASSERT_GE(mpe.size(), 2u);
    EXPECT_EQ(mpe.back().bytes, ump(0x40, 0x90, 60, 0, 0xC9920000)) << "on one channel, as a per-note number";
    EXPECT_EQ(mpe[0].bytes, ump(0x40, 0x60, 60, 0, 0x80000000)) << "with its expression first";

    // An upper zone: its master channel 16 passes as plain MIDI 2.0.
    write(now(), {0xBF, 101, 0});
    write(now(), {0xBF, 100, 6});
    write(now(), {0xBF, 6, 3});
    block();
    EXPECT_EQ(rig.module->upperZone(), 3);
    EXPECT_EQ(rig.module->lowerZone(), 12);
    write(now(), {0x9F, 64, 100});
    const auto master = block();
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0].bytes, ump(0x40, 0x9F, 64, 0, 0xC9920000));

    // Zones of 0 on both masters: plain conversion again.
    for (const Bytes& m : {Bytes{0xB0, 6, 0}, Bytes{0xBF, 6, 0}})
        write(now(), m);
    block();
    EXPECT_FALSE(rig.module->mpeActive());
    write(now(), {0x92, 60, 100});
    EXPECT_EQ(block()[0].bytes, ump(0x40, 0x92, 60, 0, 0xC9920000));
}

TEST_F(MidiInTest, TheMpeModePinConvertsWithoutAConfiguration)
{
    block({boolEvent(0, MidiIn::MpeMode, true)});
    write(now(), {0x93, 70, 100});
    const auto sent = block();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[3].bytes, ump(0x40, 0x00, 70, 3, 70u << 24)) << "the converter announces the pitch";
}

TEST_F(MidiInTest, ActivityCountsTheBlocksWithMessages)
{
    const auto before = rig.sent<int32_t>(MidiIn::Activity);
    ASSERT_EQ(before, std::vector<int32_t>{0}) << "graph start";
    write(now() + 1, {0x90, 60, 1});
    write(now() + 2, {0x80, 60, 1});
    rig.process(kBlock);
    rig.process(kBlock);
    write(now(), {0x90, 60, 1});
    rig.process(kBlock);
    const auto timed = rig.timedSent<int32_t>(MidiIn::Activity);
    ASSERT_EQ(timed.size(), 3u);
    EXPECT_EQ(timed[1], (std::pair<int64_t, int32_t>{kBlock, 1})) << "once for the block, at its start";
    EXPECT_EQ(timed[2], (std::pair<int64_t, int32_t>{3 * kBlock, 2})) << "the block between sent nothing";
}

TEST_F(MidiInTest, ReadingTheRingAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    rig.host.recording = false;
    for (int i = 0; i < 50; ++i)
        write(now() + i * 5, {0x90, static_cast<uint8_t>(i), 100});
    vt_test::NoAllocations none;
    rig.module->process(kBlock, static_cast<const zmpi::MpEvent*>(nullptr));
    EXPECT_EQ(none.count(), 0);
}

TEST(MidiInRing, EntriesWrapAroundTheEndAndComeOutWhole)
{
    MidiInRing ring;
    MidiInRing::Entry entry{};
    // Entries of 4 to 6 words, written and read in turns, wrap many times.
    int64_t next = 0;
    for (int64_t written = 0; written < 2000; ++written)
    {
        std::vector<uint8_t> message(static_cast<size_t>(written % 9 + 1), static_cast<uint8_t>(written));
        ASSERT_TRUE(ring.push(written, message.data(), static_cast<int32_t>(message.size()))) << written;
        if (written % 3 != 2)
            continue;
        for (; ring.peek(entry); ring.pop(), ++next)
        {
            ASSERT_EQ(entry.time, next);
            ASSERT_EQ(entry.message.size(), next % 9 + 1);
            ASSERT_EQ(entry.message[0], static_cast<uint8_t>(next));
        }
    }
    EXPECT_EQ(next, 1998);
}

TEST(MidiInRing, RefusesWhatDoesNotFitAndWhatCannotBeAnEntry)
{
    MidiInRing ring;
    const std::vector<uint8_t> big(4096, 0xF0);
    EXPECT_FALSE(ring.push(0, big.data(), 4085)) << "larger than the ring";
    EXPECT_FALSE(ring.push(0, big.data(), -1));
    EXPECT_FALSE(ring.push(0, nullptr, 3));
    EXPECT_FALSE(ring.push(MidiInRing::kWrapMarker, big.data(), 3)) << "the marker's time";
    int pushed = 0;
    while (ring.push(pushed, big.data(), 20))
        ++pushed;
    EXPECT_EQ(pushed, 1024 / 8) << "8 words an entry, until full";
    MidiInRing::Entry entry{};
    ASSERT_TRUE(ring.peek(entry));
    ring.pop();
    EXPECT_TRUE(ring.push(0, big.data(), 20)) << "room again";

    // One entry may fill the whole ring.
    MidiInRing whole;
    ASSERT_TRUE(whole.push(7, big.data(), 4084));
    ASSERT_TRUE(whole.peek(entry));
    EXPECT_EQ(entry.message.size(), 4084);
}
} // namespace
