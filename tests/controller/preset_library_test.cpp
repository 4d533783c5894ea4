/*
 * Drives the controller's preset list from disk to host: scanning two preset roots and the factory
 * presets, publishing names and categories, and selecting, saving and deleting entries. A test
 * puts files below the temporary roots, calls ScanPresets to fill controller.presets and then acts
 * on entries by index, so an index is good only until the list changes. The text of a selected
 * preset shows up in presetTexts. Refusals are checked by what stays unchanged, on disk as well as
 * in the controller.
 */
#include "controller_fixture.h"

#include "controller/preset_files/au_preset_util.h"
#include "controller/preset_files/preset_file_io.h"
#include "controller/preset_files/vst_preset_util.h"
#include "engine/host_controls.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
using namespace vt_test;
namespace fs = std::filesystem;

// The name is pasted in unescaped, so it must not contain XML special characters. An empty name or
// category leaves its attribute out altogether, and the release is written with six decimals, 101
// as "101.000000".
std::string presetXml(const std::string& name, const std::string& category, float release)
{
    std::string xml = "<?xml version=\"1.0\"?><Preset pluginId=\"5654" "3031\"";
    if (!name.empty())
        xml += " name=\"" + name + "\"";
    if (!category.empty())
        xml += " category=\"" + category + "\"";
    return xml + "><Param id=\"" + std::to_string(kRelease) + "\" val=\"" + std::to_string(release) + "\"/></Preset>";
}

// A preset of another plug-in.
std::string foreignPresetXml(const std::string& name)
{
    return "<?xml version=\"1.0\"?><Preset pluginId=\"12345678\" name=\"" + name + "\"><Param id=\"" +
           std::to_string(kRelease) + "\" val=\"7\"/></Preset>";
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path)
{
    return readPresetFile(path.string());
}

// A controller whose preset folders lie in a temporary folder.
class PresetLibrary : public ControllerTest
{
protected:
    PresetLibrary()
    {
        controller.Initialize(shippedDescription());
        // The roots are set after Initialize, the user folder first and the machine folder second,
        // each with a trailing slash. Neither folder is created here; writeText or a save does
        // that.
        controller.presetRoots = {Utf8ToWstring(user.string() + "/"), Utf8ToWstring(machine.string() + "/")};
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& e : controller.presets)
            result.push_back(e.name);
        return result;
    }
    std::wstring listText(int hostControl)
    {
        const std::string raw = controller.getHostParameter(hostControl)->rawValues.front();
        return static_cast<std::wstring>(RawView(raw.data(), raw.size()));
    }
    int32_t program() { return controller.getCurrentPresetIndex(); }
    // Chooses an entry through the host parameter, by writing the four bytes of the index, and not
    // by calling a load method on the controller.
    void select(int32_t index)
    {
        controller.getHostParameter(HC_PROGRAM)->setParameterRaw(zmpi::Field::Value, 4, &index, 0);
    }
    // A user file and a factory preset may share a name, so the factory flag is part of the
    // search. Without a match the result is -1, which is no valid index.
    int indexOf(const std::string& name, bool factory = false) const
    {
        for (size_t i = 0; i < controller.presets.size(); ++i)
            if (controller.presets[i].name == name && controller.presets[i].isFactory == factory)
                return static_cast<int>(i);
        return -1;
    }
    // Parses the file as a preset and takes the release from it; -1 stands for a file without that
    // parameter, as the tests write no negative release.
    float fileRelease(const fs::path& path)
    {
        const DawPreset preset(controller.parametersInfo, readText(path));
        const auto found = preset.params.find(kRelease);
        return found == preset.params.end() ? -1.0f : floatOf(found->second.rawValues.front());
    }
    void setRelease(float value) { controller.parameter(kRelease).setParameterRaw(zmpi::Field::Value, 4, &value, 0); }

    fs::path user = folder.path() / "data" / "USER Presets";
    fs::path machine = folder.path() / "share" / "USER Presets";
    ControllerDouble controller;
};

// Covers which files are listed, which of two same-named files wins and how the rest are sorted.
// Names come from the file name without its digit prefix, so "0007_Bright" holding the name
// "Other" is listed as "Bright". The .XMLPRESET file, the empty and junk files and both symbolic
// links are absent from the result. Entries are ordered by category and then by name, those
// without a category last.
TEST_F(PresetLibrary, BothRootsAllFormatsAndTheFactoryPresetsGiveOneSortedList)
{
    writeText(user / "Warm.xmlpreset", presetXml("Warm", "User", 101));
    // This name differs from Warm.xmlpreset in case and extension only, so the two count as one
    // entry and just one of them is listed.
    ASSERT_TRUE(VstPresetUtil::WritePreset(Utf8ToWstring((user / "warm.vstpreset").string()), "User", "Qel Audio",
                                           "Volumetra", VstPresetUtil::generateUUid(),
                                           presetXml("warm from vst", "User", 1)));
    writeText(machine / "Cold.xmlpreset", presetXml("Cold", "User", 102));
    ASSERT_TRUE(AuPresetUtil::WritePreset(Utf8ToWstring((user / "Cold.aupreset").string()), "Cold", "aufx", "QelA",
                                          "Vt01", presetXml("Cold", "User", 103)));
    writeText(user / "0007_Bright.xmlpreset", presetXml("Other", "User", 104));
    writeText(user / "Sub" / "Deep.xmlpreset", presetXml("Deep", "Bass", 105));
    writeText(user / "Fast Limiter.xmlpreset", presetXml("Fast Limiter", "", 106));
    writeText(user / "A,B.xmlpreset", presetXml("", "", 107));
    writeText(user / "Loud.XMLPRESET", presetXml("Loud", "", 108));
    writeText(user / "Empty.xmlpreset", "");
    writeText(user / "Junk.xmlpreset", "not a preset");
    writeText(machine / "Shared.xmlpreset", presetXml("Shared", "Mastering", 109));
    writeText(folder.path() / "outside" / "Hidden.xmlpreset", presetXml("Hidden", "", 110));
    fs::create_directory_symlink(folder.path() / "outside", user / "Linked");
    fs::create_symlink(folder.path() / "outside" / "Hidden.xmlpreset", user / "Link.xmlpreset");
    controller.factoryPresets["Fast Limiter.xmlpreset"] = presetXml("Fast Limiter", "", 201);
    controller.factoryPresets["Gentle.xmlpreset"] = presetXml("Gentle", "", 202);

    controller.ScanPresets();
    controller.UpdatePresetBrowser();

    EXPECT_EQ(names(), (std::vector<std::string>{"Deep", "Shared", "Bright", "Cold", "Warm", "A,B", "Fast Limiter",
                                                 "Fast Limiter", "Gentle"}));
    // A comma separates the entries, so the one in "A,B" is published as U+201A, a low quotation
    // mark that looks like it; otherwise the host would count ten names for nine entries.
    EXPECT_EQ(listText(HC_PROGRAM_NAMES_LIST),
              L"Deep,Shared,Bright,Cold,Warm,A\u201AB,Fast Limiter,Fast Limiter,Gentle");
    // Four entries have no category but still take a field each: eight commas make nine fields,
    // which keeps both lists in step by index.
    EXPECT_EQ(listText(HC_PROGRAM_CATEGORIES_LIST), L"Bass,Mastering,User,User,User,,,,");
    const auto& list = controller.presets;
    EXPECT_EQ(list[3].filename, Utf8ToWstring((user / "Cold.aupreset").string())) << "user other beats machine native";
    EXPECT_EQ(list[4].filename, Utf8ToWstring((user / "Warm.xmlpreset").string())) << "native beats other";
    EXPECT_FALSE(list[6].isFactory) << "a user file named like a factory preset stays a user entry";
    EXPECT_TRUE(list[7].isFactory);
    EXPECT_EQ(list[7].filename, L"Fast Limiter.xmlpreset");
}

// Two entries share the name "Fast Limiter" and differ in release, 106 in the file and 201 in the
// factory preset, so the text handed on shows which one was read. For the Audio Unit file it is
// the XML inside, without the surrounding plist.
TEST_F(PresetLibrary, SelectingAnEntryHandsOnItsOwnText)
{
    writeText(user / "Fast Limiter.xmlpreset", presetXml("Fast Limiter", "", 106));
    ASSERT_TRUE(AuPresetUtil::WritePreset(Utf8ToWstring((user / "Cold.aupreset").string()), "Cold", "aufx", "QelA",
                                          "Vt01", presetXml("Cold", "User", 103)));
    controller.factoryPresets["Fast Limiter.xmlpreset"] = presetXml("Fast Limiter", "", 201);
    controller.ScanPresets();

    const struct
    {
        const char* what;
        int index;
        std::string text;
    } cases[] = {
        {"factory entry: the embedded preset", indexOf("Fast Limiter", true), presetXml("Fast Limiter", "", 201)},
        {"user entry of the same name: its file", indexOf("Fast Limiter"), readText(user / "Fast Limiter.xmlpreset")},
        {"Audio Unit file: the XML inside", indexOf("Cold"), presetXml("Cold", "User", 103)},
    };
    for (const auto& c : cases)
    {
        select(c.index);
        ASSERT_FALSE(controller.presetTexts.empty()) << c.what;
        EXPECT_EQ(controller.presetTexts.back(), c.text) << c.what;
    }
}

// The state manager refuses another plug-in's preset: such a file is treated
// as one that is no preset.
TEST_F(PresetLibrary, FilesThatAreNoPresetOrAnotherPluginsAreLeftOutAndNeverApplied)
{
    const std::string good = presetXml("Good", "", 101);
    writeText(user / "Good.xmlpreset", good);
    writeText(user / "Junk.xmlpreset", "not a preset");
    // Half a preset starts like a good one, so a look at the opening characters alone would let it
    // through.
    writeText(user / "Cut.xmlpreset", good.substr(0, good.size() / 2));
    writeText(user / "Patch.xmlpreset", "<?xml version=\"1.0\"?><Patch><Param id=\"1\" val=\"2\"/></Patch>");
    writeText(user / "Foreign.xmlpreset", foreignPresetXml("Foreign"));
    // The container is intact here and just the text inside is broken, so the inner XML has to be
    // checked as well as the file.
    ASSERT_TRUE(AuPresetUtil::WritePreset(Utf8ToWstring((user / "Odd.aupreset").string()), "Odd", "aufx", "QelA",
                                          "Vt01", "<Preset"));
    ASSERT_TRUE(AuPresetUtil::WritePreset(Utf8ToWstring((user / "Borrowed.aupreset").string()), "Borrowed", "aufx",
                                          "QelA", "Vt01", foreignPresetXml("Borrowed")));
    // Nor does another plug-in's file hide this plug-in's preset of the same name.
    writeText(user / "Shared.xmlpreset", foreignPresetXml("Shared"));
    // The user folder normally takes precedence, so the foreign file has to be dropped before
    // same-named files are compared; otherwise it would win and then leave no Shared entry at all.
    writeText(machine / "Shared.xmlpreset", presetXml("Shared", "", 102));
    controller.ScanPresets();
    controller.UpdatePresetBrowser();
    EXPECT_EQ(names(), (std::vector<std::string>{"Good", "Shared"})) << "only what can be applied is listed";
    EXPECT_EQ(listText(HC_PROGRAM_NAMES_LIST), L"Good,Shared");
    EXPECT_EQ(controller.presets.back().filename, Utf8ToWstring((machine / "Shared.xmlpreset").string()));

    // A listed file that no longer reads, or is another plug-in's by now, is
    // refused when chosen: values, program, name and mark stay as they were.
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"no preset", "<Preset pluginId="},
        {"another plug-in's", foreignPresetXml("Shared")},
    };
    for (const auto& c : cases)
    {
        writeText(machine / "Shared.xmlpreset", presetXml("Shared", "", 102));
        select(indexOf("Good"));
        // Lets Good take effect before 55 is set; its own release of 101 could otherwise still be
        // waiting and overwrite the 55 that the checks below rely on.
        controller.tick();
        setRelease(55.0f);
        controller.setModified(true);
        const size_t handedOn = controller.presetTexts.size();
        // No scan follows this write, so the entry is still listed and the refusal has to happen
        // when the file is read on selection.
        writeText(machine / "Shared.xmlpreset", c.text);

        select(indexOf("Shared"));
        EXPECT_EQ(controller.presetTexts.size(), handedOn) << c.what;
        EXPECT_EQ(floatOf(controller.parameter(kRelease).rawValues.front()), 55.0f) << c.what;
        EXPECT_EQ(program(), indexOf("Good")) << c.what;
        EXPECT_EQ(controller.currentPresetName(), "Good") << c.what;
        EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), bytes({1})) << c.what;
    }

    // Nor is a file loaded by hand, and the reason is given.
    const size_t handedOn = controller.presetTexts.size();
    EXPECT_FALSE(controller.ImportPresetXml((user / "Junk.xmlpreset").string().c_str()));
    EXPECT_FALSE(controller.ImportPresetXml((user / "Patch.xmlpreset").string().c_str()));
    EXPECT_FALSE(controller.ImportPresetXml((user / "Foreign.xmlpreset").string().c_str()));
    EXPECT_EQ(controller.presetTexts.size(), handedOn);
    EXPECT_EQ(controller.presetRefusal("not a preset"), "no preset");
    EXPECT_EQ(controller.presetRefusal(foreignPresetXml("Foreign")), "a preset of another plug-in (12345678)");
    EXPECT_EQ(controller.presetRefusal(good), "");
}

// A save writes the current values to the user folder, lists and selects the entry, clears the
// modified mark and leaves a single entry in the undo history. Saving under a name already there
// replaces the file and keeps one entry in the list.
TEST_F(PresetLibrary, SaveCreatesTheFolderSelectsTheEntryAndOverwritesByName)
{
    setRelease(321.0f);
    controller.setModified(true);
    ASSERT_TRUE(controller.SavePresetAs("Warm"));

    const fs::path file = user / "Warm.xmlpreset";
    EXPECT_EQ(fileRelease(file), 321.0f);
    EXPECT_EQ(DawPreset(controller.parametersInfo, readText(file)).name, "Warm");
    ASSERT_EQ(names(), std::vector<std::string>{"Warm"});
    EXPECT_EQ(program(), 0);
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), std::string(1, '\0'));
    EXPECT_EQ(controller.undoManager.history.size(), 1u);

    setRelease(654.0f);
    ASSERT_TRUE(controller.SavePresetAs("Warm"));
    EXPECT_EQ(fileRelease(file), 654.0f);
    EXPECT_EQ(names(), std::vector<std::string>{"Warm"});
    EXPECT_EQ(std::distance(fs::directory_iterator(user), fs::directory_iterator()), 1) << "no temporary left";

    // Saving over an entry from elsewhere writes a new file at the top of the user folder.
    writeText(machine / "Sub" / "0003_Wide.xmlpreset", presetXml("Wide", "", 1));
    controller.ScanPresets();
    // The new file takes its name from the entry, "Wide", without the digit prefix or the Sub
    // folder of the original, which keeps its release of 1.
    ASSERT_TRUE(controller.SavePreset(indexOf("Wide")));
    EXPECT_EQ(fileRelease(user / "Wide.xmlpreset"), 654.0f);
    EXPECT_EQ(fileRelease(machine / "Sub" / "0003_Wide.xmlpreset"), 1.0f);
}

// After four saves the entries A to D have the indexes 0 to 3, and D, saved last, is selected.
// Deleting it has to move the selection, so entry 0 is loaded; deleting C afterwards leaves the
// selection at 0.
TEST_F(PresetLibrary, DeletingTheSelectedEntryLoadsEntryZeroFirst)
{
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_TRUE(controller.SavePresetAs(name));
    const std::string first = readText(user / "A.xmlpreset");
    ASSERT_EQ(program(), 3);
    // Cleared so that the single text counted below can come from the delete alone and not from
    // the saves.
    controller.presetTexts.clear();

    ASSERT_TRUE(controller.DeletePreset(3));
    EXPECT_EQ(program(), 0);
    ASSERT_EQ(controller.presetTexts.size(), 1u);
    EXPECT_EQ(controller.presetTexts.front(), first);
    EXPECT_FALSE(fs::exists(user / "D.xmlpreset"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));

    ASSERT_TRUE(controller.DeletePreset(2));
    EXPECT_EQ(program(), 0) << "deleting another entry leaves the selection";
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(PresetLibrary, FilesNamedInMalformedUtf8AreNotListed)
{
    // Listed, "A\x95" would be kept as "A" and a U+0000: deleting it would
    // remove the file "A".
    writeText(user / "A", "not a preset");
    // 0x95 is a continuation byte without a lead byte, hence malformed, while 0xC3 0xA9 in the
    // next file is a proper two-byte sequence and has to stay listed.
    writeText(user / "A\x95.xmlpreset", presetXml("", "", 1));
    writeText(user / "B\xc3\xa9.xmlpreset", presetXml("", "", 2));
    controller.ScanPresets();
    EXPECT_EQ(names(), std::vector<std::string>{"B\xc3\xa9"});
    EXPECT_TRUE(fs::exists(user / "A"));
}

TEST_F(PresetLibrary, OnlyFilesInsideTheUserFolderAreDeleted)
{
    writeText(machine / "Shared.xmlpreset", presetXml("Shared", "", 1));
    writeText(folder.path() / "outside.xmlpreset", presetXml("Outside", "", 1));
    controller.factoryPresets["Gentle.xmlpreset"] = presetXml("Gentle", "", 2);
    controller.ScanPresets();
    // As text the path begins with the user folder, but its two ".." steps lead from data/USER
    // Presets up to the temporary folder itself, so comparing prefixes would not be enough to
    // refuse it.
    const std::wstring escaping = Utf8ToWstring(user.string() + "/../../outside.xmlpreset");
    // The user folder has to exist, or the system could not resolve the ".." steps through it and
    // the delete would fail for that reason alone.
    fs::create_directories(user);
    controller.presets.push_back(presetEntry("Escaping", escaping, false));
    controller.presets.push_back(presetEntry("Session", L"", false, true));

    for (int index : {indexOf("Shared"), indexOf("Gentle", true), indexOf("Escaping"), indexOf("Session"), -1, 99})
        EXPECT_FALSE(controller.DeletePreset(index)) << index;
    EXPECT_TRUE(fs::exists(machine / "Shared.xmlpreset"));
    EXPECT_TRUE(fs::exists(folder.path() / "outside.xmlpreset"));
}

TEST_F(PresetLibrary, UnsafeNamesAreRefusedWithNothingWritten)
{
    // Besides separators, dots and control characters the list holds malformed UTF-8: a stray
    // continuation byte, a lead byte cut off, 0xC0 0xAE as an overlong form of "." and 0xED 0xA0
    // 0x80 as the surrogate U+D800. The name of 201 characters is one over the limit.
    const std::string unsafe[] = {"",        "a/b",        "a\\b",          "..",        "x..y", ".hidden",
                                  "tab\tme", "bell\x7f",   "line\nbreak",   std::string(201, 'n'),
                                  "wow!",    "a:b",        " leading",      "trailing ", "   ",
                                  "stray \x95", "cut \xc3",  "overlong \xc0\xae", "surrogate \xed\xa0\x80"};
    for (const std::string& name : unsafe)
        EXPECT_FALSE(controller.SavePresetAs(name)) << name;
    EXPECT_TRUE(controller.SavePresetAs(std::string(200, 'n'))) << "the longest safe name";
    std::vector<fs::path> written(fs::recursive_directory_iterator(folder.path()), fs::recursive_directory_iterator());
    // Directory order is unspecified, so the paths are sorted before the comparison. Exactly two
    // folders and one file may exist, which also proves that the refused names left nothing
    // behind.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<fs::path>{folder.path() / "data", user, user / (std::string(200, 'n') + ".xmlpreset")}));

    // A disk entry whose name cannot be a file name is not saved over either.
    writeText(machine / "..x.xmlpreset", presetXml("", "", 1));
    // The scan lists this file as "..x", so a listed name can still be unfit for saving and has to
    // be checked again there.
    controller.ScanPresets();
    ASSERT_GE(indexOf("..x"), 0);
    EXPECT_FALSE(controller.SavePreset(indexOf("..x")));
    EXPECT_FALSE(fs::exists(user / "..x.xmlpreset"));
}

TEST_F(PresetLibrary, AFailedWriteIsReportedAndChangesNothing)
{
    // A plain file occupies the path of the user folder, so the folder cannot be created and the
    // save has to fail.
    writeText(user, "a file where the folder should be");
    controller.setModified(true);
    setRelease(500.0f);
    controller.undoTransanctionStart();
    controller.undoTransanctionEnd();
    // A successful save would leave one history entry; the count taken here has to stay the same
    // when the save fails.
    const size_t steps = controller.undoManager.history.size();

    EXPECT_FALSE(controller.SavePresetAs("Warm"));
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), std::string(1, '\1'));
    EXPECT_EQ(controller.undoManager.history.size(), steps);
    // Export does not create the missing folder, unlike a save into the user folder.
    EXPECT_FALSE(controller.ExportPresetXml((folder.path() / "missing" / "x.xmlpreset").c_str(), ""));
}

// The result pairs "is a factory preset" with "was found". "Init" counts as a factory preset
// although no entry has that name, until a user file called Init is scanned and takes precedence.
// The comparison is case-sensitive, so "mine" does not find "Mine".
TEST_F(PresetLibrary, CategorisedNames)
{
    writeText(user / "Mine.xmlpreset", presetXml("Mine", "", 1));
    controller.factoryPresets["Gentle.xmlpreset"] = presetXml("Gentle", "", 2);
    controller.ScanPresets();
    controller.presets.push_back(presetEntry("Lost", L"", false, true));

    EXPECT_EQ(controller.CategorisePresetName("Init"), std::make_pair(true, true));
    EXPECT_EQ(controller.CategorisePresetName("Gentle"), std::make_pair(true, true));
    EXPECT_EQ(controller.CategorisePresetName("Mine"), std::make_pair(false, true));
    EXPECT_EQ(controller.CategorisePresetName("Lost"), std::make_pair(false, false)) << "the session entry is skipped";
    EXPECT_EQ(controller.CategorisePresetName("mine"), std::make_pair(false, false));

    writeText(user / "Init.xmlpreset", presetXml("Init", "", 1));
    controller.ScanPresets();
    EXPECT_EQ(controller.CategorisePresetName("Init"), std::make_pair(false, true));
}

// Joining leaves exactly one separator: the folder's own is kept, slash or backslash, a leading
// one on the file name is dropped, and an empty folder adds none. Sanitising removes unfit
// characters without a substitute and keeps spaces and non-ASCII letters.
TEST(PresetNames, PathJoinAndSanitising)
{
    EXPECT_EQ(combinePathAndFile("dir", "/x"), "dir/x");
    EXPECT_EQ(combinePathAndFile("dir\\", "x"), "dir\\x");
    EXPECT_EQ(combinePathAndFile("", "x"), "x");
    EXPECT_EQ(combinePathAndFile("dir/", "\\x"), "dir/x");
    EXPECT_EQ(SanitizeFileName("A/B:C?"), "ABC");
    EXPECT_EQ(SanitizeFileName("<a>\"|*^\\ b\xc3\xa9"), "a b\xc3\xa9");
}
} // namespace
