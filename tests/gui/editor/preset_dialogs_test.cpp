// Saving and deleting through the preset bar's dialogs on the real
// controller: a new name, overwriting (letter case included), names that
// are refused, deleting user presets only, failures reported, and the
// renders of both dialogs.
#include "header_rig.h"

#include "gui/support/png_reference.h"
#include "tools/vt-shot/shot.h"

namespace
{
using namespace vt_test;
namespace fs = std::filesystem;
using PresetDialogs = HeaderRig;

// The folder must exist, as directory_iterator throws otherwise. The names are sorted because the
// iteration order is unspecified and the tests compare whole lists.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PresetDialogs, SavingANewNameWritesItAndSelectsIt)
{
    makeHeader();
    header->presetBar.openSaveDialog();
    auto* dialog = openDialog<PresetNameDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameEditor.getText(), "Full Reset") << "opens with the selected preset's name";
    // A factory name is neither free to take nor the user's to overwrite, so both buttons are off
    // until another name is typed.
    EXPECT_FALSE(dialog->saveNewButton.isEnabled()) << "a factory name";
    EXPECT_FALSE(dialog->overwriteButton.isEnabled());

    // Changed after the preset was loaded, so finding 432 in the file shows that the present
    // settings are saved and not those of the preset selected before.
    setRelease(432.0f);
    typeName("Warm");
    EXPECT_TRUE(dialog->saveNewButton.isEnabled());
    EXPECT_FALSE(dialog->overwriteButton.isEnabled());
    EXPECT_FALSE(dialog->errorLabel.isVisible());
    // Buttons are pressed by calling onClick directly. The dispatch after it lets the posted work
    // run, and only then is the dialog gone.
    dialog->saveNewButton.onClick();
    dispatchPendingMessages();
    EXPECT_EQ(openDialog<PresetNameDialog>(), nullptr) << "the dialog closes";

    EXPECT_EQ(filesIn(user), std::vector<std::string>{"Warm.xmlpreset"});
    EXPECT_NE(readFile(user / "Warm.xmlpreset").find("432"), std::string::npos);
    EXPECT_TRUE(header->presetBar.isTimerRunning());
    // The menu text is checked only after a rebuild, since the new file has to be in the list
    // before it can be shown as selected.
    rebuild();
    EXPECT_EQ(header->presetBar.presetBox.getText(), "Warm");
    EXPECT_TRUE(header->presetBar.deleteButton.isEnabled());
}

TEST_F(PresetDialogs, AUserPresetsNameOverwritesItWhateverTheLetterCase)
{
    // Written before the header is built, so the preset is already in the list when the dialog
    // looks the name up.
    writePreset(user, "Mine");
    makeHeader();
    header->presetBar.openSaveDialog();
    for (const char* name : {"Mine", "mine", "MINE"})
    {
        auto& dialog = typeName(name);
        EXPECT_TRUE(dialog.overwriteButton.isEnabled()) << name;
        EXPECT_FALSE(dialog.saveNewButton.isEnabled()) << name << " is that preset's name";
    }
    setRelease(555.0f);
    // The last name typed was "MINE". The overwrite must still go to the existing Mine.xmlpreset,
    // keeping its spelling and making no second file on a file system that tells letter case
    // apart.
    openDialog<PresetNameDialog>()->overwriteButton.onClick();
    dispatchPendingMessages();
    EXPECT_EQ(filesIn(user), std::vector<std::string>{"Mine.xmlpreset"}) << "no second file beside it";
    EXPECT_NE(readFile(user / "Mine.xmlpreset").find("555"), std::string::npos);
}

TEST_F(PresetDialogs, FactoryNamesEnableNeitherSavingButton)
{
    makeHeader();
    header->presetBar.openSaveDialog();
    // Factory names match whatever the letter case, like user names. They count as taken and not
    // as malformed, so no error text is shown.
    for (const char* name : {"Full Reset", "Soft Clipper", "soft clipper", "Init", "init"})
    {
        auto& dialog = typeName(name);
        EXPECT_FALSE(dialog.saveNewButton.isEnabled()) << name;
        EXPECT_FALSE(dialog.overwriteButton.isEnabled()) << name;
        EXPECT_FALSE(dialog.errorLabel.isVisible()) << name;
    }
}

TEST_F(PresetDialogs, RefusedNamesShowWhyAndWriteNothing)
{
    makeHeader();
    header->presetBar.openSaveDialog();
    const std::string contains = "Preset names cannot contain: \"@,;:<>*^|?\\/!";
    // Some names break two rules, and the expected text fixes which is reported. "..." begins with
    // a dot and contains "..", and the leading dot wins, so "x..y" is needed to reach the other
    // message. Three blanks count as a blank at the edge. The long name has 201 bytes, one over
    // the limit.
    struct
    {
        std::string name;
        std::string error;
    } const cases[] = {
        {"a/b", contains},
        {"Wow!", contains},
        {"x:y", contains},
        {"tab\tname", "Preset names cannot contain control characters."},
        {" leading", "Preset names cannot begin or end with a blank."},
        {"trailing ", "Preset names cannot begin or end with a blank."},
        {"   ", "Preset names cannot begin or end with a blank."},
        {".hidden", "Preset names cannot begin with a dot."},
        {"...", "Preset names cannot begin with a dot."},
        {"x..y", "Preset names cannot contain \"..\"."},
        {std::string(201, 'n'), "Preset names are limited to 200 bytes."},
    };
    // Guards the literal above against a mistake in its escapes: 29 characters of text with the
    // blank, then 14 forbidden ones, make 43.
    EXPECT_EQ(contains.size(), 43u);
    for (const auto& c : cases)
    {
        auto& dialog = typeName(c.name);
        EXPECT_TRUE(dialog.errorLabel.isVisible()) << c.name;
        EXPECT_EQ(dialog.errorLabel.getText().toStdString(), c.error) << c.name;
        EXPECT_FALSE(dialog.saveNewButton.isEnabled()) << c.name;
        EXPECT_FALSE(dialog.overwriteButton.isEnabled()) << c.name;
        // The controller refuses them too.
        EXPECT_FALSE(header->SavePresetAs(c.name)) << c.name;
    }
    EXPECT_TRUE(filesIn(user).empty());

    // The same dialog is used again after the refused names, so this also checks that no error
    // state sticks.
    auto& dialog = typeName("Fine");
    EXPECT_FALSE(dialog.errorLabel.isVisible()) << "the error goes when the name is mended";
    EXPECT_TRUE(dialog.saveNewButton.isEnabled());
    dialog.cancelButton.onClick();
    dispatchPendingMessages();
    EXPECT_EQ(openDialog<PresetNameDialog>(), nullptr);
    EXPECT_TRUE(filesIn(user).empty()) << "cancel writes nothing";
}

TEST_F(PresetDialogs, OnlyUserPresetsAreOfferedForDeletion)
{
    writePreset(user, "Mine");
    writePreset(user, "Other");
    makeHeader();
    EXPECT_FALSE(header->presetBar.deleteButton.isEnabled()) << "a factory preset";

    // The header opens on a factory preset, so a user preset must be chosen before the delete
    // button can be used.
    choose("Mine");
    ASSERT_TRUE(header->presetBar.deleteButton.isEnabled());
    header->presetBar.openDeleteDialog();
    auto* dialog = openDialog<QelConfirmationDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Delete Preset?");
    EXPECT_EQ(dialog->message, "Are you sure you want to delete the following preset:\nMine");
    // Cancel is tried first, with both files still in place. The confirmed deletion after it must
    // then remove the chosen file and leave its neighbour.
    dialog->cancelButton.onClick();
    dispatchPendingMessages();
    EXPECT_EQ(filesIn(user), (std::vector<std::string>{"Mine.xmlpreset", "Other.xmlpreset"})) << "kept";

    header->presetBar.openDeleteDialog();
    openDialog<QelConfirmationDialog>()->confirmButton.onClick();
    dispatchPendingMessages();
    // A failure would be reported in a dialog of this same class, so finding none means that the
    // confirmation closed and no notice replaced it.
    EXPECT_EQ(openDialog<QelConfirmationDialog>(), nullptr) << "no failure notice";
    EXPECT_EQ(filesIn(user), std::vector<std::string>{"Other.xmlpreset"});
    rebuild();
    const auto lines = menuLines(header->presetBar.presetBox);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Mine"), lines.end());
}

TEST_F(PresetDialogs, FailedWritesAndDeletesAreReportedAndChangeNothing)
{
    writePreset(machine, "Shared");
    makeHeader();

    // A preset of the machine-wide folder is not the user's to delete.
    choose("Shared");
    // The button is enabled because the preset is not a factory one. That it cannot be deleted
    // comes out only after the confirmation, as a notice.
    ASSERT_TRUE(header->presetBar.deleteButton.isEnabled());
    header->presetBar.openDeleteDialog();
    openDialog<QelConfirmationDialog>()->confirmButton.onClick();
    dispatchPendingMessages();
    // The notice reuses the confirmation class with its cancel button hidden. The title tells the
    // two apart, as the type alone does not.
    auto* notice = openDialog<QelConfirmationDialog>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "Preset Not Deleted");
    EXPECT_FALSE(notice->cancelButton.isVisible());
    EXPECT_TRUE(fs::exists(machine / "Shared.xmlpreset"));
    rebuild();
    EXPECT_EQ(header->presetBar.presetBox.getText(), "Shared");
    // Dismissed before the next part, so that the dialog found there is the notice of the failed
    // save and not this one.
    notice->confirmButton.onClick();
    dispatchPendingMessages();

    // The user folder cannot be made: a file stands in its place.
    fs::remove(user);
    std::ofstream(user) << "not a folder";
    header->presetBar.openSaveDialog();
    typeName("Warm").saveNewButton.onClick();
    dispatchPendingMessages();
    notice = openDialog<QelConfirmationDialog>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "Preset Not Saved");
    EXPECT_EQ(notice->message, "The preset could not be written:\nWarm");
    rebuild();
    EXPECT_EQ(header->presetBar.presetBox.getText(), "Shared") << "the old state";
}

TEST_F(PresetDialogs, AnEmptyListOpensTheSaveDialogWithNothingToSave)
{
    // A list with no entries and no selection, shown by the index -1. Saving and deleting would
    // report success, so the disabled buttons below come from the bar and the dialog and not from
    // a refusal by the model.
    struct EmptyModel : IPresetsModel
    {
        int getPresetCount() override { return 0; }
        int getPresetIndex() override { return -1; }
        void setPresetIndex(int) override {}
        MpController::presetInfo getPresetInfo(int) override
        {
            MpController::presetInfo e;
            e.isSession = true;
            return e;
        }
        NameUse CategorisePresetName(const std::string&) override { return {}; }
        bool SavePresetAs(const std::string&) override { return true; }
        bool DeletePreset(int) override { return true; }
        bool isPresetModified() override { return false; }
    } model;
    // Declared after the model it refers to, so it is destroyed first. It is placed in the rig's
    // top component, which gives the dialog a window to open in.
    PresetUi bar(model);
    top.setSize(1050, 560);
    top.addAndMakeVisible(bar);
    bar.timerCallback();
    EXPECT_FALSE(bar.deleteButton.isEnabled());
    bar.openSaveDialog();
    auto* dialog = openDialog<PresetNameDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameEditor.getText(), "");
    EXPECT_FALSE(dialog->saveNewButton.isEnabled());
    EXPECT_FALSE(dialog->overwriteButton.isEnabled());
}

TEST_F(PresetDialogs, ClosingTheEditorWithADialogOpenClosesTheDialog)
{
    makeHeader();
    header->presetBar.openSaveDialog();
    ASSERT_NE(openDialog<PresetNameDialog>(), nullptr);
    // The dialog is still open when the header goes. It must go with it, because its buttons act
    // on the preset bar that has just been destroyed.
    header.reset();
    EXPECT_EQ(openDialog<PresetNameDialog>(), nullptr);
}

TEST_F(PresetDialogs, RendersMatchTheReferences)
{
    // A name too long for one line, so the delete dialog's picture covers the fitting of the text.
    writePreset(user, "A Preset With A Rather Long Name That Needs Fitting Into Lines");
    makeHeader();
    choose("A Preset With A Rather Long Name That Needs Fitting Into Lines");

    header->presetBar.openSaveDialog();
    // The slash makes the name a refused one, so the picture includes the error text and the
    // disabled buttons.
    auto& named = typeName("Mine/Yours");
    named.nameEditor.setCaretVisible(false); // it blinks
    auto* window = named.getParentComponent();
    ASSERT_NE(window, nullptr);
    // The bounds are checked apart from the picture, which shows only the window's own area and
    // not its place. Both dialogs are centred on the same x: 302 + 446 / 2 and 305 + 440 / 2 are
    // both 525.
    EXPECT_EQ(window->getBounds(), juce::Rectangle<int>(302, 171, 446, 218));
    expectMatchesReference(vt_shot::snapshotWithin(top, *window), "editor/preset-name-dialog");
    // Closed before the second dialog opens, so that neither appears in the other's picture.
    named.cancelButton.onClick();
    dispatchPendingMessages();

    header->presetBar.openDeleteDialog();
    auto* confirm = openDialog<QelConfirmationDialog>();
    ASSERT_NE(confirm, nullptr);
    window = confirm->getParentComponent();
    EXPECT_EQ(window->getBounds(), juce::Rectangle<int>(305, 156, 440, 160));
    expectMatchesReference(vt_shot::snapshotWithin(top, *window), "editor/delete-confirmation");
}
} // namespace
