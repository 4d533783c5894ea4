#pragma once
// "VST Output": where the top-level patch hands audio and MIDI to the host.
// It copies its audio inputs into the host's output buffers span by span,
// fades the whole output linearly over 50 ms when asked, collects outgoing
// MIDI in its ring, keeps per-channel silence bookkeeping and reports the
// plug-in's latency.

#include <cstdint>
#include <vector>

#include "engine/special_io_module.h"
#include "modules/framework/midi_buffer3.h"
#include "modules/framework/ug_base.h"

class ug_vst_out : public ug_base, public ISpecialIoModuleAudioOut
{
public:
    ug_vst_out();

    static ZvModule* CreateObject() { return new ug_vst_out; }
    ug_base* Create() override { return new ug_vst_out; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; allocates the host output pointers and channel bits.
    int Open() override;

    // Audio thread; never allocate.
    void ChooseProcess();
    void sub_process_check_mode(int bufferOffset, int sampleFrames);
    // 0 copies; 1 fades from the stored gain by the step.
    template <int Fading> void subProcessTemplate(int bufferOffset, int sampleFrames);
    void HandleEvent(ZorvaneEvent* e) override;
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    // Audio plug j writes host buffer j; none beyond the host's count.
    void setIoBuffers(float* const* outputs, int count) override;
    int getAudioOutputCount() override;
    bool sendsMidi() override;
    MidiBuffer3* getMidiOutputBuffer() override { return &midiOut_; }
    void startFade(bool fadeOut) override;
    // Clears the changed bits; no channel is ever reported silent (0).
    int64_t getSilenceFlags(int first, int count) override;
    int getOverallPluginLatencySamples() override;

    float gain() const { return gain_; }
    bool channelSilent(int channel) const { return silent_.at(static_cast<size_t>(channel)); }
    bool channelChanged(int channel) const { return changed_.at(static_cast<size_t>(channel)); }

private:
    MidiBuffer3 midiOut_;
    std::vector<float*> hostOutputs_;
    float gain_ = 1.0f;
    float targetGain_ = 1.0f;
    float gainStep_ = 0.0f;
    int hostChannels_ = 0;
    std::vector<bool> silent_;
    std::vector<bool> changed_;
};
