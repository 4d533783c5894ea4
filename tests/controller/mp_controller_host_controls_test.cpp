/*
 * Tests the parameters a controller makes for itself, called host controls, and the work that
 * setting them starts: undo and redo, the compare between two states, and loading a program from
 * the preset list. A command goes in as a parameter value, or through OnSetHostControl where the
 * parameter is bypassed, and the undo flags and the program name follow at once. The values of a
 * loaded or restored preset stay pending until the next tick, so the tests call tick before they
 * read the parameter. The Programs fixture adds a preset list to the shipped description.
 */
#include "controller_fixture.h"

#include "bundle/settings_file.h"
#include "engine/host_controls.h"
#include "tools/test_support/bytes.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
using namespace vt_test;

class HostControls : public ControllerTest
{
protected:
    HostControls() { controller.Initialize(shippedDescription()); }

    void set(int handle, const std::string& raw)
    {
        controller.setParameterValue(RawView(raw.data(), raw.size()), handle, zmpi::Field::Value, 0);
    }
    int handleOf(int hostControl) { return controller.getHostParameter(hostControl)->handle; }
    std::string valueOf(int hostControl) { return controller.getHostParameter(hostControl)->rawValues.front(); }
    // Can undo, can redo, modified.
    std::string undoState() { return valueOf(HC_CAN_UNDO) + valueOf(HC_CAN_REDO) + valueOf(HC_PROGRAM_MODIFIED); }
    void command(int32_t number) { set(handleOf(HC_PATCH_COMMANDS), rawOf(number)); }

    ControllerDouble controller;
};

TEST_F(HostControls, MadeOnDemandOnceWithTheNextFreeHandle)
{
    // The search runs before the first request, because that request itself adds a parameter with
    // a new largest handle.
    int largest = 0;
    for (const auto& [handle, p] : controller.parametersByHandle)
        largest = std::max(largest, handle);

    MpParameter* list = controller.getHostParameter(HC_PROGRAM_CATEGORIES_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->handle, largest + 1);
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_CATEGORIES_LIST), list);
    EXPECT_FALSE(list->persistent);
    EXPECT_EQ(list->name, L"ProgramCategoriesList");

    EXPECT_EQ(controller.getHostParameter(HC_VOICE_PITCH), nullptr);
    EXPECT_EQ(controller.createHostParameter(HC_BYPASS), nullptr);

    // Their values never go to the engine.
    set(list->handle, wideRaw(L"x"));
    EXPECT_TRUE(controller.sent().empty());
}

TEST_F(HostControls, PatchCommandsListUndoOnlyWhenSnapshotsAreEnabled)
{
    controller.undoManager.enabled = false;
    // Called directly, since getHostParameter would return the one already made. An item without a
    // number is one more than the item before it, which makes Save Preset 3 and Redo 18.
    EXPECT_EQ(controller.createHostParameter(HC_PATCH_COMMANDS)->enumList,
              L"Load Preset=2,Save Preset,Import Bank,Export Bank,Load MIDI,Save MIDI");
    controller.undoManager.enabled = true;
    EXPECT_EQ(controller.createHostParameter(HC_PATCH_COMMANDS)->enumList,
              L"Load Preset=2,Save Preset,Import Bank,Export Bank,Load MIDI,Save MIDI, Undo=17, Redo");
}

TEST_F(HostControls, UIScaleTakesTheStoredScaleWithinItsRange)
{
    // Both ends, 0.25 and 8, are accepted. A stored 0.2 or 9 is not moved to the nearer end but
    // gives 1, as do an empty and an unreadable text.
    const std::vector<std::pair<std::wstring, float>> cases = {
        {L"", 1.0f}, {L"2", 2.0f}, {L"0.2", 1.0f}, {L"9", 1.0f}, {L"0.25", 0.25f}, {L"8", 8.0f}, {L"big", 1.0f}};
    for (const auto& [stored, expected] : cases)
    {
        SettingsFile::SetValue(SettingsFile::productName(), L"PluginUIScale", stored);
        ControllerDouble fresh;
        fresh.Initialize(shippedDescription());
        EXPECT_EQ(floatOf(fresh.getHostParameter(HC_UI_SCALE)->rawValues.front()), expected)
            << WStringToUtf8(stored);
    }
}

TEST_F(HostControls, UndoStateFollowsUndoRedoAndTheCompare)
{
    EXPECT_EQ(undoState(), bytes({0, 0, 0}));
    set(kRelease, rawOf(30.0f));
    set(kRelease, rawOf(40.0f));
    // The two edits follow the first entry, which holds 20, so the history position is now 2: undo
    // is possible, redo is not, and the program counts as modified.
    EXPECT_EQ(undoState(), bytes({1, 0, 1}));

    command(17);
    EXPECT_EQ(undoState(), bytes({1, 1, 1}));
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(30.0f));

    // The same command again is no change of the host control; the editor's
    // undo button calls the controller directly and works every time.
    command(17);
    EXPECT_EQ(controller.undoManager.position, 1);
    const int32_t undo = 17;
    controller.OnSetHostControl(HC_PATCH_COMMANDS, 0, sizeof(undo), &undo, 0);
    EXPECT_EQ(undoState(), bytes({0, 1, 0}));
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(20.0f));

    command(18);
    EXPECT_EQ(undoState(), bytes({1, 1, 1}));
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(30.0f));

    // Compare: B starts as a copy of A; edit B; back to A restores A, and the
    // applied state restarts the history.
    command(20);
    // The two sides are still equal, so switching to B leaves nothing to apply.
    EXPECT_EQ(controller.pending, nullptr);
    set(kRelease, rawOf(500.0f));
    command(19);
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(30.0f));
    EXPECT_EQ(undoState(), bytes({0, 0, 0}));
    // B kept the edit.
    command(20);
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(500.0f));
}

// Normalized reaches the host-control logic twice (as the Value it becomes,
// then as itself); the command runs once.
TEST_F(HostControls, APatchCommandSetAsNormalisedValueRunsOnce)
{
    set(kRelease, rawOf(30.0f));
    set(kRelease, rawOf(40.0f));
    const int position = controller.undoManager.position;
    // "Undo" is item 6 of 8.
    const float undo = 6.0f / 7.0f;
    // Item positions run from 0 to 7, hence the divisor of 7; position 6 is the item whose value
    // is 17.
    controller.setParameterValue(RawView(&undo, sizeof(undo)), handleOf(HC_PATCH_COMMANDS), zmpi::Field::Normalized,
                                 0);
    EXPECT_EQ(valueOf(HC_PATCH_COMMANDS), rawOf(int32_t{17}));
    // Two edits put the position at 2, and one undo brings it to 1. If the command ran for both
    // fields it would be 0.
    EXPECT_EQ(controller.undoManager.position, position - 1);
}

// --- program selection ---------------------------------------------------------------

std::string presetXml(const std::string& name, float release)
{
    // The cast cuts off a fraction, so the release values used with this helper have to be whole
    // numbers.
    return "<Preset pluginId=\"56543031\" name=\"" + name + "\"><Param id=\"837332475\" val=\"" +
           std::to_string(static_cast<int>(release)) + "\"/></Preset>";
}

class Programs : public HostControls
{
protected:
    Programs()
    {
        userFile = (folder.path() / "Mine.xmlpreset").string();
        // The temporary stream closes at the end of the statement, so the text is complete on disk
        // before a preset is read from it.
        std::ofstream(userFile) << presetXml("Mine", 70);
        // Two factory entries, a user file, a path with nothing behind it and the session's own
        // preset, at indices 0 to 4. The second has characters in its name that its resource name
        // lacks, so the lookup cannot work from the name.
        controller.presets = {presetEntry("Fast Limiter", L"Fast Limiter.xmlpreset", true),
                              presetEntry("Loud: Soft?", L"Loud Soft.xmlpreset", true),
                              presetEntry("Mine", Utf8ToWstring(userFile), false),
                              presetEntry("Gone", L"/no/such/file.xmlpreset", false),
                              presetEntry("Session", L"", false, true)};
        controller.factoryPresets["Fast Limiter.xmlpreset"] = presetXml("Fast Limiter", 5);
        controller.factoryPresets["Loud Soft.xmlpreset"] = presetXml("Loud: Soft?", 6);
        controller.sessionPreset = *controller.getPreset("Session");
        controller.sessionPreset.params[kRelease].rawValues = {rawOf(900.0f)};
    }

    void select(int32_t index)
    {
        set(kRelease, rawOf(1.0f));  // so that selecting shows as not modified
        set(handleOf(HC_PROGRAM), rawOf(index));
    }
    std::wstring programName()
    {
        const std::string raw = valueOf(HC_PROGRAM_NAME);
        return static_cast<std::wstring>(RawView(raw.data(), raw.size()));
    }

    std::string userFile;
};

TEST_F(Programs, SelectingAnEntryLoadsItsPreset)
{
    struct Case
    {
        int32_t index;
        const char* factoryRequest;  // or null
        float release;
    };
    for (const Case& c : {Case{0, "Fast Limiter.xmlpreset", 5.0f}, Case{1, "Loud Soft.xmlpreset", 6.0f},
                          Case{2, nullptr, 70.0f}, Case{4, nullptr, 900.0f}})
    {
        SCOPED_TRACE(c.index);
        controller.factoryRequests.clear();
        select(c.index);
        // The cleared flag and the new name are there before the tick; the release value follows
        // with it.
        EXPECT_EQ(valueOf(HC_PROGRAM_MODIFIED), bytes({0}));
        EXPECT_EQ(programName(), Utf8ToWstring(controller.presets[static_cast<size_t>(c.index)].name));
        EXPECT_EQ(controller.factoryRequests,
                  c.factoryRequest ? std::vector<std::string>{c.factoryRequest} : std::vector<std::string>{});
        controller.tick();
        EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(c.release));
    }
}

TEST_F(Programs, NothingIsAppliedForAnEmptyTextOrAnIndexOutsideTheList)
{
    // With the factory texts gone index 0 yields an empty text, index 3 names a missing path, and
    // 5 and -1 lie on either side of a list of five.
    controller.factoryPresets.clear();
    for (int32_t index : {0, 3, 5, -1})
    {
        select(index);
        EXPECT_EQ(controller.pending, nullptr) << index;
    }
    EXPECT_TRUE(controller.presetTexts.empty());
}

TEST_F(Programs, ListHostControlsJoinNamesAndCategories)
{
    controller.presets[1].category = "Loud";
    controller.presets[2].category = "User";
    MpParameter* names = controller.getHostParameter(HC_PROGRAM_NAMES_LIST);
    MpParameter* categories = controller.getHostParameter(HC_PROGRAM_CATEGORIES_LIST);
    EXPECT_EQ(names->rawValues.front(), wideRaw(L"Fast Limiter,Loud: Soft?,Mine,Gone,Session"));
    // Entries with no category keep an empty place, so the two lists match by position: five
    // entries give four commas.
    EXPECT_EQ(categories->rawValues.front(), wideRaw(L",Loud,User,,"));
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM)->rangeMaximum, 4.0);

    controller.presets.resize(1);
    controller.UpdateProgramCategoriesHc(names);
    controller.UpdateProgramCategoriesHc(categories);
    EXPECT_EQ(names->rawValues.front(), wideRaw(L"Fast Limiter"));
    EXPECT_EQ(categories->rawValues.front(), "");
}

TEST_F(HostControls, EmptyPresetListGivesAProgramRangeOfNothing)
{
    MpParameter* program = controller.getHostParameter(HC_PROGRAM);
    EXPECT_EQ(program->rangeMaximum, 0.0);
    // -1 stands for no program. The range still ends at 0 and not below its start, so 0 can be
    // set, but there is no entry behind it to load.
    EXPECT_EQ(program->rawValues.front(), rawOf(int32_t{-1}));
    set(program->handle, rawOf(int32_t{0}));
    EXPECT_EQ(controller.pending, nullptr);
}
} // namespace
