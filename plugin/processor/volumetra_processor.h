#pragma once
// The product's processor: the plug-in processor with the product's value
// texts for its float parameters.

#include "plugin/processor/zv2juce_processor.h"

class VolumetraProcessor : public ZV2JUCE_Processor
{
public:
    // An empty patch source runs the embedded patch.
    explicit VolumetraProcessor(SynthRuntime::PatchSource patch = {});
    ~VolumetraProcessor() override;

    // The product's editor window.
    juce::AudioProcessorEditor* createEditor() override;
};

// The value-text settings of the float host parameter with that handle.
juce::AudioParameterFloatAttributes customizeParameter(int handle);
