// The editor window: zoom from the settings file at its Linux path, window
// and children's sizes, write-back of out-of-range values, and set-up.
#include "gui/editor/editor_settings_file.h"
#include "gui/editor/volumetra_editor.h"
#include "gui/toolkit/pixel_snapper.h"
#include "plugin/processor/volumetra_processor.h"

#include "gui/support/isolated_settings.h"
#include "gui/support/juce_gui_environment.h"
#include "gui/support/png_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace
{
// Gives the tests a processor, its editor and two views of the settings: one to prepare the file
// before the editor opens, one to read back what the editor wrote. The editor is held in a local
// of each test, so it is destroyed before the processor it belongs to.
class EditorWindow : public vt_test::IsolatedSettings
{
protected:
    // Writes "zoom" as a previous session would have, then forgets the file.
    void storeZoom(const juce::String& text)
    {
        EditorSettingsFile::get().setValue("zoom", text);
        // With the instance gone, the next get() has to start from the file, as a new session
        // would. Taking the zoom as text lets the tests store values that are no number.
        EditorSettingsFile::deleteInstance();
    }

    // "zoom" as the file on disk holds it now.
    std::optional<double> storedZoom() const
    {
        // A second PropertiesFile on the same path is used instead of the shared instance, which
        // would answer from memory and hide a value that was never saved.
        juce::PropertiesFile file(juce::File(settingsPath().string()), EditorSettingsFile::options());
        // Reading a missing key would give 0, so its absence is reported apart from a stored zero.
        if (!file.containsKey("zoom"))
            return std::nullopt;
        return file.getDoubleValue("zoom");
    }

    std::unique_ptr<VolumetraEditor> openEditor()
    {
        // createEditor hands over a raw pointer that the caller owns; the unique_ptr takes it. The
        // check is an EXPECT because an ASSERT cannot leave a function that returns a value.
        auto* editor = dynamic_cast<VolumetraEditor*>(processor.createEditor());
        EXPECT_NE(editor, nullptr) << "createEditor gives the product's editor";
        return std::unique_ptr<VolumetraEditor>(editor);
    }

    VolumetraProcessor processor;
};

TEST_F(EditorWindow, FirstOpenWritesZoomOneAtTheConfigPath)
{
    // Without this the later check would prove nothing, since the file might have been there
    // before the editor opened.
    ASSERT_FALSE(std::filesystem::exists(settingsPath()));
    auto editor = openEditor();
    EXPECT_EQ(editor->getWidth(), 1050);
    EXPECT_EQ(editor->getHeight(), 560);
    EXPECT_TRUE(std::filesystem::exists(settingsPath()));
    // An empty optional is unequal to 1.0, so a file without the key fails here as well.
    EXPECT_EQ(storedZoom(), 1.0);
}

TEST_F(EditorWindow, StoredZoomSizesTheWindowAndScalesTheChildren)
{
    // Both ends of the range are inclusive: 0.1 gives 105 × 56 and 5 gives 5250 × 2800. The last
    // column is what the file must hold after opening, which differs from the stored text when the
    // zoom falls back to 1.
    struct
    {
        const char* name;
        const char* stored;
        int width, height;
        double written;
    } const cases[] = {
        {"zoom 1", "1", 1050, 560, 1.0},
        {"zoom 0.75: 787.5 rounds up", "0.75", 788, 420, 0.75},
        {"zoom 1.5", "1.5", 1575, 840, 1.5},
        {"exactly 0.1 is kept", "0.1", 105, 56, 0.1},
        {"exactly 5 is kept", "5", 5250, 2800, 5.0},
        {"above 5 falls back to 1 and is written back", "7", 1050, 560, 1.0},
        {"below 0.1 falls back to 1", "0.05", 1050, 560, 1.0},
        {"text that is no number falls back to 1", "big", 1050, 560, 1.0},
        {"a stored infinity falls back to 1", "inf", 1050, 560, 1.0},
    };
    for (const auto& c : cases)
    {
        storeZoom(c.stored);
        auto editor = openEditor();
        EXPECT_EQ(editor->getWidth(), c.width) << c.name;
        EXPECT_EQ(editor->getHeight(), c.height) << c.name;
        // The children are laid out at twice the window's size, hence the half. The scale comes
        // from the rounded width: 788 gives 0.5 × 788 / 1050 = 0.37524, not 0.375.
        const float scale = 0.5f * static_cast<float>(c.width) / 1050.0f;
        for (auto* child : {&editor->getMainPanel(), &editor->getBackground()})
        {
            // The children's bounds stay in design units at each zoom; the transform alone does
            // the scaling, so their layout need not know the zoom.
            EXPECT_EQ(child->getBounds(), juce::Rectangle<int>(0, 0, 2100, 1120)) << c.name;
            EXPECT_FLOAT_EQ(child->getTransform().mat00, scale) << c.name;
            EXPECT_FLOAT_EQ(child->getTransform().mat11, scale) << c.name;
        }
        // Stored as the text of a float widened to double.
        ASSERT_TRUE(storedZoom().has_value()) << c.name;
        // A float of 0.1 widens to about 0.1000000015, so an exact comparison with the double 0.1
        // would fail.
        EXPECT_NEAR(*storedZoom(), c.written, 1e-6) << c.name;
        // The editor is closed before the settings instance goes, and the next case then starts
        // from the file alone.
        editor.reset();
        EditorSettingsFile::deleteInstance();
    }
}

TEST_F(EditorWindow, SetZoomResizesInPlaceAndSkipsTheZoomInUse)
{
    auto editor = openEditor();
    // Moved away from the origin so that a zoom change which also reset the position would show.
    editor->setTopLeftPosition(30, 40);

    // With the file removed, its return is the sign of a write: it must stay away for the zoom in
    // use and come back for a new one.
    std::filesystem::remove(settingsPath());
    editor->setZoom(1.0f);
    EXPECT_FALSE(std::filesystem::exists(settingsPath())) << "the zoom in use writes nothing";
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(30, 40, 1050, 560));

    editor->setZoom(1.5f);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(30, 40, 1575, 840));
    EXPECT_EQ(storedZoom(), 1.5) << "written at once";
    EXPECT_FLOAT_EQ(editor->getMainPanel().getTransform().mat00, 0.75f);
}

TEST_F(EditorWindow, WidthAloneDecidesTheScale)
{
    auto editor = openEditor();
    // The shape is deliberately not that of the window. The width gives a scale of about 0.667,
    // while the height would give about 0.268, so the two rules cannot be confused.
    editor->setSize(1400, 300);
    EXPECT_FLOAT_EQ(editor->getMainPanel().getTransform().mat00, 0.5f * 1400.0f / 1050.0f);
}

TEST_F(EditorWindow, ResizeAndCloseDropSnappingRecords)
{
    auto editor = openEditor();
    // Asks for a snapper first, so that there is a record for the zoom change to drop; an empty
    // list would otherwise prove nothing.
    PixelSnapper2::get(&editor->getMainPanel());
    const int counter = PixelSnapper::scalingchanged;
    editor->setZoom(0.75f);
    EXPECT_GT(PixelSnapper::scalingchanged, counter);
    EXPECT_TRUE(PixelSnapper2::instances.empty());

    // A new record is needed, as the zoom change emptied the list; this time closing the editor
    // has to clear it.
    PixelSnapper2::get(&editor->getBackground());
    editor.reset();
    EXPECT_TRUE(PixelSnapper2::instances.empty());
}

TEST_F(EditorWindow, ReopenedWithoutAudioTheMetersShowTheirFloorNotTheLastReports)
{
    namespace h = panel_handles;
    const int32_t meters[] = {h::inPeakL, h::inPeakR,   h::outPeakL,  h::outPeakR,
                              h::grMeter, h::shortTerm, h::momentary, h::integrated};
    // Opens and closes a first window at once, so that the editor below is a reopened one.
    openEditor().reset();
    // What the processing side reported before the window closed; no block
    // runs after it.
    for (int32_t handle : meters)
    {
        // A level far above the floor, so a meter that kept the last report is easy to tell from
        // one that was reset.
        const float reported = -12.5f;
        processor.controller().findParameter(handle)->setParameterRaw(zmpi::Field::Value, sizeof(reported), &reported,
                                                                      0);
    }

    auto editor = openEditor();
    auto& panel = editor->getFrame();
    for (const AiVuMeter* m :
         {&panel.inputLeftMeter, &panel.inputRightMeter, &panel.outputLeftMeter, &panel.outputRightMeter,
          &panel.lufsMeters[0], &panel.lufsMeters[1], &panel.lufsMeters[2]})
        EXPECT_FLOAT_EQ(m->level, -300.0f);
    EXPECT_FLOAT_EQ(panel.grMeter.value, -300.0f);
    // The readout shows a placeholder at the floor, not the number -300.
    EXPECT_EQ(panel.lufsValue.getText(), "-- LUFS");
    // Values are compared as raw bytes. The length is passed along because the bytes of -300.0f
    // include zeros, which would cut short a string built from the pointer alone.
    const float floor = -300.0f;
    for (int32_t handle : meters)
        EXPECT_EQ(
            static_cast<std::string>(processor.controller().findParameter(handle)->getValueRaw(zmpi::Field::Value, 0)),
            std::string(reinterpret_cast<const char*>(&floor), sizeof(floor)))
            << "the floor is the controller's value too: " << handle;
}

TEST_F(EditorWindow, ZoomChangesRenderTheEngravedCaptionsAfresh)
{
    auto editor = openEditor();
    auto& frame = editor->getFrame();
    // At one scale each time: only a reset makes the cached shadows stale.
    const auto paintCaptions = [&] {
        // The captions are painted straight into an image of their own, outside the editor's
        // transform, so the zoom does not alter the scale they are drawn at. The picture is
        // discarded; the render counts are the result.
        juce::Image image(juce::Image::ARGB, 300, 60, true, juce::SoftwareImageType());
        juce::Graphics g(image);
        for (juce::Component* c : {&frame.clipCaption, &frame.limitCaption})
            c->paintEntireComponent(g, false);
        return std::pair(frame.clipCaption.innerShadow.getRenderCount(),
                         frame.limitCaption.innerShadow.getRenderCount());
    };
    // Later counts are compared with this one instead of fixed numbers, so renders made before
    // this point do not matter.
    const auto first = paintCaptions();
    EXPECT_EQ(paintCaptions(), first) << "kept while nothing changes";
    editor->setZoom(1.5f);
    const auto zoomed = paintCaptions();
    EXPECT_EQ(zoomed, std::pair(first.first + 1, first.second + 1)) << "both rendered again after a zoom change";
    editor->setZoom(1.5f);
    EXPECT_EQ(paintCaptions(), zoomed) << "the zoom in use resets nothing";
}

TEST_F(EditorWindow, TheTooltipSwitchSetsTheDelayOfTheTips)
{
    auto editor = openEditor();
    auto& target = editor->getHeader().tooltipsButton.mouseTarget;
    // Calls the button's press handler directly, down and then up, which needs no mouse events or
    // message loop.
    const auto click = [&] {
        target.onPress(true);
        target.onPress(false);
    };
    // A million milliseconds is nearly 17 minutes, which in practice means that no tip appears.
    EXPECT_EQ(editor->getTooltipDelay(), 1000000) << "no tips until the switch is on";
    click();
    EXPECT_TRUE(editor->getHeader().tooltipsButton.buttonState.state);
    EXPECT_EQ(editor->getTooltipDelay(), 200);
    click();
    EXPECT_EQ(editor->getTooltipDelay(), 1000000);
}

TEST_F(EditorWindow, ChildrenInheritTheEditorsLookAndFeel)
{
    auto editor = openEditor();
    auto& lookAndFeel = editor->getLookAndFeel();
    // The addresses are compared, so an equal-looking but separate look-and-feel would fail.
    EXPECT_EQ(&editor->getMainPanel().getLookAndFeel(), &lookAndFeel);
    EXPECT_EQ(lookAndFeel.findColour(juce::Slider::thumbColourId), juce::Colour(0xffe4f9fe));
    EXPECT_EQ(lookAndFeel.findColour(juce::TooltipWindow::backgroundColourId), juce::Colour(0xff000000));
}

// Text drawn in `font` against the same text drawn in the embedded face of
// that name: JUCE finds a font's face only when it is drawn, through the
// default look-and-feel, not through the component's.
juce::Image drawnIn(const juce::Font& font)
{
    // A software image keeps both drawings on the same renderer, so that their pixels can be
    // compared exactly.
    juce::Image image(juce::Image::ARGB, 420, 60, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText("ADAPTIVE 1000 ms 50%", image.getBounds(), juce::Justification::centredLeft, false);
    return image;
}

juce::Font embeddedFace(const char* resource, float height)
{
    // The font is built from the typeface itself, so no lookup by name takes part in the wanted
    // picture.
    return juce::Font(QelLookAndFeel::embeddedTypeface(resource)).withHeight(height);
}

TEST_F(EditorWindow, TheFacesNamedForEachTextAreTheOnesThatDraw)
{
    auto editor = openEditor();
    auto& panel = editor->getFrame();
    struct
    {
        const char* name;
        juce::Font font;
        const char* face;
    } const cases[] = {
        {"section caption: the default face in italic", panel.clipperCaption.getFont(), "LiberationSansItalic_ttf"},
        {"scale numbers: the default face", juce::Font(20.0f, juce::Font::plain), "FigtreeBold_ttf"},
        {"balance readout: the popup-menu font", panel.balanceSlider.getLookAndFeel().getPopupMenuFont(),
         "FigtreeBold_ttf"},
        {"LUFS buttons: the popup-menu font", panel.lufsModeButtons[0].getLookAndFeel().getPopupMenuFont(),
         "FigtreeBold_ttf"},
        {"balance captions: Arial bold", panel.clipCaption.getFont(), "LiberationSansBold_ttf"},
        {"readouts and captions: the bold font", panel.lufsValue.getFont(), "FigtreeBold_ttf"},
    };
    for (const auto& c : cases)
    {
        const auto drawn = drawnIn(c.font);
        // The height is taken from the font under test, so that the face is the one thing that can
        // differ.
        const auto wanted = drawnIn(embeddedFace(c.face, c.font.getHeight()));
        EXPECT_EQ(vt_test::differenceOf(drawn, wanted).largest, 0) << c.name;
        // No case expects the regular face, so it must give another picture. If it did not, the
        // zero difference above would say nothing.
        EXPECT_GT(vt_test::differenceOf(drawn, drawnIn(embeddedFace("LiberationSansRegular_ttf", c.font.getHeight())))
                      .largest,
                  0)
            << c.name << ": the comparison tells the faces apart";
    }
}
} // namespace
