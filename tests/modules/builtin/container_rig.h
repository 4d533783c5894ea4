/*
 * Builds nested module graphs for tests and supplies small modules that forward or record their
 * audio. ContainerRig puts a module into a container first and then sets it up, so that handles,
 * parents and plugs exist before anything is wired. After the wiring, finishAndOpen() runs the
 * build passes and opens the master, and blocks can be processed; a test may also run single
 * passes itself instead. Pass hands samples and stream states on, while ClockProbe files samples
 * by clock.
 */
#pragma once
// A graph under a real top container: modules set up from patch elements
// with handles, as the builder leaves them before the build passes run.

#include <limits>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "builtin_rig.h"
#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"

namespace builtin_test
{

// Copies "In" to "Out".
class Pass : public ug_base
{
public:
    enum Pin
    {
        In,
        Out,
    };
    ug_base* Create() override { return new Pass; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", 0, L"", &in);
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out);
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&Pass::process);
        return 0;
    }
    // Passing the state on at the same time tells modules downstream when the signal starts or
    // stops; the samples alone do not carry that.
    void onSetPin(int64_t time, UPlug*, state_type state) override { GetPlug(Out)->TransmitState(time, state); }
    void process(int start, int count) { std::copy(in + start, in + start + count, out + start); }
    float* in = nullptr;
    float* out = nullptr;
};

// Keeps each sample of "In" at its clock; frames not processed stay NaN.
class ClockProbe : public ug_base
{
public:
    ug_base* Create() override { return new ClockProbe; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", 0, L"", &in);
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&ClockProbe::process);
        return 0;
    }
    void process(int start, int count)
    {
        const auto end = static_cast<size_t>(m_clock + count);
        // Grows the list to the end of this call and fills the new places with NaN. A first call
        // at clock 96 with 32 frames gives 128 entries, of which 0 to 95 stay NaN.
        if (samples.size() < end)
            samples.resize(end, std::numeric_limits<float>::quiet_NaN());
        for (int i = 0; i < count; ++i)
            samples[static_cast<size_t>(m_clock + i)] = in[start + i];
    }
    // Past the last stored frame the answer is NaN, the same as for a skipped one. The clock must
    // be 0 or more.
    float at(int64_t clock) const
    {
        return clock < static_cast<int64_t>(samples.size()) ? samples[static_cast<size_t>(clock)]
                                                              : std::numeric_limits<float>::quiet_NaN();
    }
    float* in = nullptr;
    std::vector<float> samples;
};

// A description for a test class that lists its own pins.
template <class T> Module_Info& infoOf(const wchar_t* name)
{
    // There is one static per T, built by the first call. A later call with another name gets the
    // same description, still under the first name.
    static Module_Info info(name, name, L"Tests", nullptr, [] { return static_cast<ZvModule*>(new T); },
                            CF_LISTS_OWN_PINS);
    return info;
}

struct ContainerRig : engine_test::MasterRig<ug_container>
{
    explicit ContainerRig(int blockSize = 96, float sampleRate = 48000.0f) : MasterRig(blockSize, sampleRate)
    {
        // Preset states are matched to containers by handle, and tests address the top one as 1,
        // so the modules they add need other handles.
        top->handle = 1;
    }

    ug_base* setUp(ug_base* m, ug_container* into, const std::string& xml)
    {
        // Joining comes before Setup(), so the module already belongs to its container while its
        // element is read.
        into->AddUG(m);
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        m->Setup(&master, doc.RootElement());
        return m;
    }
    static std::string element(int handle, const std::string& inner = "")
    {
        return "<Module Id=\"" + std::to_string(handle) + "\">" + inner + "</Module>";
    }
    // A module of the registry.
    ug_base* add(const wchar_t* moduleId, int handle, ug_container* into = nullptr, const std::string& inner = "")
    {
        // The result is null for an id the registry does not have or a module that is not a
        // ug_base, so a caller has to check it before wiring.
        Module_Info* info = CModuleFactory::Instance()->GetById(moduleId);
        auto* m = info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
        return m ? setUp(m, into ? into : top, element(handle, inner)) : nullptr;
    }
    template <class T> T* addOwn(const wchar_t* name, int handle, ug_container* into = nullptr)
    {
        auto* m = static_cast<T*>(infoOf<T>(name).BuildSynthOb());
        return static_cast<T*>(setUp(m, into ? into : top, element(handle)));
    }
    ug_container* container(int handle, ug_container* into = nullptr, const std::string& inner = "",
                            const std::string& attributes = "")
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(L"Container");
        auto* c = static_cast<ug_container*>(info->BuildSynthOb());
        TiXmlDocument doc;
        doc.Parse(("<Module Id=\"" + std::to_string(handle) + "\" " + attributes + ">" + inner + "</Module>").c_str());
        (into ? into : top)->AddUG(c);
        c->Setup(&master, doc.RootElement());
        // A parent has to exist before its children can be put into it, so walking this list
        // backwards, as finishAndOpen() does, reaches inner containers first.
        nested.push_back(c);
        return c;
    }

    static void wire(ug_base* a, int from, ug_base* b, int to) { a->connect(a->GetPlug(from), b->GetPlug(to)); }

    // The build passes as the builder runs them: each nested container's
    // (inner ones first), the whole graph's, then open.
    void finishAndOpen()
    {
        for (auto c = nested.rbegin(); c != nested.rend(); ++c)
            (*c)->PostBuildStuff(true);
        top->PostBuildStuff(true);
        top->PostBuildStuff_pass2();
        master.Open();
    }
    // Taking the messages also removes them, so a second call gives just those that came since.
    std::vector<std::wstring> messages() { return engine_test::messageBoxTexts(shell.drainGui()); }

    std::vector<ug_container*> nested; // made by container(), in order
};

} // namespace builtin_test
