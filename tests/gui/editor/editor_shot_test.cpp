// Screenshots of the editor through vt-shot's code: sizes at the three
// zooms, named components, refused options, and the render against its
// reference.
#include "tools/vt-shot/shot.h"

#include "gui/editor/volumetra_editor.h"
#include "gui/support/isolated_settings.h"
#include "gui/support/png_reference.h"
#include "plugin/processor/volumetra_processor.h"
#include "tools/audio/demo_mix.h"
#include "tools/audio/wav_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using EditorShot = vt_test::IsolatedSettings;

TEST_F(EditorShot, EditorAtEachZoomHasTheWindowSize)
{
    // At zoom 1 the window is 1050 × 560. For 0.75 the width is 787.5 and is expected as 788,
    // while the height, 420, comes out even. The zoom is kept as text because it serves twice: as
    // the command-line value and as the tail of the reference's name, as in
    // editor/editor-zoom-0.75.
    struct
    {
        const char* zoom;
        int width, height;
    } const cases[] = {{"1", 1050, 560}, {"0.75", 788, 420}, {"1.5", 1575, 840}};
    for (const auto& c : cases)
    {
        vt_shot::ShotOptions options;
        // Parsing and shooting both return an error text that is empty on success, so comparing
        // with "" stops the test and prints the reason in one step.
        ASSERT_EQ(vt_shot::parseArguments({"out.png", "--zoom", c.zoom}, options), "");
        juce::Image image;
        ASSERT_EQ(vt_shot::takeShot(options, image), "") << c.zoom;
        // The size checks do not stop the test, so a wrong size still lets the picture be compared
        // and the other zooms run.
        EXPECT_EQ(image.getWidth(), c.width) << c.zoom;
        EXPECT_EQ(image.getHeight(), c.height) << c.zoom;
        vt_test::expectMatchesReference(image, std::string("editor/editor-zoom-") + c.zoom);
    }
}

TEST_F(EditorShot, NamedComponentIsCutToItsAreaInTheEditor)
{
    vt_shot::ShotOptions options;
    ASSERT_EQ(vt_shot::parseArguments({"out.png", "--zoom", "1.5", "--component", "background"}, options), "");
    juce::Image image;
    ASSERT_EQ(vt_shot::takeShot(options, image), "");
    // 2100 × 1120 design units at 0.75.
    EXPECT_EQ(image.getWidth(), 1575);
    EXPECT_EQ(image.getHeight(), 840);

    // The name is put straight into the options, which are otherwise those of the shot that just
    // succeeded, so the component is the one reason left for takeShot to refuse.
    options.component = "no such part";
    EXPECT_EQ(vt_shot::takeShot(options, image), "no component 'no such part'");
}

// Takes one shot with the tone and one without, then compares them area by area: the parts that
// show the signal must differ clearly, and the knobs must stay nearly the same.
TEST_F(EditorShot, FedSignalRunsThroughTheProcessorFirst)
{
    // A quarter second of a stereo 1 kHz tone at 48 kHz.
    const auto wav = (folder.path() / "tone.wav").string();
    {
        constexpr int frames = 12000;
        // Two floats for each frame, left at 2i and right at 2i + 1, with the same value in both
        // channels. The writer counts in frames, so passing 12000 covers all 24000 floats.
        std::vector<float> samples(2 * frames);
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        vt_render::WavStreamWriter writer(wav, 2, 48000, 32, frames);
        writer.write(samples.data(), frames);
        // The file has to be finished before the shot opens it; the enclosing block also ends the
        // writer's life by then.
        writer.finish();
    }
    // The lambda returns an image, so it has to use EXPECT: a failing ASSERT returns without a
    // value. A failed shot therefore carries on to the bounds check below, which does stop the
    // test.
    const auto shoot = [](const std::vector<std::string>& arguments) {
        vt_shot::ShotOptions options;
        EXPECT_EQ(vt_shot::parseArguments(arguments, options), "");
        juce::Image image;
        EXPECT_EQ(vt_shot::takeShot(options, image), "");
        return image;
    };
    const auto fed = shoot({"out.png", "--feed", wav});
    const auto unfed = shoot({"out.png"});
    // The areas below are fixed window pixels, so they mean the same part of both pictures only if
    // both have this exact size.
    ASSERT_EQ(fed.getBounds(), juce::Rectangle<int>(0, 0, 1050, 560));
    ASSERT_EQ(unfed.getBounds(), fed.getBounds());

    // Window pixels at zoom 1: half the panel's design units.
    struct
    {
        // To check an area against the panel's layout, double it: the waveform's 134, 82, 786, 191
        // is 268, 164, 1572, 382 in design units.
        const char* name;
        juce::Rectangle<int> area;
    } const parts[] = {
        {"waveform", {134, 82, 786, 191}},
        {"input and output meters", {927, 105, 91, 147}},
        {"LUFS meters", {48, 105, 65, 125}},
        {"LUFS reading", {58, 265, 70, 25}},
    };
    for (const auto& part : parts)
    {
        // The largest difference is what counts, so one clearly changed spot is enough, and an
        // area that is mostly background still passes.
        const auto d = vt_test::differenceOf(fed.getClippedImage(part.area), unfed.getClippedImage(part.area));
        EXPECT_GT(d.largest, 64) << part.name << " shows the signal";
    }
    // The static parts are the same.
    const juce::Rectangle<int> knobs(30, 315, 330, 180);
    // This is the counter-check to the loop above: without it, a feed that changed the whole
    // picture would pass as well.
    EXPECT_LE(vt_test::differenceOf(fed.getClippedImage(knobs), unfed.getClippedImage(knobs)).largest, 3);
}

// The first eight seconds of the demo mix.
std::string writeDemoExcerpt(const std::filesystem::path& folder)
{
    const auto path = (folder / "demo.wav").string();
    // The write below starts at the front of this buffer, so the mix must hold at least 8 ×
    // kDemoRate stereo frames.
    const auto mix = vt_render::demoMix();
    const int frames = 8 * vt_render::kDemoRate;
    vt_render::WavStreamWriter writer(path, 2, vt_render::kDemoRate, 32, frames);
    writer.write(mix.data(), frames);
    writer.finish();
    return path;
}

TEST_F(EditorShot, PanelFedByTheDemoMixAndItsSwitchedVariantsMatchTheReferences)
{
    const auto wav = writeDemoExcerpt(folder.path());
    // The empty parameter list is the plain fed panel. Each other case adds one --param pair to
    // the same arguments, and the name also picks the reference picture.
    struct
    {
        const char* name;
        std::vector<std::string> parameter;
    } const cases[] = {
        {"panel-fed", {}},
        {"panel-fed-bypass", {"--param", "Bypass=1"}},
        {"panel-fed-unity", {"--param", "Unity=1"}}, // the ceiling hides its value
        {"panel-fed-ai", {"--param", "AI=1"}},
    };
    for (const auto& c : cases)
    {
        // Zoom 2 makes the scale 0.5 × 2 = 1, one pixel to a design unit, hence the 2100 × 1120
        // expected below.
        std::vector<std::string> arguments = {"out.png", "--zoom", "2", "--feed", wav};
        arguments.insert(arguments.end(), c.parameter.begin(), c.parameter.end());
        vt_shot::ShotOptions options;
        ASSERT_EQ(vt_shot::parseArguments(arguments, options), "");
        vt_shot::Shot shot;
        // Opening and painting are separate calls here because the knobs' animation frames have to
        // be set between the two.
        ASSERT_EQ(vt_shot::openShot(options, shot), "") << c.name;
        auto& panel = dynamic_cast<VolumetraEditor&>(*shot.editor).getFrame();
        // Every knob's animation starts where the knobs made before it in
        // this process left off: the same frame for every run here.
        for (AiSliderBase* k : std::initializer_list<AiSliderBase*>{&panel.contourKnob, &panel.hardnessKnob,
                                                                     &panel.loudnessKnob, &panel.releaseKnob,
                                                                     &panel.ceilingKnob, &panel.balanceSlider})
            k->disabledAnimation->currentFrame = 60;
        // At 300 entries a second, 1500 stand for five seconds. That is well below the eight
        // seconds fed, so the check does not hang on an exact count.
        EXPECT_GT(panel.waveform.received, 5 * 300) << "more than five seconds of waveform";
        juce::Image image;
        ASSERT_EQ(vt_shot::paintShot(options, shot, image), "");
        EXPECT_EQ(image.getWidth(), 2100);
        EXPECT_EQ(image.getHeight(), 1120);
        vt_test::expectMatchesReference(image, std::string("editor/") + c.name);
    }
}

TEST(EditorShotArguments, RefusesWhatItCannotDo)
{
    // "9" is a number out of range and "1x" a number with text after it; both get the same
    // refusal, so trailing text is not silently dropped. "=3" fails for its empty name.
    struct
    {
        std::vector<std::string> arguments;
        const char* error;
    } const cases[] = {
        {{}, "no output file"},
        {{"a.png", "b.png"}, "more than one output file"},
        {{"a.png", "--zoom"}, "--zoom needs a value"},
        {{"a.png", "--zoom", "9"}, "--zoom takes a number from 0.1 to 5, not '9'"},
        {{"a.png", "--zoom", "1x"}, "--zoom takes a number from 0.1 to 5, not '1x'"},
        {{"a.png", "--param", "=3"}, "--param takes NAME=VALUE, not '=3'"},
        {{"a.png", "--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const auto& c : cases)
    {
        vt_shot::ShotOptions options;
        EXPECT_EQ(vt_shot::parseArguments(c.arguments, options), c.error);
    }
    vt_shot::ShotOptions options;
    ASSERT_EQ(vt_shot::parseArguments({"a.png", "--param", "Gain=0.5", "--feed", "in.wav", "--preset", "Init"}, options), "");
    // The value stays text at this stage. Whether the parameter exists and the value lies in its
    // range is settled when the shot is taken, as the next test shows.
    ASSERT_EQ(options.parameters.size(), 1u);
    EXPECT_EQ(options.parameters[0].first, "Gain");
    EXPECT_EQ(options.parameters[0].second, "0.5");
}

TEST_F(EditorShot, UnknownParameterOrPresetOrUnreadableFeedIsAnError)
{
    juce::Image image;
    // One set of options is reused, so each step takes back the previous bad setting; otherwise
    // the earlier error could be reported in place of the one under test.
    vt_shot::ShotOptions options;
    options.output = "out.png";
    options.parameters = {{"No Such Knob", "1"}};
    EXPECT_EQ(vt_shot::takeShot(options, image),
              "the plug-in has no parameter 'No Such Knob' (vt-render --list-params lists them)");
    options.parameters = {{"CEILING", "3"}};
    EXPECT_EQ(vt_shot::takeShot(options, image), "parameter 'CEILING': '3' is outside -12 to 0 dB");
    options.parameters.clear();
    options.preset = "No Such Preset";
    EXPECT_EQ(vt_shot::takeShot(options, image), "no preset 'No Such Preset' (vt-render --list-presets lists them)");
    options.preset.reset();
    options.feed = (folder.path() / "missing.wav").string();
    // Just the file's name is looked for, so the wording may change. An empty result, meaning
    // success, does not contain it and fails too.
    EXPECT_NE(vt_shot::takeShot(options, image).find("missing.wav"), std::string::npos);
}
// A preset is found as vt-render finds it, and applied; the shot's zoom
// leaves the zoom the user keeps in the settings file alone.
TEST_F(EditorShot, PresetsAreFoundAsTheRendererFindsThemAndTheZoomIsTheShotsOnly)
{
    // Set before the shot opens, so that lookups in the user's data folder stay inside the
    // temporary folder.
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    EditorSettingsFile::get().setValue("zoom", "1.25");
    EditorSettingsFile::deleteInstance();
    // Reads the whole file afresh at each call, so a change to any setting shows, not just one to
    // the zoom.
    const auto stored = [&] { return vt_test::fileContents(settingsPath()); };
    const std::string before = stored();

    vt_shot::ShotOptions options;
    ASSERT_EQ(vt_shot::parseArguments({"out.png", "--zoom", "2", "--preset", "Fast Limiter TP"}, options), "");
    vt_shot::Shot shot;
    ASSERT_EQ(vt_shot::openShot(options, shot), "");
    EXPECT_EQ(shot.presetTaken, "Fast Limiter TP (factory)");
    // The stored 1.25 would give a width of about 1312, so 2100 shows that the shot's own zoom of
    // 2 was used.
    EXPECT_EQ(shot.editor->getWidth(), 2100);
    EXPECT_EQ(stored(), before) << "the settings file is as the user left it";
    // The preset's values reached the host parameters the editor shows.
    bool truePeak = false;
    // The flag starts as false, so a missing TPL parameter fails like one that is off. JUCE
    // parameter values run from 0 to 1, which makes 0.5 the dividing line for a switch.
    for (auto* p : shot.processor->getParameters())
        if (p->getName(64) == "TPL")
            truePeak = p->getValue() > 0.5f;
    EXPECT_TRUE(truePeak);
}
} // namespace
