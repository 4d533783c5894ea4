#pragma once
// Modules for tests of graph building: a node with audio pins (optionally
// allowed in loops), the voice mute and the adder the framework inserts, and
// a parameter setter that records what it hands to the secondary setter.
// The inserted types are registered under their real ids only when no real
// module holds the id.

#include <string>
#include <vector>

#include <tinyxml.h>

#include "engine/module_factory.h"
#include "modules/framework/framework_fakes.h"
#include "modules/framework/ug_base.h"

namespace framework_test
{

class Node : public ug_base
{
public:
    enum Pin
    {
        In,
        Out,
        Side,
        MidiOut,
    };
    ug_base* Create() override { return new Node; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO);
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO);
        ListPin(pins, nullptr, L"Side", DR_IN, DT_AUDIO);
        ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI);
    }
};

inline ZvModule* makeNode()
{
    return new Node;
}

inline Module_Info& nodeInfo()
{
    static Module_Info info(L"Test Node", L"Node", L"Tests", nullptr, &makeNode, CF_LISTS_OWN_PINS);
    return info;
}
inline Module_Info& feedbackNodeInfo()
{
    static Module_Info info(L"Test Feedback Node", L"Feedback Node", L"Tests", nullptr, &makeNode,
                            CF_LISTS_OWN_PINS | CF_FEEDBACK);
    return info;
}

// A node set up from a patch element with that handle, in `container`.
inline Node* addNode(TestContainer* container, IZvAudioMaster* master, int handle,
                     Module_Info& info = nodeInfo(), int32_t moduleFlags = 0)
{
    auto* m = static_cast<Node*>(info.BuildSynthOb());
    container->adopt(m);
    m->flags |= moduleFlags;
    TiXmlDocument doc;
    doc.Parse(("<Module Id=\"" + std::to_string(handle) + "\" />").c_str());
    m->Setup(master, doc.RootElement());
    return m;
}

inline void wire(ug_base* from, int fromPlug, ug_base* to, int toPlug)
{
    from->connect(from->GetPlug(fromPlug), to->GetPlug(toPlug));
}

// Pins as the framework addresses them: 0 "Input1", 1 "VoiceActive",
// 2 "Output", 3 "legacyMode".
class VoiceMuteDouble : public ug_base
{
public:
    ug_base* Create() override { return new VoiceMuteDouble; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"Input1", DR_IN, DT_AUDIO);
        ListPin(pins, &voiceActive, L"VoiceActive", DR_IN, DT_FLOAT);
        ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO);
        ListPin(pins, &legacyMode, L"legacyMode", DR_IN, DT_BOOL);
    }
    float voiceActive = 0.0f;
    bool legacyMode = false;
};

// "Float Adder2": plug 0 the sum, plug 1 onwards the inputs; a connected last
// input makes a further one.
class AdderDouble : public ug_base
{
public:
    ug_base* Create() override { return new AdderDouble; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", IO_ADDER | IO_LINEAR_INPUT);
    }
    void NewConnection(UPlug* source) override
    {
        UPlug* last = GetPlug(plugCount() - 1);
        if (!last->connections.empty())
        {
            last = new UPlug(this, *last);
            AddPlug(last);
            last->CreateBuffer();
        }
        connect(source, last);
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&AdderDouble::sum);
        return 0;
    }
    void sum(int offset, int frames)
    {
        for (int i = offset; i < offset + frames; ++i)
        {
            float total = 0.0f;
            for (int p = 1; p < plugCount(); ++p)
                total += GetPlug(p)->buffer ? GetPlug(p)->buffer[i] : 0.0f;
            out_[i] = total;
        }
    }
    int inputCount() const { return plugCount() - 1; }

private:
    float* out_ = nullptr;
};

template <class T> ZvModule* make()
{
    return new T;
}

inline void registerUnlessPresent(const wchar_t* id, DspFactory factory, int32_t flags = 0)
{
    if (!CModuleFactory::Instance()->GetById(id))
        ModuleFactory_RegisterModule(id, id, L"Tests", nullptr, factory, flags);
}

inline void registerInsertedModules()
{
    registerUnlessPresent(L"ZV Voice Mute", &make<VoiceMuteDouble>);
    registerUnlessPresent(L"Float Adder2", &make<AdderDouble>);
}

inline Module_Info& adderInfo()
{
    static Module_Info info(L"Test Adder", L"Adder", L"Tests", nullptr, &make<AdderDouble>, CF_LISTS_OWN_PINS);
    return info;
}

// A parameter setter with one output per input it feeds; records the outputs
// it hands to the secondary setter.
class RecordingSetter : public ug_base, public IUgParameterSetter
{
public:
    RecordingSetter() { flags |= MF_PARAMETER_SETTER; }
    ug_base* Create() override { return new RecordingSetter; }
    void ConnectHostParameter(dsp_patch_parameter_base*, ZvPlug*) override {}
    void TransferConnectiontoSecondary(UPlug* output) override { transferred.push_back(output); }
    void ConnectParameter(int moduleHandle, int parameterId, UPlug* input) override
    {
        parameterInputs.push_back({moduleHandle, parameterId, input});
    }
    void ConnectVoiceHostControl(IUgContainer* container, HostControls hostControl, UPlug* input) override
    {
        voiceHostControls.push_back({container, hostControl, input});
    }
    struct ParameterInput
    {
        int moduleHandle;
        int parameterId;
        UPlug* input;
        friend bool operator==(const ParameterInput&, const ParameterInput&) = default;
    };
    struct VoiceHostControl
    {
        IUgContainer* container;
        HostControls hostControl;
        UPlug* input;
        friend bool operator==(const VoiceHostControl&, const VoiceHostControl&) = default;
    };
    std::vector<ParameterInput> parameterInputs;
    std::vector<VoiceHostControl> voiceHostControls;
    UPlug* feed(UPlug* input)
    {
        auto* out = new UPlug(this, DR_OUT, input->datatype);
        AddPlug(out);
        out->CreateBuffer();
        connect(out, input);
        return out;
    }
    std::vector<UPlug*> transferred;
};

} // namespace framework_test
