#include "plugin/processor/zv2juce_processor.h"

#include "controller/bundle/bundle_info.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "plugin/preset/parameter_description.h"
#include "runtime/patch_graph_builder.h"
#include "sdk/logger/logger.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kBypassName = "Bypass";

std::string patchText()
{
    return BundleInfo::instance().getResource("dsp.zv.xml");
}

// The host-visible parameters of the embedded description, in description
// order, with their ranges and defaults in real units.
std::vector<HostParameterSource> describedHostParameters()
{
    std::vector<HostParameterSource> out;
    const std::string text = BundleInfo::instance().getResource("parameters.zv.xml");
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return out;
    const tinyxml2::XMLElement* parameters = describedParameters(document);
    if (!parameters)
        return out;
    for (const auto* e = parameters->FirstChildElement("Parameter"); e; e = e->NextSiblingElement("Parameter"))
    {
        const ParameterDescription d = readParameterDescription(*e);
        if (d.isPrivate)
            continue;
        HostParameterSource s;
        s.handle = d.handle;
        s.name = WStringToUtf8(d.name);
        s.datatype = d.datatype;
        const std::string& raw = d.values.front();
        if (d.datatype == 8 || d.datatype == 9)
        {
            readEnumItems(d.enumList, s.items, s.itemValues);
            int32_t v = 0;
            if (raw.size() >= sizeof v)
                std::memcpy(&v, raw.data(), sizeof v);
            s.currentItemValue = v;
        }
        if (d.datatype == 4)
            s.currentReal = !raw.empty() && raw[0] != 0 ? 1.0 : 0.0;
        if (d.datatype == 6 && raw.size() == sizeof(float))
        {
            float v = 0.0f;
            std::memcpy(&v, raw.data(), sizeof v);
            s.currentReal = v;
        }
        s.lowest = d.rangeMinimum;
        s.highest = d.rangeMaximum;
        out.push_back(std::move(s));
    }
    return out;
}
} // namespace

ZV2JUCE_Processor::ZV2JUCE_Processor(AttributesFunction attributes)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      engine_(BuildDspGraph, patchText),
      midiConverter_([this](const zmpi::midi::message_view& message, int32_t position) {
          if (ZvAudioMaster* master = engine_.audioMaster())
              master->MidiIn(position, message.begin(), static_cast<int>(message.size()));
      }),
      stateManager_(static_cast<uint32_t>(BundleInfo::instance().getPluginId()))
{
    zv_logger::log("ZV2JUCE_Processor::ZV2JUCE_Processor() START. V1.1.104\n");
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    BundleInfo::instance().initPresetFolder("Qel Audio", "Volumetra");

    {
        const std::string text = BundleInfo::instance().getResource("parameters.zv.xml");
        tinyxml2::XMLDocument document;
        document.Parse(text.data(), text.size());
        tinyxml2::XMLNode* parameters = nullptr;
        if (tinyxml2::XMLElement* root = document.FirstChildElement("Controller"))
            if (tinyxml2::XMLElement* first = root->FirstChildElement())
                parameters = first->FirstChildElement("Parameters");
        stateManager_.init(parameters);
    }
    stateManager_.onPresetChanged = [this](const PresetPtr& preset) { onPresetChanged(preset); };

    setUpHostParameters(attributes);

    engine_.onRestartProcessor = [] {};
    zv_logger::log("ZV2JUCE_Processor::ZV2JUCE_Processor() END\n");
}

ZV2JUCE_Processor::~ZV2JUCE_Processor()
{
    stateManager_.onPresetChanged = nullptr;
}

void ZV2JUCE_Processor::setUpHostParameters(const AttributesFunction& attributes)
{
    const auto sources = describedHostParameters();
    paramStates_ = std::vector<paramState>(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        auto parameter = makeHostParameter(hostParameterId(static_cast<int>(i), wrapperType == wrapperType_LV2),
                                           sources[i], attributes);
        parameter->addListener(this);
        paramStates_[i].latestValue.store(parameter->getValue());
        paramStates_[i].sentValue = parameter->getValue();
        if (sources[i].name == kBypassName)
        {
            bypass_ = parameter.get();
            bypassIndex_ = static_cast<int>(i);
        }
        handles_.push_back(sources[i].handle);
        addParameter(parameter.release());
    }
}

juce::AudioProcessorEditor* ZV2JUCE_Processor::createEditor()
{
    return editorFactory();
}

juce::AudioProcessorParameter* ZV2JUCE_Processor::getBypassParameter() const
{
    return bypass_;
}

const juce::String ZV2JUCE_Processor::getProgramName(int)
{
    return {};
}

bool ZV2JUCE_Processor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layout.getMainInputChannelSet() == out;
}

void ZV2JUCE_Processor::getStateInformation(juce::MemoryBlock& block)
{
    const PresetPtr preset = stateManager_.getPreset();
    const std::string text = preset ? preset->toString(BundleInfo::instance().getPluginId(), {}, -1) : std::string();
    if (text.empty())
        block.reset();
    else
        block.replaceAll(text.data(), text.size());
}

void ZV2JUCE_Processor::setStateInformation(const void* data, int size)
{
    const std::string text(static_cast<const char*>(data), data && size > 0 ? static_cast<size_t>(size) : 0);
    if (zv_logger::is_log_enabled())
        zv_logger::log("ZV2JUCE_Processor::setStateInformation\n" + text + "\n\n");
    stateManager_.setPresetFromXml(text);
    restoreCount_.fetch_add(1);
}

void ZV2JUCE_Processor::onSetParameter(int handle, int field, RawView value, int voice)
{
    stateManager_.SetParameterFromProcessor(handle, field, value.data, static_cast<int32_t>(value.size), voice);
}

void ZV2JUCE_Processor::EnableIgnoreProgramChange()
{
    stateManager_.ignoreProgramChange.store(true);
}

void ZV2JUCE_Processor::latencyChanged(int samples)
{
    setLatencySamples(samples);
}

void ZV2JUCE_Processor::parameterValueChanged(int index, float value)
{
    if (index < 0)
        return;
    if (static_cast<size_t>(index) < paramStates_.size())
    {
        paramStates_[static_cast<size_t>(index)].latestValue.store(value, std::memory_order_relaxed);
        hostAutomation_.store(true, std::memory_order_release);
    }
}

void ZV2JUCE_Processor::holdForEngine(const PresetPtr& preset)
{
    std::lock_guard lock(engineHoldsMutex_);
    const uint64_t started = blockStarts_.load(std::memory_order_acquire);
    const uint64_t ended = blockEnds_.load(std::memory_order_acquire);
    for (auto& hold : engineHolds_)
        if (hold.supersededAtStart == 0)
            hold.supersededAtStart = started + 1;
    // An older preset is free once every block that began before it was
    // superseded has ended (supersededAtStart stores that count plus one).
    std::erase_if(engineHolds_, [ended](const EngineHold& h) { return h.supersededAtStart != 0 && ended + 1 >= h.supersededAtStart; });
    engineHolds_.push_back({preset, 0});
}

void ZV2JUCE_Processor::onPresetChanged(const PresetPtr& preset)
{
    if (!preset)
        return;
    holdForEngine(preset);
    engine_.setPresetUnsafe(preset.get());
}
