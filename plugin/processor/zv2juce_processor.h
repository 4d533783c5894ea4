#pragma once
// The audio processor the host's wrapper creates: it owns the engine shell,
// the controller and the state manager, publishes one host parameter per
// host-visible controller parameter, and carries audio, transport and host
// automation into the engine (prepareToPlay and processBlock in
// zv2juce_processor_audio.cpp).
//
// Threads: construction, state and program calls on the host's main thread
// (construction and destruction may also come on a thread of the host's own
// while the message thread runs: the timers start and stop holding it; and
// on several threads at once for several instances: what they share in the
// process is locked or made once, and the LV2 keeps JUCE's message thread,
// plugin_message_thread.h);
// processBlock on the audio thread (no lock, no allocation); the parameter
// listener on whatever thread the host uses, so it only stores atomics.

#include <juce_audio_processors/juce_audio_processors.h>

#include "controller/juce/zv_juce_controller.h"
#include "engine/shell_services.h"
#include "engine/vst_time_info.h"
#include "plugin/processor/host_parameters.h"
#include "plugin_state/engine_preset_holds.h"
#include "plugin_state/processor_state_mgr.h"
#include "runtime/synth_runtime.h"
#include "sdk/midi/midi_converter2.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class ZV2JUCE_Processor : public juce::AudioProcessor,
                          public juce::AudioProcessorParameter::Listener,
                          public IShellServices
{
public:
    struct paramState
    {
        // Latest normalised value from the host; written by the listener on
        // any thread, read by the audio thread.
        std::atomic<float> latestValue{0.0f};
        // The value last passed to the engine; the audio thread's, except
        // that the host's echo of a preset sets both (nothing to send).
        std::atomic<float> sentValue{0.0f};
    };

    // An empty controller makes the processor create its own, once its
    // members exist; an empty attributes function gives the default value
    // texts; an empty patch source the embedded patch.
    ZV2JUCE_Processor(std::unique_ptr<ZvJuceController> controller, AttributesFunction attributes,
                      SynthRuntime::PatchSource patch = {});
    ~ZV2JUCE_Processor() override;

    // --- juce::AudioProcessor ----------------------------------------------------
    const juce::String getName() const override { return "Volumetra"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // A host that bypasses without the bypass parameter: the dry signal,
    // delayed by the reported latency so that nothing moves in time.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // One program: the current state. Selecting it changes nothing; it is
    // named after the current preset ("Current settings" in the LV2 manifest,
    // written when no preset is current yet). Message thread.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& block) override;
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    // The host's bypass switch is the product's "Bypass" parameter.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // --- IShellServices ------------------------------------------------------------
    void onQueDataAvailable() override {}
    void flushPendingParameterUpdates() override {}
    void onSetParameter(int handle, int field, RawView value, int voice) override;
    void EnableIgnoreProgramChange() override;
    void latencyChanged(int samples) override;

    // --- juce::AudioProcessorParameter::Listener -----------------------------------
    void parameterValueChanged(int index, float value) override;
    void parameterGestureChanged(int, bool) override {}

    SynthRuntime& engine() { return engine_; }
    ZvJuceController& controller() { return *controller_; }
    const my_VstTimeInfo& engineTime() const { return engineTime_; }
    ProcessorStateMgrVst3& stateManager() { return stateManager_; }
    // The handle of each host parameter, by host index.
    const std::vector<int>& parameterHandles() const { return handles_; }
    // Number of host state restores so far.
    int restoreCount() const { return restoreCount_.load(); }

    std::function<juce::AudioProcessorEditor*()> editorFactory;

protected:
    // Any thread: stops the controller's and the state manager's timers; when
    // it returns no tick of this instance runs or will run. The first thing
    // the most derived destructor does. Off the message thread it holds that
    // thread meanwhile.
    void stopTimers();

    // The state manager's preset became current: to the engine, the controller
    // and the host parameters.
    void onPresetChanged(const PresetPtr& preset);

private:
    void setUpHostParameters(const AttributesFunction& attributes);
    // A host parameter's normalised value as the engine takes it: a choice's
    // as the value of the item the host shows. Audio thread; no allocation.
    float engineNormalised(size_t index, float hostValue) const;
    // Hands the preset to the engine, holding it while a block may read it.
    void handToEngine(const PresetPtr& preset);
    // JUCE's LV2 wrapper passes every block in a buffer of its own, made at
    // the longest block length: it shortens it to each block's length within
    // its memory, but lengthens it by allocating anew. After a block the
    // buffer goes back to the longest length, within the same memory and
    // with its channels where they are, so that no later block allocates.
    // Audio thread; never allocates.
    void restoreLv2BufferLength(juce::AudioBuffer<float>& buffer) const;
    void fillEngineTime();

    juce::AudioPlayHead::PositionInfo hostTransport_;
    my_VstTimeInfo engineTime_{};
    zmpi::midi_2_0::MidiConverter2 midiConverter_;
    ProcessorStateMgrVst3 stateManager_;
    // After the state manager: it refers to it, so it goes first.
    std::unique_ptr<ZvJuceController> controller_;
    // Last: closing its graph still reaches the controller's queues and the
    // state manager, so it goes before both.
    SynthRuntime engine_;
    std::atomic<bool> hostAutomation_{false};
    std::vector<paramState> paramStates_;
    std::vector<int> handles_;
    // The host-visible parameters by handle, fixed once the host parameters
    // are made: a preset that becomes current on the host's thread finds
    // them here, not in the controller's map, which the message thread grows.
    std::unordered_map<int, MpParameterJuce*> nativeByHandle_;
    // Per host parameter that is a choice, the engine's normalised value of
    // each item (the engine normalises over the parameter's range, the host
    // over its items); empty for the others.
    std::vector<std::vector<float>> engineItems_;
    std::atomic<int> restoreCount_{0};
    int blockSize_ = 0;
    double sampleRate_ = 0.0;
    juce::AudioProcessorParameter* bypass_ = nullptr;
    int bypassIndex_ = -1;

    // Presets handed to the engine stay alive while a block may read them.
    EnginePresetHolds engineHolds_;

    // A host bypass: the dry signal delayed by the reported latency.
    juce::AudioBuffer<float> bypassDelay_;
    int bypassDelayPosition_ = 0;
};
