// The header on the real controller: the preset menu, stepping, the
// modified mark, undo and redo, Bypass and Unity, an unmatched program, a
// host that is not the controller, and the header's render.
#include "header_rig.h"
#include "support/factory_preset_names.h"

#include "engine/host_controls.h"
#include "gui/support/gui_host_stub.h"
#include "gui/support/png_reference.h"
#include "tools/vt-shot/shot.h"

#include <algorithm>
#include <functional>

namespace
{
using namespace vt_test;
using Header = HeaderRig;

// Checks what the header shows and what it sends while a controller runs behind it. A choice, a
// step or an undo goes from a header control to the controller, which takes up the new state in
// its timerCallback; the preset bar shows it after a rebuild. The tests fire these steps by hand,
// so order matters: pending messages first, then the controller's timer, then rebuild, then the
// check. Preset files meant for the first list are written before makeHeader. One test puts a stub
// and then a null host in the controller's place, and the last compares a render with a stored
// image.
TEST_F(Header, MenuListsUserCategoriesThenUserPresetsThenFactoryPresets)
{
    writePreset(user, "Punchy", "Rock");
    writePreset(user, "Mine");
    makeHeader();

    // The factory group is expected in alphabetical order except for "Full Reset", which leads it.
    // It is therefore taken out of the sorted copy and written by hand into the expected list. The
    // name has to be in the list, since erase needs an existing element.
    std::vector<std::string> factory = factoryPresetNames;
    std::sort(factory.begin(), factory.end());
    factory.erase(std::find(factory.begin(), factory.end(), "Full Reset"));
    // In the menuLines text "# " marks a heading, "---" a separator and "[x] " the ticked entry.
    // "Punchy" was written with the category "Rock" and gets that heading; "Mine" has no category
    // and falls under "User Presets".
    std::vector<std::string> expected{"# Rock", "Punchy", "---", "# User Presets", "Mine", "---", "# Factory Presets",
                                      "[x] Full Reset"};
    expected.insert(expected.end(), factory.begin(), factory.end());
    EXPECT_EQ(menuLines(header->presetBar.presetBox), expected);
    EXPECT_EQ(header->presetBar.presetBox.getText(), "Full Reset");
    EXPECT_FALSE(header->presetBar.deleteButton.isEnabled()) << "a factory preset cannot be deleted";
}

// The bar's timer stands for a pending rebuild: idle after makeHeader, started by the edit, and
// stopped again once the rebuild has run.
TEST_F(Header, AnEditMarksTheCurrentPresetModifiedAndStartsOneRebuild)
{
    makeHeader();
    EXPECT_FALSE(header->presetBar.isTimerRunning());
    setRelease(123.0f);
    EXPECT_TRUE(header->presetBar.isTimerRunning()) << "the modified flag asks for a rebuild";
    rebuild();
    EXPECT_FALSE(header->presetBar.isTimerRunning());
    EXPECT_EQ(header->presetBar.presetBox.getText(), "Full Reset*");
    // The asterisk has to appear in the ticked menu entry as well as in the closed box, so both
    // are checked.
    const auto lines = menuLines(header->presetBar.presetBox);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[x] Full Reset*"), lines.end());
}

// Crosses two kinds of preset with three edit histories. Each case is checked, saved to a memory
// block, loaded into a new processor and checked again for the same text, so the mark has to come
// out of the saved state.
TEST_F(Header, TheModifiedMarkSurvivesARestartFromTheSavedState)
{
    const std::function<void()> factoryPreset = [this] { choose("Fast Limiter", true); };
    // A user preset as the bar saves it, from a state of its own.
    const std::function<void()> userPreset = [this] {
        // Release is moved to 77 before saving, so "Warm" holds a value of its own. ASSERT_TRUE
        // leaves just this lambda when it fails; the calling loop goes on to its own checks.
        setRelease(77.0f);
        ASSERT_TRUE(controller().SavePresetAs("Warm"));
        controller().timerCallback();
        rebuild();
    };
    const std::function<void()> noEdit = [] {};
    const std::function<void()> anEdit = [this] { setRelease(123.0f); };
    const std::function<void()> anEditUndone = [this] {
        setRelease(123.0f);
        const int32_t undo = 17;
        // Sends undo to the controller as a host control, without the header's button. The undone
        // state takes effect in the timerCallback that follows.
        controller().OnSetHostControl(HC_PATCH_COMMANDS, 0, sizeof(undo), &undo, 0);
        controller().timerCallback();
    };
    // The members are references to the function objects above, which therefore have to outlive
    // the loop.
    struct
    {
        const char* what;
        const std::function<void()>& preset;
        const std::function<void()>& edit;
        const char* shown;
    } const cases[] = {
        {"a factory preset, an edit", factoryPreset, anEdit, "Fast Limiter*"},
        {"a factory preset, no edit", factoryPreset, noEdit, "Fast Limiter"},
        {"a factory preset, an edit undone", factoryPreset, anEditUndone, "Fast Limiter"},
        {"a user preset, an edit", userPreset, anEdit, "Warm*"},
        {"a user preset, no edit", userPreset, noEdit, "Warm"},
        {"a user preset, an edit undone", userPreset, anEditUndone, "Warm"},
    };
    for (const auto& c : cases)
    {
        // Clears the file a previous user preset case saved, so that SavePresetAs("Warm") starts
        // without one. Removing a file that does not exist is no error, which covers the factory
        // cases.
        std::filesystem::remove(user / "Warm.xmlpreset");
        makeHeader();
        c.preset();
        c.edit();
        rebuild();
        ASSERT_EQ(header->presetBar.presetBox.getText(), c.shown) << c.what << ", before the restart";
        juce::MemoryBlock state;
        processor->getStateInformation(state);

        // What the Standalone does on its next start.
        header.reset();
        // The header holds a pointer to the old processor's controller, so it is destroyed before
        // the processor is replaced. The saved state lives on in its own memory block.
        processor = std::make_unique<VolumetraProcessor>();
        // The roots are set before the scan so that it reads the test's folders, the user's first
        // and the machine's second.
        controller().presetRoots = {Utf8ToWstring(user.string() + "/"), Utf8ToWstring(machine.string() + "/")};
        controller().ScanPresets();
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        controller().timerCallback();
        // The header is built after the state has been restored, so it has to find the name and
        // the mark in the controller instead of hearing about the change.
        header = std::make_unique<HeaderPanel>(&controller(), bypassHandle, unityHandle);
        header->setBounds(0, 0, 1050, 40);
        rebuild();
        EXPECT_EQ(header->presetBar.presetBox.getText(), c.shown) << c.what << ", after the restart";
        // The expected text also gives the expected history: "Warm*" ends in an asterisk and needs
        // an undo step, "Warm" must have none, even where an edit was made and undone.
        const bool modified = std::string(c.shown).back() == '*';
        EXPECT_EQ(controller().undoManager.canUndo(), modified) << c.what << ": an undo step only for an edit";
        header.reset();
    }
}

// The state manager refuses another plug-in's preset: the bar never lists
// it nor shows it as loaded while the plug-in runs what it ran.
TEST_F(Header, AnotherPluginsPresetIsNeitherListedNorShownAsLoaded)
{
    // The file sets the same parameter that ceiling reads below, so a load that got through could
    // show up in the sound settings as well as in the name.
    const std::string foreign = "<?xml version=\"1.0\"?><Preset pluginId=\"12345678\" name=\"Foreign\">"
                                "<Param id=\"754212439\" val=\"-6\"/></Preset>";
    std::ofstream(user / "Foreign.xmlpreset") << foreign;
    writePreset(user, "Mine");
    makeHeader();
    const auto lines = menuLines(header->presetBar.presetBox);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Foreign"), lines.end());
    EXPECT_EQ(indexOf("Foreign"), -1);

    choose("Fast Limiter", true);
    // The value comes back as raw bytes. The copy is limited to the shorter of the two sizes, so a
    // short or empty result leaves the rest of the float at zero.
    const auto ceiling = [this] {
        float value = 0.0f;
        const std::string raw = controller().findParameter(754212439)->getValueRaw(zmpi::Field::Value, 0);
        std::memcpy(&value, raw.data(), std::min(raw.size(), sizeof(value)));
        return value;
    };
    const float running = ceiling();
    const int program = header->getPresetIndex();

    EXPECT_FALSE(controller().ImportPresetXml((user / "Foreign.xmlpreset").string().c_str()));
    // A listed preset that is another plug-in's by the time it is chosen.
    std::ofstream(user / "Mine.xmlpreset", std::ios::trunc) << foreign;
    // "Mine" was valid when the list was made, so its entry is still there, but the file now holds
    // the foreign preset. The refusal has to happen at load time, and name, program, ceiling and
    // modified flag must stay as they were.
    choose("Mine");
    controller().timerCallback();
    rebuild();
    EXPECT_EQ(header->presetBar.presetBox.getText(), "Fast Limiter");
    EXPECT_EQ(header->getPresetIndex(), program);
    EXPECT_EQ(ceiling(), running);
    EXPECT_FALSE(header->isPresetModified());
}

TEST_F(Header, NextAndPreviousWalkTheControllersList)
{
    writePreset(user, "Mine");
    makeHeader();
    auto& bar = header->presetBar;
    const int start = indexOf("Full Reset", true);

    // Calling onClick only queues the step. The index moves after the message has been dispatched
    // and the controller's timer has run.
    bar.nextButton.onClick();
    EXPECT_EQ(header->getPresetIndex(), start) << "the selection is sent asynchronously";
    dispatchPendingMessages();
    controller().timerCallback();
    EXPECT_EQ(header->getPresetIndex(), start + 1);
    rebuild();
    EXPECT_EQ(bar.presetBox.getText().toStdString(), controller().presets[static_cast<size_t>(start + 1)].name);

    // To the last entry: Next is disabled there.
    const int last = static_cast<int>(controller().presets.size()) - 1;
    header->setPresetIndex(last);
    controller().timerCallback();
    rebuild();
    EXPECT_FALSE(bar.nextButton.isEnabled());
    EXPECT_TRUE(bar.prevButton.isEnabled());
    // Calling onClick directly gets past the disabled button, so the handler itself must stop at
    // the end of the list. Item ids are the index plus one, because a ComboBox uses 0 for no
    // selection; index last therefore has id last + 1.
    bar.nextButton.onClick();
    dispatchPendingMessages();
    EXPECT_EQ(bar.presetBox.getSelectedId(), last + 1);

    // At the first entry Prev stays enabled and does nothing.
    header->setPresetIndex(0);
    controller().timerCallback();
    rebuild();
    EXPECT_TRUE(bar.prevButton.isEnabled());
    bar.prevButton.onClick();
    dispatchPendingMessages();
    controller().timerCallback();
    EXPECT_EQ(header->getPresetIndex(), 0);
}

TEST_F(Header, AProgramThatMatchesNoEntryShowsNoName)
{
    makeHeader();
    const int32_t beyond = 999;
    // Writes the program straight into the host parameter, past setPresetIndex, which ignores an
    // index outside the list.
    controller().getHostParameter(HC_PROGRAM)->setParameterRaw(zmpi::Field::Value, sizeof(beyond), &beyond, 0);
    rebuild();
    EXPECT_EQ(header->presetBar.presetBox.getSelectedId(), 0);
    EXPECT_EQ(header->presetBar.presetBox.getText(), "");
    EXPECT_FALSE(header->presetBar.deleteButton.isEnabled());

    // Valid indices run from 0 to the count minus one, so -1 and the count are the nearest misses
    // on either side. Both must give a placeholder entry, not a read outside the list.
    const auto empty = header->getPresetInfo(-1);
    EXPECT_TRUE(empty.isSession);
    EXPECT_EQ(empty.index, -1);
    EXPECT_EQ(header->getPresetInfo(header->getPresetCount()).name, "");
    header->setPresetIndex(-1);
    header->setPresetIndex(header->getPresetCount());
    EXPECT_EQ(header->getPresetIndex(), beyond) << "an index outside the list is not sent";
}

TEST_F(Header, UndoAndRedoFollowTheHistoryAndSendOnRelease)
{
    makeHeader();
    auto& undo = header->undoButton;
    auto& redo = header->redoButton;
    const float initial = release();
    // Styles are compared by address: a button points at one of the header's own style objects, so
    // the pointer tells which look is in use.
    EXPECT_EQ(undo.icon.style, &header->styles.disabled);
    EXPECT_EQ(redo.icon.style, &header->styles.disabled);

    // Disabled: a press does nothing at all.
    undo.mouseTarget.onPress(true);
    // onPress(true) is the press and onPress(false) the release. The controller's timer is run
    // afterwards so that an undo queued by mistake would take effect and change the value.
    undo.mouseTarget.onPress(false);
    controller().timerCallback(); // the undone state arrives as a preset
    EXPECT_EQ(release(), initial);

    setRelease(initial + 100.0f);
    EXPECT_TRUE(undo.buttonState.enabled);
    EXPECT_FALSE(redo.buttonState.enabled);
    EXPECT_EQ(undo.icon.style, &header->styles.normal);
    EXPECT_TRUE(header->isTimerRunning()) << "availability changed after layout";

    // Only undo available: its body comes in front of redo's.
    header->timerCallback();
    EXPECT_GT(header->getIndexOfChildComponent(&undo.body), header->getIndexOfChildComponent(&redo.body));

    undo.mouseTarget.onPress(true);
    EXPECT_EQ(undo.icon.style, &header->styles.active);
    EXPECT_EQ(release(), initial + 100.0f) << "nothing is sent on the press";
    undo.mouseTarget.onPress(false);
    controller().timerCallback(); // the undone state arrives as a preset
    EXPECT_EQ(release(), initial);
    EXPECT_TRUE(redo.buttonState.enabled);
    EXPECT_FALSE(undo.buttonState.enabled);

    // With the edit undone only redo is left, so the order of the two bodies must flip. A higher
    // child index is drawn further in front.
    header->timerCallback();
    EXPECT_GT(header->getIndexOfChildComponent(&redo.body), header->getIndexOfChildComponent(&undo.body));

    redo.mouseTarget.onPress(true);
    redo.mouseTarget.onPress(false);
    controller().timerCallback();
    EXPECT_EQ(release(), initial + 100.0f);
}

// This header never gets bounds. The style change must still reach the button at once, while the
// timer that reorders the bodies has to wait for a layout.
TEST_F(Header, AvailabilityBeforeTheFirstLayoutRestylesButStartsNoTimer)
{
    controller().ScanPresets();
    HeaderPanel unlaid(&controller(), bypassHandle, unityHandle);
    setRelease(release() + 10.0f);
    EXPECT_TRUE(unlaid.undoButton.buttonState.enabled);
    EXPECT_EQ(unlaid.undoButton.icon.style, &unlaid.styles.normal);
    EXPECT_FALSE(unlaid.isTimerRunning());
}

TEST_F(Header, BypassAndUnityWriteTheirParametersAndFollowThem)
{
    makeHeader();
    const auto value = [this](int handle) {
        const std::string raw = controller().getParameterValue(handle, static_cast<int32_t>(zmpi::Field::Value), 0);
        int32_t v = 0;
        std::memcpy(&v, raw.data(), std::min(raw.size(), sizeof(v)));
        return v;
    };

    struct
    {
        const char* what;
        HeaderTextButton& button;
        int handle;
        nui::Style* onStyle;
    } const cases[] = {{"Bypass", header->bypassButton, bypassHandle, &header->styles.active},
                       {"Unity", header->unityButton, unityHandle, &header->unityOnStyle}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.button.label.text, c.what);
        EXPECT_EQ(value(c.handle), 0) << c.what;
        c.button.mouseTarget.onPress(true);
        c.button.mouseTarget.onPress(false);
        EXPECT_NE(value(c.handle), 0) << c.what << " is switched on at release";
        EXPECT_TRUE(c.button.buttonState.state) << c.what;
        EXPECT_EQ(c.button.label.style, c.onStyle) << c.what;

        // Switched off elsewhere (host, preset): the button follows.
        const int32_t off = 0;
        if (c.handle == bypassHandle)
        {
            // Bypass is switched off through its normalized field and Unity through its plain
            // value, so the buttons are seen to follow writes to either. Both numbers are four
            // bytes long, as the view states.
            const float normalised = 0.0f;
            controller().setParameterValue(RawView(&normalised, 4), c.handle, zmpi::Field::Normalized, 0);
        }
        else
            controller().setParameterValue(RawView(&off, 4), c.handle, zmpi::Field::Value, 0);
        EXPECT_FALSE(c.button.buttonState.state) << c.what;
        EXPECT_EQ(c.button.label.style, &header->styles.normal) << c.what;
    }
}

TEST(HeaderHost, AHostThatIsNotTheControllerGetsAnEmptyHeader)
{
    // The stub outlives the inner scope, so its observer count can be read after the header is
    // gone: one while it exists, zero once its destructor has deregistered it.
    GuiHostStub host;
    {
        HeaderPanel header(&host, bypassHandle, unityHandle);
        EXPECT_EQ(host.observers, 1);
        EXPECT_EQ(header.getNumChildComponents(), 0);
        // Layout and the bar's timer are run on purpose, since both must cope with a header that
        // has no child controls.
        header.setBounds(0, 0, 1050, 40);
        header.presetBar.timerCallback();
        EXPECT_EQ(header.getPresetCount(), 0);
        EXPECT_FALSE(header.SavePresetAs("Warm"));
        EXPECT_FALSE(header.DeletePreset(0));
        EXPECT_FALSE(header.isPresetModified());
        header.setPresetIndex(0);
        EXPECT_EQ(host.writes, 0);
    }
    EXPECT_EQ(host.observers, 0);

    HeaderPanel none(nullptr, bypassHandle, unityHandle);
    EXPECT_EQ(none.getNumChildComponents(), 0);
}

TEST_F(Header, RenderMatchesTheReference)
{
    writePreset(user, "Mine");
    makeHeader();
    choose("Mine");
    setRelease(release() + 50.0f); // undo available, the name marked modified
    rebuild();

    header->setTransform(juce::AffineTransform::scale(2.0f));
    // On the editor's black, as it is seen.
    const auto header2x = vt_shot::snapshotWithin(top, *header);
    juce::Image image(juce::Image::ARGB, header2x.getWidth(), header2x.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        g.drawImageAt(header2x, 0, 0);
    }
    // The header is 1050 wide and the transform doubles it, so 2100 shows that the snapshot was
    // taken at the scaled size.
    EXPECT_EQ(image.getWidth(), 2100);
    expectMatchesReference(image, "editor/header");
}
} // namespace
