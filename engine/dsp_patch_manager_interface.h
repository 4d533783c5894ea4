#pragma once
// The processing-side keeper of a container's patch parameters, as the rest of
// the engine calls it. Owned and deleted by its container.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/feedback_trace.h"
#include "engine/host_controls.h"

namespace zmpi::hosting
{
class my_input_stream;
}

class DawPresetView;
class IZvContainer;
class VoiceControlState;
class ZvPlug;
class dsp_patch_parameter_base;

class IDspPatchManager
{
public:
    virtual ~IDspPatchManager() = default;

    virtual void InitializeAllParameters() = 0;
    // The message is a pointer and a byte count, so its length comes from size and not from a
    // terminator.
    virtual void OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                        bool fromMidiCv) = 0;
    virtual void SendInitialUpdates() = 0;
    virtual void OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream) = 0;
    virtual void vst_Automation(IZvContainer* container, int64_t time, int automationId, float normalised,
                                bool toHostControls, bool toParameters) = 0;
    virtual void vst_Automation2(int64_t time, int automationId, const void* data, int size) = 0;
    virtual void setParameterNormalized(int64_t time, int index, float normalised, int flags) = 0;
    // The second argument is a parameter handle here, but a position in the index table in
    // setParameterNormalized. Both are plain ints, so the compiler will not catch a mix-up.
    virtual void setParameterNormalizedDaw(int64_t time, int handle, float normalised, int flags) = 0;
    virtual void setPreset(const DawPresetView* preset) = 0;
    // With building set, values are stored without notifying the parameters of a change.
    virtual void setPresetState(const std::string& xml, bool building) = 0;
    virtual void getPresetState(std::string& xml, bool forRestart) = 0;
    virtual dsp_patch_parameter_base* GetHostControl(int hostControl, int moduleHandle) = 0;
    virtual dsp_patch_parameter_base* createPatchParameter(int typeId) = 0;
    virtual dsp_patch_parameter_base* ConnectHostControl(HostControls hostControl, ZvPlug* plug) = 0;
    virtual void ConnectHostControl2(HostControls hostControl, ZvPlug* plug) = 0;
    virtual dsp_patch_parameter_base* ConnectParameter(int handle, ZvPlug* plug) = 0;
    virtual std::unique_ptr<FeedbackTrace> InitSetDownstream(IZvContainer* container) = 0;
    virtual void setMidiChannel(int channel) = 0;
    virtual int getMidiChannel() = 0;
    virtual void setMidiCvVoiceControl() = 0;
    virtual void vst_setAutomationId(dsp_patch_parameter_base* parameter, int automationId) = 0;
    virtual IZvContainer* Container() = 0;
    virtual void setupContainerHandles(IZvContainer* container) = 0;
    virtual dsp_patch_parameter_base* GetParameter(int moduleHandle, int moduleParamId) = 0;
};
