// A diagnostic marker beside the bundle arms a snapshot of the embedded
// patch: the builder adds the snapshot timer, which asks for the snapshot in
// the block that holds the marker's time; the next block freezes it and the
// shell's service call writes the files.
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle_info.h"
#include "engine/module_factory.h"
#include "engine/module_info.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/ug_container.h"
#include "support/fixture_patches.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/scoped_environment.h"

namespace fs = std::filesystem;

namespace
{
// Counts the snapshot timers among the modules the top container exports. It returns -1 when there
// is no master or no usable top container, so a missing graph is not mistaken for one without a
// timer.
int snapshotTimers(ZvAudioMaster* master)
{
    auto* top = master ? dynamic_cast<ug_container*>(master->topContainer()) : nullptr;
    if (!top)
        return -1;
    std::vector<ug_base*> modules;
    top->ExportUgs(modules);
    int count = 0;
    // The comparison adds 1 or 0. Modules without a module info are passed over before their id is
    // read.
    for (const ug_base* m : modules)
        count += m->moduleInfo && m->moduleInfo->UniqueId() == L"ZV Snapshot Timer";
    return count;
}

// One marker file and the block, counted from 0, after which the snapshot files first exist.
struct ArmCase
{
    const char* name;
    const char* marker;     // null: no marker file
    int firstWrittenBlock;  // -1: never
};

TEST(Snapshot, TheTimerIsRegisteredAtLoadAsAnAlwaysExportedModuleWithoutPins)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    const Module_Info* info = CModuleFactory::Instance()->GetById(L"ZV Snapshot Timer");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetName(), L"Snapshot Timer");
    EXPECT_TRUE(info->alwaysExport());
    EXPECT_TRUE(info->getDspPins().empty());
}

TEST(Snapshot, IsWrittenAtTheStartOfTheBlockAfterTheOneThatHoldsTheMarkersTime)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    // With blocks of 256 the expected block is time / 256 + 1 in whole numbers: 1000 and 1023 both
    // fall in block 3 and are written after block 4, while 1024 falls in block 4 and is written
    // after block 5.
    const ArmCase cases[] = {
        {"no marker", nullptr, -1},
        {"marker without a time", "<Marker/>", -1},
        {"time 0", R"(<Marker SnapshotTimestamp="0"/>)", 1},
        {"time 1000 in blocks of 256", R"(<Marker SnapshotTimestamp="1000"/>)", 4},
        {"time 1023, the last of the fourth block", R"(<Marker SnapshotTimestamp="1023"/>)", 4},
        {"time 1024, the first of the fifth", R"(<Marker SnapshotTimestamp="1024"/>)", 5},
    };
    for (const ArmCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        vt_test::TemporaryFolder folder;
        const fs::path snapshots = folder.path() / "cancellation" / "Volumetra";
        // The stream is a temporary, closed at the end of the statement, so the marker is complete
        // on disk before the shell looks for it.
        if (c.marker)
            std::ofstream(folder.file("Volumetra.xml")) << c.marker;
        SynthRuntime shell(BuildDspGraph, [] { return vt_test::halfLevelPatch(); });
        // Has to come before the prepare: the graph is built there, and the builder adds the timer
        // only if it knows of a marker by then.
        shell.setDiagnosticPaths(folder.file("Volumetra.xml"), snapshots);
        engine_test::FakeServices services;
        shell.prepareToPlay(&services, 44100, 256, true);
        ASSERT_FALSE(shell.buildFailed());
        const bool armed = c.firstWrittenBlock >= 0;
        EXPECT_EQ(shell.audioMaster()->isInCancellationMode(), armed);
        EXPECT_EQ(snapshotTimers(shell.audioMaster()), armed ? 1 : 0);

        std::vector<float> inL(256, 0.5f), inR(256, -0.5f), outL(256), outR(256);
        const float* ins[] = {inL.data(), inR.data()};
        float* outs[] = {outL.data(), outR.data()};
        int64_t silent = 0;
        int firstWritten = -1;
        // Eight blocks go past the latest expected one, block 5, so a second snapshot would still
        // show up in the file count below.
        for (int block = 0; block < 8; ++block)
        {
            shell.process(256, ins, outs, 2, 2, 0, silent);
            // Serviced after each block, so the first block with files on disk is also the one in
            // which the snapshot was frozen.
            shell.serviceSnapshot();
            if (firstWritten < 0 && !vt_test::filesIn(snapshots).empty())
                firstWritten = block;
        }
        EXPECT_EQ(firstWritten, c.firstWrittenBlock);
        // The input of 0.5 at half level gives 0.25, in the armed and the unarmed cases alike.
        EXPECT_EQ(outL[0], 0.25f) << "the graph runs on";
        if (!armed)
            continue;
        EXPECT_EQ(vt_test::filesIn(snapshots).size(), 2u) << "one snapshot and its names";
    }
}

// The embedded patch with a marker at time 0, in blocks of 64.
struct ArmedAtZero
{
    ArmedAtZero()
    {
        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        std::ofstream(folder.file("marker.xml")) << R"(<Marker SnapshotTimestamp="0"/>)";
        shell.setDiagnosticPaths(folder.file("marker.xml"), snapshots);
        shell.prepareToPlay(&services, 44100, 64, true);
    }
    // Plays one block and leaves the service call to the test, which can then tell freezing from
    // writing.
    void block()
    {
        const float* ins[] = {inL.data(), inR.data()};
        float* outs[] = {outL.data(), outR.data()};
        int64_t silent = 0;
        shell.process(64, ins, outs, 2, 2, 0, silent);
    }

    // Declaration order matters here: the snapshot path is made from the folder, and the shell,
    // declared after the services and the folder, is destroyed before them.
    vt_test::TemporaryFolder folder;
    const fs::path snapshots = folder.path() / "snapshots";
    engine_test::FakeServices services;
    SynthRuntime shell{BuildDspGraph, [] { return vt_test::halfLevelPatch(); }};
    std::vector<float> inL = std::vector<float>(64, 0.5f), inR = std::vector<float>(64, -0.5f);
    std::vector<float> outL = std::vector<float>(64), outR = std::vector<float>(64);
};

TEST(Snapshot, OfAPatchNamesEveryRecordAndParsesToItsEnd)
{
    ArmedAtZero g;
    // With the marker at time 0, the first block asks for the snapshot and the second freezes it.
    g.block();
    g.block();
    EXPECT_FALSE(fs::exists(g.snapshots)) << "the blocks only freeze it";
    ASSERT_TRUE(g.shell.serviceSnapshot());

    const std::vector<fs::path> files = vt_test::filesIn(g.snapshots);
    ASSERT_EQ(files.size(), 2u);
    const std::string raw = vt_test::fileContents(files[1]);
    std::istringstream names(vt_test::fileContents(files[0]));

    size_t at = 0;
    // Copies the next value out byte by byte, since the fields follow each other without regard to
    // alignment, and moves on by its size. A failed ASSERT in here leaves only the lambda, not the
    // test.
    auto take = [&](auto& v) {
        ASSERT_LE(at + sizeof(v), raw.size());
        std::memcpy(&v, raw.data() + at, sizeof(v));
        at += sizeof(v);
    };
    int32_t blockSize = 0;
    take(blockSize);
    EXPECT_EQ(blockSize, 64);
    std::vector<uint64_t> ids;
    std::vector<std::string> lines;
    int levelAdjusters = 0;
    float halfLevelSamples = 0;
    // A record is an id of 8 bytes, three 4-byte integers and then its outputs. An output has a
    // connection count, one 8-byte id per connection and a block of floats. One output with one
    // connection takes 20 + 4 + 8 + 256 = 288 bytes at 64 frames.
    while (at < raw.size())
    {
        uint64_t id = 0;
        int32_t handle = 0, voice = 0, outputs = 0;
        take(id);
        take(handle);
        take(voice);
        take(outputs);
        ASSERT_GT(outputs, 0);
        std::string line;
        ASSERT_TRUE(std::getline(names, line));
        // Searching backwards from position 0 can match only at the start, so the names line must
        // begin with the record's id, handle and voice, in the same order as the records.
        EXPECT_EQ(line.rfind(std::to_string(id) + " " + std::to_string(handle) + " " + std::to_string(voice) + " ", 0),
                  0u)
            << line;
        const bool levelAdj = line.find(" Level Adj") != std::string::npos;
        levelAdjusters += levelAdj;
        for (int32_t o = 0; o < outputs; ++o)
        {
            int32_t connections = 0;
            take(connections);
            for (int32_t k = 0; k < connections; ++k)
            {
                uint64_t to = 0;
                take(to);
            }
            // An output that leads nowhere has no samples in the file. Reading them anyway would
            // shift everything after it.
            if (connections == 0)
                continue;
            for (int32_t f = 0; f < blockSize; ++f)
            {
                float s = 0;
                take(s);
                // The inputs are 0.5 and -0.5, so a half-level gain puts out 0.25 or -0.25. A
                // float holds both exactly, which allows the plain comparison.
                halfLevelSamples += levelAdj && (s == 0.25f || s == -0.25f);
            }
        }
        ids.push_back(id);
    }
    EXPECT_EQ(at, raw.size());
    std::string extra;
    EXPECT_FALSE(std::getline(names, extra)) << "one line per record: " << extra;
    // One gain for each of the two channels, hence twice 64 matching samples below.
    EXPECT_EQ(levelAdjusters, 2);
    EXPECT_EQ(halfLevelSamples, 2 * 64) << "the gains' outputs of the first block";
}

TEST(Snapshot, FrozenBeforeARestartIsWrittenAfterTheOldGraphIsGone)
{
    ArmedAtZero g;
    g.block();
    g.block();
    // Kept only to be compared: the restart replaces this master, and the pointer is not followed
    // afterwards.
    const ZvAudioMaster* old = g.shell.audioMaster();

    g.shell.DoAsyncRestart();
    // The restart advances only while blocks are played, so the loop keeps playing them and sleeps
    // in between to give the rebuild time. It ends when a different master runs, or gives up after
    // 5000 rounds.
    for (int i = 0; i < 5000 && !(g.shell.runState() == ShellRunState::Running && g.shell.audioMaster() != old); ++i)
    {
        g.block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(g.shell.audioMaster(), old);
    // Nothing has called the service during the restart, so the frozen snapshot is still waiting.
    // It must have outlived the graph it was taken from.
    EXPECT_FALSE(fs::exists(g.snapshots));
    ASSERT_TRUE(g.shell.serviceSnapshot());
    const std::vector<fs::path> files = vt_test::filesIn(g.snapshots);
    ASSERT_EQ(files.size(), 2u);
    int32_t blockSize = 0;
    const std::string raw = vt_test::fileContents(files[1]);
    ASSERT_GE(raw.size(), sizeof(blockSize));
    std::memcpy(&blockSize, raw.data(), sizeof(blockSize));
    EXPECT_EQ(blockSize, 64);
}
} // namespace
