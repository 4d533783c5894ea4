#pragma once
// "ZV Voice Host Control Fanout": carries the direct-path host controls of a
// voice-control container (gate, trigger, pitch, velocities, voice activity,
// pedals, per-voice expression) to the module inputs bound to them. The voice
// allocator writes note and controller values straight into its outputs, one
// per host control; the plugs deliver them per voice. It also plays the notes
// that waited for a free voice (event 20).

#include <vector>

#include "modules/framework/ug_base.h"

class ug_voice_host_control_fanout : public ug_base, public IUgVoiceHostControlFanout
{
public:
    enum Pin
    {
        MidiIn,
        MidiOut,
        FirstOutput,
    };

    static ZvModule* CreateObject() { return new ug_voice_host_control_fanout; }
    ug_base* Create() override { return new ug_voice_host_control_fanout; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    // While the graph is built: one output per host control, shared by every
    // input bound to it, registered with the container's voice allocator.
    void ConnectDirectPathHostControl(IUgContainer* voiceControlContainer, HostControls hostControl,
                                      UPlug* input) override;
    std::unique_ptr<FeedbackTrace> PropagatePolyphonicDownstream() override;
    ug_base* Clone(CUGLookupList& lookup) override;

    int Open() override;
    // Sends the values of the outputs still marked pending.
    void BroadcastInitialValues();
    void HandleEvent(ZorvaneEvent* e) override;
    int calcDelayCompensation() override;
    int calcReportedLatency() override { return calcDelayCompensation(); }

    // The host control of each dynamic output, in plug order.
    std::vector<int32_t> hostControls;
};
