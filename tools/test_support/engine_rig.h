#pragma once
// The engine-level rig: a real ZvAudioMaster with stand-ins for the shell,
// the module framework and the patch manager, each recording what it is
// asked. Needs no module library. Contracts, one line each:
//   FakeModule       takes its due events in order as the framework does; records passes and events.
//   FakeParameter    a host-control parameter that keeps raw values per voice and records GUI changes.
//   FakePatchManager records UI messages, normalised values, presets and states; owns host controls.
//   FakeContainer    owns its modules (deleted with it), opens and closes them with itself.
//   FakeAutomator    a patch automator that records the tempos it is given.
//   FakeAudioOut     "VST Output": copies its plugs to the host buffers; a fade-out ends after fadeBlocks calls.
//   FakeAudioIn      "VST Input": copies the host buffers to its plugs; records MIDI and silent inputs.
//   FakeShell        a real queue toward the GUI; restarts reach the master; counts the services asked;
//                    answers a chosen plug-in id.
//   FakeServices     the plug-in's services to the shell: counts flushes, records reported latencies.
//   MasterRig        shell + audio master + top container, wired as the graph builder leaves them.
//   EngineRig        MasterRig with a FakeContainer on top and a FakeShell.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/daw_preset_view.h"
#include "engine/dsp_patch_manager_interface.h"
#include "engine/dsp_patch_parameter.h"
#include "engine/shell_services.h"
#include "engine/special_io_module.h"
#include "engine/vst_time_info.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/streams.h"

namespace engine_test
{

// One call of a module's DoProcess.
struct Pass
{
    int offset;
    int frames;
    int64_t clock = 0;
    friend bool operator==(const Pass&, const Pass&) = default;
};

// A module that takes its due events the way the framework does (every event
// before the end of the span is handled in order) and records what it saw.
class FakeModule : public ZvModule
{
public:
    void DoProcess(int bufferOffset, int sampleFrames) override
    {
        passes.push_back({bufferOffset, sampleFrames, m_clock});
        const int64_t end = m_clock + sampleFrames;
        while (ZorvaneEvent* e = firstEvent())
        {
            if (e->timeStamp >= end)
                break;
            unlinkEvent(e);
            handled.push_back({e->eventType, e->parm1, e->timeStamp});
            HandleEvent(e);
            ZorvaneEvent::release(e);
        }
        m_clock = end;
        if (sleepWhenIdle)
            SleepMode();
    }

    struct Handled
    {
        int32_t type;
        int32_t parm1;
        int64_t time;
        friend bool operator==(const Handled&, const Handled&) = default;
    };

    std::vector<Pass> passes;
    std::vector<Handled> handled;
    bool sleepWhenIdle = false;
};

class FakeParameter : public dsp_parameter_int
{
public:
    bool SetValueRaw2(const void* data, int size, int, int voice) override
    {
        std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
        if (values[voice] == bytes)
            return false;
        values[voice] = bytes;
        return true;
    }
    void OnValueChangedFromGUI(int voice, bool) override { changes.push_back(voice); }

    int32_t intValue(int voice = 0) const
    {
        int32_t v = 0;
        const auto it = values.find(voice);
        if (it != values.end() && it->second.size() == 4)
            std::memcpy(&v, it->second.data(), 4);
        return v;
    }

    std::map<int, std::string> values;
    std::vector<int> changes;
};

class FakePatchManager : public IDspPatchManager
{
public:
    void InitializeAllParameters() override {}
    void OnMidi(VoiceControlState*, int64_t, const unsigned char*, int, bool) override {}
    void SendInitialUpdates() override {}
    void OnUiMsg(int messageId, zmpi::hosting::my_input_stream&) override { uiMessages.push_back(messageId); }
    void vst_Automation(IZvContainer*, int64_t, int, float, bool, bool) override {}
    void vst_Automation2(int64_t, int, const void*, int) override {}
    void setParameterNormalized(int64_t time, int index, float value, int) override
    {
        normalised.push_back({time, index, value});
    }
    void setParameterNormalizedDaw(int64_t time, int handle, float value, int) override
    {
        normalised.push_back({time, handle, value});
    }
    void setPreset(const DawPresetView* preset) override { presets.push_back(preset); }
    void setPresetState(const std::string& xml, bool building) override
    {
        restoredStates.push_back({xml, building});
    }
    void getPresetState(std::string& xml, bool forRestart) override
    {
        xml = savedState;
        savedForRestart = forRestart;
    }
    dsp_patch_parameter_base* GetHostControl(int hostControl, int moduleHandle) override
    {
        const auto it = hostControls.find({hostControl, moduleHandle});
        return it == hostControls.end() ? nullptr : &it->second;
    }
    dsp_patch_parameter_base* createPatchParameter(int) override { return nullptr; }
    dsp_patch_parameter_base* ConnectHostControl(HostControls, ZvPlug*) override { return nullptr; }
    void ConnectHostControl2(HostControls, ZvPlug*) override {}
    dsp_patch_parameter_base* ConnectParameter(int, ZvPlug*) override { return nullptr; }
    std::unique_ptr<FeedbackTrace> InitSetDownstream(IZvContainer*) override { return nullptr; }
    void setMidiChannel(int) override {}
    int getMidiChannel() override { return -1; }
    void setMidiCvVoiceControl() override {}
    void vst_setAutomationId(dsp_patch_parameter_base*, int) override {}
    IZvContainer* Container() override { return container; }
    void setupContainerHandles(IZvContainer*) override {}
    dsp_patch_parameter_base* GetParameter(int, int) override { return nullptr; }

    FakeParameter& addHostControl(int hostControl) { return hostControls[{hostControl, -1}]; }

    struct Normalised
    {
        int64_t time;
        int target;
        float value;
    };
    std::map<std::pair<int, int>, FakeParameter> hostControls;
    std::vector<const DawPresetView*> presets;
    std::vector<std::pair<std::string, bool>> restoredStates;
    std::vector<int> uiMessages;
    std::vector<Normalised> normalised;
    std::string savedState;
    bool savedForRestart = false;
    IZvContainer* container = nullptr;
};

// A container that owns its modules and opens and closes them with itself.
class FakeContainer : public FakeModule, public IZvContainer
{
public:
    ~FakeContainer() override
    {
        for (ZvModule* m : modules)
            delete m;
    }
    template <class T, class... Args> T* add(Args&&... args)
    {
        auto* m = new T(std::forward<Args>(args)...);
        m->parentContainer = this;
        m->parameterContainer = this;
        m->SetAudioMaster(audioMaster);
        modules.push_back(m);
        return m;
    }
    int Open() override
    {
        ZvModule::Open();
        for (ZvModule* m : modules)
        {
            m->SetAudioMaster(audioMaster);
            m->Open();
        }
        return 0;
    }
    void Close() override
    {
        for (ZvModule* m : modules)
            m->Close();
        ZvModule::Close();
    }
    ZvModule* containerModule() override { return this; }
    IDspPatchManager* get_patch_manager() override
    {
        return patchManager ? patchManager.get() : ZvModule::get_patch_manager();
    }
    int64_t CalculateOversampledTimestamp(IZvContainer*, int64_t time) override { return time + clockOffset; }

    std::vector<ZvModule*> modules;
    std::unique_ptr<FakePatchManager> patchManager;
    int64_t clockOffset = 0;
};

class FakeAutomator : public FakeModule, public IZvPatchAutomator
{
public:
    explicit FakeAutomator(IZvContainer* container) : container_(container) {}
    void UpdateTempo(my_VstTimeInfo* timeInfo) override { tempos.push_back(*timeInfo); }
    IZvContainer* automatorContainer() override { return container_; }

    std::vector<my_VstTimeInfo> tempos;

private:
    IZvContainer* container_;
};

// "VST Output": copies its input plugs to the host buffers; a fade-out ends
// after `fadeBlocks` calls and tells the audio master.
class FakeAudioOut : public FakeModule, public ISpecialIoModuleAudioOut
{
public:
    void setIoBuffers(float* const* outputs, int count) override
    {
        hostOutputs = outputs;
        hostOutputCount = count;
    }
    int getAudioOutputCount() override { return static_cast<int>(plugs.size()); }
    bool sendsMidi() override { return false; }
    MidiBuffer3* getMidiOutputBuffer() override { return nullptr; }
    void startFade(bool fadeOut) override
    {
        fades.push_back(fadeOut);
        fadeRemaining = fadeBlocks;
    }
    int64_t getSilenceFlags(int, int) override { return 0; }
    int getOverallPluginLatencySamples() override { return latencySamples; }

    void DoProcess(int bufferOffset, int sampleFrames) override
    {
        FakeModule::DoProcess(bufferOffset, sampleFrames);
        for (int i = 0; i < hostOutputCount && i < static_cast<int>(plugs.size()); ++i)
        {
            if (plugs[static_cast<size_t>(i)]->buffer && hostOutputs[i])
                std::memcpy(hostOutputs[i] + hostOffset, plugs[static_cast<size_t>(i)]->buffer + bufferOffset,
                            sizeof(float) * static_cast<size_t>(sampleFrames));
        }
        hostOffset += sampleFrames;
        if (fadeRemaining > 0 && --fadeRemaining == 0)
            audioMaster->onFadeOutComplete();
    }
    void startHostBlock() { hostOffset = 0; }

    float* const* hostOutputs = nullptr;
    int hostOutputCount = 0;
    int hostOffset = 0;
    std::vector<bool> fades;
    int fadeBlocks = 3;
    int fadeRemaining = 0;
    int latencySamples = 0;
};

class FakeAudioIn : public FakeModule, public ISpecialIoModuleAudioIn
{
public:
    void setIoBuffers(const float* const* inputs, int count) override
    {
        hostInputs = inputs;
        hostInputCount = count;
    }
    void sendMidi(int64_t time, zmpi::midi::message_view message) override
    {
        midi.push_back({time, std::string(message.begin(), message.end())});
    }
    void setInputSilent(int input, bool silent) override { silentInputs[input] = silent; }
    int getAudioInputCount() override { return static_cast<int>(plugs.size()); }
    bool wantsMidi() override { return true; }
    void setMpeMode(int mode) override { mpeMode = mode; }

    void DoProcess(int bufferOffset, int sampleFrames) override
    {
        FakeModule::DoProcess(bufferOffset, sampleFrames);
        for (int i = 0; i < hostInputCount && i < static_cast<int>(plugs.size()); ++i)
        {
            if (plugs[static_cast<size_t>(i)]->buffer && hostInputs[i])
                std::memcpy(plugs[static_cast<size_t>(i)]->buffer + bufferOffset, hostInputs[i] + hostOffset,
                            sizeof(float) * static_cast<size_t>(sampleFrames));
        }
        hostOffset += sampleFrames;
    }
    void startHostBlock() { hostOffset = 0; }

    const float* const* hostInputs = nullptr;
    int hostInputCount = 0;
    int hostOffset = 0;
    std::vector<std::pair<int64_t, std::string>> midi;
    std::map<int, bool> silentInputs;
    int mpeMode = -1;
};

// One record of the queue toward the GUI.
struct GuiRecord
{
    int32_t handle;
    int32_t id;
    std::vector<unsigned char> payload;
};

// Every whole record in the queue, in order; a record whose size does not fit
// what is left empties the queue.
std::vector<GuiRecord> drainGuiRecords(zmpi::hosting::interThreadQue& queue);

// The texts of the message-box records among `records`, in order.
std::vector<std::wstring> messageBoxTexts(const std::vector<GuiRecord>& records);

// A shell with a real queue toward the GUI; restarts go to the audio master
// as the plug-in's shell sends them.
class FakeShell : public ZvShellDsp
{
public:
    explicit FakeShell(int guiQueueSize = 1 << 16) : guiQueue(guiQueueSize) {}

    zmpi::hosting::IWriteableQue* MessageQueToGui() override { return &guiQueue; }
    void ServiceDspRingBuffers() override { ++ringServices; }
    void ServiceDspWaiters2(int sampleFrames) override { serviceFrames.push_back(sampleFrames); }
    void RequestQue(zmpi::hosting::QueClient*, bool) override {}
    void NeedTempo() override { ++needTempo; }
    std::wstring ResolveFilename(const std::wstring& name, const std::wstring&) override { return name; }
    std::wstring getDefaultPath(const std::wstring& extension) override { return L"/res/" + extension; }
    void DoAsyncRestart() override
    {
        ++restarts;
        if (master && master->isOpen())
            master->TriggerRestart();
    }
    void OnSaveStateDspStalled() override {}
    void OnFadeOutComplete() override
    {
        ++fadeOutsCompleted;
        ZvShellDsp::OnFadeOutComplete();
    }
    int ZvMessageBox(const wchar_t*, const wchar_t*, int) override { return 0; }
    int RegisterIoModule(ISpecialIoModule*) override { return 1; }
    void onSetParameter(int, int, RawView, int) override {}
    void EnableIgnoreProgramChange() override { ++ignoreProgramChange; }
    bool isEditor() override { return editor; }
    void SetCancellationMode() override { ++cancellationModes; }
    int32_t pluginId() override { return plugin; }

    // Every record in the queue toward the GUI, in order.
    using Record = GuiRecord;
    std::vector<Record> drainGui() { return drainGuiRecords(guiQueue); }

    zmpi::hosting::interThreadQue guiQueue;
    ZvAudioMaster* master = nullptr;
    bool editor = false;
    int ringServices = 0;
    int needTempo = 0;
    int restarts = 0;
    int fadeOutsCompleted = 0;
    int ignoreProgramChange = 0;
    int cancellationModes = 0;
    int32_t plugin = -1; // the id the shell answers
    std::vector<int> serviceFrames;
};

class FakeServices : public IShellServices
{
public:
    void onQueDataAvailable() override {}
    void flushPendingParameterUpdates() override { ++flushes; }
    void onSetParameter(int, int, RawView, int) override {}
    void EnableIgnoreProgramChange() override {}
    void latencyChanged(int samples) override
    {
        latencies.push_back(samples);
        latency = samples;
    }

    int flushes = 0;
    std::vector<int> latencies;
    int latency = -1; // the last one reported
};

constexpr int32_t id(const char* text)
{
    return zmpi::hosting::my_msg_que_output_stream::packId(text);
}

// A shell, its audio master and a top container of type Top, wired as the
// graph builder leaves them; nothing is open. The top container belongs to
// the master and answers to handle 1. Shell needs a `master` member.
template <class Top = FakeContainer, class Shell = FakeShell>
struct MasterRig
{
    explicit MasterRig(int blockSize = 96, float sampleRate = 48000.0f, int latencyCompensation = 0)
        : master(sampleRate, &shell, latencyCompensation)
    {
        shell.master = &master;
        master.setBlockSize(blockSize);
        top = new Top;
        top->SetAudioMaster(&master);
        master.setTopContainer(top);
        master.RegisterDspMsgHandle(top, 1);
    }
    MasterRig(const MasterRig&) = delete;
    MasterRig& operator=(const MasterRig&) = delete;

    // One host block of `frames` without host buffers.
    void process(int frames) { master.DoProcess_plugin(frames, nullptr, nullptr, 0, 0); }
    // One host block of `frames` into two host output buffers, `left` and `right`.
    void processStereo(int frames)
    {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        float* outs[] = {left.data(), right.data()};
        master.DoProcess_plugin(frames, nullptr, outs, 0, 2);
    }

    Shell shell;
    ZvAudioMaster master;
    Top* top = nullptr; // owned by the master
    std::vector<float> left, right;
};

using EngineRig = MasterRig<>;

} // namespace engine_test
