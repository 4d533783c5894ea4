#pragma once
// "ZV Patch Parameter Setter": carries patch parameters and per-voice host
// controls into the module inputs bound to them. Each bound input gets one
// output plug of the setter (plugs 2, 3, ...), which the parameter, or the
// voice list of a container, writes into; the plug machinery delivers the
// values time-stamped. In a polyphonic container the setter also runs the
// voice refresh timer.

#include <vector>

#include "modules/framework/container_services.h"
#include "modules/framework/ug_base.h"

class dsp_patch_parameter_base;

class ug_patch_param_setter : public ug_base, public IUgParameterSetter
{
public:
    // Where one output plug's values come from: a parameter, or for a
    // per-voice host control its voice-control container.
    struct connectionInfo
    {
        dsp_patch_parameter_base* parameter = nullptr;
        IUgContainer* container = nullptr;
        int hostControl = -1;
    };

    // The first two plugs are "MIDI In" and "MIDI Out"; outputs follow.
    static constexpr int kFirstOutput = 2;

    ug_patch_param_setter();
    static ZvModule* CreateObject() { return new ug_patch_param_setter; }
    ug_base* Create() override { return new ug_patch_param_setter; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    // Set-up, on the thread that builds the graph. Allocates.
    void ConnectParameter(dsp_patch_parameter_base* parameter, UPlug* input);
    // A parameter the patch manager does not have leaves the input alone.
    void ConnectParameter(int moduleHandle, int parameterId, UPlug* input) override;
    // Inputs bound to the same host parameter share one output.
    void ConnectHostParameter(dsp_patch_parameter_base* parameter, ZvPlug* input) override;
    void ConnectVoiceHostControl(IUgContainer* voiceControlContainer, HostControls hostControl,
                                 UPlug* input) override;
    void TransferConnectiontoSecondary(UPlug* output) override;
    // The same, to a given secondary setter.
    void TransferConnectiontoSecondary(UPlug* output, ug_patch_param_setter* secondary);

    // Audio thread: sets the value directly on the connected polyphonic
    // modules of that voice. Allocates only for values past the event's room.
    void setPolyPin(int64_t time, int plugIndex, int voice, int datatype, int size, const void* data);

    int Open() override;
    void HandleEvent(ZorvaneEvent* e) override;
    ug_base* Clone(CUGLookupList& lookup) override;
    void ReRoutePlugs() override;

    const std::vector<connectionInfo>& records() const { return records_; }
    int refreshPeriod() const { return refreshPeriod_; }

private:
    UPlug* addOutputFor(UPlug* input, int32_t extraFlags);
    void renumberPlugs();

    std::vector<connectionInfo> records_; // one per output plug, in order
    int refreshPeriod_ = 0;
};
