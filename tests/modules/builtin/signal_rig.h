#pragma once
// The built-in module rig with what the signal module tests add: sources made
// from a signal function or a held value, inputs left unconnected taking the
// default of their pin as a patch gives it, and runs of whole engine blocks
// that return an output's samples.

#include <functional>
#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "sdk/text/conversion.h"

namespace signal_test
{
using builtin_test::Probe;
using builtin_test::Source;

struct Rig : builtin_test::Rig
{
    // Samples a streaming source holds; tests run shorter than this.
    static constexpr int64_t kSignalLength = 16384;

    explicit Rig(int blockSize = 32, float sampleRate = 48000.0f, int latencyCompensation = 0)
        : builtin_test::Rig(blockSize, sampleRate, latencyCompensation), block(blockSize)
    {
        shell.serviceFrames.reserve(1 << 16); // what the shell records, out of allocation counts
    }

    ug_base* add(const std::wstring& id, const std::string& plugsXml = "", int handle = 0)
    {
        const std::string xml = "<Module" + (handle ? " Id=\"" + std::to_string(handle) + "\"" : std::string()) +
                                "><Plugs>" + plugsXml + "</Plugs></Module>";
        ug_base* m = builtin_test::Rig::add(id.c_str(), xml.c_str());
        EXPECT_NE(m, nullptr) << WStringToUtf8(id);
        if (m)
            built.push_back(m);
        return m;
    }

    // A source held at `value` from the start.
    Source* hold(float value)
    {
        Source* s = source();
        s->wave = {value};
        holding.push_back(s);
        return s;
    }
    // A source streaming `signal` from the start.
    Source* stream(const std::function<float(int64_t)>& signal)
    {
        Source* s = source();
        streamFrom(s, 0, signal);
        streaming.push_back(s);
        return s;
    }
    // From the present clock on.
    void holdNow(Source* s, float value)
    {
        s->wave.resize(static_cast<size_t>(clock()));
        s->wave.push_back(value);
        s->hold();
    }
    void streamNow(Source* s, const std::function<float(int64_t)>& signal)
    {
        streamFrom(s, clock(), signal);
        s->stream();
    }

    // A probe of what an output sends.
    Probe* recorder(ug_base* module, int outputPlug)
    {
        Probe* p = probe();
        p->samples.reserve(kSignalLength);
        p->seen.reserve(1024);
        wire(module, outputPlug, p, 0);
        return p;
    }

    void connect(ug_base* from, int outputPlug, ug_base* to, int inputPlug) { wire(from, outputPlug, to, inputPlug); }

    // A patch default (text, volts for audio) for an input left unconnected.
    void preset(ug_base* module, int plug, const std::string& text) { presets.push_back({module, plug, text}); }

    // Defaults of the inputs left unconnected, the sources' first states, then open.
    void open()
    {
        for (const auto& p : presets)
            p.module->GetPlug(p.plug)->SetDefault(p.text);
        for (ug_base* m : built)
        {
            for (int i = 0; i < m->plugCount(); ++i)
            {
                UPlug* p = m->GetPlug(i);
                if (p->isOutput() || !p->connections.empty())
                    continue;
                if (const InterfaceObject* pin = m->moduleInfo->getPinDescriptionByPosition(p->pinId))
                    p->SetDefault(WStringToUtf8(pin->GetDefaultVal()));
            }
        }
        for (Source* s : holding)
            s->hold();
        for (Source* s : streaming)
            s->stream();
        builtin_test::Rig::open();
    }

    // One engine block; the output's samples of it.
    std::vector<float> run(ug_base* module, int outputPlug)
    {
        process(block);
        const float* b = module->GetPlug(outputPlug)->buffer;
        return std::vector<float>(b, b + block);
    }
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

    // A value for a control input at `time` (enum and int as 32 bits).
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

    int64_t clock() { return master.SampleClock(); }

    int block;

private:
    static void streamFrom(Source* s, int64_t from, const std::function<float(int64_t)>& signal)
    {
        s->wave.resize(static_cast<size_t>(from));
        for (int64_t t = from; t < from + kSignalLength; ++t)
            s->wave.push_back(signal(t));
    }

    struct Preset
    {
        ug_base* module;
        int plug;
        std::string text;
    };
    std::vector<ug_base*> built;
    std::vector<Source*> holding;
    std::vector<Source*> streaming;
    std::vector<Preset> presets;
};
} // namespace signal_test
