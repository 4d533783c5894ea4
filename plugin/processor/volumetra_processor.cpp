#include "plugin/processor/volumetra_processor.h"

#include "gui/editor/volumetra_editor.h"
#include "plugin_state/value_texts.h"

juce::AudioParameterFloatAttributes customizeParameter(int handle)
{
    const ValueTextFunction text = valueTextFunctionFor(handle);
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [text](float value, int maximumLength) { return juce::String(text(value, maximumLength)); });
}

// The controller is left to the base, which makes it once the state manager
// it refers to exists.
VolumetraProcessor::VolumetraProcessor(SynthRuntime::PatchSource patch)
    : ZV2JUCE_Processor(nullptr, customizeParameter, std::move(patch))
{
}

// No tick may run while the object's type changes under it, so the timers
// stop first. The engine's rebuild worker may still report a restart's
// latency to this object: it finishes next, before the base's destructor
// begins and with it the object's type changes under the worker's virtual
// call.
VolumetraProcessor::~VolumetraProcessor()
{
    stopTimers();
    engine().detachServices();
}

juce::AudioProcessorEditor* VolumetraProcessor::createEditor()
{
    return new VolumetraEditor(*this, &controller());
}

// The wrappers' entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VolumetraProcessor();
}
