// "VoiceSplitter": each voice's copy of the module fills its own output.

#include <gtest/gtest.h>

#include "modules/builtin/builtin_rig.h"
#include "modules/framework/ug_voice_splitter.h"

using namespace builtin_test;

namespace
{
// A splitter with `outputs` output copies, as voice `voice` runs it.
struct SplitterRig : Rig
{
    // Creates the output copies by hand and gives each its own probe, so probes[i] listens to
    // output i. All of this precedes open().
    SplitterRig(int outputs, int voice)
    {
        signal = source();
        splitter = static_cast<ug_voice_splitter*>(add(L"VoiceSplitter"));
        // Voice numbers count from 1 while outputs count from 0, so voice 1 fills the output at
        // FirstOutput. The number is set before opening, as no container assigns it here.
        splitter->voiceNumber = voice;
        for (int i = 0; i < outputs; ++i)
        {
            auto* out = new UPlug(splitter, DR_OUT, DT_AUDIO);
            splitter->AddPlug(out);
            // The test reads the sample buffers directly, so every output needs one, including
            // those the voice never fills.
            out->CreateBuffer();
            probes.push_back(probe());
            wire(splitter, ug_voice_splitter::FirstOutput + i, probes.back(), 0);
        }
        wire(signal, 0, splitter, ug_voice_splitter::Input);
        open();
    }
    Source* signal = nullptr;
    ug_voice_splitter* splitter = nullptr;
    std::vector<Probe*> probes;
};
} // namespace

TEST(VoiceSplitter, EachVoiceFillsItsOwnOutputCopy)
{
    // Voice 4 is one more than the three outputs: it must write nowhere and have no current
    // output.
    for (int voice = 1; voice <= 4; ++voice)
    {
        SplitterRig r(3, voice);
        r.signal->wave = {0.25f};
        r.signal->stream();
        r.process(96);
        r.process(96);
        for (int i = 0; i < 3; ++i)
        {
            const bool mine = i == voice - 1;
            const float* buffer = r.splitter->GetPlug(ug_voice_splitter::FirstOutput + i)->buffer;
            ASSERT_NE(buffer, nullptr);
            // Checking all outputs, not just the voice's own, shows that the others stay at zero
            // and are not overwritten.
            EXPECT_EQ(buffer[50], mine ? 0.25f : 0.0f) << "voice " << voice << " output " << i;
        }
        EXPECT_EQ(r.splitter->currentOutput() != nullptr, voice <= 3) << "voice " << voice;
    }
}

TEST(VoiceSplitter, KeepsCopyingUntilTheStaticCountdownRunsOutThenSleeps)
{
    SplitterRig r(2, 1);
    r.signal->wave = {0.5f};
    r.signal->stream();
    r.process(96);
    r.signal->hold();
    r.process(96);
    EXPECT_FALSE(r.splitter->sleeping);
    // One block after the input went static the splitter is still copying; these three further
    // blocks let the countdown run out.
    for (int block = 0; block < 3; ++block)
        r.process(96);
    EXPECT_TRUE(r.splitter->sleeping);
    // The last frame of the block must hold the static value too, since a sleeping splitter no
    // longer writes while its buffer can still be read.
    EXPECT_EQ(r.splitter->GetPlug(ug_voice_splitter::FirstOutput)->buffer[95], 0.5f);
}
