// Delivery of values to pins and the shell: times, restarts, MPE mode and
// voice controls, MIDI automation output, module outputs, learned ids.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;

namespace
{
// One change sends an event to each of three output plugs, all carrying the same value but not the
// same time. If the sub-block ends at T, the plain plug gets T, the plug in the container with
// clockOffset 500 gets T + 500, and the plug flagged PF_SECONDARY_SETTER gets T + BlockSize().
TEST(ParameterDelivery, TimesFollowThePlugsContainerAndTheSecondarySetter)
{
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(R"(<P DataType="24" Handle="3"/>)");
    g.manager->InitializeAllParameters();

    VoiceContainer inner;
    inner.clockOffset = 500;
    auto* direct = g.addPlug(DT_INT);
    auto* oversampled = g.addPlug(DT_INT, &inner);
    auto* late = g.addPlug(DT_INT);
    late->flags |= PF_SECONDARY_SETTER;
    for (ZvPlug* plug : {static_cast<ZvPlug*>(direct), static_cast<ZvPlug*>(oversampled), static_cast<ZvPlug*>(late)})
        p->ConnectPin2(plug);
    // Input plugs are not output plugs.
    ZvPlug input(direct->UG(), DR_IN, DT_INT);
    p->ConnectPin2(&input);
    EXPECT_EQ(p->outputPlugs.size(), 3u);

    const int32_t seven = 7;
    // Storing and sending are separate steps: this call sets the bytes of slot 0, and
    // OnValueChangedFromGUI then delivers them to the plugs and the shell.
    p->SetValueRaw2(&seven, 4, 0, 0);
    p->OnValueChangedFromGUI(0, false);
    // The time of a change from outside the block loop is the end of the sub-block.
    const int64_t now = g.master.NextGlobalStartClock();
    EXPECT_EQ(direct->sent.at(0).time, now);
    EXPECT_EQ(oversampled->sent.at(0).time, now + 500);
    EXPECT_EQ(late->sent.at(0).time, now + g.master.BlockSize());
    EXPECT_EQ(g.shell.reports.size(), 1u);

    // The initial update goes out at once and is not reported.
    const int32_t eight = 8;
    p->SetValueRaw2(&eight, 4, 0, 0);
    p->SendValuePt2(0, nullptr, true);
    // Index 1, because index 0 holds the event for seven. Time 0 shows that the initial update
    // leaves out the extra block the secondary setter got above.
    EXPECT_EQ(late->sent.at(1).time, 0);
    EXPECT_EQ(late->sent.at(1).value, rawOf(eight));
    EXPECT_EQ(g.shell.reports.size(), 1u);
}

// Pairs a HostControl number with whether a change of that parameter must ask the shell for a
// restart.
struct RestartCase
{
    const char* name;
    int hostControl;
    bool restarts;
    friend void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }
};

class EngineRestart : public testing::TestWithParam<RestartCase>
{
};

// Sends the same parameter first an initial update, then a host automation change, and counts the
// restarts asked for after each. Only the second may raise the count, and only for the controls
// marked in the case.
TEST_P(EngineRestart, AskedOnlyForChangesAfterTheInitialUpdate)
{
    const RestartCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p =
        g.add("<P DataType=\"24\" RangeMaximum=\"64\" HostControl=\"" + std::to_string(c.hostControl) + "\"/>");
    g.manager->InitializeAllParameters();
    // Taken after InitializeAllParameters so that the checks count only what the two calls below
    // cause.
    const int before = g.shell.restarts;
    p->OnValueChangedFromGUI(0, true);
    EXPECT_EQ(g.shell.restarts, before);
    // Half of a range that reaches 64 lies well away from the starting value 0, so this is a real
    // change.
    p->vst_automate(0, 0, 0.5f, 0);
    EXPECT_EQ(g.shell.restarts, before + (c.restarts ? 1 : 0));
}

// Numbers 21 to 24, 49 and 50 restart. 20 sits just below the first group and guards its lower
// edge; -1 covers a parameter tied to no host control.
INSTANTIATE_TEST_SUITE_P(Cases, EngineRestart,
                         testing::Values(RestartCase{"Polyphony", 21, true}, RestartCase{"ReserveVoices", 22, true},
                                         RestartCase{"Oversampling rate", 23, true},
                                         RestartCase{"Oversampling filter", 24, true},
                                         RestartCase{"PatchCables", 49, true},
                                         RestartCase{"SilenceOptimisation", 50, true},
                                         RestartCase{"Transport", 20, false}, RestartCase{"none", -1, false}),
                         caseName<RestartCase>);

// Two host controls whose values leave by a route other than pins: 53 ends up in the audio input
// module registered with the master, 40 in the container that the Module attribute names.
TEST(ParameterDelivery, MpeModeAndVoiceControlsReachTheirOwners)
{
    ParameterRig g;
    auto* audioIn = g.top->add<FakeAudioIn>();
    g.master.RegisterIoModule(audioIn);
    dsp_patch_parameter_base* mpe = g.add(R"(<P DataType="24" HostControl="53"/>)");
    dsp_patch_parameter_base* glide = g.add(R"(<P DataType="22" HostControl="40" Module="1"/>)");
    g.manager->setupContainerHandles(g.top);
    g.manager->InitializeAllParameters();

    mpe->vst_automate(0, 0, 0.2f, 0);
    // The element gives no range, so the default maximum of 10 applies: 0.2 * 10 = 2.
    EXPECT_EQ(audioIn->mpeMode, 2);

    glide->vst_automate(0, 0, 0.5f, 0);
    // An assertion, since back() on an empty vector is undefined. Only the last entry is compared,
    // so earlier ones from initialisation do not matter.
    ASSERT_FALSE(g.top->voiceControls.empty());
    EXPECT_EQ(g.top->voiceControls.back(), (std::pair<HostControls, std::string>{HC_PORTAMENTO, rawOf(5.0f)}));
}

// The automator output receives the normalised value, a target, the id and the sysex text.
// 33554439 is 0x02000007, so the monophonic parameter's target is the id's low part, 7; the
// polyphonic one's target is the voice slot.
TEST(ParameterDelivery, MidiAutomationOutputForFixedSizeTypes)
{
    ParameterRig g;
    RecordingAutomatorOut out;
    g.top->automatorOut = &out;
    auto* mono = g.add(R"(<P DataType="22" MIDI="33554439" MIDI_SYSEX="F0 x F7" RangeMaximum="10"/>)");
    auto* poly = g.add(R"(<P DataType="22" isPolyphonic="1" VoiceCount="128" MIDI="318767104"/>)");
    auto* text = g.add(R"(<P DataType="30" MIDI="33554439"/>)");
    g.manager->InitializeAllParameters();
    // Drops whatever initialisation sent, so the indexes below start at the first change.
    out.calls.clear();

    const float five = 5.0f;
    mono->SetValueRaw2(&five, 4, 0, 0);
    mono->OnValueChangedFromGUI(0, false);
    ASSERT_EQ(out.calls.size(), 1u);
    // 5 in the range 0 to 10 normalises to 0.5.
    EXPECT_EQ(out.calls[0], (RecordingAutomatorOut::Call{0.5f, 7, 0x02000007, L"F0 x F7"}));
    EXPECT_EQ(out.lastValues[0], &mono->automationLastValues[0]);
    // The output is handed a pointer into the parameter's own automationLastValues, one entry per
    // voice slot. That entry still reads kNoAutomationValue after the call.
    EXPECT_EQ(*out.lastValues[0], dsp_patch_parameter_base::kNoAutomationValue);

    poly->SetValueRaw2(&five, 4, 0, 9);
    poly->OnValueChangedFromGUI(9, false);
    ASSERT_EQ(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[1].target, 9);
    EXPECT_EQ(out.lastValues[1], &poly->automationLastValues[9]);

    const std::wstring word = L"hi";
    text->SetValueRaw2(word.data(), 8, 0, 0);
    text->OnValueChangedFromGUI(0, false);
    EXPECT_EQ(out.calls.size(), 2u) << "text has no MIDI form";
}

// A value coming from a module's output pin is stored, reported to the shell, passed to the
// automator and queued for the GUI, but not sent back to connected plugs.
TEST(ParameterDelivery, ModuleOutputsAreStoredReportedAndMarked)
{
    ParameterRig g;
    RecordingAutomatorOut out;
    g.top->automatorOut = &out;
    auto* en = g.addAs<dsp_parameter_enum>(R"(<P DataType="21" Handle="12" MetaData="a=-2,b=0"/>)");
    g.manager->InitializeAllParameters();
    auto* pin = g.addPlug(DT_INT);
    en->ConnectPin2(pin);
    out.calls.clear();

    RecordingPlug watched(nullptr, DR_OUT, DT_ENUM);
    // The pin holds two bytes while the parameter stores four. Without sign extension -2 would
    // arrive as 65534.
    watched.last = rawOf(int16_t{-2});
    en->UpdateOutputParameter(0, &watched);
    EXPECT_EQ(en->getValue(0), -2) << "16-bit enum widened with its sign";
    EXPECT_TRUE(pin->sent.empty()) << "the value came from a module";
    ASSERT_EQ(g.shell.reports.size(), 1u);
    EXPECT_EQ(g.shell.reports[0], (RecordingShell::Report{12, 0, rawOf(int32_t{-2}), 0}));
    EXPECT_EQ(out.calls.size(), 1u);

    // Passed on even when unchanged.
    en->UpdateOutputParameter(0, &watched);
    // Two updates with equal values make two reports.
    EXPECT_EQ(g.shell.reports.size(), 2u);

    g.shell.serviceAll();
    const auto records = g.shell.drainGui();
    // The GUI queue differs from the reports: both updates were waiting when the shell was
    // serviced, and one record covers them.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(decode(records[0].payload, 4, false).origin, 0);

    // Blob and text outputs copy their bytes.
    auto* blob = g.addAs<dsp_parameter_blob>(R"(<P DataType="28"/>)");
    RecordingPlug blobPin(nullptr, DR_OUT, DT_BLOB);
    // The explicit length sets the byte count; 01 02 03 is AQID in Base64.
    blobPin.last = std::string("\x01\x02\x03", 3);
    blob->UpdateOutputParameter(0, &blobPin);
    EXPECT_EQ(blob->GetValueAsXml(0), "AQID");
}

TEST(ParameterDelivery, LearnedIdIsToldToTheControllerWhenThereIsRoom)
{
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(R"(<P DataType="22" Handle="77"/>)");
    g.manager->InitializeAllParameters();

    p->setAutomation(0x0200004A, true);
    auto records = g.shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, 77);
    EXPECT_EQ(records[0].id, 0x6C65726E);
    ASSERT_EQ(records[0].payload.size(), 4u);
    int32_t learned = 0;
    std::memcpy(&learned, records[0].payload.data(), 4);
    EXPECT_EQ(learned, 0x0200004A);
    // The key keeps its low part 4A on this parameter, which is not polyphonic.
    EXPECT_EQ(g.manager->automationMap.count(0x0200004A), 1u);

    // Without notification nothing is written.
    p->setAutomation(0x0200004B, false);
    EXPECT_TRUE(g.shell.drainGui().empty());

    // A full queue drops the report instead of overrunning the ring.
    const std::vector<unsigned char> filler(static_cast<size_t>(g.shell.guiQueue.freeSpace() - 10), 0);
    // Leaves 10 bytes free, too few for another learned-id record.
    g.shell.guiQueue.pushString(static_cast<int>(filler.size()), filler.data());
    g.shell.guiQueue.Send();
    p->setAutomation(0x0200004C, true);
    // Equality rules out a partly written record too. The id itself is still learned, as the next
    // check shows; only the report is lost.
    EXPECT_EQ(g.shell.guiQueue.readyBytes(), static_cast<int>(filler.size()));
    EXPECT_EQ(p->automationId, 0x0200004C);
}
} // namespace
