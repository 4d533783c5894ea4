// "MIDI In" hosted in a graph: the block start comes from the engine module
// that hosts it, and inside an oversampler it refuses to open.

#include "modules/framework/classic_fakes.h"
#include "modules/sdk/MidiIn.h"

#include <gtest/gtest.h>

namespace
{
using namespace classic_test;

constexpr const char* kMidiInXml = R"(<Plugin id="MIDI In" name="MIDI In">
  <Audio>
    <Pin name="MIDI Data" datatype="midi" direction="out" />
    <Pin name="Activity" datatype="int" direction="out" />
    <Pin name="MPE Mode" datatype="bool" />
  </Audio>
</Plugin>)";

zmpi::IMpUnknown* makeMidiIn()
{
    return static_cast<zmpi::IMpPlugin2*>(new MidiIn);
}

MidiIn& hosted(ug_plugin3Base* adapter)
{
    return *dynamic_cast<MidiIn*>(adapter->GetZmpiPlugin());
}

TEST(MidiInInAGraph, MessagesWaitForTheBlockOfTheirTime)
{
    framework_test::FrameworkRig graph(64, 44100.0f);
    ClassicType type(kMidiInXml, &makeMidiIn);
    ug_plugin3Base* adapter = addAdapter(type, graph, "<Module Id=\"3\" />");
    ASSERT_NE(adapter, nullptr);
    graph.master.Open();
    // The hosting module's clock, not the samples the module has seen.
    adapter->m_clock = 1000;
    const uint8_t note[3] = {0x90, 60, 100};
    ASSERT_TRUE(hosted(adapter).ring().push(1000 + 64 * 2 + 5, note, 3));
    graph.process(64);
    graph.process(64);
    EXPECT_FALSE(hosted(adapter).ring().empty()) << "due in the third block";
    graph.process(64);
    EXPECT_TRUE(hosted(adapter).ring().empty());
}

// An oversampler as modules see it: an engine module that is the audio
// master of the graph inside it.
class Oversampler : public ug_base, public framework_test::InnerMaster, public IZvOversampler
{
public:
    Oversampler() : InnerMaster(this) {}
    ug_base* Create() override { return nullptr; }
    int oversamplingFactor() override { return 2; }
    int64_t oversamplingClockOffset() override { return 0; }
    IDspPatchManager* oversamplerPatchManager() override { return nullptr; }
};

TEST(MidiInInAGraph, RefusesToRunInsideAnOversampler)
{
    // Outlives the graph: the module's events come from its pool.
    Oversampler oversampler;
    ClassicGraph g;
    oversampler.ug_base::SetAudioMaster(&g.graph.master);
    ClassicType type(kMidiInXml, &makeMidiIn);
    ug_plugin3Base* adapter = addAdapter(type, g.graph, "<Module Id=\"5\" />");
    ASSERT_NE(adapter, nullptr);
    adapter->ug_base::SetAudioMaster(static_cast<AudioMasterBase*>(&oversampler));
    EXPECT_EQ(adapter->Open(), -1);
    const auto boxes = g.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"This module can't be oversampled. Please move it out of oversampler Container."),
              std::wstring::npos);
}
} // namespace
