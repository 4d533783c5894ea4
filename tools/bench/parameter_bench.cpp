// Processing-side parameters on the audio thread: host automation into pins,
// enum automation, the value record toward the GUI side and MIDI controller
// dispatch through a patch manager.

#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dsp_patch_manager.h"
#include "engine/dsp_patch_parameter.h"
#include "engine/voice_control_state.h"
#include "engine/zv_module.h"
#include "sdk/queue/streams.h"

namespace
{

// A parameter made from one element, as a patch manager builds it.
dsp_patch_parameter_base* build(DspPatchManager& manager, const std::string& xml)
{
    // The text must parse to a root element, which is used unchecked. The document dies when this
    // returns, so the parameter may not keep pointers into the element.
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    // Stays -1 when the attribute is absent, since the query leaves its output alone then.
    int type = -1;
    doc.RootElement()->QueryIntAttribute("DataType", &type);
    dsp_patch_parameter_base* p = manager.createPatchParameter(type);
    p->Initialize(doc.RootElement());
    return p;
}

// Gives a parameter `count` float output plugs to drive. The plugs hold the address of the member
// module, so this object must stay where it is and outlive the automation calls.
struct Pins
{
    explicit Pins(dsp_patch_parameter_base* p, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto* plug = new ZvPlug(&module, DR_OUT, DT_FLOAT);
            module.AddPlug(plug);
            p->ConnectPin2(plug);
        }
    }
    ZvModule module;
};

// range(0) is the number of connected pins. An item is one automation call, so with 8 pins the
// time per item covers the update of them all.
void BM_HostAutomationFloat(benchmark::State& state)
{
    DspPatchManager manager(nullptr);
    dsp_patch_parameter_base* p = build(manager, R"(<P DataType="22" RangeMaximum="10"/>)");
    Pins pins(p, static_cast<int>(state.range(0)));
    float x = 0.0f;
    for (auto _ : state)
    {
        // A ramp from 0 to just above 0.9 in steps of 0.01, then back to 0: no call repeats the
        // value before it, and the value stays within 0..1.
        x = x > 0.9f ? 0.0f : x + 0.01f;
        p->vst_automate(0, 0, x, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostAutomationFloat)->Arg(1)->Arg(8);

void BM_EnumAutomation(benchmark::State& state)
{
    DspPatchManager manager(nullptr);
    std::string list;
    // For four items this gives "Item 0=0,Item 1=2,Item 2=4,Item 3=6". The values are twice the
    // position, so the two differ after the first entry.
    for (int i = 0; i < state.range(0); ++i)
        list += (i ? "," : "") + std::string("Item ") + std::to_string(i) + "=" + std::to_string(i * 2);
    dsp_patch_parameter_base* p = build(manager, "<P DataType=\"21\" MetaData=\"" + list + "\"/>");
    float x = 0.0f;
    for (auto _ : state)
    {
        x = x > 0.9f ? 0.0f : x + 0.013f;
        p->vst_automate(0, 0, x, 0);
        // The read back is timed too: an item is one write and one read of the normalised value.
        benchmark::DoNotOptimize(p->GetValueNormalised(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnumAutomation)->Arg(4)->Arg(64);

void BM_PolyphonicValueRecord(benchmark::State& state)
{
    DspPatchManager manager(nullptr);
    dsp_patch_parameter_base* p = build(manager, R"(<P DataType="22" isPolyphonic="1" VoiceCount="128"/>)");
    // Allocated once, outside the timing. At 128 voices it leaves 32 bytes for each voice's share
    // of the record.
    std::vector<unsigned char> record(4096);
    const int voices = static_cast<int>(state.range(0));
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.001f;
        for (int v = 0; v < voices; ++v)
            p->vst_automate(0, v, x, 1);
        zmpi::hosting::memory_output_stream out(record);
        // The length is asked for after the voices are set, and the record is then written with
        // that length.
        p->getQueMessage(out, p->queryQueMessageLength(0));
        benchmark::DoNotOptimize(record.data());
    }
    // Items are voice values: the cost of a record is spread over the voices set before it.
    state.SetItemsProcessed(state.iterations() * voices);
}
BENCHMARK(BM_PolyphonicValueRecord)->Arg(1)->Arg(128);

void BM_MidiControllerDispatch(benchmark::State& state)
{
    DspPatchManager manager(nullptr);
    // One parameter for each controller 0 to 31, its number in the low bits of the MIDI attribute,
    // written in decimal (33554437 for controller 5). The returned pointers are dropped because
    // dispatch goes through the manager.
    for (int cc = 0; cc < 32; ++cc)
        build(manager, "<P DataType=\"22\" MIDI=\"" + std::to_string(0x02000000 | cc) + "\"/>");
    VoiceControlState voiceState;
    unsigned char message[3] = {0xB0, 0, 0};
    for (auto _ : state)
    {
        // The controller steps through the 32 that have a parameter. The value moves by 7 a
        // message, so when a controller comes round again its value has moved by 32 * 7 = 224,
        // which is 96 modulo 128, and is never the one it had last.
        message[1] = static_cast<unsigned char>((message[1] + 1) & 31);
        message[2] = static_cast<unsigned char>((message[2] + 7) & 127);
        manager.OnMidi(&voiceState, 0, message, 3, false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MidiControllerDispatch);

} // namespace
