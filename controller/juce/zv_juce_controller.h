#pragma once
// The plug-in's controller: completes MpController with what depends on the
// host wrapper and the plug-in state. It owns the queue to the engine, runs
// the 33 ms message-thread timer (host automation in, the pending preset, the
// controller's own tick), makes the host-visible parameters, opens and closes
// host gestures, hands presets to the state manager and copies persistent
// values into the state manager's queue from the controller. The factory
// presets are the embedded ".xmlpreset" resources.
//
// The processor owns it: it constructs it with its state manager, calls
// Initialize once, binds each native parameter to the host parameter at the
// same position, and passes host automation and current presets in.

#include "controller/mp_controller.h"
#include "engine/processor_message_ques.h"
#include "plugin_state/processor_state_mgr.h"
#include "sdk/queue/inter_thread_que.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class AudioProcessor;
class AudioProcessorParameter;
}

class MpParameterJuce;

// Told when the host changed a host-visible parameter.
class IHasDirty
{
public:
    // Any thread; never blocks.
    virtual void setDirty() = 0;

protected:
    ~IHasDirty() = default;
};

class ZvJuceController : public MpController, public IHasDirty, public juce::Timer, public IProcessorMessageQues
{
public:
    static constexpr int queueToDspSize = 0x500000;
    static constexpr int timerIntervalMs = 33;

    explicit ZvJuceController(ProcessorStateMgrVst3& stateManager);
    // Stops every timer first (stopTimers).
    ~ZvJuceController() override;

    // Message thread, once, from the processor's constructor: parameters from
    // the embedded description, the preset list, the 33 ms timer.
    void Initialize(juce::AudioProcessor* processor);
    // The same from a given description text.
    void Initialize(juce::AudioProcessor* processor, const std::string& description);

    // Any thread: a host-visible parameter changed on the host's side.
    void setDirty() override { dirty_.store(true, std::memory_order_release); }

    // The thread that makes a preset current (the state manager's callback):
    // the next tick applies it; a later one replaces one still pending.
    void setInterruptPreset(PresetPtr preset);

    // The processor's host parameter at that position; null outside its list.
    juce::AudioProcessorParameter* hostParameterAt(int index) const;

    // The 33 ms tick.
    void timerCallback() override;

    // Any thread: stops the 33 ms tick and the timers of the controller and
    // of its parameters. When it returns none of their callbacks runs or
    // will run; off the message thread it holds that thread meanwhile, so the
    // caller must hold nothing a message may wait for. An owner that goes on
    // the host's thread calls it before anything a tick uses goes.
    void stopTimers();

    // --- queues as the engine sees them ------------------------------------------

    zmpi::hosting::IWriteableQue* MessageQueToGui() override { return &queueToGui; }
    void Service() override {}
    zmpi::hosting::interThreadQue* MessageQueToDsp() override { return &queueToDsp_; }
    zmpi::hosting::interThreadQue* ControllerToProcessorQue() { return &queueToDsp_; }
    zmpi::hosting::IWriteableQue* getQueueToDsp() override { return &queueToDsp_; }

    // --- MpController hooks ---------------------------------------------------------

    void OnStartupTimerExpired() override;
    void ParamGrabbed(MpParameter_native* p) override;
    // A preset text to make current; empty text is no preset and is ignored.
    void setPresetXmlFromSelf(const std::string& xml) override;
    void setPresetFromSelf(const DawPreset* preset) override;
    std::string loadNativePreset(std::wstring) override { return {}; }
    void saveNativePreset(const char*, const std::string&, const std::string&) override {}
    std::wstring getNativePresetExtension() override { return L"xmlpreset"; }
    // The embedded ".xmlpreset" resources in table order, parsed once per
    // process for each parameter description. Message thread; allocates.
    std::vector<presetInfo> scanFactoryPresets() override;
    // The same entries, but those of the usual form ("Preset" root) listed
    // from their root's attributes alone, their hashes left for later: an
    // instance need not read every preset in full to start. Message thread;
    // allocates.
    std::vector<presetInfo> listFactoryPresets() override;
    // The embedded resource whose file name is exactly fileName; empty when none.
    std::string getFactoryPresetXml(std::string fileName) override;
    std::wstring getCategoryOverride() override { return L"User"; }
    // The value goes to the engine; a persistent one also into the state
    // manager's queue, dropped when it does not fit.
    void ParamToDsp(MpParameter* p, int voice) override;
    void ResetProcessor() override {}
    void OnStartPresetChange() override {}
    void notifyDawLatencyChanged() override {}
    MpParameter* makeNativeParameter(int index, bool inverted) override;

    // Every host-visible parameter in creation order; the position is the
    // native tag (owned by the parameter list).
    std::vector<MpParameterJuce*> nativeParameters;

    juce::AudioProcessor* processor() const { return processor_; }
    ProcessorStateMgrVst3& stateManager() { return stateManager_; }

private:
    std::atomic<bool> dirty_{false};
    juce::AudioProcessor* processor_ = nullptr;
    zmpi::hosting::interThreadQue queueToDsp_{queueToDspSize};
    // Shared ownership: the state manager frees a preset only when nobody
    // else holds it, so the pending one stays valid until the tick takes it.
    std::atomic<PresetPtr> interruptPreset_;
    ProcessorStateMgrVst3& stateManager_;
};
