// Polyphonic values: one change flag per message, bounded voice lists,
// voices by id and the gate that starts and ends notes.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/test_support/parameter_rig.h"

using namespace engine_test;

namespace
{
// Sets up a polyphonic parameter with one connected plug and three held voices. The ids 3, 5 and 7
// sit on the physical voices 13, 15 and 17, and each starts with the value 1.
struct PolyGraph
{
    PolyGraph()
    {
        p = g.addAs<dsp_parameter_float>(
            R"(<P DataType="22" Handle="50" Module="1" isPolyphonic="1" VoiceCount="128"/>)");
        g.manager->setupContainerHandles(g.top);
        g.manager->InitializeAllParameters();
        plug = g.addPlug();
        p->ConnectPin2(plug);
        for (int voiceId : {3, 5, 7})
            g.top->hold(voiceId, voiceId + 10); // physical voice = id + 10
        for (int voiceId : {3, 5, 7})
            p->setValue(1.0f, voiceId);
        // Reports raised by the setup are dropped, so a test counts only its own.
        g.shell.reports.clear();
    }
    ParameterRig g;
    dsp_parameter_float* p;
    RecordingPlug* plug;
};

// Voice 3 gets the value it already has and is not sent. Voice 5 changes from 1 to 2, and from
// then on the message counts as changed, so voice 7 is sent although its value stays 1. The plug
// sees the physical voices 15 and 17, while the shell's reports keep the ids 5 and 7.
TEST(PolyphonicValues, OneChangeFlagForTheWholeMessage)
{
    PolyGraph pg;
    ASSERT_EQ(pg.p->voiceContainer, pg.g.top);
    send(pg.p, kPpc,
         Payload() << int32_t{3} << 1.0f << int32_t{5} << 2.0f << int32_t{7} << 1.0f << int32_t{-1} << int32_t{3}
                   << 9.0f);
    ASSERT_EQ(pg.plug->sent.size(), 2u);
    EXPECT_EQ(pg.plug->sent[0].voice, 15);
    EXPECT_EQ(pg.plug->sent[0].value, rawOf(2.0f));
    EXPECT_EQ(pg.plug->sent[1].voice, 17);
    EXPECT_EQ(pg.plug->sent[1].value, rawOf(1.0f));
    ASSERT_EQ(pg.g.shell.reports.size(), 2u);
    EXPECT_EQ(pg.g.shell.reports[0].voice, 5);
    EXPECT_EQ(pg.g.shell.reports[1].voice, 7);
    EXPECT_EQ(pg.p->getValue(3), 1.0f) << "nothing is read after the end mark";
}

TEST(PolyphonicValues, MalformedVoiceListsAreBounded)
{
    struct Case
    {
        const char* name;
        Payload payload;
        std::vector<std::pair<int, float>> expected; // voice id, value afterwards
    };
    // The setup leaves the held voices at 1, so an expected 1 means untouched. Ids 300 and -5 are
    // skipped along with their four value bytes; otherwise the reader would lose step and miss the
    // 6 for voice 5. The truncated entry has only two of its four value bytes.
    const Case cases[] = {
        {"voice ids outside the slots are skipped with their value",
         Payload() << int32_t{300} << 8.0f << int32_t{-5} << 8.0f << int32_t{5} << 6.0f << int32_t{-1},
         {{5, 6.0f}, {3, 1.0f}}},
        {"no end mark: stops at the payload's end", Payload() << int32_t{5} << 4.0f, {{5, 4.0f}}},
        {"a truncated last entry is refused", Payload() << int32_t{7} << 3.0f << int32_t{3} << int16_t{0},
         {{7, 3.0f}, {3, 1.0f}}},
        {"empty payload", Payload(), {{3, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolyGraph pg;
        send(pg.p, kPpc, c.payload);
        for (const auto& [voice, value] : c.expected)
            EXPECT_EQ(pg.p->getValue(voice), value) << voice;
    }
}

TEST(PolyphonicValues, ChangeOfAVoiceIdNoVoiceHoldsIsReportedUnderItsId)
{
    PolyGraph pg;
    // The range 0 to 10 turns 0.3 into 3. No voice holds id 9, so there is no physical voice to
    // send to.
    pg.p->vst_automate(0, 9, 0.3f, 0);
    EXPECT_TRUE(pg.plug->sent.empty());
    ASSERT_EQ(pg.g.shell.reports.size(), 1u);
    EXPECT_EQ(pg.g.shell.reports[0], (RecordingShell::Report{50, 0, rawOf(3.0f), 9}));

    // A held voice id goes to its physical voice.
    pg.p->vst_automate(0, 5, 0.3f, 0);
    ASSERT_EQ(pg.plug->sent.size(), 1u);
    EXPECT_EQ(pg.plug->sent[0].voice, 15);
}

TEST(PolyphonicValues, PolyphonicWithoutVoiceContainerOnlyStores)
{
    ParameterRig g;
    // This setup leaves out the setupContainerHandles call. The value 5 still lands in slot 4, but
    // neither plug nor shell hears of it.
    auto* p = g.addAs<dsp_parameter_float>(R"(<P DataType="22" isPolyphonic="1" VoiceCount="128"/>)");
    g.manager->InitializeAllParameters();
    auto* plug = g.addPlug();
    p->ConnectPin2(plug);
    p->vst_automate(0, 4, 0.5f, 0);
    EXPECT_EQ(p->getValue(4), 5.0f);
    EXPECT_TRUE(plug->sent.empty());
    EXPECT_TRUE(g.shell.reports.empty());
}

TEST(PolyphonicValues, GateStartsAndEndsNotes)
{
    ParameterRig g;
    auto* gate = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" Module="1" isPolyphonic="1" isPolyphonicGate="1" VoiceCount="128"/>)");
    g.manager->setupContainerHandles(g.top);
    g.manager->InitializeAllParameters();
    auto* plug = g.addPlug();
    gate->ConnectPin2(plug);
    g.top->clockOffset = 1000; // the voice container's clock runs ahead
    g.top->notes.clear();

    const float on = 1.0f;
    // Time 50 plus the clock offset 1000 gives the note's time, 1050. The plug gets nothing yet
    // because no voice holds id 60.
    gate->vst_automate2(50, 60, &on, 4, 0);
    ASSERT_EQ(g.top->notes.size(), 1u);
    EXPECT_EQ(g.top->notes[0], (VoiceContainer::Note{1050, 60, true}));
    EXPECT_TRUE(plug->sent.empty());

    // With id 60 now on physical voice 2, the closing gate ends the note and its 0 is also sent to
    // that voice.
    g.top->hold(60, 2);
    const float off = 0.0f;
    gate->vst_automate2(70, 60, &off, 4, 0);
    ASSERT_EQ(g.top->notes.size(), 2u);
    EXPECT_EQ(g.top->notes[1], (VoiceContainer::Note{1070, 60, false}));
    ASSERT_EQ(plug->sent.size(), 1u);
    EXPECT_EQ(plug->sent[0].voice, 2);
    EXPECT_EQ(plug->sent[0].value, rawOf(0.0f));

    // Not a number counts as a held gate.
    const float nan = std::nanf("");
    gate->vst_automate2(80, 61, &nan, 4, 0);
    EXPECT_EQ(g.top->notes.back(), (VoiceContainer::Note{1080, 61, true}));
}
} // namespace
