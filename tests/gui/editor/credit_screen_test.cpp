// The about screen over the editor: opened from both logos, laid out in
// design units, sizes that fit the monitor, zoom from its buttons, closing,
// the user guide's place beside the binaries, and the editor's renders with
// the screen open.
#include "gui/editor/volumetra_editor.h"
#include "plugin/processor/volumetra_processor.h"
#include "tools/vt-shot/shot.h"

#include "gui/support/isolated_settings.h"
#include "gui/support/mouse_events.h"
#include "gui/support/png_reference.h"
#include "gui/support/message_loop.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace
{
// Checks the credit screen over a real editor: its layout, which sizes are enabled, zoom by
// button, closing and rendered pixels. openEditor() pins the monitor area and zoom; a test then
// opens the screen through a header logo or showCredits() and reads it through getAboutScreen(),
// which is null until the first opening. Two further tests need no editor and check where
// userGuideFile() points for a given plugin binary.
class AboutScreen : public vt_test::IsolatedSettings
{
protected:
    // An editor at the zoom on a monitor of that user area.
    std::unique_ptr<VolumetraEditor> openEditor(float zoom, juce::Rectangle<int> monitor)
    {
        std::unique_ptr<VolumetraEditor> editor(dynamic_cast<VolumetraEditor*>(processor.createEditor()));
        EXPECT_NE(editor, nullptr);
        // Replaces the monitor lookup, so which sizes fit does not depend on the machine running
        // the tests. The rectangle is captured by value because the lambda outlives this call.
        editor->monitorArea = [monitor] { return monitor; };
        editor->setZoom(zoom);
        return editor;
    }

    // A fixture member, so it outlives the editors, which are locals of the test bodies and have
    // to be destroyed before their processor.
    VolumetraProcessor processor;
};

// Indexed like the screen's sizeButtons: 0 is the row's title, itself a button, and 1 to 6 are the
// zoom factors in rising order.
const char* const sizeTexts[] = {"GUI SIZE", "50%", "75%", "100%", "125%", "150%", "200%"};

TEST_F(AboutScreen, BothLogosOpenTheSameScreenOverTheWholeEditor)
{
    auto editor = openEditor(1.0f, {0, 0, 2560, 1415});
    ASSERT_EQ(editor->getAboutScreen(), nullptr) << "built on first use";
    editor->getHeader().productLogo.onClick(vt_test::mouseEventAt(editor->getHeader().productLogo, {5, 5}));
    auto* screen = editor->getAboutScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_GT(editor->getIndexOfChildComponent(screen), editor->getIndexOfChildComponent(&editor->getMainPanel()))
        << "over the panels";
    EXPECT_EQ(screen->getBounds(), juce::Rectangle<int>(0, 0, 1050, 560));

    // Layout in design units.
    for (int i = 0; i < 7; ++i)
    {
        // Buttons are 71 wide at a pitch of 75, leaving gaps of 4: the first starts at 264, the
        // last (i = 6) at 714 and ends at 785.
        EXPECT_EQ(screen->sizeButtons[static_cast<size_t>(i)].getBounds(), juce::Rectangle<int>(264 + 75 * i, 18, 71, 28))
            << sizeTexts[i];
        EXPECT_EQ(screen->sizeButtons[static_cast<size_t>(i)].getButtonText(), sizeTexts[i]);
    }
    EXPECT_EQ(screen->productLogo.getBounds(), juce::Rectangle<int>(304, 80, 440, 80));
    EXPECT_EQ(screen->makerLogo.getBounds(), juce::Rectangle<int>(369, 455, 310, 50));
    EXPECT_EQ(screen->supportButton.getBounds(), juce::Rectangle<int>(182, 280, 160, 80));
    EXPECT_EQ(screen->userGuideButton.getBounds(), juce::Rectangle<int>(444, 280, 160, 80));
    EXPECT_EQ(screen->updatesButton.getBounds(), juce::Rectangle<int>(706, 280, 160, 80));
    EXPECT_EQ(screen->closeButton.getBounds(), juce::Rectangle<int>(16, 16, 28, 28));

    // Closing hides it; the maker logo shows the same screen again.
    screen->closeButton.onClick();
    EXPECT_FALSE(screen->isVisible());
    editor->getHeader().makerLogoButton.onClick();
    EXPECT_EQ(editor->getAboutScreen(), screen) << "not rebuilt";
    EXPECT_TRUE(screen->isVisible());
    // This point lies between the product logo, which ends at y = 160, and the button row, which
    // starts at 280.
    screen->mouseUp(vt_test::mouseEventAt(*screen, {500, 200}));
    EXPECT_FALSE(screen->isVisible()) << "a click on the background closes it";
}

TEST_F(AboutScreen, SizesThatDoNotFitTheMonitorAreDisabled)
{
    // The expected values agree with one rule: 1.1 times the scaled 1050 × 560 editor must be
    // strictly smaller than the area. At 1440 wide, 125 % needs 1050 × 1.25 × 1.1 = 1443.75 and
    // fails by width alone; at 1920, 150 % needs 1732.5 and fits, 200 % needs 2310 and does not.
    // GUI SIZE follows the 100 % column, since it chooses zoom 1.
    struct
    {
        const char* monitor;
        juce::Rectangle<int> area;
        bool fits[7]; // GUI SIZE, 50 % ... 200 %
    } const cases[] = {
        {"1440 × 875", {0, 0, 1440, 875}, {true, true, true, true, false, false, false}},
        {"1920 × 1055", {0, 0, 1920, 1055}, {true, true, true, true, true, true, false}},
        {"2560 × 1415", {0, 0, 2560, 1415}, {true, true, true, true, true, true, true}},
        {"exactly 1.1 × the editor: zoom 1 does not fit", {0, 0, 1155, 616}, {false, true, true, false, false, false, false}},
        {"headless: no monitor", {}, {false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        auto editor = openEditor(1.0f, c.area);
        editor->showCredits();
        auto& screen = *editor->getAboutScreen();
        for (size_t i = 0; i < 7; ++i)
        {
            auto& b = screen.sizeButtons[i];
            EXPECT_EQ(b.isEnabled(), c.fits[i]) << c.monitor << " " << sizeTexts[i];
            EXPECT_EQ(b.getTooltip(), c.fits[i] ? "Editor Scaling\nChoose between different sizes of the plugin editor."
                                                : "Too Big\nCannot exceed monitor resolution.")
                << c.monitor << " " << sizeTexts[i];
            // A text colour set on the button itself goes with a size that does not fit; one that
            // fits must leave the look-and-feel's colour in force.
            EXPECT_EQ(b.isColourSpecified(juce::TextButton::textColourOffId), !c.fits[i]) << sizeTexts[i];
            EXPECT_EQ(b.disabledTextColour, i == 0 ? juce::Colour() : juce::Colour(0xff550000)) << sizeTexts[i];
        }
    }
}

TEST_F(AboutScreen, ASizeButtonZoomsTheEditorAndTheScreenStaysOpen)
{
    auto editor = openEditor(1.0f, {0, 0, 2560, 1415});
    editor->showCredits();
    auto& screen = *editor->getAboutScreen();
    EXPECT_TRUE(screen.sizeButtons[3].getToggleState()) << "100 %";
    EXPECT_FALSE(screen.sizeButtons[0].getToggleState()) << "the radio group leaves GUI SIZE off";

    // triggerClick() posts a message rather than clicking at once, so nothing has changed until
    // the queue is dispatched.
    screen.sizeButtons[5].triggerClick();
    vt_test::dispatchPendingMessages();
    EXPECT_EQ(editor->getZoom(), 1.5f);
    EXPECT_EQ(editor->getWidth(), 1575);
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(screen.sizeButtons[5].getToggleState());
    EXPECT_FALSE(screen.sizeButtons[3].getToggleState());
    EXPECT_EQ(screen.getBounds(), juce::Rectangle<int>(0, 0, 1050, 560)) << "still in design units";
    // The zoom is applied as a transform, which getBounds() leaves out: 1050 design units × 1.5
    // give the editor's 1575 pixels.
    EXPECT_EQ(screen.getTransform(), juce::AffineTransform::scale(1.5f));

    // The title button, once it fits, chooses zoom 1 like "100%".
    ASSERT_TRUE(screen.sizeButtons[0].isEnabled());
    screen.sizeButtons[0].triggerClick();
    vt_test::dispatchPendingMessages();
    EXPECT_EQ(editor->getZoom(), 1.0f);
    EXPECT_EQ(editor->getWidth(), 1050);
}

TEST_F(AboutScreen, TheSizeRowStandsFramedOnBlackOverTheHeader)
{
    auto editor = openEditor(1.0f, {0, 0, 2560, 1415});
    // Called by hand, so the snapshot does not depend on whether the preset bar's timer has fired
    // yet.
    editor->getHeader().presetBar.timerCallback();
    editor->showCredits();
    const auto& screen = *editor->getAboutScreen();
    // At zoom 1 an image pixel is one design unit and the screen sits at the origin, so button
    // bounds compare directly with pixel positions.
    const auto image = vt_shot::snapshotWithin(*editor, *editor);

    // The header's row, less the screen's own buttons.
    const auto ownButton = [&](int x, int y) {
        if (screen.closeButton.getBounds().contains(x, y))
            return true;
        for (const auto& b : screen.sizeButtons)
            if (b.getBounds().contains(x, y))
                return true;
        return false;
    };
    int showing = 0;
    for (int y = 0; y < 62; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!ownButton(x, y) && image.getPixelAt(x, y) != juce::Colours::black)
                ++showing;
    EXPECT_EQ(showing, 0) << "pixels of the header showing through";

    for (size_t i = 1; i < screen.sizeButtons.size(); ++i)
    {
        const auto b = screen.sizeButtons[i].getBounds();
        // With a width of 71 the centre is 35 from the left edge, so this sample lies 5 pixels
        // inside it, far enough in to miss the frame it is compared with.
        const auto inside = image.getPixelAt(b.getCentreX() - 30, b.getCentreY());
        for (auto edge : {juce::Point<int>(b.getCentreX(), b.getY()), juce::Point<int>(b.getX(), b.getCentreY())})
            EXPECT_GT(image.getPixelAt(edge.x, edge.y).getBrightness(), inside.getBrightness() + 0.15f)
                << sizeTexts[i] << ": a frame";
    }
    EXPECT_EQ(image.getPixelAt(screen.sizeButtons[0].getX(), screen.sizeButtons[0].getBounds().getCentreY()),
              juce::Colours::black)
        << "the row's title has none";
}

TEST_F(AboutScreen, AZoomThatIsNoFactorSelectsNoSize)
{
    // 0.8 lies between the 75% and 100% factors, so selecting the nearest size would fail here.
    auto editor = openEditor(0.8f, {0, 0, 2560, 1415});
    editor->showCredits();
    for (const auto& b : editor->getAboutScreen()->sizeButtons)
        EXPECT_FALSE(b.getToggleState()) << b.getButtonText();
}

TEST(UserGuide, LiesInTheBundlesResourcesOrBesideTheBinary)
{
    vt_test::TemporaryFolder folder;
    const juce::File root(folder.path().string());
    const auto bundle = root.getChildFile("Volumetra.vst3");
    // Creates the bundle as a real directory; the binaries and guides are never created, so the
    // check is on the computed path, not on a file being found.
    bundle.getChildFile("Contents/x86_64-linux").createDirectory();
    struct
    {
        juce::File binary;
        juce::File guide;
    } const cases[] = {
        {bundle, bundle.getChildFile("Contents/Resources/VolumetraUserGuide.pdf")},
        {bundle.getChildFile("Contents/x86_64-linux/Volumetra.so"),
         bundle.getChildFile("Contents/Resources/VolumetraUserGuide.pdf")},
        {root.getChildFile("Volumetra.lv2/Volumetra.so"), root.getChildFile("Volumetra.lv2/VolumetraUserGuide.pdf")},
        {root.getChildFile("Standalone/Volumetra"), root.getChildFile("Standalone/VolumetraUserGuide.pdf")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CreditScreen::userGuideFile(c.binary).getFullPathName(), c.guide.getFullPathName())
            << c.binary.getFullPathName();
}

TEST(UserGuide, ShipsWithEveryBuiltFormat)
{
    const juce::File binaries[] = {juce::File(VT_VST3_BINARY), juce::File(VT_LV2_BINARY), juce::File(VT_STANDALONE_BINARY)};
    for (const auto& binary : binaries)
    {
        ASSERT_TRUE(binary.existsAsFile()) << binary.getFullPathName();
        const auto guide = CreditScreen::userGuideFile(binary);
        ASSERT_TRUE(guide.existsAsFile()) << guide.getFullPathName();
        juce::MemoryBlock data;
        ASSERT_TRUE(guide.loadFileAsData(data));
        EXPECT_TRUE(data.toString().startsWith("%PDF-")) << guide.getFullPathName();
    }
    // Confirms that the VST3 path points inside a bundle, so the next check exercises the
    // Resources case and not the one beside the binary.
    EXPECT_TRUE(juce::File(VT_VST3_BINARY).getFullPathName().contains("Volumetra.vst3/Contents/"));
    EXPECT_EQ(CreditScreen::userGuideFile(juce::File(VT_VST3_BINARY)).getParentDirectory().getFileName(), "Resources");
}

TEST_F(AboutScreen, EditorRendersWithTheScreenOpenMatchTheReferences)
{
    for (const float zoom : {1.0f, 1.5f})
    {
        // At zoom 1.5 the editor is 1575 wide on a monitor of 1440: setZoom() must still apply a
        // size whose button is disabled.
        auto editor = openEditor(zoom, {0, 0, 1440, 875});
        editor->getHeader().presetBar.timerCallback();
        editor->showCredits();
        const auto& screen = *editor->getAboutScreen();
        for (size_t i = 4; i < 7; ++i)
            EXPECT_FALSE(screen.sizeButtons[i].isEnabled()) << sizeTexts[i];
        const auto image = vt_shot::snapshotWithin(*editor, *editor);
        EXPECT_EQ(image.getWidth(), zoom == 1.0f ? 1050 : 1575);
        vt_test::expectMatchesReference(image, zoom == 1.0f ? "editor/about-zoom-1" : "editor/about-zoom-1.5");
    }
}
} // namespace
