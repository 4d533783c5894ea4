#pragma once
// Turns a parsed patch description into the module graph of one audio master:
// the top container, the patch's modules and sub-containers, their
// connections and the host input and output modules. Runs before the graph is
// opened, on a graph no other thread touches yet. Allocates.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TiXmlDocument;
class IZvAudioMaster;
class TiXmlElement;
class ZvAudioMaster;
class ug_base;
class ug_container;

using PatchPresetStates = std::vector<std::pair<int, std::string>>;

// Builds the patch's graph: a Document/DSP element, a top container and a
// container inside it for the host's audio. Throws std::runtime_error with
// the reason when the patch has none of these or names a module the registry
// does not know (lines to unknown modules or pins are skipped); the engine's
// own exceptions (a feedback loop) pass through. On a throw or false the
// master holds whatever was built and must not be opened.
bool BuildDspGraph(ZvAudioMaster& master, TiXmlDocument& document, const PatchPresetStates& presetStates);

// Builds the Modules and then the Lines of `element` into `container` (an
// unknown module type throws std::runtime_error naming it); the new
// modules take their parameters from `parameterContainer` and record
// `parentModule` as the module that encloses them. `master` is the one the
// container runs under: an oversampler's inner master builds what it runs.
// A container whose host control 23 asks for oversampling is built inside an
// oversampler (factor limited by the sample rate, filter from host control
// 24, 7 without one).
void BuildModules(IZvAudioMaster& master, ug_container* container, ug_container* parameterContainer,
                  TiXmlElement* element, ug_base* parentModule, const PatchPresetStates& presetStates);

// Creates "VST Output" and "VST Input" and wires them to the plugs of the main
// container (the first container of the top container). False without one.
bool SetupVstIO(ZvAudioMaster& master);

// Changes plug defaults of a built graph while it runs: the high 32 bits of
// each key name a module by its handle, the low 32 bits one of its plugs by
// index, and that plug's default becomes the text (UPlug::SetDefault2).
// Entries that name no module or no plug of it are skipped. Runs on the
// thread that runs the graph.
void ApplyPinDefaultChanges(ZvAudioMaster& master, const std::unordered_map<int64_t, std::string>& changes);
