/*
 * Resolves what a command line names, a parameter with its value or a preset, against the live
 * processor and controller, and builds the listings of both. Parameters go through
 * describeParameter into the shared parser, and the parsed result is scaled to the host's 0 to 1
 * range. Presets are resolved by findPreset to checked XML, which applyPreset then hands to the
 * processor's state manager. Looking up changes no parameter; only applyPreset alters the
 * processor.
 */
#include "tools/parameter_values/settings_lookup.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "plugin/processor/zv2juce_processor.h"
#include "sdk/text/conversion.h"
#include "sdk/wav/wav_format.h"

namespace vt_render
{
namespace
{
constexpr const char* kListParameters = "vt-render --list-params lists them";
constexpr const char* kListPresets = "vt-render --list-presets lists them";

bool sameLetters(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// For a user preset this is the file name in UTF-8, which findPreset also offers as the way to
// name it.
std::string sourceOf(const MpController::presetInfo& entry)
{
    return entry.isFactory ? std::string("factory") : WStringToUtf8(entry.filename);
}

// The preset XML is only taken when it is one: a "Preset" element.
void checkPresetXml(const std::string& xml, const std::string& what)
{
    // An empty string is how a failed read arrives here, so it is told apart from XML that does
    // not parse. `what` opens each message and should name the preset or file.
    if (xml.empty())
        throw std::runtime_error(what + " cannot be read or is empty");
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error(what + " is not a preset: " + document.ErrorStr());
    if (!document.FirstChildElement("Preset"))
        throw std::runtime_error(what + " is not a preset: it holds no Preset element");
}

std::string readPresetFile(ZvJuceController& controller, const std::string& path)
{
    // The controller's reader says nothing about why it got nothing.
    errno = 0;
    std::ifstream probe(toPath(path), std::ios::binary);
    if (!probe)
        throw std::runtime_error("cannot read preset file '" + path + "': " +
                                 (errno != 0 ? std::strerror(errno) : "reason unknown"));
    // Opening may succeed and the reader still return nothing, so callers pass the result through
    // checkPresetXml.
    return controller.loadNativePresetAnyFormat(Utf8ToWstring(path));
}
} // namespace

vt_tools::ParameterDescription describeParameter(juce::RangedAudioParameter& p)
{
    vt_tools::ParameterDescription d;
    d.name = p.getName(256).toStdString();
    // Choices and switches are recognised by their JUCE class before the range is looked at. Their
    // lowest and highest keep the defaults, as the parser does not use them once texts is filled.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&p))
    {
        for (const auto& text : choice->choices)
            d.texts.push_back(text.toStdString());
        return d;
    }
    if (dynamic_cast<juce::AudioParameterBool*>(&p))
    {
        // The text at 0 comes first so that the index of a text is its step: off is 0, on is 1.
        d.texts = {p.getText(0.0f, 64).toStdString(), p.getText(1.0f, 64).toStdString()};
        return d;
    }
    const auto& range = p.getNormalisableRange();
    d.lowest = range.start;
    d.highest = range.end;
    // The unit is taken from the text shown at the middle of the range. A text that does not begin
    // with a finite number, or has more than a word after it, leaves the unit empty.
    d.unit = vt_tools::unitOfValueText(p.getText(0.5f, 64).toStdString());
    return d;
}

std::vector<juce::RangedAudioParameter*> hostParameters(juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> list;
    // Parameters that are not RangedAudioParameter are skipped, as they have no range to describe.
    // The pointers still belong to the processor and must not outlive it.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            list.push_back(ranged);
    return list;
}

ParameterSetting parameterSetting(juce::AudioProcessor& processor, const std::string& name, const std::string& value)
{
    for (auto* p : hostParameters(processor))
    {
        // The name must match exactly, case included; a match in other case only serves as the
        // hint below.
        if (p->getName(256).toStdString() != name)
            continue;
        const vt_tools::ParameterDescription d = describeParameter(*p);
        const vt_tools::ParsedValue parsed = vt_tools::parseParameterValue(d, value);
        if (!parsed.ok())
            throw std::runtime_error(parsed.error);
        // A step is divided by the last step: step 2 of 4 texts gives 2 / 3, about 0.667. A single
        // text would divide by zero, so it gives 0. A number goes through the parameter's own
        // conversion, which keeps any skew of its range.
        const float normalised = d.isChoice() ? (d.texts.size() > 1 ? static_cast<float>(parsed.value) /
                                                                           static_cast<float>(d.texts.size() - 1)
                                                                     : 0.0f)
                                              : p->convertTo0to1(static_cast<float>(parsed.value));
        // The setting is only returned; the caller has to apply it.
        return {p, normalised};
    }
    std::string hint;
    for (auto* p : hostParameters(processor))
        if (sameLetters(p->getName(256).toStdString(), name))
            hint = "; did you mean '" + p->getName(256).toStdString() + "'?";
    throw std::runtime_error("the plug-in has no parameter '" + name + "' (" + kListParameters + ")" + hint);
}

std::string parameterList(juce::AudioProcessor& processor)
{
    // All are described before a line is written, because the column width depends on the longest
    // name.
    std::vector<vt_tools::ParameterDescription> all;
    size_t width = 0;
    for (auto* p : hostParameters(processor))
    {
        all.push_back(describeParameter(*p));
        width = std::max(width, all.back().name.size());
    }
    std::string text;
    for (const auto& d : all)
        text += vt_tools::listLine(d, width) + "\n";
    return text;
}

PresetChoice findPreset(ZvJuceController& controller, const std::string& given)
{
    // A slash anywhere makes it a path, before any prefix or name is looked at.
    if (given.find('/') != std::string::npos)
    {
        PresetChoice choice;
        choice.source = given;
        choice.xml = readPresetFile(controller, given);
        checkPresetXml(choice.xml, "preset file '" + given + "'");
        tinyxml2::XMLDocument document;
        document.Parse(choice.xml.data(), choice.xml.size());
        // checkPresetXml has already found the Preset element, so it is not null here. The
        // attribute text belongs to `document` and is copied into choice.name before that goes out
        // of scope. Without a name, "/tmp/Warm.xml" becomes "Warm".
        const char* name = document.FirstChildElement("Preset")->Attribute("name");
        choice.name = name ? name : toPath(given).stem().string();
        return choice;
    }

    // "factory:" and "user:" narrow the search; a preset of that very name
    // (names may hold a colon) is found all the same.
    std::string name = given;
    int kind = 0; // 1 factory only, 2 user only
    for (const auto& [prefix, k] : {std::pair<std::string, int>{"factory:", 1}, {"user:", 2}})
        if (given.rfind(prefix, 0) == 0)
        {
            // "factory:Warm" gives the name "Warm" and kind 1; the prefix only counts at the very
            // start.
            name = given.substr(prefix.size());
            kind = k;
        }
    // Every preset of the name, the factory ones first (they are the same on
    // every machine); the one taken is the first of the kind asked for.
    std::vector<const MpController::presetInfo*> named;
    const auto gather = [&](const std::string& wanted) {
        for (const auto& entry : controller.presets)
            if (!entry.isSession && entry.name == wanted)
                named.push_back(&entry);
    };
    if (kind != 0)
    {
        // The whole text is tried as a name first. When it matches, kind returns to 0, as the
        // prefix was part of the name and must not filter.
        gather(given);
        if (!named.empty())
            kind = 0;
    }
    if (named.empty())
        gather(name);
    // Stable, so presets of one kind keep the controller's order and the first of them is the same
    // one on each call.
    std::stable_partition(named.begin(), named.end(), [](const MpController::presetInfo* e) { return e->isFactory; });
    const auto taken_ = std::find_if(named.begin(), named.end(), [&](const MpController::presetInfo* e) {
        // For kind 1 the entry must be a factory one, for kind 2 it must not be. The other kind
        // stays in `named`, because the note has to mention it.
        return kind == 0 || (kind == 1) == e->isFactory;
    });
    // Also reached when the name exists but only in the other kind: "factory:Warm" with just a
    // user preset Warm is refused.
    if (taken_ == named.end())
    {
        std::string hint;
        for (const auto& entry : controller.presets)
            if (!entry.isSession && sameLetters(entry.name, name) && entry.name != name)
                hint = "; did you mean '" + entry.name + "'?";
        const char* among = kind == 1 ? "no factory preset '" : kind == 2 ? "no user preset '" : "no preset '";
        throw std::runtime_error(among + name + "' (" + kListPresets + ")" + hint);
    }
    const MpController::presetInfo& taken = **taken_;
    // Only the pointer leaves the vector; `taken` refers to the controller's entry and stays
    // valid. What remains are the presets the note describes.
    named.erase(taken_);

    PresetChoice choice;
    choice.name = taken.name;
    choice.source = sourceOf(taken);
    const std::string what = "preset '" + taken.name + "' (" + choice.source + ")";
    choice.xml = taken.isFactory ? controller.getFactoryPresetXml(WStringToUtf8(taken.filename))
                                 : readPresetFile(controller, WStringToUtf8(taken.filename));
    checkPresetXml(choice.xml, what);
    // How to name each of the others.
    bool userNamed = false;
    // "user:NAME" picks the first user preset, so it is offered once, and only if a factory preset
    // was taken. With a factory Warm taken and two user ones, the first is named "user:Warm" and
    // the second by its file.
    for (const MpController::presetInfo* each : named)
    {
        const MpController::presetInfo& other = *each;
        std::string how;
        if (other.isFactory)
            how = "factory:" + other.name;
        else if (taken.isFactory && !userNamed)
        {
            how = "user:" + other.name;
            userNamed = true;
        }
        else
            how = sourceOf(other);
        choice.note += std::string(choice.note.empty() ? "" : "; ") + "the " + (other.isFactory ? "factory" : "user") +
                       " preset of that name" + (other.isFactory ? "" : " (" + sourceOf(other) + ")") +
                       " is taken with --preset \"" + how + "\"";
    }
    return choice;
}

void applyPreset(ZV2JUCE_Processor& processor, const PresetChoice& preset)
{
    // The state manager answers false for a preset it does not accept; this turns that into the
    // error the caller shows.
    if (!processor.stateManager().setPresetFromXml(preset.xml))
        throw std::runtime_error("preset '" + preset.name + "' (" + preset.source + ") belongs to another plug-in");
}

std::string presetList(ZvJuceController& controller)
{
    size_t width = 0;
    for (const auto& entry : controller.presets)
        width = std::max(width, entry.name.size());
    std::string text;
    for (const auto& entry : controller.presets)
    {
        if (entry.isSession)
            continue;
        std::string line = entry.name;
        line.resize(width + 2, ' ');
        text += line + (entry.isFactory ? "factory" : "user: " + sourceOf(entry)) + "\n";
    }
    return text;
}
} // namespace vt_render
