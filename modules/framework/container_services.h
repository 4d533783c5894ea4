#pragma once
// What a module asks of the container that holds it beyond the engine's
// container face: the default setter, the binding of parameter pins and
// watched outputs, and the voice bookkeeping that voice events update.
// `ug_container` provides it; the voice index of these calls always names a
// voice of the container's list.

#include <cstdint>
#include <memory>

#include "engine/host_controls.h"
#include "engine/zv_module.h"

class UPlug;
class ug_base;

class IUgContainer : public IZvContainer
{
public:
    // Built on first use.
    virtual ug_base* GetDefaultSetter() = 0;
    // Takes a module the wiring or a build pass adds (appended to the last
    // voice) and becomes its parent container; the container owns it.
    virtual void AddUG(ug_base* module) = 0;
    // An adder for a second source into an input of the datatype, added to
    // this container; null for a datatype without one (only audio has one).
    // This form builds "Float Adder2".
    virtual ug_base* InsertAdder(EPlugDataType datatype);

    // A module input fed by the parameter setter with a module parameter.
    virtual void ConnectParameterInput(int moduleHandle, int parameterId, UPlug* input) = 0;
    // Module outputs watched by the parameter watcher.
    virtual void WatchHostControlOutput(HostControls hostControl, UPlug* output) = 0;
    virtual void WatchParameterOutput(int moduleHandle, int parameterId, UPlug* output) = 0;

    // Voices.
    virtual void suspendVoice(int64_t time, int voiceIndex) = 0;
    // The time from which the voice has been silent; INT64_MAX for never.
    virtual int64_t voiceSilenceStart(int voiceIndex) = 0;
    virtual void setVoiceSilenceStart(int voiceIndex, int64_t time) = 0;
    virtual void setVoicePeakLevel(int voiceIndex, float level) = 0;
    virtual void voiceDoneCheck(int voiceIndex, int64_t time) = 0;

    // The parameter setter's partners: the second setter (made on first use)
    // that feeds modules upstream of MIDI automation, one voice refresh step,
    // and the dummy MIDI route from the nearest patch automator that orders
    // a setter after it. A container without voices or automation has none.
    virtual IZvParameterSetter* GetParameterSetterSecondary() { return nullptr; }
    virtual void DoVoiceRefresh() {}
    virtual void RouteDummyPinToPatchAutomator(UPlug* /*input*/) {}

protected:
    ~IUgContainer() = default;
};

// What the module framework asks of a parameter setter module beyond the
// engine's face (`ug_patch_param_setter`).
class IUgParameterSetter : public IZvParameterSetter
{
public:
    // Moves one output, with the parameter feeding it, to the container's
    // secondary setter, whose values arrive one block later.
    virtual void TransferConnectiontoSecondary(UPlug* output) = 0;
    // A new output feeding `input` with the module parameter of the setter's
    // patch manager.
    virtual void ConnectParameter(int moduleHandle, int parameterId, UPlug* input) = 0;
    // "Voice/VirtualVoiceId" into `input`, per voice of that container.
    virtual void ConnectVoiceHostControl(IUgContainer* voiceControlContainer, HostControls hostControl,
                                         UPlug* input) = 0;

protected:
    ~IUgParameterSetter() = default;
};

// What a container asks of its parameter watcher (`ug_patch_param_watcher`).
class IUgParameterWatcher
{
public:
    // Watches a module output bound to a host control or a patch parameter.
    virtual void CreatePlug(int hostControl, UPlug* output) = 0;
    virtual void CreateParameterPlug(int moduleHandle, int parameterId, UPlug* output) = 0;
    virtual void RemoveDuplicateConnections() = 0;

protected:
    ~IUgParameterWatcher() = default;
};

// What a container asks of its voice host-control fanout
// (`ug_voice_host_control_fanout`).
class IUgVoiceHostControlFanout
{
public:
    virtual void ConnectDirectPathHostControl(IUgContainer* voiceControlContainer, HostControls hostControl,
                                              UPlug* input) = 0;
    // Marks what its polyphonic outputs feed; a trace when that meets a
    // voice source.
    virtual std::unique_ptr<FeedbackTrace> PropagatePolyphonicDownstream() = 0;

protected:
    ~IUgVoiceHostControlFanout() = default;
};

// What a container asks of its "MIDI Automator Output" module beyond the
// engine's face.
class IUgAutomatorOutput
{
public:
    virtual void setAutomator(ug_base* automator) = 0;
    virtual void setMidiChannel(int channel) = 0;

protected:
    ~IUgAutomatorOutput() = default;
};

// What the wiring asks of an oversampler: a plug of its own that a patch
// cable crossing its boundary at `innerPlug` connects to outside.
class IOversamplerCables
{
public:
    virtual UPlug* routePatchCableOut(UPlug* innerPlug) = 0;

protected:
    ~IOversamplerCables() = default;
};

// An audio master that runs inside a module: an oversampler's inner master.
// Walking outward through these reaches the top-level audio master.
class IInnerAudioMaster
{
public:
    // The module that owns this audio master and runs in the next one out.
    virtual ug_base* ownerModule() = 0;

protected:
    ~IInnerAudioMaster() = default;
};
