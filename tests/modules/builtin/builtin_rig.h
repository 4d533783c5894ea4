#pragma once
// Built-in modules from the registry in a hand-built graph: a signal source
// the test drives sample by sample, and probes that record what reaches an
// input. Modules run in the order they are added.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "engine/module_factory.h"
#include "tools/test_support/framework_rig.h"

namespace builtin_test
{

// One audio output "Out": writes wave[clock] per sample (the last entry once
// the wave has run out) and sends the stream states the test asks for.
class Source : public ug_base
{
public:
    ug_base* Create() override { return new Source; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out);
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&Source::process);
        return 0;
    }
    void process(int start, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const int64_t t = m_clock + i;
            out[start + i] = wave.empty() ? 0.0f : wave[static_cast<size_t>(std::min<int64_t>(t, wave.size() - 1))];
        }
    }
    // From the next block on.
    void stream() { GetPlug(0)->TransmitState(AudioMaster()->SampleClock(), ST_RUN); }
    void hold() { GetPlug(0)->TransmitState(AudioMaster()->SampleClock(), ST_ONE_OFF); }

    float* out = nullptr;
    std::vector<float> wave;
};

// One audio input "In" and one float input "Value": keeps every sample of
// "In" by clock and every input change.
class Probe : public ug_base
{
public:
    ug_base* Create() override { return new Probe; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", 0, L"", &in);
        ListPin(pins, &value, L"Value", DR_IN, DT_FLOAT);
        ListPin(pins, &text, L"Text", DR_IN, DT_TEXT);
        ListPin(pins, &intValue, L"Int", DR_IN, DT_INT);
        ListPin(pins, &boolValue, L"Bool", DR_IN, DT_BOOL);
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&Probe::process);
        return 0;
    }
    void process(int start, int count)
    {
        for (int i = 0; i < count; ++i)
            samples.push_back(in ? in[start + i] : 0.0f);
    }
    struct Seen
    {
        int64_t time;
        int plug;
        state_type state;
        float value;
        friend bool operator==(const Seen&, const Seen&) = default;
        friend void PrintTo(const Seen& s, std::ostream* os)
        {
            *os << "{t " << s.time << " plug " << s.plug << " state " << int(s.state) << " value " << s.value << "}";
        }
    };
    void onSetPin(int64_t time, UPlug* plug, state_type state) override
    {
        seen.push_back({time, plug->plugIndex, state, value});
    }
    // The stream states "In" was told of.
    std::vector<Seen> audioSeen() const
    {
        std::vector<Seen> out;
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(out), [](const Seen& s) { return s.plug == 0; });
        return out;
    }

    float* in = nullptr;
    float value = 0.0f;
    std::wstring text;
    int32_t intValue = 0;
    bool boolValue = false;
    std::vector<float> samples; // by clock from 0
    std::vector<Seen> seen;
};

// One MIDI input "MIDI In": keeps every message that reaches it, with its time.
class MidiProbe : public ug_base
{
public:
    ug_base* Create() override { return new MidiProbe; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI);
    }
    void HandleEvent(ZorvaneEvent* e) override
    {
        if (e->eventType == UET_EVENT_MIDI)
        {
            messages.emplace_back(e->data(), e->data() + e->parm2);
            times.push_back(e->timeStamp);
        }
        ug_base::HandleEvent(e);
    }
    std::vector<std::vector<unsigned char>> messages;
    std::vector<int64_t> times;
};

// A MIDI 2.0 channel voice packet: status nibble, channel, index (note or
// controller), then the 32-bit data word (a note's velocity is its top 16 bits).
inline std::vector<unsigned char> midi2(int opcode, int channel, int index, uint32_t data)
{
    return {0x40, static_cast<unsigned char>(opcode << 4 | channel), static_cast<unsigned char>(index), 0,
            static_cast<unsigned char>(data >> 24), static_cast<unsigned char>(data >> 16),
            static_cast<unsigned char>(data >> 8), static_cast<unsigned char>(data)};
}

// One float output "Value"; the test sends values at the times it picks.
class FloatSender : public ug_base
{
public:
    ug_base* Create() override { return new FloatSender; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, &value, L"Value", DR_OUT, DT_FLOAT);
    }
    void send(int64_t time, float v)
    {
        value = v;
        SendPinsCurrentValue(time, GetPlug(0));
    }
    float value = 0.0f;
};

// An enum, an int and a text input: keeps each value that reaches them, the
// numbers with their times.
class ValueLog : public ug_base
{
public:
    enum Pin
    {
        Choice,
        Count,
        Text,
    };
    ug_base* Create() override { return new ValueLog; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, &choice, L"Choice", DR_IN, DT_ENUM);
        ListPin(pins, &count, L"Count", DR_IN, DT_INT);
        ListPin(pins, &text, L"Text", DR_IN, DT_TEXT);
    }
    void onSetPin(int64_t time, UPlug* plug, state_type) override
    {
        if (plug->plugIndex == Text)
            texts.push_back(text);
        else
            values.push_back({time, plug->plugIndex == Choice ? choice : count});
    }

    int16_t choice = -1;
    int32_t count = -1;
    std::wstring text;
    std::vector<std::pair<int64_t, int>> values;
    std::vector<std::wstring> texts;
};

// The test container with the registry's "ZV Default Setter".
class Container : public framework_test::TestContainer
{
public:
    IDspPatchManager* get_patch_manager() override { return recordingManager; }
    IDspPatchManager* recordingManager = nullptr;

    ug_base* GetDefaultSetter() override
    {
        if (!defaultSetter)
        {
            Module_Info* info = CModuleFactory::Instance()->GetById(L"ZV Default Setter");
            defaultSetter = adopt(static_cast<ug_base*>(info->BuildSynthOb()));
            defaultSetter->SetupWithoutCug();
        }
        return defaultSetter;
    }
};

// A graph of registered modules. Each module added takes the next place in
// the execution order.
struct Rig : engine_test::MasterRig<Container>
{
    explicit Rig(int blockSize = 96, float sampleRate = 48000.0f, int latencyCompensation = 0)
        : MasterRig(blockSize, sampleRate, latencyCompensation)
    {
    }

    // A registered module set up from a patch element (plug defaults as
    // <Plug Idx=".." Default=".."/>).
    ug_base* add(const wchar_t* moduleId, const char* moduleXml = "<Module />")
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(moduleId);
        if (!info)
            return nullptr;
        auto* m = static_cast<ug_base*>(info->BuildSynthOb());
        if (!m)
            return nullptr;
        return place(m, moduleXml);
    }
    template <class T> T* addOwn(const char* moduleXml = "<Module />")
    {
        return static_cast<T*>(place(new T, moduleXml));
    }
    Source* source() { return addOwn<Source>(); }
    Probe* probe() { return addOwn<Probe>(); }

    ug_base* place(ug_base* m, const char* moduleXml)
    {
        top->adopt(m);
        if (!m->moduleInfo)
        {
            // Pins straight from the instance, as the registry lists them.
            std::vector<InterfaceObject*> pins;
            m->ListInterface2(pins);
            for (InterfaceObject* pin : pins)
            {
                if ((pin->GetFlags() & IO_AUTODUPLICATE) == 0)
                    m->AddPlug(new UPlug(m, *pin));
                delete pin;
            }
            m->SetupDynamicPlugs();
        }
        else
        {
            TiXmlDocument doc;
            doc.Parse(moduleXml);
            m->Setup(&master, doc.RootElement());
        }
        m->sortOrder = nextOrder++;
        return m;
    }

    // Plug `from` of one module to plug `to` of another.
    static void wire(ug_base* a, int from, ug_base* b, int to) { a->connect(a->GetPlug(from), b->GetPlug(to)); }

    void open()
    {
        // The default setter runs first.
        if (top->defaultSetter)
            top->defaultSetter->sortOrder = -1;
        master.Open();
    }

    int nextOrder = 0;
};

inline float volts(float v)
{
    return v * 0.1f;
}
} // namespace builtin_test
