#pragma once
// Screenshots of the editor without a window: the real processor and editor,
// optionally a WAV fed through the processor first so meters show signal,
// then the editor (or one named component of it) painted into an image.
// Message thread; needs an initialised JUCE GUI (no display is used).

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VolumetraProcessor;
namespace juce
{
class AudioProcessorEditor;
}

namespace vt_shot
{
struct ShotOptions
{
    std::string output;
    std::optional<float> zoom;
    std::vector<std::pair<std::string, std::string>> parameters; // name, value as vt-render takes it
    std::optional<std::string> preset;
    std::optional<std::string> feed;
    std::optional<std::string> component;
};

// Reads the command line (without the program name). Answers the error text,
// empty when the options are sound.
std::string parseArguments(const std::vector<std::string>& arguments, ShotOptions& options);

// The usage line.
const char* usage();

// The processor with its editor open, the editor going first.
struct Shot
{
    Shot();
    ~Shot();
    std::unique_ptr<VolumetraProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // The preset applied: its name and where it comes from; and, when
    // others share its name, how to name them.
    std::string presetTaken;
    std::string presetNote;
};

// Builds processor and editor and applies the options up to the painting:
// presets and parameter values as vt-render finds and reads them, the zoom
// for this shot only (the editor's settings file is not written by it).
// Answers the error text, empty on success.
std::string openShot(const ShotOptions& options, Shot& shot);

// Paints the open editor, or the component the options name.
std::string paintShot(const ShotOptions& options, Shot& shot, juce::Image& image);

// openShot, then paintShot.
std::string takeShot(const ShotOptions& options, juce::Image& image);

// The component's paint as it appears in the editor (its transforms
// included), cut to its own area.
juce::Image snapshotWithin(juce::Component& root, juce::Component& component);

// Writes a PNG; false when the file cannot be written.
bool writePng(const juce::Image& image, const std::string& path);
} // namespace vt_shot
