// "ZV VoiceParameterWatcher" and "ZV Poly to MonoA" in a polyphonic container.

#include <gtest/gtest.h>

#include "container_rig.h"

using namespace builtin_test;

namespace
{
// Places the watcher inside the container it controls; the tests set its integer pins and then
// look at the container itself.
struct WatcherRig : ContainerRig
{
    WatcherRig()
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        watcher = add(L"ZV VoiceParameterWatcher", 11, voices);
    }
    // Pins 0, 1 and 2 take the polyphony, the reserve voices and the voice mode. A value acts once
    // a block has been processed.
    void set(int pin, int32_t value) { watcher->SetPinValue(master.SampleClock(), pin, DT_INT, &value, 4); }
    ug_container* voices = nullptr;
    ug_base* watcher = nullptr;
};
} // namespace

TEST(VoiceParameterWatcher, AppliesPolyphonyAndReserveVoices)
{
    WatcherRig r;
    ASSERT_NE(r.watcher, nullptr);
    r.finishAndOpen();
    // 500 lies beyond the upper limit and must arrive as 128, while the reserve of 5 is in range
    // and passes unchanged.
    r.set(0, 500);
    r.set(1, 5);
    r.process(96);
    EXPECT_EQ(r.voices->polyphony, 128);
    EXPECT_EQ(r.voices->voiceReserveCount(), 5);
}

TEST(VoiceParameterWatcher, AMonoModeReleasesEveryVoice)
{
    struct Case
    {
        const char* name;
        // Bit 12 releases by itself. The low bits count only while bits 11 to 13 are clear, so
        // 0x0804 does not release although 0x0804 & 6 is 4.
        int32_t mode;
        bool releases;
    };
    const Case cases[] = {
        {"(mode & 6) = 4 with bits 11 to 13 clear", 4, true},
        {"bit 12 set", 0x1000, true},
        {"bit 11 set and bit 12 clear", 0x0800 | 4, false},
        {"polyphonic soft steal", 0, false},
    };
    for (const Case& c : cases)
    {
        WatcherRig r;
        ASSERT_NE(r.watcher, nullptr);
        r.voices->voices.push_back(new Voice(1));
        r.finishAndOpen();
        // Lets the pins' opening values pass first, so a release seen later can only come from the
        // mode set below.
        r.process(96);
        // INT64_MAX as the note-off time marks a held note; any other value afterwards means the
        // voice was released.
        r.voices->voices[1]->noteOffTime = INT64_MAX; // held
        r.set(2, c.mode);
        r.process(96);
        EXPECT_EQ(r.voices->voices[1]->noteOffTime != INT64_MAX, c.releases) << c.name;
    }
}

TEST(PolyToMonoHelper, ReportsOnlyChangesOfItsVoiceBeingOn)
{
    ContainerRig r;
    ug_container* voices = r.container(10, nullptr, "", "Polyphonic=\"1\"");
    ug_base* helper = r.add(L"ZV Poly to MonoA", 11, voices);
    ASSERT_NE(helper, nullptr);
    auto* log = r.addOwn<MidiProbe>(L"MidiProbe", 12, voices);
    ContainerRig::wire(helper, 1, log, 0);
    r.finishAndOpen();
    // Going from 1.0 to 0.5 stays on and from 0.0 to -1.0 stays off, so five values give only
    // three messages: on, off, on.
    const float steps[] = {1.0f, 0.5f, 0.0f, -1.0f, 1.0f};
    for (float active : steps)
    {
        // Each value gets a block of its own, so the helper sees them one after another.
        helper->SetPinValue(r.master.SampleClock(), 2, DT_FLOAT, &active, 4);
        r.process(96);
    }
    using M = std::vector<unsigned char>;
    EXPECT_EQ(log->messages, (std::vector<M>{{0xF0, 0, 1}, {0xF0, 0, 0}, {0xF0, 0, 1}}));
}
