// The diagnostic snapshot as the plug-in takes it: the audio thread freezes
// it in the block loop and hands it to the outbox while the message thread's
// service call writes it out, with a restart on the rebuild worker on the
// way. Run under ThreadSanitizer by `scripts/test --tsan`.
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/module_factory.h"
#include "support/fixture_patches.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
namespace fs = std::filesystem;

TEST(SnapshotThreads, TheMessageThreadWritesWhatTheAudioThreadFroze)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    vt_test::TemporaryFolder folder;
    const fs::path snapshots = folder.path() / "snapshots";
    std::ofstream(folder.file("marker.xml")) << R"(<Marker SnapshotTimestamp="2048"/>)";
    SynthRuntime shell(BuildDspGraph, [] { return vt_test::halfLevelPatch(); });
    shell.setDiagnosticPaths(folder.file("marker.xml"), snapshots);
    engine_test::FakeServices services;
    shell.prepareToPlay(&services, 44100, 64, true);
    ASSERT_FALSE(shell.buildFailed());

    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> inL(64, 0.5f), inR(64, -0.5f), outL(64), outR(64);
        const float* ins[] = {inL.data(), inR.data()};
        float* outs[] = {outL.data(), outR.data()};
        while (!stopping.load())
        {
            int64_t silent = 0;
            shell.process(64, ins, outs, 2, 2, 0, silent);
            blocks.fetch_add(1);
        }
    });

    // The message thread: its timer services the outbox; a restart comes in
    // while the snapshot may be on its way.
    bool restarted = false;
    for (int i = 0; i < 5000 && vt_test::filesIn(snapshots).size() < 2; ++i)
    {
        if (!restarted && blocks.load() > 8)
        {
            shell.DoAsyncRestart();
            restarted = true;
        }
        shell.serviceSnapshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopping.store(true);
    audio.join();
    EXPECT_EQ(vt_test::filesIn(snapshots).size(), 2u) << "one snapshot and its names";
}
} // namespace
