#pragma once
// The base of every module of the graph that is not written on the plug-in
// interfaces directly: built-in unit generators, the modules the engine
// inserts itself, containers, the oversampler and the adapters of plug-in
// modules. A module owns its plugs, is set up from its element of the patch
// XML, and is driven once per engine block through DoProcess, which runs its
// current process function over the spans between its events.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface_object.h"
#include "engine/lookup_table.h"
#include "engine/module_info.h"
#include "engine/ug_debug_info.h"
#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"
#include "modules/framework/container_services.h"
#include "modules/framework/ug_flags.h"
#include "modules/framework/ug_lookup_list.h"
#include "modules/framework/uplug.h"

class TiXmlElement;
class ZvAudioMaster;
class ug_container;

namespace zmpi::hosting
{
class my_input_stream;
}

class ug_base : public ZvModule
{
public:
    using process_func_ptr = void (ug_base::*)(int bufferOffset, int sampleFrames);

    // The shared windowed-sinc table: 33 rows of 8 taps and one entry.
    static constexpr int kInterpolationTableSize = 320;
    static constexpr int kInterpolationPhases = 32;
    static constexpr int kInterpolationTaps = 8;

    ug_base();
    ~ug_base() override;

    // Scheduling.
    void OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream) override;
    void DoProcess(int bufferOffset, int sampleFrames) override;
    void HandleEvent(ZorvaneEvent* e) override;

    // A new instance of the same class.
    virtual ug_base* Create() = 0;
    virtual ug_base* Clone(CUGLookupList& lookup);
    // A clone that runs under `master`, recorded in the lookup list.
    virtual ug_base* Copy(IZvAudioMaster* master, CUGLookupList& lookup);
    virtual void BuildHelperModule() {}
    // Builds the module from its "Module" element of the patch XML.
    virtual void Setup(IZvAudioMaster* master, TiXmlElement* element);
    virtual void Resume();
    float OnCpuMeasure(float measurement) override { return measurement; }
    // An input changed; `state` is its stream state for this change.
    virtual void onSetPin(int64_t /*time*/, UPlug* /*plug*/, state_type /*state*/) {}
    // Appends one new pin description per pin, in pin order; the caller owns them.
    void ListInterface2(std::vector<InterfaceObject*>& /*pins*/) override {}
    int Open() override;
    void Close() override;
    // A message from the GUI side, after the module was woken. A 'setd'
    // record (a changed pin default) allocates nothing when its text has at
    // most kReservedDefaultChars characters and lands in storage with room
    // for it (UPlug::kReservedValueBytes); a longer text grows the room once,
    // on the audio thread, and later texts of that length fit again.
    virtual void OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream);
    static constexpr size_t kReservedDefaultChars = 256;
    virtual void CloneContainerVoices() {}
    // Creates the storage of every audio plug.
    virtual void SetupDynamicPlugs();
    // Lets the class bind a plug made from its description's pin map.
    virtual void assignPlugVariable(int /*pinId*/, UPlug* /*plug*/) {}
    virtual void IterateContainersDepthFirst(std::function<void(ug_container*)>& /*visit*/) {}
    // A plug of this module was given another buffer.
    virtual void OnBufferReassigned() {}
    // `destination`, an input of this module, reads `source` directly from
    // now on (a bypassed module between them). True when it does.
    virtual bool BypassPin(UPlug* source, UPlug* destination);
    // Whether a polyphonic signal reaches an input that passes polyphony.
    virtual bool PPGetActiveFlag();
    // Polyphony marking, while the graph is built. The downstream walk marks
    // what voices reach and answers with a trace when it meets a voice source;
    // the upstream walk makes polyphonic what lies downstream of voices and
    // upstream of a polyphonic input.
    virtual std::unique_ptr<FeedbackTrace> PPSetDownstream();
    virtual void PPSetUpstream();
    virtual void SetPPVoiceNumber(int voiceNumber);
    // Voice numbers: -1 unset, the voice, 0 once two different ones met.
    virtual void PPPropogateVoiceNum(int voiceNumber);
    virtual void PPPropogateVoiceNumUp(int voiceNumber);
    virtual void ReRoutePlugs() {}
    // The delay from the patch input to this module's output that the
    // plug-in reports: the largest of its sources plus its own, limited to
    // what the audio master compensates. Computed once.
    virtual int calcReportedLatency();
    // The delay from the patch input to this module's output that the engine
    // compensates: the largest of its sources plus its self latency field
    // (what it delays for the graph, which may differ from what it reports
    // to the host), limited to what the audio master compensates. Sources that arrive earlier are delayed
    // by latency adjusters put in front of this module's inputs. Computed
    // once, while the graph is built; allocates.
    virtual int calcDelayCompensation();

    // Set-up.
    void SetupWithoutCug();
    void AddFixedPlugs();
    void AddPlug(UPlug* plug);
    void AddPlugs(ug_base* source);
    void HookUpParameters();
    // Creates the storage of every plug.
    void SetupDynamicPlugs2();
    // The plug at the position of the first listed pin of that name.
    UPlug* GetPlug(const std::wstring& pinName);
    UPlug* GetPlug(int index) { return static_cast<UPlug*>(plug(index)); }
    const UPlug* GetPlug(int index) const { return static_cast<const UPlug*>(plug(index)); }
    int plugCount() const { return static_cast<int>(plugs.size()); }
    static void ListPin(std::vector<InterfaceObject*>& pins, void* variable, const wchar_t* name,
                        EDirection direction, EPlugDataType datatype, const wchar_t* defaultValue = L"",
                        const wchar_t* enumList = L"", int32_t flags = 0, const wchar_t* comment = L"",
                        float** bufferPointer = nullptr);

    // Wiring. Connects an output to an input through their proxies, with a
    // converter between datatypes and an adder for a second source. A pair
    // no converter joins stays unconnected, reported through the message box.
    void connect(UPlug* from, UPlug* to);
    // The same across oversampler boundaries: each end that lies inside an
    // oversampler the other is not in leaves through a plug of that
    // oversampler's own (ends are compared after their proxies, so a
    // container's own plugs are the oversampler's). False, and nothing
    // connected, when a boundary gives no way through.
    bool connect_oversampler_safe(UPlug* from, UPlug* to);
    // Unconnected inputs (not midi, no proxy) take their pin's default text.
    void SetUnusedPlugs2();
    // Repeats the source module's connections on this clone: inputs from
    // monophonic sources, outputs to the clones in the lookup list.
    virtual void CloneConnectorsFrom(ug_base* source, CUGLookupList& lookup);
    // Repeats the source module's output connections on this copy, to the
    // copies in the lookup list.
    void CopyConnectorsFrom(ug_base* source, CUGLookupList& lookup);
    // An adder's new input, fed by `source`; other modules take none.
    virtual void NewConnection(UPlug* /*source*/) {}
    // Bypass: the input's source feeds what the output fed. True when every
    // module reached took the route.
    bool AddBypassRoute(int inputIndex, int outputIndex);
    void ClearBypassRoutes(int inputIndex, int outputIndex);
    bool AddBypassRoutePt2(UPlug* source, UPlug* output);

    // Polyphony and order, while the graph is built.
    void SetPPDownstreamFlag(bool on);
    // Sets `flag` here and on every module upstream in the same parameter
    // container; the upstream mark hands parameter-setter feeds to the
    // secondary setter on the way.
    void FlagUpStream(int32_t flag, int passOn = 0);
    // A voice mute and an adder on every connection from this polyphonic
    // module to a monophonic one.
    void InsertVoiceAdders();
    // Gives the module its place in the execution order after every module
    // that feeds it. A loop that cannot be broken at a feedback module comes
    // back as a trace, or is thrown as a FeedbackTrace value once the walk has
    // gone all the way round it.
    std::unique_ptr<FeedbackTrace> CalcSortOrder3(int& counter);
    bool allowsFeedback() const;
    // One end of a trace line.
    static feedbackPin tracePin(const UPlug* plug);

    // Values.
    // Queues a value for one of this module's own plugs.
    void SetPinValue(int64_t time, int plugIndex, int datatype, const void* data, int32_t size);
    // Transmits the current value of an output's bound variable.
    void SendPinsCurrentValue(int64_t time, UPlug* plug);
    void SendPendingOutputChanges();
    // Frees a delivered or dropped event, giving back the reference an object
    // value holds.
    void ReleaseEvent(ZorvaneEvent* e);

    // Processing functions and sleep.
    template <class Module> void SET_PROCESS_FUNC(void (Module::*function)(int, int))
    {
        process_function = static_cast<process_func_ptr>(function);
    }
    void process_nothing(int /*bufferOffset*/, int /*sampleFrames*/) {}
    void process_sleep(int bufferOffset, int sampleFrames);
    void ResetStaticOutput();

    void SetPolyphonic(bool on);
    ug_base* CloneOf() const { return static_cast<ug_base*>(cloneOf); }
    ug_base* NextClone() const { return static_cast<ug_base*>(nextClone); }
    ug_base* CpuParent() const { return static_cast<ug_base*>(cpuParent); }
    // The container's framework face; null without one.
    IUgContainer* ParentContainer() const;
    ug_base* ContainerModule() const;
    // The audio master outside every oversampler.
    IZvAudioMaster* OutermostAudioMaster() const;
    // The same, when it is the top-level audio master; null otherwise.
    ZvAudioMaster* AudioMaster2() const;

    // Services.
    // The description's name, else its id; the class name without one.
    std::wstring DisplayName() const override;
    std::wstring DebugModuleName(bool withHandle) const;
    // The display names of the enclosing containers and the module, each
    // followed by "/", the outermost first.
    std::wstring GetFullPath() const;
    // A message box text toward the GUI: the display name, " : ", the text.
    // Audio thread too; never allocates once the module is open.
    void message(std::wstring_view text, int value = 0);
    void CreateSharedLookup2(const std::wstring& name, ULookup*& table, int sampleRate, size_t size, bool create,
                             SharedLookupScope scope);
    void CreateSharedLookup2(const std::wstring& name, ULookup_Integer*& table, int sampleRate, size_t size,
                             bool create, SharedLookupScope scope);
    // 0 with the memory, -1 without; only the first caller is told to fill it.
    int allocateSharedMemory(const wchar_t* name, void** memory, float sampleRate, int sizeInBytes,
                             int& needInitialise, SharedLookupScope scope);
    float* GetInterpolationtable();
    void SumCpu(float measurement) override;
    void AttachDebugger();

    static float* m_shared_interpolation_table;
    // The factors a probe's total and peak are sent with.
    static inline float& cpu_conversion_const = UgDebugInfo::totalScale;
    static inline float& cpu_conversion_const2 = UgDebugInfo::peakScale;

    // Frames still to run after the outputs became static.
    int32_t static_output_count = 0;
    int32_t cachedDelayCompensation = -1;
    int32_t cachedReportedLatency = -1;
    process_func_ptr process_function = &ug_base::process_nothing;

protected:
    // Copies what a clone shares with this module onto `clone` and chains it.
    void SetupClone(ug_base* clone);

private:
    void UpdateInputVariable(const ZorvaneEvent* e);
    // Delays what `source` sends to `input` by `delay` samples.
    void insertLatencyAdjuster(UPlug* source, UPlug* input, int totalDelay, int delay);
    void handleVoiceEvent(const ZorvaneEvent* e);
    // Gives back the references that pending object values hold.
    void releasePendingObjectValues();
    bool isObjectValueEvent(const ZorvaneEvent* e) const;
    // The description's name, else its id; null without a description.
    const std::wstring* describedName() const;

    // A 'setd' text: read as wide text and turned into UTF-8 in the same
    // room, which opening sets aside.
    std::string defaultText_;
    // The class name of a module without a description, for its messages.
    std::wstring className_;
};

// Puts a "ZV MIDICVRedirect" in front of a module's MIDI input so that a
// polyphonic container's MIDI reaches it through the redirect. Nothing happens
// for a module without a MIDI input, or while no redirector type is registered.
void CreateMidiRedirector(ug_base* module);

// A feedback module taken out of the loop it closes: its first plug and the
// plug that one led to lose their connection lists.
void activateFeedbackModule(ug_base* module);
