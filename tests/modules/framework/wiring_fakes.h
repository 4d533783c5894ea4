#pragma once
// Stand-ins, filed under the real ids, for the modules the wiring inserts:
// the adder (from the graph doubles), the float/volts pair and value converters, and the MIDI
// redirector. Each converts plainly so that a test can see values cross it.

#include <cmath>
#include <string>
#include <vector>

#include "engine/module_factory.h"
#include "modules/framework/graph_doubles.h"
#include "modules/link_anchors.h"
#include "tools/test_support/framework_rig.h"

namespace wiring_test
{
// The adder is the one the graph tests file too, so that whichever test
// files it first, every test finds the same type.
using framework_test::AdderDouble;
using framework_test::make;

// A value converter on plugs `in` and `out` of the given datatypes, other
// plugs filling the indices below.
template <EPlugDataType From, EPlugDataType To, int In, int Out> class Converter : public ug_base
{
public:
    ug_base* Create() override { return new Converter; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        for (int i = 0; i <= std::max(In, Out); ++i)
        {
            if (i == In)
                listValuePin(pins, DR_IN, From, &in_, L"In");
            else if (i == Out)
                listValuePin(pins, DR_OUT, To, &out_, L"Out");
            else
                ListPin(pins, &unused_[i], L"Unused", DR_IN, DT_FLOAT, L"7");
        }
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&Converter::process_nothing);
        return 0;
    }
    void onSetPin(int64_t time, UPlug* plug, state_type state) override
    {
        if (plug->plugIndex != In)
            return;
        if constexpr (To == DT_AUDIO)
        {
            std::fill(out_.buffer, out_.buffer + BlockSize(), in_.number);
            GetPlug(Out)->TransmitState(time, ST_ONE_OFF);
        }
        else if constexpr (From == DT_AUDIO)
        {
            out_.number = GetPlug(In)->getValue();
            SendPinsCurrentValue(time, GetPlug(Out));
        }
        else
        {
            if constexpr (To == DT_INT)
                out_.integer = static_cast<int32_t>(in_.number);
            else
                out_.number = static_cast<float>(in_.integer);
            SendPinsCurrentValue(time, GetPlug(Out));
        }
        (void)state;
    }
    float unused_[4] = {};

private:
    union Value
    {
        float number;
        int32_t integer;
        float* buffer;
    };
    int BlockSize() { return audioMaster ? audioMaster->BlockSize() : 0; }
    static void listValuePin(std::vector<InterfaceObject*>& pins, EDirection direction, EPlugDataType datatype,
                             Value* v, const wchar_t* name)
    {
        if (datatype == DT_AUDIO)
            ListPin(pins, nullptr, name, direction, datatype, L"", L"", 0, L"", &v->buffer);
        else
            ListPin(pins, v, name, direction, datatype, L"3");
    }
    Value in_{};
    Value out_{};
};

using FloatToInt = Converter<DT_FLOAT, DT_INT, 0, 1>;
using IntToFloat = Converter<DT_INT, DT_FLOAT, 0, 1>;
using FloatToVolts = Converter<DT_FLOAT, DT_AUDIO, 1, 2>;
using VoltsToFloat = Converter<DT_AUDIO, DT_FLOAT, 0, 3>;

// "ZV MIDICVRedirect": MIDI In, Channel, MIDI Out.
class Redirector : public ug_base
{
public:
    ug_base* Create() override { return new Redirector; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI);
        ListPin(pins, &channel, L"Channel", DR_IN, DT_ENUM, L"-1");
        ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI);
    }
    int16_t channel = 0;
};

// Files the stand-ins once per test program.
inline void registerStandIns()
{
    static const bool filed = [] {
        // The host I/O modules' files, with their registrations.
        zv_static_library_init_ug_vst_in();
        zv_static_library_init_ug_vst_out();
        framework_test::registerUnlessPresent(L"Float Adder2", &make<AdderDouble>);
        ModuleFactory_RegisterModule(L"ZV FloatToInt", L"Float To Int", L"Tests", nullptr, &make<FloatToInt>, 0);
        ModuleFactory_RegisterModule(L"ZV IntToFloat", L"Int To Float", L"Tests", nullptr, &make<IntToFloat>, 0);
        ModuleFactory_RegisterModule(L"FloatToVolts", L"Float To Volts", L"Tests", nullptr, &make<FloatToVolts>, 0);
        ModuleFactory_RegisterModule(L"VoltsToFloat2", L"Volts To Float", L"Tests", nullptr, &make<VoltsToFloat>, 0);
        ModuleFactory_RegisterModule(L"ZV MIDICVRedirect", L"Redirect", L"Tests", nullptr, &make<Redirector>, 0);
        return true;
    }();
    (void)filed;
}

// The modules of a container of the given description.
inline std::vector<ug_base*> modulesOf(const framework_test::TestContainer& c, const std::wstring& id)
{
    std::vector<ug_base*> found;
    for (ug_base* m : c.modules)
    {
        if (m->moduleInfo && m->moduleInfo->UniqueId() == id)
            found.push_back(m);
    }
    return found;
}
} // namespace wiring_test
