// Diagnostic snapshots: the module records one snapshot holds, the freeze in
// the interrupt step and the files written off the audio thread.
#include "engine/zv_audio_master.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tools/test_support/engine_rig.h"
#include "tools/test_support/no_allocations.h"
#include "tools/test_support/scoped_environment.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace
{

// Checks the diagnostic snapshots at two levels: the record bytes that WriteCancellationData puts
// into plain streams, and the path on which a requested snapshot is frozen during process() and
// later written to a folder by writePendingSnapshot. Expected bytes are either put together by
// hand in Bytes or taken from the direct writer by directBytes, then compared whole. The order of
// request, block and write matters, since no folder may appear before the last step. NamedModule
// has a non-ASCII name, so the encoding of the names file is checked as well.
class NamedModule : public FakeModule
{
public:
    std::wstring DisplayName() const override { return L"Gain \u00e9"; }
};

// The writer leaves the position at the end of the stream, so it is flushed and rewound before
// reading. The stream stays open and the caller closes it.
std::string contentsOf(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    char chunk[4096];
    size_t n = 0;
    // A short read is still appended; a read of zero bytes, at the end or on an error, ends the
    // loop.
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, n);
    return bytes;
}

// The bytes of a record, built independently of the writer.
struct Bytes
{
    // Appends the object's bytes in host order with no padding between values, so the operand's
    // type sets the field width: int32_t{7} adds 4 bytes, an id 8. An operand of another width
    // would shift everything after it.
    template <class T> Bytes& operator<<(T v)
    {
        text.append(reinterpret_cast<const char*>(&v), sizeof(v));
        return *this;
    }
    std::string text;
};

// The address serves as the id, widened to 64 bits so the field has one width on any build. It
// holds for one run only, which is why expected records are built from live modules.
uint64_t idOf(const ZvModule* m)
{
    return reinterpret_cast<uintptr_t>(m);
}

TEST(SnapshotRecords, HoldEveryAudioOutputWithItsConnectionsAndSamplesOnlyWhenConnected)
{
    EngineRig g(4);
    auto* source = g.top->add<NamedModule>();
    auto* sinkA = g.top->add<FakeModule>();
    auto* sinkB = g.top->add<FakeModule>();
    auto* controlOnly = g.top->add<FakeModule>();
    g.master.RegisterDspMsgHandle(source, 7);
    source->voiceNumber = 2;
    auto* connected = new ZvPlug(source, DR_OUT, DT_AUDIO);
    auto* unconnected = new ZvPlug(source, DR_OUT, DT_AUDIO);
    // This input and the float output below sit among the two audio outputs. The record must pass
    // over both, so its output count is 2, not 4.
    source->AddPlug(new ZvPlug(source, DR_IN, DT_AUDIO));
    source->AddPlug(connected);
    source->AddPlug(new ZvPlug(source, DR_OUT, DT_FLOAT));
    source->AddPlug(unconnected);
    auto* inA = new ZvPlug(sinkA, DR_IN, DT_AUDIO);
    auto* inB = new ZvPlug(sinkB, DR_IN, DT_AUDIO);
    sinkA->AddPlug(inA);
    sinkB->AddPlug(inB);
    // Only the output's list is filled. The record is expected to name the modules that own these
    // inputs, in this order.
    connected->connections = {inA, inB};
    controlOnly->AddPlug(new ZvPlug(controlOnly, DR_OUT, DT_FLOAT));
    g.master.Open();
    float samples[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    // Points into a local array, which must stay alive for both writer calls below.
    connected->buffer = samples;

    std::FILE* snapshot = std::tmpfile();
    std::FILE* names = std::tmpfile();
    ASSERT_TRUE(snapshot && names);
    g.master.WriteCancellationData(4, snapshot, names);

    Bytes expected;
    // Record head: id, handle 7, voice 2 and the number of audio outputs, 2, which makes 8 + 4 + 4
    // + 4 = 20 bytes.
    expected << idOf(source) << int32_t{7} << int32_t{2} << int32_t{2};
    expected << int32_t{2} << idOf(sinkA) << idOf(sinkB);
    for (float s : samples)
        expected << s;
    // The unconnected output is a zero count with no samples after it, so a reader has to look at
    // the count to know whether samples follow.
    expected << int32_t{0};
    EXPECT_EQ(contentsOf(snapshot), expected.text) << "only the module with audio outputs has a record";
    // The accented letter comes out as its two UTF-8 bytes, c3 a9.
    EXPECT_EQ(contentsOf(names), std::to_string(idOf(source)) + " 7 2 Gain \xc3\xa9\n");

    // Without a names file the records are the same.
    std::FILE* alone = std::tmpfile();
    g.master.WriteCancellationData(4, alone, nullptr);
    EXPECT_EQ(contentsOf(alone), expected.text);
    std::fclose(snapshot);
    std::fclose(names);
    std::fclose(alone);
}

TEST(SnapshotFiles, TheInterruptWritesTheBlockSizeAndRecordsWithANamesFileBeside)
{
    vt_test::TemporaryFolder home;
    const fs::path folder = home.path() / "cancellation" / "Volumetra";
    EngineRig g(4);
    auto* source = g.top->add<NamedModule>();
    auto* out = new ZvPlug(source, DR_OUT, DT_AUDIO);
    source->AddPlug(out);
    g.master.setSnapshotFolder(folder);
    g.master.Open();

    g.master.requestSnapshot();
    EXPECT_FALSE(fs::exists(folder)) << "nothing before the next block";
    g.process(4);
    EXPECT_FALSE(fs::exists(folder)) << "the block only freezes it";
    EXPECT_TRUE(g.master.writePendingSnapshot());
    // The indexes below take the names file first and the raw file second, which is their
    // alphabetical order for a common stem.
    const std::vector<fs::path> files = vt_test::filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    const std::regex raw(R"(snapshot_\d{8}_\d{6}\.raw)");
    EXPECT_TRUE(std::regex_match(files[1].filename().string(), raw)) << files[1];
    EXPECT_EQ(files[0].filename().string(), files[1].stem().string() + ".names.txt");

    Bytes expected;
    // The file opens with the block size, 4, ahead of the first record. No voice is set on the
    // module here, so -1 is expected, and its handle is read back because the test assigns none.
    expected << int32_t{4} << idOf(source) << int32_t{source->handle} << int32_t{-1} << int32_t{1} << int32_t{0};
    EXPECT_EQ(vt_test::fileContents(files[1]), expected.text);
    EXPECT_EQ(vt_test::fileContents(files[0]),
              std::to_string(idOf(source)) + " " + std::to_string(source->handle) + " -1 Gain \xc3\xa9\n");

    // Once per request.
    g.process(4);
    EXPECT_FALSE(g.master.writePendingSnapshot());
    EXPECT_EQ(vt_test::filesIn(folder).size(), 2u);
}

TEST(SnapshotFiles, AFolderThatCannotBeMadeGivesNoSnapshotAndTheGraphRunsOn)
{
    vt_test::TemporaryFolder home;
    std::ofstream(home.file("taken")) << "a file, not a folder";
    // Two kinds of unusable folder: one below a regular file, where creating a directory must
    // fail, and an empty path.
    const fs::path folders[] = {home.path() / "taken" / "Volumetra", fs::path()};
    for (const fs::path& folder : folders)
    {
        SCOPED_TRACE(folder.string());
        EngineRig g(4);
        auto* module = g.top->add<FakeModule>();
        g.master.setSnapshotFolder(folder);
        g.master.Open();
        g.master.requestSnapshot();
        g.process(4);
        // The result is ignored on purpose: what counts is that the next block still runs and that
        // no file turns up.
        g.master.writePendingSnapshot();
        g.process(4);
        EXPECT_EQ(module->passes.size(), 2u);
    }
    EXPECT_EQ(vt_test::filesIn(home.path()).size(), 1u) << "only the file that was there";
}

// What the writer gave straight into files before the freeze moved off them.
std::string directBytes(ZvAudioMaster& master, int blockSize, std::string& names)
{
    std::FILE* snapshot = std::tmpfile();
    std::FILE* namesFile = std::tmpfile();
    const auto size = static_cast<int32_t>(blockSize);
    // The writer emits records only, so the block size that heads a snapshot file is put in front
    // here to make the two comparable.
    std::fwrite(&size, sizeof(size), 1, snapshot);
    master.WriteCancellationData(blockSize, snapshot, namesFile);
    std::string bytes = contentsOf(snapshot);
    names = contentsOf(namesFile);
    std::fclose(snapshot);
    std::fclose(namesFile);
    return bytes;
}

TEST(SnapshotFiles, TheBlockOnlyFreezesWithoutAllocatingAndTheServiceCallWritesTheSameBytes)
{
    SKIP_WITHOUT_COUNTING();
    vt_test::TemporaryFolder home;
    const fs::path folder = home.path() / "cancellation" / "Volumetra";
    EngineRig g(4);
    auto* source = g.top->add<NamedModule>();
    auto* sink = g.top->add<FakeModule>();
    auto* out = new ZvPlug(source, DR_OUT, DT_AUDIO);
    auto* in = new ZvPlug(sink, DR_IN, DT_AUDIO);
    source->AddPlug(out);
    sink->AddPlug(in);
    out->connections = {in};
    g.master.setSnapshotFolder(folder);
    g.master.Open();
    float samples[4] = {0.5f, -0.25f, 1.0f, 1e-3f};
    out->buffer = samples;
    g.process(4);
    // Each block appends to these vectors, and their growth would otherwise be counted as an
    // allocation of the block loop.
    source->passes.reserve(16); // the rig's own records
    sink->passes.reserve(16);
    g.top->passes.reserve(16);
    g.shell.serviceFrames.reserve(16);

    g.master.requestSnapshot();
    {
        // Counting covers this scope alone; the request was made before it and is not measured.
        vt_test::NoAllocations none;
        g.process(4);
        EXPECT_EQ(none.count(), 0) << "the block loop only copies into the armed buffers";
    }
    EXPECT_FALSE(fs::exists(folder)) << "no folder and no file before the service call";

    std::string expectedNames;
    // No block runs between the freeze and this direct write, so both see the same graph and
    // samples and must give equal bytes.
    const std::string expected = directBytes(g.master, 4, expectedNames);
    ASSERT_TRUE(g.master.writePendingSnapshot());
    const std::vector<fs::path> files = vt_test::filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(vt_test::fileContents(files[1]), expected);
    EXPECT_EQ(vt_test::fileContents(files[0]), expectedNames);
    EXPECT_FALSE(g.master.writePendingSnapshot()) << "written once";
    EXPECT_EQ(g.master.droppedSnapshots(), 0);
}

TEST(SnapshotFiles, OneThatDoesNotFitOrFindsTheLastStillUnwrittenIsDroppedWhole)
{
    vt_test::TemporaryFolder home;
    // Declared before the rigs that hold a pointer to it, so it is destroyed after them.
    SnapshotOutbox outbox;
    auto armed = [&](EngineRig& g, const char* name) {
        auto* source = g.top->add<NamedModule>();
        source->AddPlug(new ZvPlug(source, DR_OUT, DT_AUDIO));
        g.master.setSnapshotFolder(home.path() / name);
        g.master.setSnapshotOutbox(&outbox);
        g.master.Open();
    };

    // Two masters, as across a restart: the second finds the first's unwritten.
    EngineRig first(4), second(4);
    armed(first, "first");
    armed(second, "second");
    // The freeze is called directly, without a request and a block, to fix the order in which the
    // two masters reach the shared outbox.
    first.master.CancellationFreeze3();
    second.master.CancellationFreeze3();
    // The later snapshot gives way and the waiting one is not overwritten, so the write below
    // yields the first master's files alone.
    EXPECT_EQ(second.master.droppedSnapshots(), 1);
    ASSERT_TRUE(outbox.writePending());
    EXPECT_EQ(vt_test::filesIn(home.path() / "first").size(), 2u);
    EXPECT_FALSE(fs::exists(home.path() / "second"));
    second.master.CancellationFreeze3(); // still armed: now it goes out
    ASSERT_TRUE(outbox.writePending());
    EXPECT_EQ(vt_test::filesIn(home.path() / "second").size(), 2u);

    // Far more modules than the buffers were made for: no file at all.
    EngineRig g(4);
    armed(g, "grown");
    // These join after Open. Each needs 24 bytes of record, the 20-byte head and one zero
    // connection count, so together they add 4096 * 24 = 98304 bytes.
    for (int i = 0; i < 4096; ++i)
    {
        auto* more = g.top->add<NamedModule>();
        more->AddPlug(new ZvPlug(more, DR_OUT, DT_AUDIO));
        g.master.InsertBlockDev(more);
    }
    // Running out of room must leave nothing pending, not a file that breaks off in the middle, so
    // the write below returns false.
    g.master.CancellationFreeze3();
    EXPECT_EQ(g.master.droppedSnapshots(), 1);
    EXPECT_FALSE(outbox.writePending());
    EXPECT_FALSE(fs::exists(home.path() / "grown"));
}

} // namespace
