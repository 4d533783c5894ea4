#pragma once
// The framework-level rig: modules on the real module base under a real
// ZvAudioMaster, on top of the engine-level rig. Contracts, one line each:
//   DefaultSetter    sends what is pending when it opens, then sleeps.
//   ParameterSetter  a parameter setter that connects nothing.
//   MinimalContainer owns, opens and closes its modules; answers every container question with nothing.
//   TestContainer    a MinimalContainer that supplies setters and records bindings and voice calls.
//   TestModule       one pin of most datatypes bound to members; records spans and input changes.
//   Plain            a module without description or pins.
//   FrameworkRig     shell + audio master + TestContainer on top; adds TestModules from patch elements.
//   InnerMaster      an oversampler's inner audio master, owned by a module of the outer graph.
//   CountedObject    an object value that counts its references.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "engine/audio_master_base.h"
#include "engine/module_info.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/container_services.h"
#include "modules/framework/ug_base.h"
#include "tools/test_support/engine_rig.h"

namespace framework_test
{

// Supplies defaults: sends what is pending when it opens, then sleeps.
class DefaultSetter : public ug_base
{
public:
    DefaultSetter() { flags |= MF_DEFAULT_SETTER | MF_VOICE_AGGREGATOR; }
    ug_base* Create() override { return new DefaultSetter; }
    int Open() override
    {
        ug_base::Open();
        SendPendingOutputChanges();
        SET_PROCESS_FUNC(&ug_base::process_sleep);
        return 0;
    }
};

class ParameterSetter : public ug_base, public IZvParameterSetter
{
public:
    ParameterSetter() { flags |= MF_PARAMETER_SETTER; }
    ug_base* Create() override { return new ParameterSetter; }
    void ConnectHostParameter(dsp_patch_parameter_base*, ZvPlug*) override {}
};

// The least a container answers: it owns its modules (deleted with it) and
// opens and closes them with itself; it has no patch manager, parameters,
// host controls or default setter, and its voices never fall silent.
class MinimalContainer : public ug_base, public IUgContainer
{
public:
    ~MinimalContainer() override;
    ug_base* Create() override { return nullptr; }

    // A new module of the container.
    template <class T, class... Args> T* add(Args&&... args)
    {
        return adopt(new T(std::forward<Args>(args)...));
    }
    // The module becomes the container's.
    template <class T> T* adopt(T* m)
    {
        adoptModule(m);
        return m;
    }

    int Open() override;
    void Close() override;

    // IZvContainer
    ZvModule* containerModule() override { return this; }
    IDspPatchManager* get_patch_manager() override { return nullptr; }
    int64_t CalculateOversampledTimestamp(IZvContainer*, int64_t time) override { return time; }

    // IUgContainer
    ug_base* GetDefaultSetter() override { return nullptr; }
    void AddUG(ug_base* m) override { adoptModule(m); }
    void ConnectParameterInput(int, int, UPlug*) override {}
    void WatchHostControlOutput(HostControls, UPlug*) override {}
    void WatchParameterOutput(int, int, UPlug*) override {}
    void suspendVoice(int64_t, int) override {}
    int64_t voiceSilenceStart(int) override { return INT64_MAX; }
    void setVoiceSilenceStart(int, int64_t) override {}
    void setVoicePeakLevel(int, float) override {}
    void voiceDoneCheck(int, int64_t) override {}

    std::vector<ug_base*> modules;

private:
    void adoptModule(ug_base* m);
};

// A container that supplies a default setter and a parameter setter on
// first use and records what its modules ask of it.
class TestContainer : public MinimalContainer
{
public:
    ug_base* Create() override { return new TestContainer; }

    // IUgContainer
    // Adders come from `makeAdder` when a test sets it.
    ug_base* InsertAdder(EPlugDataType datatype) override
    {
        if (!makeAdder)
            return IUgContainer::InsertAdder(datatype);
        ug_base* adder = makeAdder(datatype);
        if (adder)
        {
            adopt(adder);
            adder->SetupWithoutCug();
        }
        return adder;
    }
    ug_base* GetDefaultSetter() override
    {
        if (!defaultSetter)
        {
            defaultSetter = add<DefaultSetter>();
            defaultSetter->SetupWithoutCug();
        }
        return defaultSetter;
    }
    IZvParameterSetter* GetParameterSetter() override
    {
        if (!parameterSetter)
        {
            parameterSetter = add<ParameterSetter>();
            parameterSetter->SetupWithoutCug();
        }
        return parameterSetter;
    }
    void ConnectHostControl(HostControls hostControl, ZvPlug* input) override
    {
        bindings.push_back({"host control input", hostControl, -1, static_cast<UPlug*>(input)});
    }
    void ConnectParameterInput(int moduleHandle, int parameterId, UPlug* input) override
    {
        bindings.push_back({"parameter input", moduleHandle, parameterId, input});
    }
    void WatchHostControlOutput(HostControls hostControl, UPlug* output) override
    {
        bindings.push_back({"host control output", hostControl, -1, output});
    }
    void WatchParameterOutput(int moduleHandle, int parameterId, UPlug* output) override
    {
        bindings.push_back({"parameter output", moduleHandle, parameterId, output});
    }

    void suspendVoice(int64_t time, int voiceIndex) override { voiceCalls.push_back({"suspend", voiceIndex, time}); }
    int64_t voiceSilenceStart(int voiceIndex) override
    {
        const auto it = silenceStart.find(voiceIndex);
        return it == silenceStart.end() ? INT64_MAX : it->second;
    }
    void setVoiceSilenceStart(int voiceIndex, int64_t time) override { silenceStart[voiceIndex] = time; }
    void setVoicePeakLevel(int voiceIndex, float level) override { peakLevel[voiceIndex] = level; }
    void voiceDoneCheck(int voiceIndex, int64_t time) override { voiceCalls.push_back({"done check", voiceIndex, time}); }

    struct Binding
    {
        std::string kind;
        int first;
        int second;
        UPlug* plug;
        friend bool operator==(const Binding&, const Binding&) = default;
    };
    struct VoiceCall
    {
        std::string kind;
        int voice;
        int64_t time;
        friend bool operator==(const VoiceCall&, const VoiceCall&) = default;
    };

    std::function<ug_base*(EPlugDataType)> makeAdder;
    ug_base* defaultSetter = nullptr;
    ParameterSetter* parameterSetter = nullptr;
    std::vector<Binding> bindings;
    std::vector<VoiceCall> voiceCalls;
    std::map<int, int64_t> silenceStart;
    std::map<int, float> peakLevel;
};

// One pin of most datatypes, bound to members; records the spans it runs and
// every input change with a snapshot of all its input variables.
class TestModule : public ug_base
{
public:
    enum Pin
    {
        FloatIn,
        IntIn,
        TextIn,
        BoolIn,
        AudioIn,
        AudioOut,
        FloatOut,
        EnumIn,
        ExtraIn, // auto-duplicating: no plug of its own
    };

    ug_base* Create() override { return new TestModule; }

    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, &floatIn, L"Float In", DR_IN, DT_FLOAT);
        ListPin(pins, &intIn, L"Int In", DR_IN, DT_INT);
        ListPin(pins, &textIn, L"Text In", DR_IN, DT_TEXT);
        ListPin(pins, &boolIn, L"Bool In", DR_IN, DT_BOOL);
        ListPin(pins, nullptr, L"Audio In", DR_IN, DT_AUDIO, L"", L"", 0, L"", &audioIn);
        ListPin(pins, nullptr, L"Audio Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &audioOut);
        ListPin(pins, &floatOut, L"Float Out", DR_OUT, DT_FLOAT);
        ListPin(pins, &enumIn, L"Enum In", DR_IN, DT_ENUM);
        ListPin(pins, nullptr, L"Extra In", DR_IN, DT_FLOAT, L"", L"", IO_AUTODUPLICATE);
    }

    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&TestModule::process_record);
        return 0;
    }

    struct Span
    {
        int offset;
        int frames;
        int64_t clock;
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Seen
    {
        int64_t time;
        int plug;
        state_type state;
        float floatIn;
        int32_t intIn;
        friend bool operator==(const Seen&, const Seen&) = default;
    };

    void onSetPin(int64_t time, UPlug* plug, state_type state) override
    {
        seen.push_back({time, plug->plugIndex, state, floatIn, intIn});
        texts.push_back(textIn);
        if (restartCountdownOnInput)
        {
            ResetStaticOutput();
            SET_PROCESS_FUNC(&TestModule::process_static);
        }
    }

    void process_record(int offset, int frames) { spans.push_back({offset, frames, m_clock}); }

    // Writes a constant until the static countdown runs out, then sends a
    // one-off on its audio output and sleeps.
    void process_static(int offset, int frames)
    {
        spans.push_back({offset, frames, m_clock});
        if (audioOut)
            std::fill(audioOut + offset, audioOut + offset + frames, level);
        const int n = std::min(frames, static_output_count);
        static_output_count -= n;
        if (static_output_count <= 0)
        {
            GetPlug(AudioOut)->TransmitState(m_clock + n, ST_ONE_OFF);
            SET_PROCESS_FUNC(&ug_base::process_sleep);
        }
    }

    float floatIn = 0.0f;
    int32_t intIn = 0;
    std::wstring textIn;
    bool boolIn = false;
    float* audioIn = nullptr;
    float* audioOut = nullptr;
    float floatOut = 0.0f;
    int16_t enumIn = 0;
    float level = 0.25f;
    bool restartCountdownOnInput = false;

    std::vector<Span> spans;
    std::vector<Seen> seen;
    std::vector<std::wstring> texts;
};

// A 'setd' record's payload: plug index, character count, characters.
inline std::vector<unsigned char> setdPayload(int32_t plugIndex, int32_t count, const std::wstring& text)
{
    std::vector<unsigned char> bytes(8 + text.size() * 4);
    std::memcpy(bytes.data(), &plugIndex, 4);
    std::memcpy(bytes.data() + 4, &count, 4);
    if (!text.empty())
        std::memcpy(bytes.data() + 8, text.data(), text.size() * 4);
    return bytes;
}

inline ZvModule* makeTestModule()
{
    return new TestModule;
}

// The description of TestModule, listed through a temporary instance.
inline Module_Info& testModuleInfo()
{
    static Module_Info info(L"Test Module", L"Tester", L"Tests", nullptr, &makeTestModule, 0);
    return info;
}

// A module without description or pins of its own.
class Plain : public ug_base
{
public:
    ug_base* Create() override { return new Plain; }
};

// A shell, its audio master and a TestContainer on top, as the builder
// leaves them; TestModules are set up in it from patch elements.
struct FrameworkRig : engine_test::MasterRig<TestContainer>
{
    using MasterRig::MasterRig;

    // A TestModule in the top container, set up from a patch element.
    TestModule* addTestModule(const char* moduleXml)
    {
        auto* m = static_cast<TestModule*>(testModuleInfo().BuildSynthOb());
        top->adopt(m);
        TiXmlDocument doc;
        doc.Parse(moduleXml);
        m->Setup(&master, doc.RootElement());
        return m;
    }
};

// An oversampler's inner audio master, as far as modules walk outward: it
// runs inside `owner`.
class InnerMaster : public AudioMasterBase, public IInnerAudioMaster
{
public:
    explicit InnerMaster(ug_base* owner) : owner_(owner) {}
    ug_base* ownerModule() override { return owner_; }
    float SampleRate() override { return 96000.0f; }
    int BlockSize() override { return 32; }
    int64_t SampleClock() override { return 0; }
    int getBlockPosition() override { return 0; }
    int64_t NextGlobalStartClock() override { return 0; }
    int64_t BlockStartClock() override { return 0; }
    int latencyCompensationMax() override { return 0; }
    bool SilenceOptimisation() override { return true; }
    void RegisterDspMsgHandle(dsp_msg_target*, int) override {}
    void UnRegisterDspMsgHandle(int) override {}
    void AssignTemporaryHandle(dsp_msg_target*) override {}
    dsp_msg_target* HandleToObject(int) override { return nullptr; }
    IZvShellDsp* getShell() override { return nullptr; }
    void ugCreateSharedLookup(const std::wstring&, LookupTable** table, int, size_t, bool, bool,
                              SharedLookupScope) override
    {
        *table = nullptr;
    }
    void ServiceGuiQue() override {}
    void RegisterPatchAutomator(IZvPatchAutomator*) override {}
    int64_t CalculateOversampledTimestamp(IZvContainer*, int64_t time) override { return time; }
    int CallVstHost(int, int, int, void*, float) override { return 0; }
    void onFadeOutComplete() override {}
    void SetModuleLatency(int, int) override {}
    int RegisterIoModule(ISpecialIoModule*) override { return 0; }
    void setMpeMode(int) override {}

private:
    ug_base* owner_;
};

// A reference-counted object value that counts its references.
class CountedObject : public IPinValueObject
{
public:
    int32_t queryInterface(const void*, void** object) override
    {
        *object = nullptr;
        return -1;
    }
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }
    int32_t references = 1;
};

} // namespace framework_test
