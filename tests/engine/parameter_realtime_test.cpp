// Setting parameter values on the audio thread must not allocate.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/daw_preset_view.h"
#include "engine/dsp_patch_manager.h"
#include "engine/dsp_patch_parameter.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/no_allocations.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;
using vt_test::NoAllocations;
using zmpi::hosting::memory_input_stream;
using zmpi::hosting::memory_output_stream;

namespace
{

// A graph whose shell, plugs and containers record nothing, as on the audio
// thread of the plug-in.
struct QuietGraph : EngineRig
{
    // The base class part, and top with it, exists before the manager is made, and the destructor
    // body frees the manager while top is still there.
    QuietGraph() : manager(new DspPatchManager(top)) {}
    ~QuietGraph() { delete manager; }

    // Gives each parameter a module and a plug of its own, so a change has somewhere to be sent.
    // The XML must have a root element. The document lives only for this call, so Initialize has
    // to take from it what the parameter needs later.
    dsp_patch_parameter_base* add(const char* xml)
    {
        TiXmlDocument doc;
        doc.Parse(xml);
        int type = -1;
        doc.RootElement()->QueryIntAttribute("DataType", &type);
        dsp_patch_parameter_base* p = manager->createPatchParameter(type);
        p->Initialize(doc.RootElement());
        auto* module = top->add<FakeModule>();
        auto* plug = new ZvPlug(module, DR_OUT, DT_FLOAT);
        module->AddPlug(plug);
        p->ConnectPin2(plug);
        return p;
    }

    DspPatchManager* manager;
};

// Payloads, preset and record buffer are built before the counting starts, so that inside it only
// the value changes and the streams over those buffers run.
TEST(RealTime, FixedSizeValueChangesAllocateNothing)
{
    SKIP_WITHOUT_COUNTING();
    QuietGraph g;
    auto* f = g.add(R"(<P DataType="22" Handle="1" Index="0" RangeMaximum="10" MIDI="33554439"/>)");
    auto* i = g.add(R"(<P DataType="24" Handle="2" Index="1"/>)");
    auto* e = g.add(R"(<P DataType="21" Handle="3" MetaData="a=0,b=1,c=2"/>)");
    auto* b = g.add(R"(<P DataType="23" Handle="4"/>)");
    g.manager->InitializeAllParameters();

    struct Message
    {
        dsp_patch_parameter_base* target;
        std::vector<unsigned char> payload;
    };
    const Message messages[] = {
        {f, bytesOf(7.5f)}, {i, bytesOf(int32_t{9})}, {e, bytesOf(int32_t{2})}, {b, {1}},
    };
    DawPresetView preset;
    // Keys 1 and 2 are the handles of f and i, and each raw value is four bytes long.
    preset.params[1].rawValues = {std::string(reinterpret_cast<const char*>(messages[0].payload.data()), 4)};
    preset.params[2].rawValues = {std::string(4, '\x03')};
    std::vector<unsigned char> record(256);
    const unsigned char cc[] = {0xB0, 7, 100};
    VoiceControlState state;
    state.container = g.top;

    // The second round uses other values, such as 0.2 after 0.8 for the bool, so it makes real
    // changes too.
    for (int round = 0; round < 2; ++round)
    {
        NoAllocations scope;
        g.manager->setParameterNormalized(10, 0, 0.3f + 0.1f * static_cast<float>(round), 0);
        g.manager->setParameterNormalizedDaw(10, 2, 0.7f, 1);
        e->vst_automate(20, 0, 0.9f, 1);
        b->setValueNormalised(round ? 0.2f : 0.8f);
        for (const Message& m : messages)
        {
            memory_input_stream in(m.payload);
            m.target->OnUiMsg(dsp_patch_parameter_base::kMsgValue, in);
        }
        g.manager->setPreset(&preset);
        g.manager->OnMidi(&state, 30, cc, 3, false);
        memory_output_stream out(record);
        f->getQueMessage(out, f->queryQueMessageLength(0));
        // The count is read before a failed check can build its text, so GoogleTest's own
        // allocations stay out of it.
        EXPECT_EQ(scope.count(), 0) << "round " << round;
    }
    // OnMidi is the last call that sets f, so the result is the controller's 100 of 127 over the
    // range 0 to 10. It also shows that the measured call had an effect.
    EXPECT_EQ(dynamic_cast<dsp_parameter_float*>(f)->getValue(0), 100.0f / 127.0f * 10.0f);
}

TEST(RealTime, TextValuesReuseTheirBuffer)
{
    SKIP_WITHOUT_COUNTING();
    QuietGraph g;
    auto* t = g.add(R"(<P DataType="30" Handle="1"/>)");
    g.manager->InitializeAllParameters();

    // Builds a payload from a byte count and four-byte characters: "short" has a count of 20 and
    // takes 24 bytes in all.
    auto message = [](const std::wstring& text) {
        std::vector<unsigned char> v(4 + text.size() * 4);
        const int32_t size = static_cast<int32_t>(text.size() * 4);
        std::memcpy(v.data(), &size, 4);
        std::memcpy(v.data() + 4, text.data(), text.size() * 4);
        return v;
    };
    const auto longest = message(L"a longer text value");
    const auto shorter = message(L"short");
    const auto same = message(L"a longer text value");
    {
        memory_input_stream in(longest);
        t->OnUiMsg(dsp_patch_parameter_base::kMsgValue, in); // grows once
    }
    // Counting starts once the longest text has made the buffer grow. The return from the short
    // text to the 76-byte one would allocate if the buffer had been given up in between.
    NoAllocations scope;
    for (const auto* payload : {&shorter, &same, &shorter})
    {
        memory_input_stream in(*payload);
        t->OnUiMsg(dsp_patch_parameter_base::kMsgValue, in);
    }
    EXPECT_EQ(scope.count(), 0);
}
} // namespace
