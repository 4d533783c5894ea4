#include "plugin/processor/zv2juce_processor.h"

#include "bundle/bundle_info.h"
#include "controller/juce/message_thread_hold.h"
#include "controller/juce/mp_parameter_juce.h"
#include "controller/juce/zv_juce_controller.h"
#include "engine/module_factory.h"
#include "plugin/processor/plugin_message_thread.h"
#include "engine/zv_audio_master.h"
#include "runtime/patch_graph_builder.h"
#include "sdk/core/plug_data_type.h"
#include "sdk/logger/logger.h"
#include "sdk/text/conversion.h"


#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kBypassName = "Bypass";
constexpr const char* kCurrentSettingsProgramName = "Current settings";

std::string embeddedPatch()
{
    return BundleInfo::instance().getResource("dsp.zv.xml");
}

HostParameterSource sourceOf(MpParameterJuce& p)
{
    HostParameterSource s;
    s.handle = p.handle;
    s.name = WStringToUtf8(p.name);
    s.datatype = p.datatype;
    if (p.datatype == DT_INT || p.datatype == DT_INT64)
    {
        readEnumItems(p.enumList, s.items, s.itemValues);
        const std::string raw = p.rawValues.empty() ? std::string() : p.rawValues.front();
        int32_t v = 0;
        if (raw.size() >= sizeof v)
            std::memcpy(&v, raw.data(), sizeof v);
        s.currentItemValue = v;
    }
    s.lowest = p.normalisedToReal(0.0);
    s.highest = p.normalisedToReal(1.0);
    s.currentReal = p.getValueReal();
    return s;
}
} // namespace

ZV2JUCE_Processor::ZV2JUCE_Processor(std::unique_ptr<ZvJuceController> controller, AttributesFunction attributes,
                                     SynthRuntime::PatchSource patch)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      hostTransport_(),
      midiConverter_([this](const zmpi::midi::message_view& message, int32_t position) {
          if (ZvAudioMaster* master = engine_.masterForBlock())
              master->MidiIn(position, message.begin(), static_cast<int>(message.size()));
      }),
      stateManager_(static_cast<uint32_t>(BundleInfo::instance().getPluginId())),
      controller_(std::move(controller)),
      engine_(BuildDspGraph, patch ? std::move(patch) : SynthRuntime::PatchSource(embeddedPatch))
{
    zv_logger::log("ZV2JUCE_Processor::ZV2JUCE_Processor() START. V1.1.104\n");
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    BundleInfo::instance().initPresetFolder("Qel Audio", "Volumetra");

    // Read once per process and shared with the controller, which reads the
    // same text below.
    const auto description = sharedParameterDescription(BundleInfo::instance().getResource("parameters.zv.xml"));

    // From here the instance's timers run. A host may create it on a thread
    // of its own while the message thread runs other instances' timers: the
    // timer service is the message thread's, and a first tick must not find
    // the instance half made. The controller is made under the same hold, so
    // that its own (for the timer service) costs no second wait for the
    // message thread, which looks for messages only every millisecond.
    const MessageThreadHold hold;
    // Made here, not by the caller: the state manager it refers to exists now.
    if (!controller_)
        controller_ = std::make_unique<ZvJuceController>(stateManager_);
    engine_.setQueues(controller_.get());
    stateManager_.init(description->table);
    stateManager_.onPresetChanged = [this](const PresetPtr& preset) { onPresetChanged(preset); };
    // Diagnostic snapshots are frozen in the block loop and written here.
    stateManager_.onTick = [this] { engine_.serviceSnapshot(); };

    controller_->Initialize(this);
    setUpHostParameters(attributes);
    controller_->setPreset(stateManager_.getPreset().get());

    engine_.onRestartProcessor = [] {};
    // LV2 hosts may make and free instances on several threads at once.
    // Held last, once JUCE's timers of the instance exist: what JUCE makes
    // before the hold, it may still count when the hold ends.
    if (wrapperType == wrapperType_LV2)
        holdPluginMessageThread();
    zv_logger::log("ZV2JUCE_Processor::ZV2JUCE_Processor() END\n");
}

ZV2JUCE_Processor::~ZV2JUCE_Processor()
{
    stopTimers();
    // A restart the last block handed to the engine's worker may still be
    // building: it reports its latency to this object, which is going (the
    // product's processor has waited for it already).
    engine_.detachServices();
    stateManager_.onPresetChanged = nullptr;
    stateManager_.onTick = nullptr;
}

void ZV2JUCE_Processor::stopTimers()
{
    // The host may delete the instance on a thread of its own (JUCE's LV2
    // wrapper on Linux does) while a tick of it runs on the message thread:
    // the hold waits for that tick, and none starts afterwards.
    const MessageThreadHold hold;
    controller_->stopTimers();
    stateManager_.StopAllTimers();
}

void ZV2JUCE_Processor::setUpHostParameters(const AttributesFunction& attributes)
{
    const auto& natives = controller_->nativeParameters;
    paramStates_ = std::vector<paramState>(natives.size());
    engineItems_.assign(natives.size(), {});
    for (size_t i = 0; i < natives.size(); ++i)
    {
        MpParameterJuce& native = *natives[i];
        const HostParameterSource source = sourceOf(native);
        if (!source.items.empty() && native.rangeMaximum != native.rangeMinimum)
            for (const int item : source.itemValues)
                engineItems_[i].push_back(static_cast<float>(std::clamp(
                    (item - native.rangeMinimum) / (native.rangeMaximum - native.rangeMinimum), 0.0, 1.0)));
        const bool lv2 = wrapperType == wrapperType_LV2;
        auto parameter = makeHostParameter(hostParameterId(static_cast<int>(i), lv2), source, attributes, lv2);
        juce::AudioProcessorParameter* host = parameter.get();
        addParameter(parameter.release());
        native.bindHostParameter(host);
        handles_.push_back(native.handle);
        nativeByHandle_.emplace(native.handle, &native);
        host->addListener(this);
        if (source.name == kBypassName)
            bypass_ = host;
    }
    for (size_t i = 0; i < natives.size(); ++i)
    {
        const float x = MpParameterJuce::hostNormalised(natives[i]->getNormalized(), natives[i]->reversed);
        paramStates_[i].latestValue.store(x);
        paramStates_[i].sentValue.store(x);
    }
}

float ZV2JUCE_Processor::engineNormalised(size_t index, float hostValue) const
{
    const std::vector<float>& items = engineItems_[index];
    if (items.empty())
        return hostValue;
    // The nearest item, as the host's choice parameter rounds.
    const size_t last = items.size() - 1;
    const auto item = static_cast<size_t>(std::lround(std::clamp(hostValue, 0.0f, 1.0f) * static_cast<float>(last)));
    return items[std::min(item, last)];
}

juce::AudioProcessorEditor* ZV2JUCE_Processor::createEditor()
{
    return editorFactory();
}

juce::AudioProcessorParameter* ZV2JUCE_Processor::getBypassParameter() const
{
    // JUCE's LV2 wrapper sets the bypass parameter from its lv2:enabled port
    // at every block, over what the host set the parameter to: there the
    // port bypasses through processBlockBypassed and the parameter stays
    // the host's.
    return wrapperType == wrapperType_LV2 ? nullptr : bypass_;
}

const juce::String ZV2JUCE_Processor::getProgramName(int index)
{
    // The one program is the state the plug-in is in: a host shows it under
    // the name of the preset it came from, never another preset's.
    if (std::max(index, 0) != 0)
        return {};
    // The LV2 wrapper asks only when it writes its manifest, whose program
    // preset selects this program and so changes nothing.
    if (wrapperType == wrapperType_LV2)
        return kCurrentSettingsProgramName;
    return juce::String::fromUTF8(controller_->currentPresetName().c_str());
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
    const auto& natives = controller_->nativeParameters;
    MpParameterJuce* native = static_cast<size_t>(index) < natives.size() ? natives[static_cast<size_t>(index)] : nullptr;
    const bool echo = native && native->isApplyingPreset();
    if (native && !echo)
    {
        native->setFromHost(value);
        controller_->setDirty();
    }
    if (static_cast<size_t>(index) < paramStates_.size())
    {
        paramState& s = paramStates_[static_cast<size_t>(index)];
        s.latestValue.store(value, std::memory_order_relaxed);
        if (echo)
            // The engine takes the preset itself; its echo is no edit to send.
            s.sentValue.store(value, std::memory_order_relaxed);
        else
            hostAutomation_.store(true, std::memory_order_release);
    }
}

void ZV2JUCE_Processor::handToEngine(const PresetPtr& preset)
{
    engineHolds_.handOver(preset, [this](const DawPreset* p) { engine_.setPresetUnsafe(p); });
}

void ZV2JUCE_Processor::onPresetChanged(const PresetPtr& preset)
{
    if (!preset)
        return;
    handToEngine(preset);
    controller_->setInterruptPreset(preset);
    const bool keepMarked = preset->ignoreProgramChangeActive && !preset->isInitPreset;
    for (const auto& [handle, value] : preset->params)
    {
        const auto found = nativeByHandle_.find(handle);
        if (found == nativeByHandle_.end())
            continue;
        MpParameterJuce* p = found->second;
        if ((keepMarked && p->ignoreProgramChange) || p->datatype != value.dataType || value.rawValues.empty())
            continue;
        p->updateDawUnsafe(value.rawValues.front());
    }
}
