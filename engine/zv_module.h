#pragma once
// What the engine core needs of the graph's modules, pins, containers and
// patch automators. The module framework's `ug_base`, `UPlug`, `ug_container`
// and `ug_patch_automator` derive from these and add their own behaviour;
// the engine reaches them only through what is declared here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/direction.h"
#include "engine/event_processor.h"
#include "engine/feedback_trace.h"
#include "engine/host_controls.h"
#include "sdk/core/plug_data_type.h"
#include "sdk/core/raw_view.h"

class AudioMasterBase;
class IDspPatchManager;
class InterfaceObject;
class IZvAutomatorOutput;
class IZvContainer;
class IZvParameterSetter;
class IZvPatchAutomator;
class Module_Info;
class Voice;
class ZvModule;
class dsp_patch_parameter_base;
struct my_VstTimeInfo;

// Plug flag bits read by the engine core.
constexpr int32_t PF_PENDING_CHANGE = 0x0020;
constexpr int32_t PF_PARAMETER = 0x0080;
constexpr int32_t PF_HOST_CONTROL = 0x0100;
constexpr int32_t PF_POLYPHONIC = 0x0400;
constexpr int32_t PF_SECONDARY_SETTER = 0x0800;
constexpr int32_t PF_VOICE_HOST_CONTROL = 0x1000;

// Base of every pin of the graph (`UPlug`).
class ZvPlug
{
public:
    ZvPlug(ZvModule* owner, EDirection direction, EPlugDataType datatype)
        : owner(owner), direction(direction), datatype(datatype)
    {
    }
    virtual ~ZvPlug() = default;
    ZvPlug(const ZvPlug&) = delete;
    ZvPlug& operator=(const ZvPlug&) = delete;

    // Gives this plug and every plug connected to it the buffer.
    virtual void AssignBuffer(float* buffer);

    // Keeps the raw value as the last value and queues it at `time` on every
    // connected plug. The polyphonic form reaches only the connected plugs
    // whose module carries that voice number. The framework's plugs do the
    // delivering; a bare plug delivers nothing.
    virtual void Transmit(int64_t /*time*/, int /*size*/, const void* /*data*/) {}
    virtual void TransmitPolyphonic(int64_t /*time*/, int /*voice*/, int /*size*/, const void* /*data*/) {}
    // The last value transmitted, as the raw bytes of the plug's datatype
    // (enum: 16 bits).
    virtual RawView lastValueRaw() const { return {}; }
    // Marks the modules downstream of this input as reached by voices; a trace
    // when the walk meets a voice source, else null.
    virtual std::unique_ptr<FeedbackTrace> PPSetDownstream() { return nullptr; }

    ZvModule* UG() const { return owner; }
    bool isOutput() const { return direction == DR_OUT; }

    ZvModule* owner;
    int16_t plugIndex = -1;
    EDirection direction;
    EPlugDataType datatype;
    float* buffer = nullptr;
    std::vector<ZvPlug*> connections; // in connection order, not owned
    int32_t flags = 0;
};

// Base of every engine module (`ug_base`).
class ZvModule : public EventProcessor
{
public:
    ZvModule() = default;
    ~ZvModule() override;

    // Lists the module with its audio master and posts graph start at time 0.
    virtual int Open();
    virtual void Close();
    // Type 17 runs the delayed call; the framework handles the rest.
    void HandleEvent(ZorvaneEvent* e) override;
    virtual void BypassRedundentModules(int /*voice*/) {}
    virtual int getReportedSelfLatency() const { return latency; }
    // A CPU parent's call once per measurement period (from CpuFunc);
    // an oversampler collects its inner graph's figures here.
    virtual float OnCpuMeasure(float period) { return period; }
    // The name the module is shown with; the framework's modules have one.
    virtual std::wstring DisplayName() const { return {}; }
    // The patch manager that holds this module's parameters.
    virtual IDspPatchManager* get_patch_manager();
    // Appends one new pin description per pin, in pin order; the caller owns
    // them. Modules that take their pins from their description list none.
    virtual void ListInterface2(std::vector<InterfaceObject*>& /*pins*/) {}

    // Appends the plug (taking ownership) and sets its index.
    void AddPlug(ZvPlug* plug);
    ZvPlug* plug(int index) const
    {
        return index >= 0 && index < static_cast<int>(plugs.size()) ? plugs[static_cast<size_t>(index)]
                                                                     : nullptr;
    }
    // Suspends the module when nothing is pending for it.
    void SleepMode();

    std::vector<ZvPlug*> plugs; // owned; a plug's index is its position
    IZvContainer* parentContainer = nullptr;
    IZvContainer* parameterContainer = nullptr;
    ZvModule* parentModule = nullptr; // enclosing inline container or oversampler
    Module_Info* moduleInfo = nullptr;
    int32_t voiceNumber = -1;
    int32_t latency = 0;
    ZvModule* cloneOf = this;
    ZvModule* nextClone = nullptr;
    ZvModule* cpuParent = nullptr;
};

// One voice of a container (`Voice`): its modules, the voice id (MIDI key or
// voice id of a polyphonic gate) it plays and its position in the container's
// voice list. The voice allocator keeps the rest of its state.
class Voice
{
public:
    Voice() = default;
    explicit Voice(int32_t number) : voiceNumber(number) {}
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Free for a new note: suspended, or awake without a note.
    bool isFree() const { return voiceState == kSuspended || (voiceState == kAwake && noteNum == -1); }
    bool isHeld() const { return noteOffTime == INT64_MAX; }

    static constexpr int32_t kSuspended = 0;
    static constexpr int32_t kAwake = 1;
    static constexpr int32_t kMuted = 2; // stolen or killed, fading out

    std::vector<ZvModule*> modules; // owned, in execution order once sorted
    // Release time; INT64_MAX while held, 0 once suspended.
    int64_t noteOffTime = -1;
    int64_t noteOnTime = 0;
    int16_t noteNum = -1;
    int32_t voiceState = kAwake;
    int32_t voiceNumber = 0;
    float outputLevel = 1.0f;
    // Since when the voice has been quiet; INT64_MAX while it sounds.
    int64_t quietSince = INT64_MAX;
    // The last value sent on "Voice/Active".
    float voiceActive = 0.0f;
    bool sostenutoHeld = false;
    bool opened = false;
};

// What the engine asks of a container (`ug_container`, which is also a module).
// The voice operations are those of the container's voice list (`VoiceList`).
class IZvContainer
{
public:
    virtual ZvModule* containerModule() = 0;
    virtual IDspPatchManager* get_patch_manager() = 0;
    // A time on the clock of container `from` converted to this one's clock.
    virtual int64_t CalculateOversampledTimestamp(IZvContainer* from, int64_t time) = 0;

    // The voice that holds the note (voice id); null when none does.
    virtual Voice* GetVoice(int16_t /*note*/) { return nullptr; }
    virtual void VoiceAllocationNoteOn(int64_t /*time*/, int /*note*/, int /*voiceId*/) {}
    virtual void VoiceAllocationNoteOff(int64_t /*time*/, int /*note*/) {}
    // A change of the allocation mode (14) or portamento (40) host control.
    virtual void OnVoiceControlChanged(HostControls /*hostControl*/, int /*size*/, const void* /*data*/) {}

    // The nearest voice container, this one outwards.
    virtual IZvContainer* getVoiceControlContainer() { return this; }
    // The container that holds this one; null at top level.
    virtual IZvContainer* enclosingContainer() { return nullptr; }
    // Connects a module's host-control pin, asking outwards as needed.
    virtual void ConnectHostControl(HostControls /*hostControl*/, ZvPlug* /*plug*/) {}
    // The container's parameter setter, made on first use.
    virtual IZvParameterSetter* GetParameterSetter() { return nullptr; }
    virtual IZvPatchAutomator* patchAutomator() { return nullptr; }
    // The "MIDI Automator Output" module; null when the container has none.
    virtual IZvAutomatorOutput* automatorOutput() { return nullptr; }

protected:
    ~IZvContainer() = default;
};

// What the engine asks of a patch automator (`ug_patch_automator`).
class IZvPatchAutomator
{
public:
    virtual void UpdateTempo(my_VstTimeInfo* timeInfo) = 0;
    // The container whose patch manager the automator serves.
    virtual IZvContainer* automatorContainer() = 0;
    // From now on the automator sends tempo and transport.
    virtual void setTempoTransmit() {}
    // The channel it passes MIDI on from; -1 every channel.
    virtual void setMidiChannel(int /*channel*/) {}

protected:
    ~IZvPatchAutomator() = default;
};

// What the engine asks of a container's "MIDI Automator Output" module
// (`ug_patch_automator_out`).
class IZvAutomatorOutput
{
public:
    // One parameter change as a MIDI message of the automation id's kind;
    // `lastValue` suppresses repeats of an equal value.
    virtual void SendAutomation2(float normalised, int voiceOrController, int automationId,
                                 const wchar_t* sysexTemplate, int* lastValue) = 0;
    virtual void sendProgramChange(int program) = 0;

protected:
    ~IZvAutomatorOutput() = default;
};

// What the engine asks of a container's parameter setter module
// (`ug_patch_param_setter`).
class IZvParameterSetter
{
public:
    // Gives the setter an output plug feeding `input` and hands it to the
    // parameter (`ConnectPin2`).
    virtual void ConnectHostParameter(dsp_patch_parameter_base* parameter, ZvPlug* input) = 0;

protected:
    ~IZvParameterSetter() = default;
};

// What a patch-manager proxy asks of its oversampler (`ug_oversampler`): inner
// clock = outer clock × factor + offset.
class IZvOversampler
{
public:
    virtual int oversamplingFactor() = 0;
    virtual int64_t oversamplingClockOffset() = 0;
    // The patch manager of the container that encloses the oversampler.
    virtual IDspPatchManager* oversamplerPatchManager() = 0;
    // The audio master of the graph it runs inside; a snapshot writes that
    // graph's modules right after the oversampler's own record.
    virtual AudioMasterBase* innerAudioMaster() { return nullptr; }

protected:
    ~IZvOversampler() = default;
};
