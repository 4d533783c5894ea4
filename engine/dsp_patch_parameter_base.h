#pragma once
// The processing-side copy of one patch parameter (or of a host control the
// patch binds as a parameter): the value of every voice slot, and how a change
// travels on to module pins, the engine shell, MIDI automation output and the
// GUI side.
//
// No lock: set-up runs on the thread that builds the graph, everything else
// on the audio thread. Value changes of fixed-size types allocate nothing;
// text and blob values reuse their buffer unless they grow.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/event_processor.h"
#include "engine/patch_storage.h"
#include "sdk/core/raw_view.h"
#include "sdk/queue/queued_users.h"
#include "sdk/queue/streams.h"

class IDspPatchManager;
class InterfaceObject;
class IZvContainer;
class IZvShellDsp;
class TiXmlElement;
class Voice;
class ZvPlug;
struct parameter_description;

class dsp_patch_parameter_base : public dsp_msg_target, public zmpi::hosting::QueClient
{
public:
    // Queue record ids of the values and settings a parameter exchanges with
    // the GUI side.
    static constexpr int32_t kMsgValue = 0x70706300;      // "ppc\0"
    static constexpr int32_t kMsgAutomation = 0x43434944; // "CCID"
    static constexpr int32_t kMsgSysex = 0x43435358;      // "CCSX"
    static constexpr int32_t kMsgGrab = 0x47524142;       // "GRAB"
    static constexpr int32_t kMsgMetadata = 0x6D657461;   // "meta"
    static constexpr int32_t kMsgLearn = 0x6C65726E;      // "lern"

    // Voice slots a parameter can have: one per voice id.
    static constexpr int kMaxVoiceSlots = 128;
    static constexpr int32_t kNoAutomationValue = 2147483647;

    dsp_patch_parameter_base();
    ~dsp_patch_parameter_base() override;
    dsp_patch_parameter_base(const dsp_patch_parameter_base&) = delete;
    dsp_patch_parameter_base& operator=(const dsp_patch_parameter_base&) = delete;

    // --- per type ---

    void OnUiMsg(int id, zmpi::hosting::my_input_stream& stream) override;
    // Bit 0 of flags: from MIDI (ignored while grabbed); bits 0 and 1: mark
    // the change for the GUI side.
    virtual void vst_automate(int64_t time, int voice, float normalised, int flags) = 0;
    virtual bool typeIsVariableSize() = 0;
    virtual int typeSize() = 0;
    virtual int dataType() = 0;
    virtual void Initialize(TiXmlElement* element);
    virtual bool SetValueFromXml(const std::string& text, int voice, int patch) = 0;
    virtual std::string GetValueAsXml(int voice) = 0;
    virtual void SerialiseValue(zmpi::hosting::my_output_stream& out, int voice, int patch);
    virtual void SerialiseMetaData(zmpi::hosting::my_input_stream& in) = 0;
    virtual bool SerialiseValue(zmpi::hosting::my_input_stream& in, int voice, int patch);
    virtual bool CopyPlugValue(int voice, ZvPlug* plug) = 0;
    virtual float GetValueNormalised(int /*voice*/) { return 0.0f; }
    virtual void setValueNormalised(float normalised) = 0;
    virtual void InitializePatchMemory(const wchar_t* text) = 0;
    int queryQueMessageLength(int availableBytes) override;
    void getQueMessage(zmpi::hosting::my_output_stream& stream, int messageLength) override;
    virtual void setMetadataRangeMinimum(double value) = 0;
    virtual void setMetadataRangeMaximum(double value) = 0;
    virtual void setMetadataTextMetadata(std::wstring text) = 0;

    // --- set-up ---

    void setPatchMgr(IDspPatchManager* manager) { patchManager = manager; }
    // One storage of one patch slot per voice slot; at most kMaxVoiceSlots.
    void createPatchMemory(int voiceCount);
    // Set-up from a module's own parameter description and pin, in place of
    // Initialize: never reported to the GUI side.
    void setUpFromDsp(parameter_description* description, InterfaceObject* pin);
    // Output plugs only; anything else is ignored.
    void ConnectPin2(ZvPlug* plug);
    void RegisterHandle(int newHandle);

    // --- values, without side effects ---

    virtual bool SetValueRaw2(const void* data, int size, int patch = 0, int voice = 0);
    RawView GetValueRaw2(int patch = 0, int voice = 0);
    int GetValueRaw(const void*& data, int patch, int voice);
    const void* SerialiseForEvent(int voice, int& size);
    void SetGrabbed(bool held) { grabbed = held; }
    bool isTiming() const { return automationId >= 0x08000000 && automationId <= 0x0A000000; }

    int voiceSlotCount() const { return static_cast<int>(patchMemory.size()); }
    // Null for a slot the parameter does not have.
    PatchStorageBase* storage(int voiceSlot);
    // Room for values of up to `bytes` in the first `voiceSlots` voice slots
    // (see PatchStorageBase::reserveRoom). Build thread; allocates.
    void reserveValueRoom(int voiceSlots, size_t bytes);

    // --- passing changes on ---

    // The caller stored the value already (presets, state, host controls).
    virtual void OnValueChangedFromGUI(int voice, bool initialUpdate);
    void OnValueChanged(int voice, int64_t time, bool initialUpdate);
    void SendValue(int64_t time, int voice, bool initialUpdate);
    void SendValuePt2(int64_t time, Voice* voice, bool initialUpdate);
    void SendValuePoly(int64_t time, int physicalVoice, RawView value, bool initialUpdate);
    void vst_automate2(int64_t time, int voice, const void* data, int size, int flags);
    void UpdateOutputParameter(int voice, ZvPlug* plug);
    void UpdateUI(bool fromGui, int voice);
    void setAutomation(int id, bool notifyGui);
    void outputMidiAutomation(int voice);

    IZvContainer* Container() const;

    // Host controls whose change needs a new graph (voices, oversampling,
    // patch cables, silence optimisation).
    static bool needsRestart(int32_t hostControl);

    // --- fields ---

    int32_t parameterIndex = -1;
    IDspPatchManager* patchManager = nullptr;
    int32_t automationId = -1;
    std::wstring automationSysex;
    bool grabbed = false;
    bool isPolyphonic = false;
    bool isPolyphonicGate = false;
    int32_t hostControl = -1;
    std::vector<PatchStorageBase*> patchMemory; // owned, one per voice slot
    bool changedByDsp = false;
    bool sdk2BackwardCompatibility = false;
    std::vector<ZvPlug*> outputPlugs;
    std::array<int32_t, kMaxVoiceSlots> automationLastValues;
    bool noGuiUpdates = false;
    IZvContainer* voiceContainer = nullptr;
    int32_t moduleHandle = -1;
    int32_t moduleParameterId = 0;
    bool persistant = true;
    bool ignoreProgramChange = false;
    IZvShellDsp* shell = nullptr;

protected:
    // The voice slot a voice argument addresses.
    int slotOf(int voice) const { return isPolyphonic ? voice : 0; }
    // Dirty bit and a queue request, unless GUI updates are off.
    void markForGui(int voiceSlot, bool fromDsp);
    // The common end of normalised automation once the value is stored.
    void afterAutomatedChange(int64_t time, int voice, int flags);
    void afterNormalisedSet();

private:
    void sendToPins(int64_t time, Voice* voice, int voiceSlot, bool initialUpdate);
    // The time on the clock of the plug's container, one block later for a
    // plug of the secondary setter.
    int64_t plugTime(ZvPlug* plug, int64_t time, bool initialUpdate) const;
    void readPolyphonicValues(zmpi::hosting::my_input_stream& stream);
    // Reads past one value of this type; false when the stream cannot hold it.
    bool skipValue(zmpi::hosting::my_input_stream& stream);
    void initialiseValues(TiXmlElement* element);
};
