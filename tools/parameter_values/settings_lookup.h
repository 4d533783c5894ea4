#pragma once
// The plug-in's host parameters and presets as the command lines of
// vt-render and vt-shot name them: parameters by their host names with
// values the shared parser reads, presets by name among the factory and the
// user presets (the controller's own list, as the editor's menu shows it) or
// by a preset file's path. Every refusal throws std::runtime_error with the
// line to show. Message thread; allocates.

#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/parameter_values/parameter_value.h"

class ZV2JUCE_Processor;
class ZvJuceController;

namespace vt_render
{
// A host parameter as the parser sees it: its range and unit from the
// processor, or its value texts.
vt_tools::ParameterDescription describeParameter(juce::RangedAudioParameter& parameter);

// The host parameters of the processor, in host order.
std::vector<juce::RangedAudioParameter*> hostParameters(juce::AudioProcessor& processor);

struct ParameterSetting
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalised = 0.0f;
};

// NAME=VALUE for the processor: the parameter by its host name and the value
// in its units or by a value text. An unknown name, or a value the
// parameter does not take, throws.
ParameterSetting parameterSetting(juce::AudioProcessor& processor, const std::string& name, const std::string& value);

// What --list-params prints: one line per host parameter, its name and
// range with unit, or its value texts.
std::string parameterList(juce::AudioProcessor& processor);

struct PresetChoice
{
    std::string name;
    std::string xml;
    // "factory", or the file it was read from.
    std::string source;
    // When other presets share the name: which one was taken and how to name
    // the others; empty otherwise.
    std::string note;
};

// A preset by what the command line gives:
// - a name: the preset of that name; when a factory and a user preset share
//   it, the factory one (it is the same on every machine), and the note says
//   so and names the other;
// - "factory:NAME" or "user:NAME": only among those;
// - a path (anything with a '/'): that preset file, in any format the
//   editor imports.
// Throws when nothing matches, or the file cannot be read or holds no
// preset.
PresetChoice findPreset(ZvJuceController& controller, const std::string& given);

// Applies the preset as the editor's preset bar does. Throws when the plug-in
// refuses it (another plug-in's preset).
void applyPreset(ZV2JUCE_Processor& processor, const PresetChoice& preset);

// What --list-presets prints: one line per preset, its name and where it
// comes from ("factory", or "user" and its file).
std::string presetList(ZvJuceController& controller);
} // namespace vt_render
