/*
 * Moves presets and MIDI assignments between a controller and files, and checks what is taken
 * over, skipped or left alone. The fixture points a controller double at a user preset folder, and
 * the tests use the release parameter as a marker: the number found afterwards tells which state
 * it came from. The bank and MIDI round trips export first, then change or replace the live state
 * and import again. The dialog test plants a chooser with a fixed path and reports its completion,
 * as a closing dialog would.
 */
#include "controller_fixture.h"

#include "controller/preset_files/au_preset_util.h"
#include "controller/preset_files/preset_file_io.h"
#include "engine/host_controls.h"
#include "sdk/text/conversion.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
using namespace vt_test;
namespace fs = std::filesystem;

// Written as hexadecimal text, the form the pluginId attribute takes in preset and MIDI files.
constexpr const char* kOurId = "56543031";  // "VT01"

// Builds a preset that holds the release parameter alone. The attributes go in verbatim, so a test
// can leave out the name, misspell it or pass malformed bytes.
std::string presetElement(const std::string& attributes, float release)
{
    return "<Preset " + attributes + "><Param id=\"" + std::to_string(kRelease) + "\" val=\"" +
           std::to_string(release) + "\"/></Preset>";
}

// The folders are created first because an output stream does not make them. Binary mode keeps the
// bytes as given, and the unnamed stream closes at the end of its statement, so the file is
// complete before a controller reads it.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Stands in for a file dialog whose user has already picked a path.
class Chooser : public MpController::FileDialog
{
public:
    explicit Chooser(std::string file) : file_(std::move(file)) {}
    std::string getSelectedFile() const override { return file_; }

private:
    std::string file_;
};

class PresetExchange : public ControllerTest
{
protected:
    PresetExchange()
    {
        controller.Initialize(shippedDescription());
        // The root ends in a slash, and the second root stays empty, so these tests work with user
        // presets and what they put into factoryPresets themselves.
        controller.presetRoots = {Utf8ToWstring(user.string() + "/"), {}};
    }
    // Writes the plain value, not a normalised one; 4 is the size of the float.
    void setRelease(float value) { controller.parameter(kRelease).setParameterRaw(zmpi::Field::Value, 4, &value, 0); }
    // Returns -1 when the preset has no release value, a number none of the tests stores, so a
    // missing value cannot pass for a real one.
    float release(const DawPreset& preset)
    {
        const auto found = preset.params.find(kRelease);
        return found == preset.params.end() ? -1.0f : floatOf(found->second.rawValues.front());
    }
    float fileRelease(const fs::path& path) { return release(DawPreset(controller.parametersInfo, readPresetFile(path))); }
    // A new chooser is needed for each call because OnFileDialogComplete releases the dialog. A
    // result of 0 means confirmed, and the tests pass 1 for cancelled. Type 2 loads a preset and
    // type 3 saves one.
    void choose(int type, const fs::path& file, int result = 0)
    {
        controller.fileDialog = std::make_unique<Chooser>(file.string());
        controller.OnFileDialogComplete(type, result);
    }

    fs::path user = folder.path() / "USER Presets";
    ControllerDouble controller;
};

TEST_F(PresetExchange, BankRoundTripTakesTheLiveStateOfTheSelectedEntry)
{
    // Held in memory only, with no file behind it. Its name sorts between the two user presets,
    // which lets the index below show that both kinds share one list.
    controller.factoryPresets["Gentle.xmlpreset"] = presetElement("name=\"Gentle\"", 44.0f);
    setRelease(11.0f);
    ASSERT_TRUE(controller.SavePresetAs("First"));
    setRelease(22.0f);
    ASSERT_TRUE(controller.SavePresetAs("Second"));
    // Saving selects the new entry, which decides whose values the export takes from the live
    // state.
    ASSERT_EQ(controller.getCurrentPresetIndex(), 2);  // after "First" and "Gentle"
    setRelease(33.0f);                                 // unsaved
    const fs::path bank = folder.path() / "bank.xml";
    // The export should take First from its file, 11, but Second from the controller, 33 instead
    // of the saved 22.
    ASSERT_TRUE(controller.ExportBankXml(bank.c_str()));

    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(bank.c_str()), tinyxml2::XML_SUCCESS);
    std::vector<std::pair<std::string, float>> written;
    for (const auto* e = document.FirstChildElement("Presets")->FirstChildElement("Preset"); e;
         e = e->NextSiblingElement("Preset"))
    {
        const auto* p = e->FirstChildElement("Param");
        // A saved preset carries more than the release value, so the loop searches by id instead
        // of taking the first Param.
        while (p && p->IntAttribute("id") != kRelease)
            p = p->NextSiblingElement("Param");
        written.emplace_back(e->Attribute("name"), p ? p->FloatAttribute("val") : -1.0f);
    }
    EXPECT_EQ(written, (std::vector<std::pair<std::string, float>>{{"First", 11.0f}, {"Second", 33.0f}}))
        << "a factory entry that is not selected contributes nothing";

    // Into an empty library: every preset becomes a file.
    ControllerDouble other;
    other.Initialize(shippedDescription());
    const fs::path otherUser = folder.path() / "other" / "USER Presets";
    other.presetRoots = {Utf8ToWstring(otherUser.string() + "/"), {}};
    // Placed before the import with a value that the bank does not contain, so an overwrite would
    // show as 11.
    writeText(otherUser / "First.xmlpreset", presetElement("name=\"First\"", 99.0f));
    // Of the two presets in the bank only Second is new, and the result counts files written, not
    // records read.
    EXPECT_EQ(other.ImportBankXml(bank.c_str()), 1);
    EXPECT_EQ(fileRelease(otherUser / "First.xmlpreset"), 99.0f) << "an existing preset is never overwritten";
    EXPECT_EQ(fileRelease(otherUser / "Second.xmlpreset"), 33.0f);
    // The import also refreshes the list: the preset that was there and the one just added.
    ASSERT_EQ(other.presets.size(), 2u);
}

TEST_F(PresetExchange, BankImportSkipsOtherPluginsAndUnsafeNames)
{
    const fs::path bank = folder.path() / "bank.xml";
    writeText(bank, std::string("<?xml version=\"1.0\"?><Presets>") +
                        presetElement(std::string("pluginId=\"") + kOurId + "\" name=\"Ours\"", 1) +
                        presetElement("pluginId=\"12345678\" name=\"Theirs\"", 2) +
                        presetElement("pluginId=\"not hex\" Name=\"Unread Id\"", 3) +
                        presetElement("name=\"../Escape\"", 4) + presetElement("name=\".hidden\"", 5) +
                        presetElement("", 6) + presetElement("name=\"Stray \x95\"", 7) + "</Presets>");
    // Two of seven records pass. Ours has the matching id, and an id that is not hexadecimal does
    // not count as foreign; that record also shows that Name is accepted for name. The others fall
    // to a foreign id, a path in the name, a leading dot, a missing name and a stray byte that is
    // not valid UTF-8.
    EXPECT_EQ(controller.ImportBankXml(bank.c_str()), 2);

    std::vector<fs::path> files{fs::directory_iterator(user), fs::directory_iterator()};
    // Directory order is unspecified, so the paths are sorted before comparing. Comparing the
    // whole listing also catches a file written under an altered name.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{user / "Ours.xmlpreset", user / "Unread Id.xmlpreset"}));
    // This is where "../Escape" would land if it were simply appended to the user folder.
    EXPECT_FALSE(fs::exists(folder.path() / "Escape.xmlpreset"));
    EXPECT_EQ(fileRelease(user / "Unread Id.xmlpreset"), 3.0f);

    writeText(folder.path() / "broken.xml", "<Presets><Preset");
    // A bank that cannot be parsed or opened gives -1 instead of a count.
    EXPECT_EQ(controller.ImportBankXml((folder.path() / "broken.xml").c_str()), -1);
    EXPECT_EQ(controller.ImportBankXml((folder.path() / "missing.xml").c_str()), -1);
}

TEST_F(PresetExchange, MidiLearnRoundTripReplacesEveryAssignment)
{
    controller.setParameterMidiAssignment(&controller.parameter(kRelease), 0x01000007, L"F0 7F F7");
    controller.setParameterMidiAssignment(&controller.parameter(kCeiling), 0x0100000B, L"");
    const fs::path file = folder.path() / "midi.xml";
    ASSERT_TRUE(controller.ExportMidiSettingsXml(file.c_str()));

    // After the export one assignment is removed and another added, so the import has to restore
    // the first and clear the second; merging the file into the live state would leave loudness
    // assigned.
    controller.setParameterMidiAssignment(&controller.parameter(kRelease), -1, L"");
    controller.setParameterMidiAssignment(&controller.parameter(kLoudness), 0x01000001, L"");
    ASSERT_TRUE(controller.ImportMidiSettingsXml(file.c_str()));
    EXPECT_EQ(controller.parameter(kRelease).midiController, 0x01000007);
    EXPECT_EQ(controller.parameter(kRelease).midiSysex, L"F0 7F F7");
    EXPECT_EQ(controller.parameter(kCeiling).midiController, 0x0100000B);
    EXPECT_EQ(controller.parameter(kLoudness).midiController, -1) << "absent from the file: no assignment";

    // Malformed UTF-8 in a SysEx text reads as it exports: it must not cut
    // the rest of the text from the next export.
    writeText(file, std::string("<MidiLearn pluginId=\"") + kOurId + "\"><Param id=\"" + std::to_string(kRelease) +
                        "\" MIDI=\"5\" MIDI_SYSEX=\"F0 \xba""7F F7\"/></MidiLearn>");
    ASSERT_TRUE(controller.ImportMidiSettingsXml(file.c_str()));
    // The lone byte 0xBA is dropped and the text around it closes up. In the literal above, the
    // string is split after \xba because the hex escape would otherwise swallow the 7F.
    EXPECT_EQ(controller.parameter(kRelease).midiSysex, L"F0 7F F7");
    ASSERT_TRUE(controller.ExportMidiSettingsXml(file.c_str()));
    // Clearing first makes sure that the text found below came from the second export and not from
    // the earlier import.
    controller.setParameterMidiAssignment(&controller.parameter(kRelease), -1, L"");
    ASSERT_TRUE(controller.ImportMidiSettingsXml(file.c_str()));
    EXPECT_EQ(controller.parameter(kRelease).midiSysex, L"F0 7F F7");
}

TEST_F(PresetExchange, MidiLearnFilesAreCheckedBeforeAnythingChanges)
{
    const std::string param = "<Param id=\"" + std::to_string(kRelease) + "\" MIDI=\"5\"/>";
    // A rejected file must leave the assignment of 9 in place, while an accepted file whose record
    // is unusable clears it to -1. The overlong SysEx text shows that a record is taken whole or
    // not at all: its controller number 5 is valid, yet it is not assigned either.
    const struct
    {
        const char* what;
        std::string content;
        bool accepted;
        int releaseMidi;
    } cases[] = {
        {"ours", std::string("<MidiLearn pluginId=\"") + kOurId + "\">" + param + "</MidiLearn>", true, 5},
        {"the first of two records counts",
         std::string("<MidiLearn pluginId=\"") + kOurId + "\">" + param + "<Param id=\"" + std::to_string(kRelease) +
             "\" MIDI=\"6\"/></MidiLearn>",
         true, 5},
        {"a controller number beyond 32 bits is none", std::string("<MidiLearn pluginId=\"") + kOurId +
                                                               "\"><Param id=\"" + std::to_string(kRelease) +
                                                               "\" MIDI=\"37777777777777777777\" MIDI_SYSEX=\"F0\"/></MidiLearn>",
         true, -1},
        {"no controller takes no SysEx either", std::string("<MidiLearn pluginId=\"") + kOurId + "\"><Param id=\"" +
                                                    std::to_string(kRelease) + "\" MIDI=\"-1\" MIDI_SYSEX=\"F0\"/></MidiLearn>",
         true, -1},
        {"an overlong SysEx text is not taken",
         std::string("<MidiLearn pluginId=\"") + kOurId + "\"><Param id=\"" + std::to_string(kRelease) +
             "\" MIDI=\"5\" MIDI_SYSEX=\"" + std::string(2000, 'F') + "\"/></MidiLearn>",
         true, -1},
        {"without the plug-in's id", "<MidiLearn>" + param + "</MidiLearn>", false, 9},
        {"another plug-in", "<MidiLearn pluginId=\"12345678\">" + param + "</MidiLearn>", false, 9},
        {"an id that is no number", "<MidiLearn pluginId=\"xyz\">" + param + "</MidiLearn>", false, 9},
        {"another root", std::string("<Presets pluginId=\"") + kOurId + "\"/>", false, 9},
        {"not XML", "<MidiLearn", false, 9},
    };
    for (const auto& c : cases)
    {
        // Starting each case from 9, a number that no file contains, tells an untouched assignment
        // from one that was set or cleared.
        controller.setParameterMidiAssignment(&controller.parameter(kRelease), 9, L"");
        const fs::path file = folder.path() / "midi.xml";
        writeText(file, c.content);
        EXPECT_EQ(controller.ImportMidiSettingsXml(file.c_str()), c.accepted) << c.what;
        EXPECT_EQ(controller.parameter(kRelease).midiController, c.releaseMidi) << c.what;
        // A cleared controller must not keep SysEx text, even where the record supplied some.
        if (c.releaseMidi == -1)
            EXPECT_EQ(controller.parameter(kRelease).midiSysex, L"") << c.what;
    }
}

TEST_F(PresetExchange, DialogOutcomesDispatchByTypeAndFileKind)
{
    const std::string xml = presetElement(std::string("pluginId=\"") + kOurId + "\" name=\"Lead\"", 77.0f);
    // The upper-case extension checks that the file kind is recognised regardless of case.
    writeText(folder.path() / "Lead.XMLPRESET", xml);
    writeText(folder.path() / "Empty.xmlpreset", "");

    choose(2, folder.path() / "Lead.XMLPRESET");
    ASSERT_EQ(controller.presetTexts.size(), 1u);
    // The text is handed on exactly as it stands in the file.
    EXPECT_EQ(controller.presetTexts.back(), xml);
    EXPECT_EQ(controller.fileDialog, nullptr);

    choose(2, folder.path() / "Empty.xmlpreset");
    // The file is a valid one that loaded before, so only the result of 1 can be what stops it.
    choose(2, folder.path() / "Lead.XMLPRESET", 1);
    EXPECT_EQ(controller.presetTexts.size(), 1u) << "an empty file and a cancelled dialog apply nothing";
    // The state manager refuses another plug-in's preset, in either form.
    const std::string theirs = presetElement("pluginId=\"12345678\" name=\"Theirs\"", 66.0f);
    writeText(folder.path() / "Theirs.xmlpreset", theirs);
    // Wraps the same foreign preset in the other file format, so the id has to be found inside the
    // wrapper as well.
    ASSERT_TRUE(AuPresetUtil::WritePreset(Utf8ToWstring((folder.path() / "Theirs.aupreset").string()), "Theirs",
                                          "aufx", "QelA", "Vt01", theirs));
    choose(2, folder.path() / "Theirs.xmlpreset");
    choose(2, folder.path() / "Theirs.aupreset");
    EXPECT_EQ(controller.presetTexts.size(), 1u) << "another plug-in's preset is not handed on";
    EXPECT_EQ(controller.fileDialog, nullptr) << "the dialog is released when cancelled too";

    setRelease(55.0f);
    // Saving takes the live state, so the file holds the 55 set just before.
    choose(3, folder.path() / "Saved.xmlpreset");
    EXPECT_EQ(fileRelease(folder.path() / "Saved.xmlpreset"), 55.0f);

    choose(3, folder.path() / "Native.vstpreset");
    ASSERT_EQ(controller.nativeSaves.size(), 1u);
    // The .vstpreset extension leads to the native save instead, which receives the file name
    // without its extension.
    EXPECT_EQ(controller.nativeSaves.back().second, "Native");
    // Without the extension the name begins with a dot, which bars it here as it does in a bank
    // import.
    choose(3, folder.path() / "..hidden.vstpreset");
    EXPECT_EQ(controller.nativeSaves.size(), 1u) << "an unsafe name is not saved";
}
} // namespace
