#pragma once
// The concrete controller as the processor holds it: a state manager read
// from the same description, and a stand-in for the processor's host
// parameters (one float parameter per native parameter, bound by position)
// whose listener records what the host is told: values, gesture begins and
// ends, and whether a value was a preset's echo.

#include "bundle/bundle_info.h"
#include "controller/juce/mp_parameter_juce.h"
#include "controller/juce/zv_juce_controller.h"
#include "tools/test_support/processor_stand_in.h"
#include "tools/test_support/scoped_environment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vt_test
{
// What the host saw, in order.
struct HostEvent
{
    enum Kind { value, begin, end } kind;
    int index;
    float normalised = 0.0f;
    bool presetEcho = false;
    friend bool operator==(const HostEvent&, const HostEvent&) = default;
    friend void PrintTo(const HostEvent& e, std::ostream* os)
    {
        *os << (e.kind == value ? "value" : e.kind == begin ? "begin" : "end") << "(" << e.index;
        if (e.kind == value)
            *os << ", " << e.normalised << (e.presetEcho ? ", preset" : "");
        *os << ")";
    }
};

inline HostEvent hostValue(int index, float n, bool presetEcho = false)
{
    return {HostEvent::value, index, n, presetEcho};
}
inline HostEvent hostBegin(int index) { return {HostEvent::begin, index}; }
inline HostEvent hostEnd(int index) { return {HostEvent::end, index}; }

// Only the host-parameter list of a processor.
class HostParameterStandIn : public vt_test::ProcessorStandIn<>, private juce::AudioProcessorParameter::Listener
{
public:
    HostParameterStandIn() : ProcessorStandIn(BusesProperties()) {}

    void addParameters(int count, std::vector<MpParameterJuce*>* boundTo)
    {
        for (int i = 0; i < count; ++i)
        {
            auto p = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID(juce::String(i), 1),
                                                                 juce::String(i), 0.0f, 1.0f, 0.0f);
            p->addListener(this);
            addParameter(p.release());
        }
        bound_ = boundTo;
    }

    std::vector<HostEvent> events;

    const juce::String getName() const override { return "stand-in"; }

private:
    void parameterValueChanged(int index, float n) override
    {
        const bool echo = bound_ && index < static_cast<int>(bound_->size()) && (*bound_)[index]->isApplyingPreset();
        events.push_back(hostValue(index, n, echo));
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        events.push_back(starting ? hostBegin(index) : hostEnd(index));
    }

    std::vector<MpParameterJuce*>* bound_ = nullptr;
};

inline std::string juceShippedDescription()
{
    return BundleInfo::instance().getResource("parameters.zv.xml");
}

class JuceControllerTest : public ::testing::Test
{
protected:
    JuceControllerTest()
    {
        environment.set("XDG_CONFIG_HOME", folder.string());
        environment.set("XDG_DATA_HOME", folder.string());
    }

    // The controller as the processor builds it, from `description`, its
    // native parameters bound to the first `hostParameters` host parameters
    // (all of them when negative).
    ZvJuceController& make(const std::string& description = juceShippedDescription(), int hostParameters = -1)
    {
        tinyxml2::XMLDocument document;
        document.Parse(description.data(), description.size());
        tinyxml2::XMLNode* parameters = nullptr;
        if (tinyxml2::XMLElement* root = document.FirstChildElement("Controller"))
            if (tinyxml2::XMLElement* first = root->FirstChildElement())
                parameters = first->FirstChildElement("Parameters");
        state.init(parameters);
        state.onPresetChanged = [this](const PresetPtr& preset) { controller->setInterruptPreset(preset); };
        controller = std::make_unique<ZvJuceController>(state);
        controller->Initialize(&host, description);
        const int count = hostParameters < 0 ? static_cast<int>(controller->nativeParameters.size()) : hostParameters;
        host.addParameters(count, &controller->nativeParameters);
        for (int i = 0; i < count && i < static_cast<int>(controller->nativeParameters.size()); ++i)
            controller->nativeParameters[static_cast<size_t>(i)]->bindHostParameter(host.getParameters()[i]);
        return *controller;
    }

    // What the processor's listener does with a host change.
    void hostSets(int index, float n)
    {
        controller->nativeParameters[static_cast<size_t>(index)]->setFromHost(n);
        controller->setDirty();
    }

    MpParameterJuce& native(int index) { return *controller->nativeParameters[static_cast<size_t>(index)]; }

    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder folder;
    ScopedEnvironment environment;
    ProcessorStateMgrVst3 state{0x56543031};
    HostParameterStandIn host;
    std::unique_ptr<ZvJuceController> controller;
};
} // namespace vt_test
