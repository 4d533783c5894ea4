#pragma once
// "ZV Patch Parameter Watcher": stores the values of module outputs bound to
// output parameters or host controls (meters, readouts) in those parameters,
// which carry them to the GUI side and the host. Each watched output feeds
// one input plug of the watcher (plugs 3, 4, ...). In a polyphonic container
// every voice has a clone that stores its own voice's values.

#include <vector>

#include "modules/framework/container_services.h"
#include "modules/framework/ug_base.h"

class dsp_patch_parameter_base;

class ug_patch_param_watcher : public ug_base, public IUgParameterWatcher
{
public:
    // "MIDI In", "MIDI Out", "Voice/VirtualVoiceId"; watched plugs follow.
    static constexpr int kVoiceIdPlug = 2;
    static constexpr int kFirstWatched = 3;

    ug_patch_param_watcher();
    static ZvModule* CreateObject() { return new ug_patch_param_watcher; }
    ug_base* Create() override { return new ug_patch_param_watcher; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    // Set-up; allocates. An output whose parameter cannot be found is not
    // watched.
    void CreatePlug(int number, UPlug* output) override;
    void CreateParameterPlug(int moduleHandle, int parameterId, UPlug* output) override;
    void RemoveDuplicateConnections() override;

    // Gives each watched parameter of texts or blobs room for the largest
    // value an event carries, in the voice slots this watcher stores, so that
    // no value it stores allocates. Build thread; allocates.
    int Open() override;
    // Audio thread; stores the value in the parameter.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    ug_base* Clone(CUGLookupList& lookup) override;

    const std::vector<dsp_patch_parameter_base*>& parameters() const { return parameters_; }
    int32_t voiceId = 0;

private:
    // The new input fed by `output`, not yet added when null is returned.
    UPlug* watch(UPlug* output);
    void unwatch(UPlug* plug);

    std::vector<dsp_patch_parameter_base*> parameters_; // entry i: plug 3 + i
};
