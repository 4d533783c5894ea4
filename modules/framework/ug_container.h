#pragma once
// The module that holds a sub-patch: its modules (in voices), its own patch
// manager when it has one, and the helper modules that connect parameters and
// host controls to module pins, built on first use. The whole patch is one;
// the passes that finish a freshly built graph are here too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/framework/ug_base.h"
#include "engine/voice_control_state.h"
#include "modules/framework/voice_list.h"
#include "sdk/midi/midi_converter2.h"

class TiXmlElement;

class ug_container : public VoiceList, public ug_base, public IUgContainer
{
public:
    ug_container();
    ~ug_container() override;

    static ug_base* CreateObject() { return new ug_container; }
    ug_base* Create() override { return CreateObject(); }

    // Set-up while the graph is built.
    void Setup(IZvAudioMaster* master, TiXmlElement* element) override;
    void SetContainerPolyphonic();
    bool isPolyphonic() const { return polyphonic; }
    // Makes the container its own parameter container and builds its patch
    // manager with the state saved for its handle (the last one when several).
    void SetupPatchManager(TiXmlElement* patchManager, const std::vector<std::pair<int, std::string>>& presetStates);
    void BuildPatchManager(TiXmlElement* patchManager, const std::string* presetState);
    void setPatchManager(IDspPatchManager* manager) { patchManager = manager; }
    bool has_own_patch_manager() const { return patchManager != nullptr; }
    IDspPatchManager* get_patch_manager() override;

    // The module joins this container's last voice.
    void AddUG(ug_base* module) override;
    void AddUG(Voice* voice, ug_base* module);

    int Open() override;
    void Close() override;
    ug_base* Copy(IZvAudioMaster* master, CUGLookupList& lookup) override;
    void CloneContainerVoices() override;
    // Voice 1 takes the polyphonic modules of voice 0; each further playable
    // voice is a clone of it. Only when a note source asked for cloning.
    void CloneVoices() override;
    void CloneVoiceFrom(Voice* target, const Voice* source);
    void CloneConnectorsFrom(ug_base* source, CUGLookupList& lookup) override;
    void SetPPVoiceNumber(int voiceNumber) override;
    void IterateContainersDepthFirst(std::function<void(ug_container*)>& visit) override;
    float OnCpuMeasure(float measurement) override;
    void OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream) override;

    // Containers outward.
    ug_container* parentContainerModule() const;
    // True when `other` is this container or encloses it (not across an
    // oversampler).
    bool belongsTo(const ug_container* other) const;
    // The nearest polyphonic container outward (across oversamplers), else
    // the outermost container reached.
    ug_container* getVoiceControlContainer() override;
    IZvContainer* enclosingContainer() override;
    int64_t CalculateOversampledTimestamp(IZvContainer* enclosing, int64_t time) override;

    // Helper modules, built into the last voice on first use; null only when
    // the type is not registered.
    IZvParameterSetter* GetParameterSetter() override;
    IZvParameterSetter* GetParameterSetterSecondary();
    ug_base* GetVoiceHostControlFanout();
    ug_base* GetParameterWatcher();
    ug_base* GetDefaultSetter() override;

    void ConnectHostControl(HostControls hostControl, ZvPlug* input) override;
    void ConnectParameterInput(int moduleHandle, int parameterId, UPlug* input) override;
    void WatchHostControlOutput(HostControls hostControl, UPlug* output) override;
    void WatchParameterOutput(int moduleHandle, int parameterId, UPlug* output) override;

    // One step of the voice refresh round (the parameter setter's timer).
    void DoVoiceRefresh();

    // IZvContainer
    ZvModule* containerModule() override { return this; }
    void OnVoiceControlChanged(HostControls hostControl, int size, const void* data) override
    {
        VoiceAllocator::OnVoiceControlChanged(hostControl, size, data);
    }
    IZvPatchAutomator* patchAutomator() override { return patchAutomator_; }
    IZvAutomatorOutput* automatorOutput() override;

    Voice* GetVoice(int16_t note) override { return VoiceAllocator::GetVoice(note); }
    void VoiceAllocationNoteOn(int64_t time, int note, int voiceId) override
    {
        VoiceAllocator::VoiceAllocationNoteOn(time, note, voiceId);
    }
    void VoiceAllocationNoteOff(int64_t time, int note) override
    {
        VoiceAllocator::VoiceAllocationNoteOff(time, note);
    }

    // MIDI from the container's MIDI-to-CV redirect module: tuning messages
    // retune `state` and the container; the rest plays the voices. Ignored
    // by a container that is not polyphonic. Audio thread; never allocates.
    void OnMidi(VoiceControlState* state, int64_t time, const uint8_t* data, int size);
    void dispatchMidi2(int64_t time, zmpi::midi::message_view message);

    // Voices, as voice events report them.
    void suspendVoice(int64_t time, int voiceIndex) override;
    int64_t voiceSilenceStart(int voiceIndex) override;
    void setVoiceSilenceStart(int voiceIndex, int64_t time) override;
    void setVoicePeakLevel(int voiceIndex, float level) override;
    void voiceDoneCheck(int voiceIndex, int64_t time) override;

protected:
    // What the voice allocator needs of the container.
    float voiceSampleRate() override;
    int voiceBlockSize() override;
    int64_t voiceNextBlockStart() override;
    bool voicesOpen() override;
    int64_t voicePlugTime(ZvPlug* plug, int64_t time) override;
    void suspendVoiceModules(Voice& voice) override;
    void resumeVoiceModules(Voice& voice) override;
    void postPlayWaitingNotes(int64_t time) override;

public:
    // Build passes.
    // Finishes the container after its modules are built: the voice
    // parameter watcher, patch cables, engine-wide host controls, defaults of
    // unused plugs, and at the outermost level the re-routing and the
    // secondary parameter setter.
    void PostBuildStuff(bool setUnusedPlugs);
    // Once for the whole graph, from the outermost container: delay
    // compensation, voice cloning, duplicate watcher connections, the sort
    // order and the sorted voices. A loop is thrown as a FeedbackTrace.
    void PostBuildStuff_pass2();
    void BuildAutomationModules();
    // Every patch cable as source -> feedback delay -> destination; a cable
    // that cannot be realised is skipped with a message saying why.
    void ConnectPatchCables();
    void SetUnusedPlugs2();
    void ReRoutePlugs() override;
    void SortOrderSetup3(int& counter);
    void setupDelayCompensation();
    void SetupSecondaryPatchParameterSetter();
    // Connects the audio outputs through which the voice's sound leaves it to
    // a "VoiceMonitor" added to the voice, so released voices are suspended
    // when they fall silent; without such outputs the second pass takes the
    // outputs into voice outputs or into polyphonic sinks. True when a plug
    // is monitored.
    bool SetUpNoteMonitor(Voice* voice, bool secondPass);
    // A dummy MIDI connection from the nearest patch automator into `input`,
    // so that its module is sorted after the automator.
    void RouteDummyPinToPatchAutomator(UPlug* input);

    bool polyphonic = false;
    ug_base* patchAutomatorModule = nullptr;
    ug_base* automatorOutputModule = nullptr;
    IDspPatchManager* patchManager = nullptr; // owned
    ug_base* parameterSetter = nullptr;
    ug_base* parameterSetterSecondary = nullptr;
    ug_base* voiceHostControlFanout = nullptr;
    zmpi::midi_2_0::MidiConverter2 midiConverter{zmpi::midi_2_0::MidiConverter2::Sink{}};
    // Set only while OnMidi runs.
    VoiceControlState* currentVoiceControlState = nullptr;
    ug_base* parameterWatcher = nullptr;
    ug_base* defaultSetter = nullptr;
    int32_t voiceRefreshIndex = -1;

private:
    // Builds, caches and sets up a helper module.
    ug_base* helper(ug_base*& cache, const wchar_t* moduleId);
    // A module from the registry added to the last voice and set up without
    // XML; null when the id is not registered.
    ug_base* buildModule(const wchar_t* moduleId);
    // The cable's delay between two plugs, or why there is none.
    bool connectCable(UPlug* from, UPlug* to, std::wstring& why);
    ug_base* buildNoteMonitor(Voice* voice);

    IZvPatchAutomator* patchAutomator_ = nullptr;
};
