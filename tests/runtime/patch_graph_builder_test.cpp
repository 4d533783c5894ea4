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
