#pragma once
// A graph of built-in modules made by their registered ids, fed by sources
// whose signal and stream state the test sets, with a recorder on an output
// that keeps the stream states it is sent. Inputs left unconnected take the
// default of their pin, as the patch gives it.

#include <functional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "engine/module_factory.h"
#include "modules/framework/framework_fakes.h"
#include "sdk/text/conversion.h"

namespace signal_test
{
using framework_test::Graph;
using framework_test::TestModule;

// One audio output: the signal of the clock, announced as running or as a
// one-off value at open.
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
        SET_PROCESS_FUNC(&Source::write);
        GetPlug(0)->TransmitState(0, streaming ? ST_RUN : ST_ONE_OFF);
        return 0;
    }
    void write(int start, int count)
    {
        for (int i = 0; i < count; ++i)
            out[start + i] = signal(m_clock + i);
    }
    // From `time` on: a held value, announced as a one-off.
    void holdAt(int64_t time, float value)
    {
        signal = [value](int64_t) { return value; };
        streaming = false;
        GetPlug(0)->TransmitState(time, ST_ONE_OFF);
    }
    void streamAt(int64_t time, std::function<float(int64_t)> s)
    {
        signal = std::move(s);
        streaming = true;
        GetPlug(0)->TransmitState(time, ST_RUN);
    }

    std::function<float(int64_t)> signal = [](int64_t) { return 0.0f; };
    bool streaming = false;
    float* out = nullptr;
};

inline ZvModule* makeSource()
{
    return new Source;
}

inline Module_Info& sourceInfo()
{
    static Module_Info info(L"Signal Test Source", L"Source", L"Tests", nullptr, &makeSource, 0);
    return info;
}

struct Rig
{
    explicit Rig(int blockSize = 32, float sampleRate = 48000.0f) : g(blockSize, sampleRate), block(blockSize) {}

    // A module by its id; `plugsXml` may copy auto-duplicate pins
    // (<Plug AutoCopy="2" />). Modules run in the order they are added.
    ug_base* add(const std::wstring& id, const std::string& plugsXml = "", int handle = 0)
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(id);
        EXPECT_NE(info, nullptr) << WStringToUtf8(id);
        if (!info)
            return nullptr;
        return setUp(static_cast<ug_base*>(info->BuildSynthOb()), plugsXml, handle);
    }

    // A source, held at `value` or streaming `s`.
    Source* hold(float value)
    {
        auto* s = static_cast<Source*>(setUp(static_cast<ug_base*>(sourceInfo().BuildSynthOb()), "", 0));
        s->signal = [value](int64_t) { return value; };
        s->streaming = false;
        return s;
    }
    Source* stream(std::function<float(int64_t)> signal)
    {
        auto* s = static_cast<Source*>(setUp(static_cast<ug_base*>(sourceInfo().BuildSynthOb()), "", 0));
        s->signal = std::move(signal);
        s->streaming = true;
        return s;
    }

    // A recorder of what an output sends (its "Audio In").
    TestModule* recorder(ug_base* module, int outputPlug)
    {
        TestModule* r = g.addTestModule("<Module />");
        connect(module, outputPlug, r, TestModule::AudioIn);
        return r;
    }

    void connect(ug_base* from, int outputPlug, ug_base* to, int inputPlug)
    {
        from->connect(from->GetPlug(outputPlug), to->GetPlug(inputPlug));
    }

    // A value for an input that is not connected, as a patch default (text in volts).
    void preset(ug_base* module, int plug, const std::string& text) { presets.push_back({module, plug, text}); }

    // Defaults of the inputs left unconnected, then open.
    void open()
    {
        for (const auto& p : presets)
            p.module->GetPlug(p.plug)->SetDefault(p.text);
        for (ug_base* m : built)
        {
            for (int i = 0; i < m->plugCount(); ++i)
            {
                UPlug* p = m->GetPlug(i);
                if (p->isOutput() || !p->connections.empty() || !m->moduleInfo)
                    continue;
                if (const InterfaceObject* pin = m->moduleInfo->getPinDescriptionByPosition(p->pinId))
                    p->SetDefault(WStringToUtf8(pin->GetDefaultVal()));
            }
        }
        g.master.Open();
    }

    // One engine block; returns the output's samples of it.
    std::vector<float> run(ug_base* module, int outputPlug)
    {
        g.process(block);
        const float* b = module->GetPlug(outputPlug)->buffer;
        return std::vector<float>(b, b + block);
    }
    // `blocks` blocks of the output, one after the other.
    std::vector<float> run(ug_base* module, int outputPlug, int blocks)
    {
        std::vector<float> all;
        for (int i = 0; i < blocks; ++i)
        {
            const auto b = run(module, outputPlug);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

    // Queues a value for a control input at `time` (float, int or enum as
    // 32 bits).
    template <class T> void send(ug_base* module, int plug, int64_t time, T value)
    {
        const auto datatype = module->GetPlug(plug)->datatype;
        if (datatype == DT_ENUM || datatype == DT_INT)
        {
            const auto v = static_cast<int32_t>(value);
            module->SetPinValue(time, plug, datatype, &v, sizeof(v));
        }
        else
        {
            const auto v = static_cast<float>(value);
            module->SetPinValue(time, plug, datatype, &v, sizeof(v));
        }
    }

    int64_t clock() { return g.master.SampleClock(); }

    Graph g;
    int block;

private:
    struct Preset
    {
        ug_base* module;
        int plug;
        std::string text;
    };

    ug_base* setUp(ug_base* m, const std::string& plugsXml, int handle)
    {
        g.top->adopt(m);
        TiXmlDocument doc;
        const std::string xml = "<Module" + (handle ? " Id=\"" + std::to_string(handle) + "\"" : std::string()) +
                                "><Plugs>" + plugsXml + "</Plugs></Module>";
        doc.Parse(xml.c_str());
        m->Setup(&g.master, doc.RootElement());
        built.push_back(m);
        return m;
    }

    std::vector<ug_base*> built;
    std::vector<Preset> presets;
};
} // namespace signal_test
