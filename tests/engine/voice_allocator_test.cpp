// The note allocator: allocation, stealing, mono priority, glide, release,
// kill, sostenuto and suspension, observed through the values it sends to the
// plugs bound to the per-voice host controls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/voice_allocator_rig.h"
#include "tools/test_support/case_names.h"

namespace
{
using voice_test::kBlock;
using voice_test::Sent;
using voice_test::kSampleRate;
using voice_test::TestAllocator;

// Drives a TestAllocator with note, pedal and control calls at explicit sample times, then checks
// the values logged by its recording plugs together with the state of its voices. Tests that judge
// a single step clear the log first, because last, count and gateVoice search all of it. No audio
// runs, so quietness is set through quiet() and the block position through nextBlockStart. A
// stolen voice therefore reaches a waiting note only when the test itself calls DoneCheck and then
// PlayWaitingNotes. Notes are expected on voices from 1 up, as voice 0 takes none.
constexpr int32_t kSoft = 0;
constexpr int32_t kHard = 1;
constexpr int32_t kOverlap = 2;
// Mono with priority (bits 8, 9), written in the explicit form (bit 12).
constexpr int32_t kMonoLowest = 0x1000 | (1 << 8);
// The priority is a two-bit number starting at bit 8: 2 gives 0x1200 here, and 3 gives 0x1300 for
// the last-key mode.
constexpr int32_t kMonoHighest = 0x1000 | (2 << 8);
constexpr int32_t kMonoLast = 0x1000 | (3 << 8);
// Bit 13 adds the retrigger, 0x1300 | 0x2000 = 0x3300.
constexpr int32_t kMonoLastRetrigger = kMonoLast | 0x2000;
} // namespace

TEST(VoiceAllocationMode, BitsDecodeInBothForms)
{
    struct Case
    {
        int32_t mode;
        bool mono;
        bool retrigger;
    };
    // With bits 11 and 12 clear the low bits decide: 4 is mono, 5 is mono with retrigger, 1 is
    // retrigger alone and 6 is not mono. Bit 11 takes that meaning away, so 0x0804 is not mono and
    // 0x0801 does not retrigger. Bit 12 gives mono without any low bit and bit 13 the retrigger,
    // as 0x3000 shows.
    const Case cases[] = {
        {0, false, false},      {1, false, true},        {4, true, false},        {5, true, true},
        {6, false, false},      {0x0800, false, false},  {0x1000 | 4, true, false}, {0x0800 | 4, false, false},
        {0x1000 | 0x2000, true, true}, {0x0800 | 1, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VoiceAllocator::isMono(c.mode), c.mono) << std::hex << c.mode;
        EXPECT_EQ(VoiceAllocator::isRetrigger(c.mode), c.retrigger) << std::hex << c.mode;
    }
}

TEST(VoiceAllocator, CountsAreCapped)
{
    TestAllocator a(2);
    // Both requests exceed their limits: 500 is stored as 128 and 40 as 32. The physical count
    // stays at 2, the voices that exist without voice 0.
    a.setVoiceCount(500);
    a.setVoiceReserveCount(40);
    EXPECT_EQ(a.polyphony, 128);
    EXPECT_EQ(a.voiceReserveCount(), 32);
    EXPECT_EQ(a.getPhysicalVoiceCount(), 2);
}

TEST(VoiceAllocator, NoteOnSendsItsValuesInOrderToOneVoice)
{
    TestAllocator a(4);
    // The note-on call carries no velocity. It is read from this table and sent times 10, so 0.8
    // arrives as 8.
    a.keyVelocity[69] = 0.8f;
    // The last argument, -1, names no voice and leaves the choice to the allocator.
    a.VoiceAllocationNoteOn(100, 69, -1);
    const int voice = a.gateVoice();
    ASSERT_GE(voice, 1);
    std::vector<int> order;
    for (const Sent& s : a.log)
    {
        EXPECT_EQ(s.voice, voice);
        EXPECT_EQ(s.time, 100);
        order.push_back(s.hostControl);
    }
    // All seven values carry the same time, so only their order puts the gate last. A module that
    // reacts to the gate then finds pitch and velocity already set.
    EXPECT_EQ(order, (std::vector<int>{HC_VOICE_ACTIVE, HC_VOICE_VIRTUAL_VOICE_ID, HC_VOICE_GLIDE_START_PITCH,
                                       HC_VOICE_PITCH, HC_VOICE_TRIGGER, HC_VOICE_VELOCITY_KEY_ON, HC_VOICE_GATE}));
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_PITCH, voice), 5.0f); // key 69, 440 Hz
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_VELOCITY_KEY_ON, voice), 8.0f);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_ACTIVE, voice), 1.0f);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_VIRTUAL_VOICE_ID, voice), 69.0f);
    EXPECT_TRUE(a.v(voice).isHeld());
}

TEST(VoiceAllocator, PitchFollowsTheTuningTable)
{
    struct Case
    {
        const char* name;
        int key;
        int32_t tuning;
        float pitch;
    };
    // Tuning counts semitones with 14 fraction bits, so 16384 is one semitone and 8192 a half. The
    // pitch is 5 + (semitones - 69) / 12: key 57 gives 4, key 60 gives 5 - 0.75 = 4.25 and 69.5
    // gives 5 + 1/24.
    const Case cases[] = {
        {"an octave below 440", 57, 57 * 16384, 4.0f},
        {"middle C", 60, 60 * 16384, 4.25f},
        {"a quarter tone above 440", 69, 69 * 16384 + 8192, 5.0f + 1.0f / 24.0f},
    };
    for (const Case& c : cases)
    {
        TestAllocator a(2);
        a.tuningTable[static_cast<size_t>(c.key)] = c.tuning;
        a.VoiceAllocationNoteOn(0, c.key, -1);
        EXPECT_NEAR(*a.last(HC_VOICE_PITCH, a.gateVoice()), c.pitch, 1e-5) << c.name;
    }
}

// Same key twice while held, by steal mode.
TEST(VoiceAllocator, SameKeyAgainWhileHeld)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        bool sameVoice;
        int firstState;
        float firstActive;
        bool firstHeld;
    };
    // The last "Voice/Active" value tells the outcomes apart: 1 when the voice plays on with the
    // new note, 0 for a mute, and 0.5 for an overlap release that leaves the voice awake.
    const Case cases[] = {
        {"soft steal re-uses the voice", kSoft, true, Voice::kAwake, 1.0f, true},
        {"hard steal mutes the first voice", kHard, false, Voice::kMuted, 0.0f, false},
        {"overlap releases the first voice", kOverlap, false, Voice::kAwake, 0.5f, false},
    };
    for (const Case& c : cases)
    {
        // Four voices leave some free for the second note, so a change of voice comes from the
        // steal mode and not from a shortage.
        TestAllocator a(4, c.mode);
        a.VoiceAllocationNoteOn(0, 60, -1);
        const int first = a.gateVoice();
        a.VoiceAllocationNoteOn(480, 60, -1);
        const int second = a.gateVoice();
        EXPECT_EQ(first == second, c.sameVoice) << c.name;
        EXPECT_EQ(a.v(first).voiceState, c.firstState) << c.name;
        EXPECT_FLOAT_EQ(*a.last(HC_VOICE_ACTIVE, first), c.firstActive) << c.name;
        EXPECT_EQ(a.v(first).isHeld(), c.firstHeld) << c.name;
    }
}

TEST(VoiceAllocator, RoundRobinSpreadsNewNotes)
{
    TestAllocator a(4);
    std::vector<int> used;
    for (int k = 0; k < 4; ++k)
    {
        a.VoiceAllocationNoteOn(k * 10, 60 + k, -1);
        used.push_back(a.gateVoice());
    }
    EXPECT_EQ(used, (std::vector<int>{1, 2, 3, 4}));
}

// Nine keys held with polyphony 8: which voice is stolen, and where the ninth plays.
struct StealCase
{
    std::string name;
    int playable;         // voices beyond voice 0
    int releasedKey;      // key released before the ninth note, -1 none
    int expectedVictim;   // voice muted
    float victimActive;   // "Voice/Active" it gets
    // True when a ninth voice exists to take the note, so it need not wait for the victim.
    bool ninthPlaysAtOnce;
};

void PrintTo(const StealCase& c, std::ostream* os)
{
    *os << c.name;
}

class Stealing : public ::testing::TestWithParam<StealCase>
{
};

TEST_P(Stealing, NinthNote)
{
    const StealCase& c = GetParam();
    TestAllocator a(c.playable, kSoft);
    a.setVoiceCount(8);
    // Notes start a whole second apart, so at the ninth note voice 1 is 9 s old and voice 8 is 2 s
    // old. With the age limit of 5 s noted below, voices 1 to 5 score alike, and the first of them
    // has to win.
    const int64_t second = kSampleRate;
    for (int k = 0; k < 8; ++k)
        a.VoiceAllocationNoteOn(k * second, 60 + k, -1); // voices 1..8, oldest first
    // Key 60 + k went to voice k + 1, so releasing 64 makes voice 5 the released one.
    if (c.releasedKey >= 0)
        a.VoiceAllocationNoteOff(8 * second, c.releasedKey);
    a.log.clear();
    a.VoiceAllocationNoteOn(9 * second, 72, -1);

    EXPECT_EQ(a.v(c.expectedVictim).voiceState, Voice::kMuted);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_ACTIVE, c.expectedVictim), c.victimActive);
    // The steal sets the note-off time even on a voice already released: voice 5, let go at 8 s,
    // ends with 9 s.
    EXPECT_EQ(a.v(c.expectedVictim).noteOffTime, 9 * second);
    if (c.ninthPlaysAtOnce)
    {
        EXPECT_EQ(a.gateVoice(), 9);
        EXPECT_TRUE(a.noteStack.empty());
    }
    else
    {
        // With no spare voice no gate opens, and the note rests on the stack until a voice is
        // suspended.
        EXPECT_EQ(a.count(HC_VOICE_GATE), 0);
        EXPECT_EQ(a.noteStack.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    VoiceAllocator, Stealing,
    ::testing::Values(
        // Age scores rise with age (up to 5 s), so the oldest held voice goes.
        StealCase{"oldest held voice with a free reserve voice", 9, -1, 1, 0.0f, true},
        StealCase{"a released voice before any held one", 9, 64, 5, 0.0f, true},
        StealCase{"no free voice: the victim gets -1 and the note waits", 8, -1, 1, -1.0f, false}),
    caseName<StealCase>);

TEST(VoiceAllocator, WaitingNotePlaysWhenTheVictimIsSuspended)
{
    TestAllocator a(8, kSoft);
    a.setVoiceCount(8);
    for (int k = 0; k < 8; ++k)
        a.VoiceAllocationNoteOn(k * kSampleRate, 60 + k, -1);
    a.VoiceAllocationNoteOn(9 * kSampleRate, 72, -1);
    ASSERT_EQ(a.noteStack.size(), 1);

    // The muted victim falls quiet and passes its done check.
    const int64_t later = 9 * kSampleRate + 10 * kBlock;
    // Quiet since 9 s means ten blocks by the time of the check, well over the single block it
    // asks for.
    a.quiet(1, 9 * kSampleRate);
    // Must be set before DoneCheck, which posts the replay of waiting notes for this time.
    a.nextBlockStart = later + kBlock;
    a.DoneCheck(a.v(1), later);
    EXPECT_EQ(a.v(1).voiceState, Voice::kSuspended);
    EXPECT_EQ(a.suspended, std::vector<int>{1});
    ASSERT_EQ(a.waitingPosts, std::vector<int64_t>{later + kBlock});

    a.log.clear();
    // The rig only records the post, so the test makes the call itself, at the posted time.
    a.PlayWaitingNotes(later + kBlock);
    EXPECT_EQ(a.gateVoice(), 1);
    EXPECT_EQ(a.v(1).noteNum, 72);
    // Voice 1 was suspended in between, so its modules have to be resumed for the new note.
    EXPECT_EQ(a.resumed, std::vector<int>{1});
    EXPECT_TRUE(a.noteStack.empty());
}

TEST(VoiceAllocator, VictimStartedThisSampleIsReleasedOneSampleLater)
{
    TestAllocator a(2, kSoft);
    // Polyphony 1 over two voices leaves one spare, so the second note can steal and still play at
    // once.
    a.setVoiceCount(1);
    a.VoiceAllocationNoteOn(0, 60, -1);
    a.VoiceAllocationNoteOn(1000, 61, -1); // mutes voice 1, plays on voice 2
    ASSERT_EQ(a.v(1).voiceState, Voice::kMuted);
    a.VoiceAllocationNoteOff(1000, 61);
    a.VoiceAllocationNoteOn(1000, 62, -1); // voice 2, started this sample, is the victim
    EXPECT_EQ(a.v(2).voiceState, Voice::kMuted);
    // The steal comes at 1000, the very sample on which voice 2 started, so its end is moved to
    // 1001 to keep note-on and note-off from falling on one time.
    EXPECT_EQ(a.v(2).noteOffTime, 1001);
}

TEST(VoiceAllocator, KeyReleasedWhileWaitingNeverSounds)
{
    TestAllocator a(1, kSoft);
    a.setVoiceCount(1);
    a.VoiceAllocationNoteOn(0, 60, -1);
    a.VoiceAllocationNoteOn(kSampleRate, 61, -1); // mutes voice 1, waits
    ASSERT_EQ(a.noteStack.size(), 1);
    // The release must also take the note off the stack. Otherwise the replay below would start a
    // note whose key is already up, with no note-off left to end it.
    a.VoiceAllocationNoteOff(kSampleRate + 10, 61);
    EXPECT_TRUE(a.noteStack.empty());
    a.log.clear();
    a.PlayWaitingNotes(kSampleRate + 1000);
    EXPECT_EQ(a.count(HC_VOICE_GATE), 0);
}

// Monophonic modes: which key sounds after each step.
struct MonoStep
{
    bool down;
    int key;
    int sounding; // key whose gate opened at this step, -1 none
    bool legato;  // the step was started as a legato note (no trigger)
};
struct MonoCase
{
    std::string name;
    int32_t mode;
    std::vector<MonoStep> steps;
};

void PrintTo(const MonoCase& c, std::ostream* os)
{
    *os << c.name;
}

class MonoPriority : public ::testing::TestWithParam<MonoCase>
{
};

TEST_P(MonoPriority, KeysAndReturns)
{
    const MonoCase& c = GetParam();
    TestAllocator a(2, c.mode);
    int64_t t = 0;
    for (const MonoStep& s : c.steps)
    {
        // Cleared for each step, so gate and trigger counts cover that step alone.
        a.log.clear();
        t += 1000;
        if (s.down)
            a.VoiceAllocationNoteOn(t, s.key, -1);
        else
            a.VoiceAllocationNoteOff(t, s.key);
        if (s.sounding < 0)
        {
            EXPECT_EQ(a.count(HC_VOICE_GATE), 0) << c.name << " key " << s.key;
            continue;
        }
        // A note-off can open the gate too, when an older key comes back. Although two voices are
        // playable, each sounding key has to be on voice 1.
        ASSERT_EQ(a.gateVoice(), 1) << c.name << " key " << s.key;
        EXPECT_EQ(a.v(1).noteNum, s.sounding) << c.name << " key " << s.key;
        // A legato step sends no trigger, any other sounding step exactly one. The retrigger case
        // marks its steps as not legato because they trigger as well.
        EXPECT_EQ(a.count(HC_VOICE_TRIGGER), s.legato ? 0 : 1) << c.name << " key " << s.key;
    }
}

// A key that loses on priority is silent but remembered: with lowest, 64 pressed over 60 opens no
// gate, yet sounds once 60 is up. In the long last-key case 60, 64 and 67 go down, and releasing
// 67 and then 64 walks back to 64 and then 60.
INSTANTIATE_TEST_SUITE_P(
    VoiceAllocator, MonoPriority,
    ::testing::Values(
        MonoCase{"lowest holds the low key",
                 kMonoLowest,
                 {{true, 60, 60, false}, {true, 64, -1, false}, {false, 60, 64, true}}},
        MonoCase{"highest holds the high key",
                 kMonoHighest,
                 {{true, 64, 64, false}, {true, 60, -1, false}, {false, 64, 60, true}}},
        MonoCase{"last returns to the most recent key still held",
                 kMonoLast,
                 {{true, 60, 60, false},
                  {true, 64, 64, true},
                  {true, 67, 67, true},
                  {false, 67, 64, true},
                  {false, 64, 60, true}}},
        MonoCase{"last releasing an older key changes nothing",
                 kMonoLast,
                 {{true, 60, 60, false}, {true, 64, 64, true}, {false, 60, -1, false}}},
        MonoCase{"without retrigger only the first note after silence triggers",
                 kMonoLast,
                 {{true, 60, 60, false}, {false, 60, -1, false}, {true, 62, 62, false}, {true, 63, 63, true}}},
        MonoCase{"retrigger triggers legato notes too",
                 kMonoLastRetrigger,
                 {{true, 60, 60, false}, {true, 64, 64, false}, {false, 64, 60, false}}}),
    caseName<MonoCase>);

TEST(VoiceAllocator, MonoWithoutPlayableVoiceWaits)
{
    // Only voice 0 exists here and it takes no notes, so nothing is sent and the note is queued.
    TestAllocator a(0, kMonoLast);
    a.VoiceAllocationNoteOn(0, 60, -1);
    EXPECT_EQ(a.noteStack.size(), 1);
    EXPECT_TRUE(a.log.empty());
}

// Glide: the start pitch sent with each note.
TEST(VoiceAllocator, GlideStartPitch)
{
    // portamento 5 gives 10^(5 * 0.4 - 3) s = 0.1 s = 4800 samples per octave.
    struct Case
    {
        const char* name;
        int32_t mode;
        float portamento;
        bool releaseFirst; // the second note is not legato
        float expected;    // start pitch of the second note (key 72 is 5.25)
    };
    // One semitone is 1/12: key 60 is 5 - 9/12 and key 72 is 5 + 3/12.
    const float p60 = 4.25f;
    const float p72 = 5.25f;
    const Case cases[] = {
        {"no portamento: no glide", kMonoLast, 0.0f, false, p72},
        {"legato glides from the previous pitch", kMonoLast, 5.0f, false, p60},
        {"constant time glides too", kMonoLast | VoiceAllocator::kGlideConstantTime, 5.0f, false, p60},
        {"a detached note does not glide", kSoft, 5.0f, true, p72},
        {"every-note glide takes detached notes too", kSoft | VoiceAllocator::kGlideEveryNote, 5.0f, true, p60},
    };
    for (const Case& c : cases)
    {
        TestAllocator a(2, c.mode);
        a.portamentoTime = c.portamento;
        a.VoiceAllocationNoteOn(0, 60, -1);
        // The first note has no earlier pitch to glide from, so it starts on its own pitch even
        // when every note glides.
        EXPECT_FLOAT_EQ(*a.last(HC_VOICE_GLIDE_START_PITCH, a.gateVoice()), p60) << c.name << ": first note";
        // With key 60 up no key is held, which makes the second note a detached one.
        if (c.releaseFirst)
            a.VoiceAllocationNoteOff(1000, 60);
        a.VoiceAllocationNoteOn(2400, 72, -1);
        // A start pitch equal to the target means no glide. The target, checked next, is 5.25 in
        // every case.
        EXPECT_NEAR(*a.last(HC_VOICE_GLIDE_START_PITCH, a.gateVoice()), c.expected, 1e-5) << c.name;
        EXPECT_NEAR(*a.last(HC_VOICE_PITCH, a.gateVoice()), p72, 1e-5) << c.name;
    }
}

TEST(VoiceAllocator, RunningGlideIsAdvancedWhenTheNextNoteComes)
{
    // Constant rate, one octave per 4800 samples: 60 -> 72 is under way for
    // 2400 samples (half an octave) when 64 arrives.
    TestAllocator a(2, kMonoLast);
    a.portamentoTime = 5.0f;
    a.VoiceAllocationNoteOn(0, 60, -1);
    a.VoiceAllocationNoteOn(100, 72, -1);
    // From 100 to 2500 the glide has covered 2400 / 4800 = 0.5 octave, so the new one starts at
    // 4.75, neither at the old target 5.25 nor at the earlier key's 4.25.
    a.VoiceAllocationNoteOn(2500, 64, -1);
    EXPECT_NEAR(*a.last(HC_VOICE_GLIDE_START_PITCH, 1), 4.25f + 0.5f, 1e-4);
    // Past the target it stops at the target.
    a.VoiceAllocationNoteOn(2500 + 48000, 67, -1);
    // The glide down from 4.75 to key 64 at 4.583 is a sixth of an octave, 800 samples, and is
    // long over after 48000.
    EXPECT_NEAR(*a.last(HC_VOICE_GLIDE_START_PITCH, 1), 4.25f + 4.0f / 12.0f, 1e-4);
}

TEST(VoiceAllocator, NoteOffAllReleasesEveryVoice)
{
    TestAllocator a(3);
    a.VoiceAllocationNoteOn(0, 60, -1);
    a.log.clear();
    // Key -1 addresses all voices, so voices 2 and 3 get the note-off time although they never
    // played.
    a.NoteOff(500, -1);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(a.v(i).noteOffTime, 500) << i;
    // Only the voice whose value was not 0 hears "Voice/Active" 0.
    EXPECT_EQ(a.count(HC_VOICE_ACTIVE), 1);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_ACTIVE, 1), 0.0f);
}

TEST(VoiceAllocator, KillMutesAndReleasesTheKey)
{
    TestAllocator a(3);
    a.VoiceAllocationNoteOn(0, 60, -1);
    const int voice = a.gateVoice();
    a.killVoice(300, 60);
    EXPECT_EQ(a.v(voice).voiceState, Voice::kMuted);
    EXPECT_EQ(a.v(voice).noteOffTime, 300);
    // The table entry and the count both describe the held key, so a kill has to update the two
    // together.
    EXPECT_FALSE(a.keysDown[60]);
    EXPECT_EQ(a.keysDownCount, 0);
    EXPECT_FLOAT_EQ(*a.last(HC_VOICE_ACTIVE, voice), 0.0f);
}

TEST(VoiceAllocator, GetVoicePrefersHeldThenAwakeThenLaterReleased)
{
    // Overlap mode is used because it leaves two voices with the same key, which gives GetVoice a
    // choice to make.
    TestAllocator a(4, kOverlap);
    a.VoiceAllocationNoteOn(0, 60, -1);   // voice 1, released by the overlap at 100
    a.VoiceAllocationNoteOn(100, 60, -1); // voice 2, held
    EXPECT_EQ(a.GetVoice(60), &a.v(2));
    a.VoiceAllocationNoteOff(200, 60);    // voice 2 released at 200
    // Both voices are released now, voice 1 at 100 and voice 2 at 200, and the later release wins.
    EXPECT_EQ(a.GetVoice(60), &a.v(2));
    // Set by hand so voice 2 keeps its later note-off time, which shows that being awake outranks
    // it.
    a.v(2).voiceState = Voice::kMuted;
    EXPECT_EQ(a.GetVoice(60), &a.v(1)) << "awake before muted";
    EXPECT_EQ(a.GetVoice(61), nullptr);
    // A note-off time of 0 is what rules a voice out here: the states are still awake for voice 1
    // and muted for voice 2, yet neither is found.
    a.v(1).noteOffTime = 0;
    a.v(2).noteOffTime = 0;
    EXPECT_EQ(a.GetVoice(60), nullptr) << "never a suspended voice";
}

// When a released voice is suspended by its done check.
TEST(VoiceAllocator, DoneCheck)
{
    struct Case
    {
        const char* name;
        bool release;
        int64_t quietSince;
        bool holdPedal;
        bool sostenuto;
        bool suspended;
    };
    const int64_t now = 10000;
    // One block is 96 samples and the limit is inclusive: quiet since 9904 passes at 10000, while
    // 9905 is one sample short. The pedal cases are quiet since 0, so only the pedal can keep
    // their voices.
    const Case cases[] = {
        {"released and quiet for a block", true, now - kBlock, false, false, true},
        {"quiet for less than a block", true, now - kBlock + 1, false, false, false},
        {"held note never passes", false, 0, false, false, false},
        {"hold pedal keeps a fully active voice", true, 0, true, false, false},
        {"sostenuto keeps its voice", true, 0, false, true, false},
    };
    for (const Case& c : cases)
    {
        TestAllocator a(2);
        if (c.sostenuto)
        {
            a.VoiceAllocationNoteOn(0, 60, -1);
            // The pedal has to go down while the key is held, before the release at 100, for the
            // voice to be marked.
            a.OnSostenutoPedalChange(true, 10);
        }
        else
            a.VoiceAllocationNoteOn(0, 60, -1);
        const int voice = a.gateVoice();
        if (c.release)
            a.VoiceAllocationNoteOff(100, 60);
        a.holdPedal = c.holdPedal;
        a.quiet(voice, c.quietSince);
        a.DoneCheck(a.v(voice), now);
        EXPECT_EQ(a.v(voice).voiceState == Voice::kSuspended, c.suspended) << c.name;
        if (c.suspended)
        {
            // Suspension also resets the voice: the note-off time to 0, which GetVoice skips, and
            // the active value to -5, apart from the 1, 0.5, 0 and -1 sent for notes and steals.
            EXPECT_EQ(a.v(voice).noteOffTime, 0) << c.name;
            EXPECT_FLOAT_EQ(a.v(voice).voiceActive, -5.0f) << c.name;
        }
    }
}

TEST(VoiceAllocator, SostenutoMarksOnlyVoicesHeldWhenThePedalWentDown)
{
    TestAllocator a(3);
    a.VoiceAllocationNoteOn(0, 60, -1);
    const int early = a.gateVoice();
    a.OnSostenutoPedalChange(true, 50);
    a.VoiceAllocationNoteOn(60, 64, -1);
    const int late = a.gateVoice();
    EXPECT_TRUE(a.v(early).sostenutoHeld);
    EXPECT_FALSE(a.v(late).sostenutoHeld);
    // The pedal value goes out per voice, 10 for down and 0 for up, and a voice that was not held
    // at that moment gets none.
    EXPECT_FLOAT_EQ(*a.last(HC_SOSTENUTO_PEDAL, early), 10.0f);
    EXPECT_FALSE(a.last(HC_SOSTENUTO_PEDAL, late).has_value());

    a.VoiceAllocationNoteOff(100, 60);
    a.VoiceAllocationNoteOff(100, 64);
    a.quiet(early, 100);
    a.quiet(late, 100);
    // Both voices have been released and quiet for 4900 samples, so the pedal mark is the one
    // difference between them.
    a.DoneCheck(a.v(early), 5000);
    a.DoneCheck(a.v(late), 5000);
    EXPECT_EQ(a.v(early).voiceState, Voice::kAwake) << "kept while the pedal is down";
    EXPECT_EQ(a.v(late).voiceState, Voice::kSuspended);

    // Lifting the pedal only clears the mark; the voice is suspended by the next done check.
    a.OnSostenutoPedalChange(false, 6000);
    EXPECT_FLOAT_EQ(*a.last(HC_SOSTENUTO_PEDAL, early), 0.0f);
    a.DoneCheck(a.v(early), 7000);
    EXPECT_EQ(a.v(early).voiceState, Voice::kSuspended);
}

TEST(VoiceAllocator, SuspendIgnoresVoiceZeroHeldVoicesAndOutOfRange)
{
    TestAllocator a(2);
    a.VoiceAllocationNoteOn(0, 60, -1);
    // The valid range is 0 to 2: -1, 3 and 99 lie outside it, 0 is never suspended, and the last
    // entry still holds its key.
    for (int n : {0, -1, 3, 99, a.gateVoice()})
        a.suspendVoice(10, n);
    EXPECT_TRUE(a.suspended.empty());
}

TEST(VoiceAllocator, RefreshWakesOnlySuspendedVoices)
{
    TestAllocator a(2);
    a.VoiceAllocationNoteOn(0, 60, -1);
    a.VoiceAllocationNoteOff(10, 60);
    a.suspendVoice(20, 1);
    a.refresh(a.v(1));
    // Voice 2 has not played and does not count as suspended, so its modules must not be resumed.
    a.refresh(a.v(2));
    EXPECT_EQ(a.resumed, std::vector<int>{1});
    EXPECT_EQ(a.v(1).voiceState, Voice::kAwake);
    // The voice wakes without a note, so the key 60 it played before must be gone.
    EXPECT_EQ(a.v(1).noteNum, -1);
}

TEST(VoiceAllocator, LoweringPolyphonyWhileOpenReleasesVoices)
{
    TestAllocator a(3);
    a.VoiceAllocationNoteOn(0, 60, -1);
    a.nextBlockStart = 960;
    // The drop from 8 to 2 releases all voices, not just the surplus, and does so at the next
    // block start instead of at once.
    a.setVoiceCount(2);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(a.v(i).noteOffTime, 960) << i;
    a.open = false;
    a.VoiceAllocationNoteOn(1000, 61, -1);
    a.setVoiceCount(1);
    EXPECT_TRUE(a.v(a.gateVoice()).isHeld()) << "a closed container only stores the count";
}

TEST(VoiceAllocator, OutsideKeysAndVoiceIdsNeverWriteTheTables)
{
    TestAllocator a(2);
    // These key numbers lie outside the table, so neither its entries nor the count of held keys
    // may change.
    a.VoiceAllocationNoteOn(0, 200, -1);
    a.VoiceAllocationNoteOn(0, -5, -1);
    a.VoiceAllocationNoteOff(0, 300);
    EXPECT_EQ(a.keysDownCount, 0);
    for (bool down : a.keysDown)
        EXPECT_FALSE(down);
    // A voice id beyond the list plays on the last voice.
    a.VoiceAllocationNoteOn(10, 5, 40);
    EXPECT_EQ(a.gateVoice(), 2);
}

TEST(VoiceAllocator, ControlChangesOfPortamentoAndMode)
{
    TestAllocator a(1);
    const float portamento = 3.5f;
    const int32_t mode = kMonoLowest;
    // Values come in as four raw bytes; the control decides whether they are read as a float, as
    // here, or as an integer for the mode.
    a.OnVoiceControlChanged(HC_PORTAMENTO, 4, &portamento);
    a.OnVoiceControlChanged(HC_VOICE_ALLOCATION_MODE, 4, &mode);
    // Polyphony is not taken from this path: the value passed is 0x1100, or 4352, and the count
    // must stay at 8.
    a.OnVoiceControlChanged(HC_POLYPHONY, 4, &mode);
    EXPECT_FLOAT_EQ(a.portamentoTime, 3.5f);
    EXPECT_EQ(a.defaultAllocationMode, kMonoLowest);
    EXPECT_EQ(a.polyphony, 8);
}
