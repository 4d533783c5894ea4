// The patch manager's stand-in inside an oversampler: forwards to the
// enclosing manager on the outer clock.

#include "engine/dsp_patch_manager.h"

#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"

// The container argument is not kept: everything the proxy needs is reached through the
// oversampler.
DspPatchManagerProxy::DspPatchManagerProxy(IZvContainer*, IZvOversampler* owner)
    : oversampler(owner)
{
}

IDspPatchManager* DspPatchManagerProxy::enclosing() const
{
    // The manager is asked for on each call and not cached. When there is none, the forwarding
    // methods do nothing or return null.
    return oversampler ? oversampler->oversamplerPatchManager() : nullptr;
}

int64_t DspPatchManagerProxy::outerTime(int64_t time) const
{
    const int factor = oversampler ? oversampler->oversamplingFactor() : 1;
    const int64_t offset = oversampler ? oversampler->oversamplingClockOffset() : 0;
    // The offset is taken off before the division. With factor 4 and offset 64, inner time 464
    // gives (464 - 64) / 4 = 100, and 467 gives 100 too, since the division drops the remainder.
    // Without an oversampler the time is unchanged, and a factor of zero or less only removes the
    // offset, which avoids dividing by zero.
    return factor > 0 ? (time - offset) / factor : time - offset;
}

void DspPatchManagerProxy::OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                                  bool flag)
{
    if (IDspPatchManager* m = enclosing())
        m->OnMidi(state, outerTime(time), message, size, flag);
}

void DspPatchManagerProxy::vst_Automation(IZvContainer* target, int64_t time, int automationId, float normalised,
                                          bool toHostControls, bool toParameters)
{
    if (IDspPatchManager* m = enclosing())
        m->vst_Automation(target, outerTime(time), automationId, normalised, toHostControls, toParameters);
}

dsp_patch_parameter_base* DspPatchManagerProxy::GetHostControl(int hostControl, int moduleHandle)
{
    // Lookups and connections carry no time stamp, so their arguments pass through unchanged. The
    // returned parameter belongs to the enclosing manager.
    IDspPatchManager* m = enclosing();
    return m ? m->GetHostControl(hostControl, moduleHandle) : nullptr;
}

dsp_patch_parameter_base* DspPatchManagerProxy::ConnectHostControl(HostControls hostControl, ZvPlug* plug)
{
    IDspPatchManager* m = enclosing();
    return m ? m->ConnectHostControl(hostControl, plug) : nullptr;
}

void DspPatchManagerProxy::ConnectHostControl2(HostControls hostControl, ZvPlug* plug)
{
    if (IDspPatchManager* m = enclosing())
        m->ConnectHostControl2(hostControl, plug);
}

dsp_patch_parameter_base* DspPatchManagerProxy::ConnectParameter(int handle, ZvPlug* plug)
{
    IDspPatchManager* m = enclosing();
    return m ? m->ConnectParameter(handle, plug) : nullptr;
}

std::unique_ptr<FeedbackTrace> DspPatchManagerProxy::InitSetDownstream(IZvContainer* forContainer)
{
    IDspPatchManager* m = enclosing();
    // Ownership of the trace passes straight through to the caller; null also stands for having no
    // enclosing manager.
    return m ? m->InitSetDownstream(forContainer) : nullptr;
}

void DspPatchManagerProxy::setupContainerHandles(IZvContainer* forContainer)
{
    // The parameters live in the enclosing manager, so it is there that their voiceContainer is
    // set to the inner container.
    if (IDspPatchManager* m = enclosing())
        m->setupContainerHandles(forContainer);
}

dsp_patch_parameter_base* DspPatchManagerProxy::GetParameter(int moduleHandle, int moduleParamId)
{
    IDspPatchManager* m = enclosing();
    return m ? m->GetParameter(moduleHandle, moduleParamId) : nullptr;
}
