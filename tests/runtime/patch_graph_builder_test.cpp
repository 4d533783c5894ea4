// The embedded patch built by the graph builder and run through the shell.
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/bundle/bundle_info.h"
#include "engine/module_factory.h"
#include "engine/shell_services.h"
#include "engine/zv_audio_master.h"

namespace
{
class NoServices : public IShellServices
{
public:
    void onQueDataAvailable() override {}
    void flushPendingParameterUpdates() override {}
    void onSetParameter(int, int, RawView, int) override {}
    void EnableIgnoreProgramChange() override {}
    void latencyChanged(int) override {}
};

TEST(EmbeddedPatch, PassesTheInputAtHalfLevel)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    SynthRuntime shell(BuildDspGraph, [] { return BundleInfo::instance().getResource("dsp.zv.xml"); });
    NoServices services;
    shell.prepareToPlay(&services, 44100, 512, true);
    ASSERT_FALSE(shell.buildFailed());
    ASSERT_EQ(shell.runState(), ShellRunState::Running);

    std::vector<float> inL(512), inR(512), outL(512, 9.0f), outR(512, 9.0f);
    for (int i = 0; i < 512; ++i)
    {
        inL[static_cast<size_t>(i)] = static_cast<float>(i) / 512.0f;
        inR[static_cast<size_t>(i)] = -static_cast<float>(i) / 1024.0f;
    }
    const float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    int64_t silent = 0;
    for (int block = 0; block < 3; ++block)
        shell.process(512, ins, outs, 2, 2, 0, silent);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_FLOAT_EQ(outL[static_cast<size_t>(i)], static_cast<float>(i) / 1024.0f) << i;
        ASSERT_FLOAT_EQ(outR[static_cast<size_t>(i)], -static_cast<float>(i) / 2048.0f) << i;
    }
}
} // namespace

namespace
{
// Patches that give no playable graph leave the engine silent.
TEST(PatchGraph, PatchesWithoutAMainContainerFailTheBuild)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    const char* patches[] = {
        "<Document><DSP/></Document>",
        "<Document><DSP><Container Id=\"1\"/></DSP></Document>",
        "<Document><DSP><Container Id=\"1\"><Modules><Module Type=\"No Such Module\" Id=\"2\"/></Modules>"
        "<Lines><Line From=\"-1\" To=\"2\"/></Lines></Container></DSP></Document>",
    };
    for (const char* patch : patches)
    {
        SCOPED_TRACE(patch);
        SynthRuntime shell(BuildDspGraph, [patch] { return std::string(patch); });
        NoServices services;
        shell.prepareToPlay(&services, 44100, 512, true);
        EXPECT_TRUE(shell.buildFailed());
        std::vector<float> out(512, 9.0f);
        float* outs[] = {out.data()};
        int64_t silent = 0;
        shell.process(512, nullptr, outs, 0, 1, 0, silent);
        EXPECT_EQ(out, std::vector<float>(512, 0.0f));
    }
}
} // namespace
