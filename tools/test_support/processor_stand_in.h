#pragma once
// What a test's stand-in for a JUCE processor does not use, filled in once:
// no editor, no programs, no state, no MIDI, a block that leaves its buffer
// as it is. A stand-in names itself and overrides what its test needs. Only
// for JUCE-linked tests.

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt_test
{
template <typename Base = juce::AudioProcessor>
class ProcessorStandIn : public Base
{
public:
    using Base::Base;

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};
} // namespace vt_test
