/*
 * Builds the real processor and editor, brings them to the requested state and paints them into an
 * image. openShot applies the preset, then the parameters, then opens the editor, feeds the audio
 * and sets the zoom; paintShot needs the Shot it leaves behind. Since no message loop runs, timer
 * callbacks are called by hand, and feedThrough derives their pace from the audio's sample count
 * instead of a clock. Apart from writePng, which returns a bool, failures come back as text, with
 * an empty string for success.
 */
#include "tools/vt-shot/shot.h"

#include "gui/editor/volumetra_editor.h"
#include "plugin/processor/volumetra_processor.h"
#include "tools/audio/wav_stream.h"
#include "tools/parameter_values/settings_lookup.h"

#include <cmath>
#include <functional>
#include <exception>
#include <memory>

namespace vt_shot
{
namespace
{
// Accepts the text only if all of it is a finite number: stof stops at the first foreign
// character, so "1.5x" uses 3 of 4 characters and is refused, as are "inf" and "nan". Empty text
// makes stof throw. `value` may have changed even when the answer is false.
bool readFloat(const std::string& text, float& value)
{
    try
    {
        size_t used = 0;
        value = std::stof(text, &used);
        return used == text.size() && std::isfinite(value);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Depth first, the root included; when several components share the name, the first one met in
// child order is returned.
juce::Component* findByName(juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findByName(*child, name))
            return found;
    return nullptr;
}

// Called for every display refresh (60 a second) of the audio fed.
using DisplayTick = std::function<void()>;

std::string feedThrough(juce::AudioProcessor& processor, const std::string& path, const DisplayTick& onTick)
{
    try
    {
        vt_render::WavStreamReader reader(path);
        constexpr int block = 512;
        const int fileChannels = reader.channels();
        // At least two channels, even if the processor reports fewer outputs.
        const int channels = std::max(2, processor.getTotalNumOutputChannels());
        processor.setRateAndBufferSizeDetails(reader.sampleRate(), block);
        processor.prepareToPlay(reader.sampleRate(), block);
        std::vector<float> interleaved(static_cast<size_t>(block) * static_cast<size_t>(fileChannels));
        juce::AudioBuffer<float> buffer(channels, block);
        juce::MidiBuffer midi;
        const double framesPerTick = reader.sampleRate() / 60.0;
        // Counts down the frames to the next tick. At 48000 Hz a tick is 800 frames: after one
        // 512-frame block 288 remain, after the second -224, so one tick fires and 576 remain. The
        // fraction carries over, so the pace does not drift.
        double untilTick = framesPerTick;
        for (int frames; (frames = reader.read(interleaved.data(), block)) > 0;)
        {
            // The last block may be short; the final `true` lets the buffer shrink without
            // reallocating.
            buffer.setSize(channels, frames, false, false, true);
            // Channels the file lacks repeat its last one, so a mono file feeds both sides; file
            // channels beyond the buffer's are dropped.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample(c, i, interleaved[static_cast<size_t>(i * fileChannels + std::min(c, fileChannels - 1))]);
            processor.processBlock(buffer, midi);
            // A loop, as one block can span several ticks: at 8000 Hz a tick is about 133 frames,
            // so the first 512-frame block fires three.
            for (untilTick -= frames; untilTick <= 0.0; untilTick += framesPerTick)
                onTick();
        }
        return {};
    }
    catch (const std::exception& e)
    {
        return path + ": " + e.what();
    }
}
} // namespace

const char* usage()
{
    return "usage: vt-shot OUT.png [--zoom Z] [--param NAME=VALUE ...] [--preset NAME] [--feed IN.wav] "
           "[--component NAME]";
}

std::string parseArguments(const std::vector<std::string>& arguments, ShotOptions& options)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        const bool takesValue = a == "--zoom" || a == "--param" || a == "--preset" || a == "--feed" || a == "--component";
        // Checked once here, so that each `++i` below stays within the arguments.
        if (takesValue && i + 1 >= arguments.size())
            return a + " needs a value";
        if (a == "--zoom")
        {
            float z = 0;
            if (!readFloat(arguments[++i], z) || z < 0.1f || z > 5.0f)
                return "--zoom takes a number from 0.1 to 5, not '" + arguments[i] + "'";
            options.zoom = z;
        }
        else if (a == "--param")
        {
            const auto& pair = arguments[++i];
            // The first '=' splits the pair, so a value may contain more of them and may be empty;
            // a name may not.
            const auto eq = pair.find('=');
            if (eq == std::string::npos || eq == 0)
                return "--param takes NAME=VALUE, not '" + pair + "'";
            options.parameters.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        }
        else if (a == "--preset")
            options.preset = arguments[++i];
        else if (a == "--feed")
            options.feed = arguments[++i];
        else if (a == "--component")
            options.component = arguments[++i];
        else if (!a.empty() && a[0] == '-')
            return "unknown option '" + a + "'";
        else if (options.output.empty())
            options.output = a;
        else
            return "more than one output file";
    }
    if (options.output.empty())
        return "no output file";
    return {};
}

Shot::Shot() = default;
Shot::~Shot()
{
    // JUCE expects an editor to be deleted before the processor it belongs to.
    editor.reset();
    processor.reset();
}

std::string takeShot(const ShotOptions& options, juce::Image& image)
{
    Shot shot;
    if (auto error = openShot(options, shot); !error.empty())
        return error;
    return paintShot(options, shot, image);
}

std::string openShot(const ShotOptions& options, Shot& shot)
{
    shot.processor = std::make_unique<VolumetraProcessor>();
    auto& processor = *shot.processor;

    // Presets and values as vt-render finds and reads them.
    try
    {
        // The preset goes first so that the single parameters override its values; when a
        // parameter is given twice, the later value stands.
        if (options.preset)
        {
            const vt_render::PresetChoice preset = vt_render::findPreset(processor.controller(), *options.preset);
            vt_render::applyPreset(processor, preset);
            shot.presetTaken = preset.name + " (" + preset.source + ")";
            shot.presetNote = preset.note;
        }
        for (const auto& [name, text] : options.parameters)
        {
            const vt_render::ParameterSetting setting = vt_render::parameterSetting(processor, name, text);
            setting.parameter->setValueNotifyingHost(setting.normalised);
        }
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    // The controller takes host changes on its tick; no message loop runs here.
    auto& controller = processor.controller();
    controller.timerCallback();

    shot.editor.reset(processor.createEditor());
    auto& editor = shot.editor;
    if (editor == nullptr)
        return "the processor made no editor";
    if (options.feed)
    {
        // The editor is open while the audio runs: the controller's 33 ms
        // tick delivers meters and waveform blobs, the display steps the scroll.
        auto* waveform = dynamic_cast<VolumetraEditor*>(editor.get()) != nullptr
                             ? &static_cast<VolumetraEditor*>(editor.get())->getFrame().waveform
                             : nullptr;
        int ticks = 0;
        const auto onTick = [&] {
            // Every second display tick: 60 / 2 gives 30 a second, the controller's 33 ms.
            if (++ticks % 2 == 0)
                controller.timerCallback();
            if (waveform != nullptr)
                waveform->tick();
        };
        if (auto error = feedThrough(processor, *options.feed, onTick); !error.empty())
            return error;
        // Delivers what the processor produced after the last controller tick, which the halved
        // pace may have left waiting.
        controller.timerCallback();
    }
    // The zoom of the shot only: the user's settings file keeps theirs.
    if (options.zoom)
        if (auto* volumetra = dynamic_cast<VolumetraEditor*>(editor.get()))
            volumetra->showAtZoom(*options.zoom);
    // No message loop runs here: the preset menu is built now rather than 100 ms later.
    if (auto* volumetra = dynamic_cast<VolumetraEditor*>(editor.get()))
        volumetra->getHeader().presetBar.timerCallback();
    return {};
}

std::string paintShot(const ShotOptions& options, Shot& shot, juce::Image& image)
{
    auto& editor = shot.editor;
    if (editor == nullptr)
        return "the processor made no editor";
    if (options.component)
    {
        auto* component = findByName(*editor, *options.component);
        if (component == nullptr)
            return "no component '" + *options.component + "'";
        image = snapshotWithin(*editor, *component);
    }
    else
    {
        image = snapshotWithin(*editor, *editor);
    }
    return {};
}

juce::Image snapshotWithin(juce::Component& root, juce::Component& component)
{
    // The component's own coordinates to the root's.
    juce::AffineTransform toRoot;
    // Climbs from the component to the root, adding each one's position and then its transform,
    // the order in which JUCE applies them. A component at (10, 20) in a parent at (5, 40) lands
    // at (15, 60). The root's own position is left out.
    for (auto* c = &component; c != nullptr && c != &root; c = c->getParentComponent())
    {
        toRoot = toRoot.translated(static_cast<float>(c->getX()), static_cast<float>(c->getY()));
        if (c->isTransformed())
            toRoot = toRoot.followedBy(c->getTransform());
    }
    // Rounded outwards, so a scaled edge at a fraction of a pixel is not cut off. The sizes below
    // are at least 1 because an empty component would give an invalid image.
    const auto area = component.getLocalBounds().toFloat().transformedBy(toRoot).getSmallestIntegerContainer();
    juce::Image image(juce::Image::ARGB, std::max(1, area.getWidth()), std::max(1, area.getHeight()), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    // Moves the area's top left corner to the image's origin: an area at (15, 60) is shifted by
    // (-15, -60).
    g.addTransform(toRoot.translated(static_cast<float>(-area.getX()), static_cast<float>(-area.getY())));
    component.paintEntireComponent(g, true);
    return image;
}

bool writePng(const juce::Image& image, const std::string& path)
{
    // A relative path is taken from the working directory; getChildFile leaves an absolute one as
    // it is.
    juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old image would stay in front of the new
    // one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    // Flushed before the status is read, since a write error can surface only when the buffer
    // reaches the disk.
    return out.openedOk() && png.writeImageToStream(image, out) && (out.flush(), out.getStatus().wasOk());
}
} // namespace vt_shot
