#pragma once
// The processing-side keeper of a container's patch parameters: creates them
// from the patch description, registers and connects them, feeds them host
// values, MIDI and presets, and writes and reads the container's parameter
// state as XML.
//
// No lock. Build-time operations run on the thread that builds the graph;
// automation, MIDI, presets and controller messages on the audio thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/dsp_patch_manager_interface.h"

class IZvOversampler;
class TiXmlElement;

class DspPatchManager : public IDspPatchManager
{
public:
    // Controller message ids addressed to the manager.
    static constexpr int32_t kMsgIgnoreProgramChange = 0x45495043; // "EIPC"
    static constexpr int32_t kMsgMidiChannel = 0x73657463;          // "setc"

    explicit DspPatchManager(IZvContainer* container);
    ~DspPatchManager() override;

    // The container's build of its manager from the patch-manager element:
    // "MidiChannel" (-1 when absent), then one parameter per child of
    // "Parameters" by its "DataType" (children of unknown types are skipped),
    // then the saved state when there is one. The datatypes of skipped
    // children go to `skippedTypes` when given.
    void Build(const TiXmlElement* element, const std::string* savedState,
               std::vector<int>* skippedTypes = nullptr);
    DspPatchManager(const DspPatchManager&) = delete;
    DspPatchManager& operator=(const DspPatchManager&) = delete;

    void InitializeAllParameters() override;
    // MIDI 1.0 bytes or one MIDI 2.0 packet in wire order.
    void OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                bool flag) override;
    void SendInitialUpdates() override;
    void OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream) override;
    void vst_Automation(IZvContainer* container, int64_t time, int automationId, float normalised,
                        bool toHostControls, bool toParameters) override;
    void vst_Automation2(int64_t time, int automationId, const void* data, int size) override;
    void setParameterNormalized(int64_t time, int index, float normalised, int flags) override;
    void setParameterNormalizedDaw(int64_t time, int handle, float normalised, int flags) override;
    void setPreset(const DawPresetView* preset) override;
    void setPresetState(const std::string& xml, bool building) override;
    void getPresetState(std::string& xml, bool forRestart) override;
    dsp_patch_parameter_base* GetHostControl(int hostControl, int moduleHandle) override;
    dsp_patch_parameter_base* createPatchParameter(int typeId) override;
    dsp_patch_parameter_base* ConnectHostControl(HostControls hostControl, ZvPlug* plug) override;
    void ConnectHostControl2(HostControls hostControl, ZvPlug* plug) override;
    dsp_patch_parameter_base* ConnectParameter(int handle, ZvPlug* plug) override;
    std::unique_ptr<FeedbackTrace> InitSetDownstream(IZvContainer* container) override;
    void setMidiChannel(int channel) override { midiChannel = channel; }
    int getMidiChannel() override { return midiChannel; }
    void setMidiCvVoiceControl() override { midiCvVoiceControl = true; }
    void vst_setAutomationId(dsp_patch_parameter_base* parameter, int automationId) override;
    IZvContainer* Container() override { return container; }
    void setupContainerHandles(IZvContainer* container) override;
    dsp_patch_parameter_base* GetParameter(int moduleHandle, int moduleParamId) override;

    virtual dsp_patch_parameter_base* GetParameter(int handle);

    // The first parameter of that host control whose module handle is the
    // container's (-1 for a null container) or -1.
    dsp_patch_parameter_base* GetParameter(IZvContainer* container, HostControls hostControl);

    // Largest "Index" the index table takes; a higher one is not listed.
    static constexpr int kMaxParameterIndex = 0xFFFF;

    std::vector<dsp_patch_parameter_base*> parameters; // owned
    dsp_patch_parameter_base* learnParameter = nullptr;
    std::multimap<int32_t, dsp_patch_parameter_base*> automationMap;
    IZvContainer* container;
    int32_t midiChannel = -1;
    std::vector<dsp_patch_parameter_base*> parametersByIndex;
    int16_t controllerValues[32] = {};
    uint16_t rpnNumber = 0xFFFF;
    uint16_t nrpnNumber = 0xFFFF;
    std::map<int32_t, int32_t> dataEntryValues;
    bool midiCvVoiceControl = false;
    bool ignoreProgramChange = false;

private:
    void onMidi2(IZvContainer* target, int64_t time, const unsigned char* message, int size, bool flag);
    void onMidi1(IZvContainer* target, int64_t time, const unsigned char* message, int size, bool flag);
    void onControlChange(IZvContainer* target, int64_t time, int controller, int value, bool flag);
    void onSysex(IZvContainer* target, int64_t time, const unsigned char* message, int size, bool flag);
    void applyStateValues(dsp_patch_parameter_base* parameter, const TiXmlElement* param, bool building);
    // The handle of the container's module, -1 for none.
    static int containerHandle(IZvContainer* container);
};

// Stands in for a patch manager inside an oversampler whose container has
// none of its own: forwards to the enclosing manager, converting time stamps
// from the oversampled clock to the outer one.
class DspPatchManagerProxy : public IDspPatchManager
{
public:
    DspPatchManagerProxy(IZvContainer* container, IZvOversampler* oversampler);

    void InitializeAllParameters() override {}
    void OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                bool flag) override;
    void SendInitialUpdates() override {}
    void OnUiMsg(int, zmpi::hosting::my_input_stream&) override {}
    void vst_Automation(IZvContainer* container, int64_t time, int automationId, float normalised,
                        bool toHostControls, bool toParameters) override;
    void vst_Automation2(int64_t, int, const void*, int) override {}
    void setParameterNormalized(int64_t, int, float, int) override {}
    void setParameterNormalizedDaw(int64_t, int, float, int) override {}
    void setPreset(const DawPresetView*) override {}
    void setPresetState(const std::string&, bool) override {}
    void getPresetState(std::string&, bool) override {}
    dsp_patch_parameter_base* GetHostControl(int hostControl, int moduleHandle) override;
    dsp_patch_parameter_base* createPatchParameter(int) override { return nullptr; }
    dsp_patch_parameter_base* ConnectHostControl(HostControls hostControl, ZvPlug* plug) override;
    void ConnectHostControl2(HostControls hostControl, ZvPlug* plug) override;
    dsp_patch_parameter_base* ConnectParameter(int handle, ZvPlug* plug) override;
    std::unique_ptr<FeedbackTrace> InitSetDownstream(IZvContainer* container) override;
    void setMidiChannel(int) override {}
    int getMidiChannel() override { return 0; }
    void setMidiCvVoiceControl() override {}
    void vst_setAutomationId(dsp_patch_parameter_base*, int) override {}
    IZvContainer* Container() override { return nullptr; }
    void setupContainerHandles(IZvContainer* container) override;
    dsp_patch_parameter_base* GetParameter(int moduleHandle, int moduleParamId) override;

    IZvOversampler* oversampler;

private:
    IDspPatchManager* enclosing() const;
    int64_t outerTime(int64_t time) const;
};
