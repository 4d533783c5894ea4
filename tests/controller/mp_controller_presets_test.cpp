/*
 * Tests how the controller takes over a whole preset and how it captures its own state as one. A
 * typical test captures the state with a changed RELEASE, fills controller.presets with entries to
 * match against, calls setPreset() and then reads back the parameters, the selected program, the
 * program name and the undo history. An entry with the same name and hash is selected as it
 * stands, one with the same name alone is read and compared, and a state that matches nothing
 * becomes a session entry at the end of the list.
 */
#include "controller_fixture.h"

#include "engine/host_controls.h"
#include "sdk/core/raw_conversions.h"
#include "tools/test_support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{
using namespace vt_test;

// Must equal the Handle that the constructor's XML gives to "Poly".
constexpr int kPoly = 41;

// Adds a polyphonic parameter whose voices start at 1, 2 and 3, so a test can tell from the value
// which voice a captured state took.
class Presets : public ControllerTest
{
protected:
    Presets()
    {
        controller.Initialize(shippedWith(
            R"(<Parameter Name="Poly" Handle="41" Private="1" isPolyphonic="1"><patch-list>1 2 3</patch-list></Parameter>)"));
    }

    // The current state with RELEASE changed.
    DawPreset stateWithRelease(float release, const std::string& name = "")
    {
        // Edits a copy of the captured state; the controller's own RELEASE stays as it was until a
        // test calls setPreset().
        DawPreset preset = *controller.getPreset(name);
        preset.params[kRelease].rawValues = {rawOf(release)};
        // The hash from getPreset() belongs to the captured values, so it is renewed after the
        // change. The tests compare it with list entries and with the history.
        preset.calcHash();
        return preset;
    }
    std::wstring wideValue(int hostControl)
    {
        // A named copy keeps the bytes alive while the view, built from a bare pointer and a size,
        // is converted.
        const std::string raw = controller.getHostParameter(hostControl)->rawValues.front();
        return static_cast<std::wstring>(RawView(raw.data(), raw.size()));
    }
    // The value is a four-byte index into controller.presets, counted from 0.
    int32_t program() { return RawToValue<int32_t>(controller.getHostParameter(HC_PROGRAM)->rawValues.front().data(), 4); }

    ControllerDouble controller;
};

TEST_F(Presets, AppliedValuesReachTheParametersAndObserversButNotTheEngine)
{
    RecordingObserver observer;
    controller.RegisterGui2(&observer);
    DawPreset preset = stateWithRelease(123.0f, "Applied");
    preset.params[kCeiling].dataType = DT_INT;  // of another datatype: skipped
    preset.params[kCeiling].rawValues = {rawOf(int32_t{-5})};
    preset.params[987654].rawValues = {rawOf(1.0f)};  // unknown: skipped
    controller.setPreset(&preset);

    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(123.0f));
    // An entry that cannot be applied does not hold up the others: RELEASE became 123 while the
    // ceiling kept its 0.
    EXPECT_EQ(controller.parameter(kCeiling).rawValues.front(), rawOf(0.0f));
    EXPECT_EQ(wideValue(HC_PROGRAM_NAME), L"Applied");
    EXPECT_TRUE(controller.sent().empty());
    EXPECT_NE(std::find(observer.calls.begin(), observer.calls.end(),
                        RecordingObserver::Call{kRelease, zmpi::Field::Value, 0, rawOf(123.0f)}),
              observer.calls.end());

    // The history restarts from the applied preset.
    ASSERT_EQ(controller.undoManager.history.size(), 1u);
    // This is still the hash from stateWithRelease(), since calcHash() was not run again after the
    // two skipped entries were put in.
    EXPECT_EQ(controller.undoManager.history.front().second->hash, preset.hash);
}

TEST_F(Presets, PresetEqualToAListEntrySelectsItWithoutReadingItsText)
{
    const DawPreset preset = stateWithRelease(300.0f, "Fast Limiter");
    // Hash 1 belongs to the entry that must lose. The second entry carries the preset's own hash,
    // so the expected program is index 1.
    controller.presets = {presetEntry("Other", L"Other.xmlpreset", true, false, 1),
                          presetEntry("Fast Limiter", L"Fast Limiter.xmlpreset", true, false, preset.hash)};
    controller.setPreset(&preset);
    EXPECT_EQ(program(), 1);
    // With an equal hash there is nothing to compare, so the factory preset's text is not asked
    // for.
    EXPECT_TRUE(controller.factoryRequests.empty());
    EXPECT_EQ(controller.presets.size(), 2u);
    EXPECT_EQ(wideValue(HC_PROGRAM_NAME), L"Fast Limiter");
}

TEST_F(Presets, PresetNamedLikeAStoredOneWithOtherValuesCountsAsModifiedAgainstIt)
{
    const std::string file = (folder.path() / "Mine.xmlpreset").string();
    std::ofstream(file) << R"(<Preset pluginId="0" name="Mine"><Param id="837332475" val="50"/></Preset>)";
    // The 42 is not taken from the preset, which leaves the name as the link to this entry and
    // makes the controller read the file for its values.
    controller.presets = {presetEntry("Mine", Utf8ToWstring(file), false, false, 42)};

    const DawPreset preset = stateWithRelease(70.0f, "Mine");
    controller.setPreset(&preset);
    EXPECT_EQ(program(), 0);
    ASSERT_EQ(controller.undoManager.history.size(), 2u);
    // The undo reference is the stored preset, the applied state one step on.
    EXPECT_EQ(controller.undoManager.history.front().second->params.at(kRelease).rawValues.front(), rawOf(50.0f));
    // The history now runs from the stored 50 to the applied 70, so the current state sits one
    // undo step above its reference.
    EXPECT_EQ(controller.undoManager.history.back().second->hash, preset.hash);
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(70.0f));
    EXPECT_TRUE(controller.undoManager.isPresetModified(controller)) << "at once, before any edit";
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), bytes({1}));

    // Undo returns to the stored preset.
    controller.undoManager.undo(&controller);
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(50.0f));
    // One step back takes RELEASE from 70 to the file's 50, and the modified byte falls from 1 to
    // 0 with it.
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), bytes({0}));
}

// A host state carries host controls a preset file leaves out: the program
// name (a file says its name in its root, and the state may still hold the
// name of an earlier preset) and those the state manager fills in from
// their defaults. Only what both hold counts.
TEST_F(Presets, AStateIsComparedWithAStoredPresetOnWhatBothHold)
{
    constexpr int kProgramName = 100004;
    constexpr int kOversampling = 100023;
    const struct
    {
        const char* what;
        std::string file; // the Param elements of "Mine.xmlpreset"
        // One expectation serves isPresetModified(), canUndo() and the HC_PROGRAM_MODIFIED byte,
        // which have to agree.
        bool modified;
    } cases[] = {
        {"host controls the file leaves out", R"(<Param id="837332475" val="50"/>)", false},
        {"a host control the file holds, at the state's value",
         R"(<Param id="837332475" val="50"/><Param id="100023" val="4"/>)", false},
        {"a host control the file holds, at another value",
         R"(<Param id="837332475" val="50"/><Param id="100023" val="8"/>)", true},
        {"a value of its own", R"(<Param id="837332475" val="60"/>)", true},
    };
    // The rounds share one controller, so each truncates the file and replaces the preset list
    // before it applies its state. RELEASE is 50 in every state; what varies is the file.
    for (const auto& c : cases)
    {
        const std::string file = (folder.path() / "Mine.xmlpreset").string();
        std::ofstream(file, std::ios::trunc) << R"(<Preset pluginId="56543031" name="Mine">)" << c.file << "</Preset>";
        controller.presets = {presetEntry("Mine", Utf8ToWstring(file), false, false, 42)};

        DawPreset state = stateWithRelease(50.0f, "Mine");
        // The second and third cases rest on this 4: the file's 4 equals it and counts as
        // unmodified, the file's 8 differs and counts as modified.
        ASSERT_EQ(state.params.at(kOversampling).rawValues.front(), rawOf(int32_t{4})) << c.what;
        // The value disagrees on purpose with the preset's name, "Mine", as a leftover from an
        // earlier preset would. It must not count as a difference.
        state.params[kProgramName] = {{wideRaw(L"Full Reset")}, DT_TEXT};
        state.calcHash();
        controller.setPreset(&state);

        EXPECT_EQ(program(), 0) << c.what;
        EXPECT_EQ(controller.undoManager.isPresetModified(controller), c.modified) << c.what;
        // Undo is possible just when the stored preset lies beneath the applied state as a step of
        // its own.
        EXPECT_EQ(controller.undoManager.canUndo(), c.modified) << c.what;
        EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), bytes({c.modified})) << c.what;
    }
}

// The applied preset holds the program name, a captured state does not: an
// edit set back by hand is no modification.
TEST_F(Presets, AnEditSetBackByHandIsNoModification)
{
    DawPreset preset = stateWithRelease(50.0f, "Fast Limiter");
    preset.params[100004] = {{wideRaw(L"Fast Limiter")}, DT_TEXT};
    preset.calcHash();
    // The entry takes its hash after the program name was added and calcHash() run, so the preset
    // matches it and starts out unmodified.
    controller.presets = {presetEntry("Fast Limiter", L"Fast Limiter.xmlpreset", true, false, preset.hash)};
    controller.setPreset(&preset);
    ASSERT_FALSE(controller.undoManager.isPresetModified(controller));

    for (const float release : {60.0f, 50.0f})
        controller.setParameterValue(RawView(&release, sizeof(release)), kRelease, zmpi::Field::Value, 0);
    // Going to 60 and back to 50 leaves steps to undo, yet the state equals the preset again. The
    // modified flag therefore follows the values and not the length of the history.
    EXPECT_TRUE(controller.undoManager.canUndo());
    EXPECT_FALSE(controller.undoManager.isPresetModified(controller));
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), bytes({0}));
}

TEST_F(Presets, StateMatchingNothingBecomesTheOneSessionEntry)
{
    controller.presets = {presetEntry("Factory One", L"Factory One.xmlpreset", true, false, 1)};
    const DawPreset first = stateWithRelease(11.0f);
    controller.setPreset(&first);
    const DawPreset second = stateWithRelease(22.0f, "Mixdown");
    controller.setPreset(&second);

    // The second unmatched state replaced the first one's session entry; had it been appended,
    // there would be three entries.
    ASSERT_EQ(controller.presets.size(), 2u);
    // This reference into the list is used only before the next setPreset(), which may rebuild the
    // list.
    const MpController::presetInfo& session = controller.presets.back();
    EXPECT_TRUE(session.isSession);
    EXPECT_EQ(session.name, "Mixdown");
    EXPECT_EQ(session.hash, second.hash);
    EXPECT_EQ(session.index, 1);
    EXPECT_EQ(program(), 1);
    EXPECT_EQ(controller.sessionPreset.params.at(kRelease).rawValues.front(), rawOf(22.0f));

    // An empty name is shown as "Init".
    DawPreset unnamed = stateWithRelease(33.0f);
    unnamed.name.clear();
    unnamed.calcHash();
    controller.setPreset(&unnamed);
    EXPECT_EQ(controller.presets.back().name, "Init");
    EXPECT_EQ(wideValue(HC_PROGRAM_NAME), L"Init");
}

TEST_F(Presets, IgnoreModeKeepsTheMarkedParameters)
{
    const float one = 1.0f;
    controller.setParameterValue(RawView(&one, 4), kReset, zmpi::Field::Value, 0);
    const unsigned char on = 1;
    controller.setParameterValue(RawView(&on, 1), kBypass, zmpi::Field::Value, 0);

    // The preset holds 0 for both controls that were just set to 1, so a kept value can be told
    // from an applied one.
    DawPreset preset = stateWithRelease(77.0f);
    preset.params[kReset].rawValues = {rawOf(0.0f)};
    preset.params[kBypass].rawValues = {bytes({0})};
    preset.ignoreProgramChangeActive = true;
    controller.setPreset(&preset);
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(77.0f));
    EXPECT_EQ(controller.parameter(kReset).rawValues.front(), rawOf(1.0f));
    EXPECT_EQ(controller.parameter(kBypass).rawValues.front(), bytes({1}));

    // The state manager's own first preset is applied whole.
    preset.isInitPreset = true;
    controller.setPreset(&preset);
    // ignoreProgramChangeActive is still true here, so isInitPreset takes precedence over it.
    EXPECT_EQ(controller.parameter(kBypass).rawValues.front(), bytes({0}));
}

TEST_F(Presets, UndoStepChangesValuesOnlyAndKeepsHistoryAndProgram)
{
    controller.presets = {presetEntry("Only", L"Only.xmlpreset", true, false, 1)};
    DawPreset step = stateWithRelease(44.0f);
    // With resetUndo off, setPreset() neither restarts the history nor looks for a matching entry.
    // The state matches nothing in the list, yet no session entry joins it.
    step.resetUndo = false;
    const size_t before = controller.undoManager.history.size();
    controller.setPreset(&step);
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(44.0f));
    EXPECT_EQ(controller.undoManager.history.size(), before);
    EXPECT_EQ(controller.presets.size(), 1u);
}

TEST_F(Presets, CapturedStateTakesVoiceZeroAndACleanName)
{
    const std::wstring name = L"A: Loud? <Mix> \"x\" a/b\\c|d*e^f";
    // Host controls are looked up by the complement of their number, with -1 as the module.
    const int programName = controller.getParameterHandle(-1, ~HC_PROGRAM_NAME);
    controller.setParameterValue(RawView(name.data(), name.size() * sizeof(wchar_t)), programName,
                                 zmpi::Field::Value, 0);
    const auto preset = controller.getPreset();
    EXPECT_EQ(preset->name, "A Loud Mix x abcdef");
    // Voices 1 and 2 hold 2 and 3; the capture keeps a single value, the 1 of voice 0.
    EXPECT_EQ(preset->params.at(kPoly).rawValues, std::vector<std::string>{rawOf(1.0f)});
    // The program name travels as the preset's name and is left out of its parameters.
    EXPECT_EQ(preset->params.count(programName), 0u);
    EXPECT_EQ(preset->params.at(kRelease).dataType, DT_FLOAT);
    EXPECT_NE(preset->hash, 0u);

    EXPECT_EQ(controller.getPreset("Given")->name, "Given");
}
} // namespace
