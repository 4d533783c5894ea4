#pragma once
// The rig for processing-side parameters and patch managers, on top of the
// engine-level rig: stand-ins for the pins, containers, voices and automation
// modules they talk to, each recording what it was asked. Contracts:
//   RecordingShell       records parameter reports; a real waiting list sends value records to the GUI queue.
//   RecordingPlug        an output plug that records each transmission; answers a set last value.
//   RecordingAutomatorOut records automation sent to the host and program changes.
//   RecordingSetter      records host parameters connected to inputs.
//   RecordingAutomator   records tempo transmits and MIDI channels.
//   VoiceContainer       a FakeContainer with a voice list; records notes, voice controls and outward host controls.
//   ParameterRig         MasterRig with a VoiceContainer owning a real DspPatchManager; builds parameters from XML.
//   Payload, send        messages from the GUI side to a parameter.
//   ValueRecord, decode  the value record a parameter sends toward the GUI side.

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "engine/dsp_patch_manager.h"
#include "engine/dsp_patch_parameter.h"
#include "engine/voice_control_state.h"
#include "sdk/queue/queued_users.h"
#include "sdk/queue/streams.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/engine_rig.h"

namespace engine_test
{

// A shell that records what parameters report and keeps a real waiting list,
// so that value records reach the queue toward the GUI as they do in the
// plug-in.
class RecordingShell : public FakeShell
{
public:
    using FakeShell::FakeShell;

    struct Report
    {
        int handle;
        int field;
        std::string value;
        int voice;
        friend bool operator==(const Report&, const Report&) = default;
    };

    void RequestQue(zmpi::hosting::QueClient* client, bool) override
    {
        ++requests;
        waiters.Request(client);
    }
    void onSetParameter(int handle, int field, RawView value, int voice) override
    {
        reports.push_back({handle, field, std::string(value), voice});
    }
    void ServiceDspWaiters2(int sampleFrames) override { waiters.ServiceWaitersIncremental(&guiQueue, sampleFrames); }

    // Lets every waiting client send.
    void serviceAll()
    {
        for (int i = 0; i < 8 && waiters.head; ++i)
            waiters.ServiceWaitersIncremental(&guiQueue, 100000);
    }

    zmpi::hosting::QueuedUsers waiters;
    std::vector<Report> reports;
    int requests = 0;
};

// An output plug that records each transmission.
class RecordingPlug : public ZvPlug
{
public:
    using ZvPlug::ZvPlug;

    struct Sent
    {
        int64_t time;
        int voice; // -1: monophonic
        std::string value;
        friend bool operator==(const Sent&, const Sent&) = default;
    };

    void Transmit(int64_t time, int size, const void* data) override
    {
        sent.push_back({time, -1, std::string(static_cast<const char*>(data), static_cast<size_t>(size))});
    }
    void TransmitPolyphonic(int64_t time, int voice, int size, const void* data) override
    {
        sent.push_back({time, voice, std::string(static_cast<const char*>(data), static_cast<size_t>(size))});
    }
    RawView lastValueRaw() const override { return {last.data(), last.size()}; }
    std::unique_ptr<FeedbackTrace> PPSetDownstream() override
    {
        ++downstreamMarks;
        if (!traceLine)
            return nullptr;
        auto trace = std::make_unique<FeedbackTrace>(FeedbackTrace::VoiceSourceDownstream);
        trace->AddLine(*traceLine, *traceLine);
        return trace;
    }

    std::vector<Sent> sent;
    std::string last;
    int downstreamMarks = 0;
    // When set, the walk answers with a trace of one line at this pin.
    std::optional<feedbackPin> traceLine;
};

class RecordingAutomatorOut : public IZvAutomatorOutput
{
public:
    struct Call
    {
        float normalised;
        int target;
        int automationId;
        std::wstring sysex;
        friend bool operator==(const Call&, const Call&) = default;
    };
    void SendAutomation2(float normalised, int target, int automationId, const wchar_t* sysex, int* lastValue) override
    {
        calls.push_back({normalised, target, automationId, sysex ? sysex : L""});
        lastValues.push_back(lastValue);
    }
    void sendProgramChange(int program) override { programs.push_back(program); }

    std::vector<Call> calls;
    std::vector<int*> lastValues;
    std::vector<int> programs;
};

class RecordingSetter : public IZvParameterSetter
{
public:
    void ConnectHostParameter(dsp_patch_parameter_base* parameter, ZvPlug* input) override
    {
        connections.push_back({parameter, input});
    }
    std::vector<std::pair<dsp_patch_parameter_base*, ZvPlug*>> connections;
};

class RecordingAutomator : public IZvPatchAutomator
{
public:
    void UpdateTempo(my_VstTimeInfo*) override {}
    IZvContainer* automatorContainer() override { return nullptr; }
    void setTempoTransmit() override { ++tempoTransmits; }
    void setMidiChannel(int channel) override { channels.push_back(channel); }

    int tempoTransmits = 0;
    std::vector<int> channels;
};

// A container with a voice list that records note starts and ends.
class VoiceContainer : public FakeContainer
{
public:
    struct Note
    {
        int64_t time;
        int note;
        bool on;
        friend bool operator==(const Note&, const Note&) = default;
    };

    Voice* GetVoice(int16_t note) override
    {
        const auto it = voices.find(note);
        return it == voices.end() ? nullptr : &it->second;
    }
    void VoiceAllocationNoteOn(int64_t time, int note, int) override { notes.push_back({time, note, true}); }
    void VoiceAllocationNoteOff(int64_t time, int note) override { notes.push_back({time, note, false}); }
    void OnVoiceControlChanged(HostControls hostControl, int size, const void* data) override
    {
        voiceControls.push_back({hostControl, std::string(static_cast<const char*>(data), static_cast<size_t>(size))});
    }
    IZvContainer* getVoiceControlContainer() override { return voiceControl ? voiceControl : this; }
    IZvContainer* enclosingContainer() override { return outer; }
    void ConnectHostControl(HostControls hostControl, ZvPlug* plug) override
    {
        passedOutwards.push_back({hostControl, plug});
    }
    IZvParameterSetter* GetParameterSetter() override { return &setter; }
    IZvPatchAutomator* patchAutomator() override { return automator; }
    IZvAutomatorOutput* automatorOutput() override { return automatorOut; }
    IDspPatchManager* get_patch_manager() override
    {
        return ownManager ? ownManager.get() : FakeContainer::get_patch_manager();
    }

    // Voice id `note` held by physical voice `number`.
    void hold(int note, int number)
    {
        Voice& v = voices[static_cast<int16_t>(note)];
        v.noteNum = static_cast<int16_t>(note);
        v.voiceNumber = number;
    }

    std::map<int16_t, Voice> voices;
    std::vector<Note> notes;
    std::vector<std::pair<HostControls, std::string>> voiceControls;
    std::vector<std::pair<HostControls, ZvPlug*>> passedOutwards;
    RecordingSetter setter;
    RecordingAutomator* automator = nullptr;
    RecordingAutomatorOut* automatorOut = nullptr;
    IZvContainer* voiceControl = nullptr;
    IZvContainer* outer = nullptr;
    std::unique_ptr<IDspPatchManager> ownManager;
};

// The id of the value record toward the GUI side ('ppc\0').
constexpr int32_t kPpc = 0x70706300;

// A payload of queue bytes built from pieces: values as their bytes, texts
// and wide texts after their length.
struct Payload
{
    std::vector<unsigned char> bytes;
    template <typename T>
    Payload& operator<<(T value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    Payload& text(const std::string& s)
    {
        *this << static_cast<int32_t>(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Payload& wide(const std::wstring& s)
    {
        *this << static_cast<int32_t>(s.size());
        for (wchar_t c : s)
            *this << static_cast<int32_t>(c);
        return *this;
    }
};

// The payload as a message of `id` from the GUI side to the parameter.
inline void send(dsp_patch_parameter_base* p, int32_t id, const Payload& payload)
{
    zmpi::hosting::memory_input_stream in(payload.bytes);
    p->OnUiMsg(id, in);
}

// The entries of a 'ppc\0' payload: origin byte, {slot, value} ..., -1.
struct ValueRecord
{
    int origin = -1;
    std::vector<std::pair<int, std::string>> entries;
    bool ended = false;
};

// Values of `valueSize` bytes, or each after its size when `variable`.
inline ValueRecord decode(const std::vector<unsigned char>& payload, int valueSize, bool variable)
{
    ValueRecord r;
    zmpi::hosting::memory_input_stream in(payload);
    unsigned char origin = 0;
    in >> origin;
    r.origin = origin;
    while (in.available() >= 4)
    {
        int32_t slot = 0;
        in >> slot;
        if (slot == -1)
        {
            r.ended = true;
            break;
        }
        int32_t size = valueSize;
        if (variable)
            in >> size;
        std::string value(static_cast<size_t>(size), '\0');
        in.Read(value.data(), static_cast<unsigned>(size));
        r.entries.push_back({slot, value});
    }
    return r;
}

// A float from its four bytes; 0 for any other length.
inline float floatOf(const std::string& bytes)
{
    float f = 0.0f;
    if (bytes.size() == 4)
        std::memcpy(&f, bytes.data(), 4);
    return f;
}

// A shell, an audio master and one top container with its patch manager, as
// the graph builder leaves them.
struct ParameterRig : MasterRig<VoiceContainer, RecordingShell>
{
    ParameterRig()
    {
        manager = new DspPatchManager(top);
        top->ownManager.reset(manager);
    }

    // A parameter built from one element of patch XML, the way a container's
    // build makes it; null for XML that is no element or names no datatype.
    dsp_patch_parameter_base* add(const std::string& elementXml)
    {
        TiXmlDocument doc;
        doc.Parse(elementXml.c_str());
        TiXmlElement* e = doc.RootElement();
        if (!e)
            return nullptr;
        int type = -1;
        e->QueryIntAttribute("DataType", &type);
        dsp_patch_parameter_base* p = manager->createPatchParameter(type);
        if (p)
            p->Initialize(e);
        return p;
    }

    template <typename T>
    T* addAs(const std::string& elementXml)
    {
        return dynamic_cast<T*>(add(elementXml));
    }

    // A module of the container with one recording output plug.
    RecordingPlug* addPlug(EPlugDataType datatype = DT_FLOAT, IZvContainer* holder = nullptr)
    {
        auto* module = top->add<FakeModule>();
        if (holder)
            module->parentContainer = holder;
        auto* plug = new RecordingPlug(module, DR_OUT, datatype);
        module->AddPlug(plug);
        return plug;
    }

    DspPatchManager* manager; // owned by the top container
};

} // namespace engine_test
