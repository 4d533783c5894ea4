// "Wave Recorder" and "Wave Player": what the recorder writes (header,
// sample encoding, channels, time limit, names it never overwrites, failures
// it reports) and the player reading a recording back at another pitch.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_worker.h"
#include "engine/host_controls.h"
#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_wave_player.h"
#include "modules/builtin/ug_wave_recorder.h"
#include "sdk/wav/wav_file.h"
#include "tools/test_support/no_allocations.h"
#include "tools/test_support/scoped_environment.h"

using namespace builtin_test;
using testing::HasSubstr;

namespace
{
// Assembles a little-endian number byte by byte, whatever the host's byte order. Each char goes
// through uint8_t first, because a signed char of 0xBB would otherwise spread ones into the upper
// bits: the bytes 80 BB 00 00 must give 48000.
uint32_t le32At(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}
uint16_t le16At(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}
// The index counts samples, not frames, after a 44 byte header. In a stereo file frame f has its
// left sample at 2 * f and its right one at 2 * f + 1.
int16_t sample16(const std::string& bytes, size_t index)
{
    return static_cast<int16_t>(le16At(bytes, 44 + 2 * index));
}

// Sets the engine to render offline.
void renderOffline(Rig& rig)
{
    rig.master.SetHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE, 2);
}

// Holds every file worker back for `ms` milliseconds, from now on.
struct HeldFileWork
{
    explicit HeldFileWork(int ms)
    {
        // Set before the thread starts, so the workers are already held when the constructor
        // returns. The flag is static and therefore acts on the workers of each engine in the
        // process.
        FileWorker::hold.store(true);
        lifter = std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            FileWorker::hold.store(false);
        });
    }
    // Waits until the hold is lifted, so no later test starts with held workers. A std::thread
    // that is still joinable when destroyed would end the process.
    ~HeldFileWork() { lifter.join(); }
    std::thread lifter;
};

// The threads of this process.
size_t threadCount()
{
    size_t n = 0;
    // Linux lists one entry here for each live thread, so the count includes the caller and any
    // worker still running from elsewhere in the process.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Closes the rig's graph on another thread while `hold` keeps a file thread
// back, and runs `whileHeld` before lifting it. True when the close returned
// while the file thread was held.
bool closesWhileHeld(Rig& rig, std::atomic<bool>& hold, const std::function<void()>& whileHeld = {})
{
    // The hold is in place before the close begins, so a close that waits for the file thread has
    // no way to slip through early.
    hold.store(true);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        rig.master.Close();
        closed.store(true);
    });
    // Polls for about ten seconds at most. Because the close runs on its own thread, one that
    // blocks gives a false result here instead of hanging the test.
    for (int ms = 0; ms < 10000 && !closed.load(); ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before the hold is lifted. Afterwards a blocked close would return too, and the answer
    // would be true in both cases.
    const bool returned = closed.load();
    if (whileHeld)
        whileHeld();
    hold.store(false);
    closer.join();
    return returned;
}

// Recordings land in a temporary user data folder.
struct Recording
{
    // The recordings folder is looked up through this variable, so it has to be set before a
    // recorder opens its file. The constructor body does that before recorder() can be called.
    Recording() { env.set("XDG_DATA_HOME", data.string()); }
    std::filesystem::path folder() const { return std::filesystem::path(ug_wave_recorder::recordingsFolder()); }
    std::string recording(const std::string& name) const { return vt_test::fileContents(folder() / name); }

    // A recorder with `plugs` (pin defaults) fed by a left and, when
    // `stereo`, a right source.
    ug_wave_recorder* recorder(const std::string& plugs, bool stereo = false)
    {
        left = rig.source();
        // The right source exists and streams in mono takes too. Whether it is wired to the
        // recorder is what decides the number of channels in the file.
        right = rig.source();
        rec = static_cast<ug_wave_recorder*>(
            rig.add(L"Wave Recorder", ("<Module><Plugs>" + plugs + "</Plugs></Module>").c_str()));
        Rig::wire(left, 0, rec, ug_wave_recorder::LeftIn);
        if (stereo)
            Rig::wire(right, 0, rec, ug_wave_recorder::RightIn);
        // Comes after the wiring, when it is settled which plugs are unused, and before the graph
        // opens.
        rec->SetUnusedPlugs2();
        rig.open();
        left->stream();
        right->stream();
        return rec;
    }
    // Runs blocks of 96 samples. With stepByStep the writer catches up after each block, so it
    // cannot fall behind the audio. Without it the writer runs at its own pace and is waited for
    // once, after the last block.
    void run(int blocks, bool stepByStep = false)
    {
        for (int i = 0; i < blocks; ++i)
        {
            rig.process(96);
            if (stepByStep)
                rec->waitUntilWritten();
        }
        rec->waitUntilWritten();
    }
    std::vector<std::wstring> messages() { return engine_test::messageBoxTexts(rig.shell.drainGui()); }

    // Members are destroyed in reverse order: the rig goes first, then the wait for closed files,
    // then the environment, and the folder last. Moving one of them changes that order.
    vt_test::TemporaryFolder data;
    vt_test::ScopedEnvironment env;
    // Between the rig and the folder: files a close handed over are finished
    // before the folder goes.
    struct Finished
    {
        ~Finished() { ug_wave_recorder::waitUntilClosedFilesFinished(); }
    } finished;
    Rig rig;
    Source* left = nullptr;
    Source* right = nullptr;
    ug_wave_recorder* rec = nullptr;
};

struct RecorderFixture : testing::Test, Recording
{
};

TEST_F(RecorderFixture, OneSecondAt48kHzIs48000Frames)
{
    recorder(R"(<Plug Idx="2" Default="take" /><Plug Idx="4" Default="1" />)");
    // 48100 samples are supplied and 520 blocks run 49920, both more than a second. It is
    // therefore the time limit that ends the file at 48000 frames, not the end of the input.
    for (int k = 0; k < 48100; ++k)
        left->wave.push_back(0.001f * static_cast<float>(k % 1000) - 0.5f);
    run(520);

    const std::string file = recording("take.wav");
    ASSERT_EQ(file.size(), 44u + 96000u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so of the 44 byte header 36 are counted on
    // top of the 96000 bytes of data.
    EXPECT_EQ(le32At(file, 4), 96000u + 36u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32At(file, 16), 16u);
    EXPECT_EQ(le16At(file, 20), 1u) << "PCM";
    EXPECT_EQ(le16At(file, 22), 1u) << "mono";
    EXPECT_EQ(le32At(file, 24), 48000u);
    EXPECT_EQ(le32At(file, 28), 96000u);
    EXPECT_EQ(le16At(file, 32), 2u);
    EXPECT_EQ(le16At(file, 34), 16u);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(le32At(file, 40), 96000u);
    // k % 1000 = 250 gives -0.25.
    EXPECT_EQ(sample16(file, 250), static_cast<int16_t>(-0.25f * 32767.0f));
    // Frame 47999 has k % 1000 = 999, so the value is 0.499 and 0.499 * 32767 = 16350.7 is cut to
    // 16350.
    EXPECT_EQ(sample16(file, 47999), static_cast<int16_t>((0.999f - 0.5f) * 32767.0f)) << "the last frame";
    EXPECT_EQ(rec->framesWritten(), 48000);
    EXPECT_TRUE(messages().empty());
}

TEST_F(RecorderFixture, SixteenBitSamplesAreLimitedScaledAndTruncated)
{
    // Six samples: a limit of 6 / 48000 s.
    recorder(R"(<Plug Idx="2" Default="enc" /><Plug Idx="4" Default="0.000125" />)");
    // 1.5 and -1.5 are limited to full scale first. 0.5 * 32767 = 16383.5 becomes 16383, which
    // tells truncation from rounding, and a NaN comes out as the lowest value, -32767, rather than
    // as an undefined conversion.
    left->wave = {1.5f, -1.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f};
    run(2);
    const std::string file = recording("enc.wav");
    ASSERT_EQ(file.size(), 44u + 12u);
    const int16_t expected[] = {32767, -32767, 16383, -32767, 0, -32767};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(sample16(file, i), expected[i]) << i;
}

TEST_F(RecorderFixture, ChannelsFollowTheRightInputAndFloatKeepsTheSamples)
{
    struct Case
    {
        const char* name;
        bool stereo;
        const char* format;
        uint16_t tag, channels, blockAlign, bits;
    };
    // The block align is channels times bytes a sample, so stereo float gives 2 * 4 = 8. Tag 1 is
    // PCM and tag 3 is IEEE float.
    for (const Case& c : {Case{"mono 16", false, "0", 1, 1, 2, 16}, Case{"mono float", false, "1", 3, 1, 4, 32},
                          Case{"stereo 16", true, "0", 1, 2, 4, 16}, Case{"stereo float", true, "1", 3, 2, 8, 32}})
    {
        SCOPED_TRACE(c.name);
        // Each case gets a recording of its own with a fresh folder. In a shared folder the name
        // "ch" would be taken after the first case, and the next file would be given another name.
        Recording f;
        f.recorder(std::string(R"(<Plug Idx="2" Default="ch" /><Plug Idx="3" Default=")") + c.format +
                       R"(" /><Plug Idx="4" Default="0.01" />)",
                   c.stereo);
        f.left->wave = {0.25f};
        f.right->wave = {-0.75f};
        // Six blocks are 576 samples, past the limit of 0.01 s, so the file ends at exactly 480
        // frames.
        f.run(6, true);
        const std::string file = f.recording("ch.wav");
        ASSERT_EQ(file.size(), 44u + 480u * c.blockAlign);
        EXPECT_EQ(le16At(file, 20), c.tag);
        EXPECT_EQ(le16At(file, 22), c.channels);
        EXPECT_EQ(le16At(file, 32), c.blockAlign);
        EXPECT_EQ(le16At(file, 34), c.bits);
        EXPECT_EQ(le32At(file, 28), 48000u * c.blockAlign);
        if (c.tag == 3)
        {
            float l, r;
            // Looks at frame 8, at 44 + 8 * blockAlign. In the stereo case the right sample
            // follows 4 bytes later, hence the 48 below. The values are copied out because the
            // bytes need not be aligned for a float.
            std::memcpy(&l, file.data() + 44 + 8 * c.blockAlign, 4);
            EXPECT_EQ(l, 0.25f);
            if (c.stereo)
            {
                std::memcpy(&r, file.data() + 48 + 8 * c.blockAlign, 4);
                EXPECT_EQ(r, -0.75f);
            }
        }
    }
}

TEST_F(RecorderFixture, AStereoTakeOfSecondsKeepsEveryFrameInItsChannel)
{
    // Float keeps every value: three seconds compared sample by sample.
    recorder(R"(<Plug Idx="2" Default="long" /><Plug Idx="3" Default="1" /><Plug Idx="4" Default="3" />)", true);
    constexpr int kFrames = 3 * 48000;
    for (int k = 0; k < kFrames + 200; ++k)
    {
        // The two ramps repeat after 200 and 317 samples. With unequal periods, swapped channels
        // or a lost or doubled frame show up as a mismatch.
        left->wave.push_back(static_cast<float>(k % 200) / 200.0f - 0.5f);
        right->wave.push_back(0.4f - static_cast<float>(k % 317) / 400.0f);
    }
    run(kFrames / 96 + 2, true);
    const WavFile back((folder() / "long.wav").string(), 2, 0);
    ASSERT_EQ(back.numChannels(), 2);
    ASSERT_EQ(back.numFrames(), kFrames);
    for (int k = 0; k < kFrames; ++k)
    {
        // WavFile gives the channels one after the other, the whole left channel and then the
        // right from index kFrames, while the file itself interleaves them. Float samples are
        // stored unchanged, so the comparison is exact.
        ASSERT_EQ(back.samples()[static_cast<size_t>(k)], left->wave[static_cast<size_t>(k)]) << "left, frame " << k;
        ASSERT_EQ(back.samples()[static_cast<size_t>(kFrames + k)], right->wave[static_cast<size_t>(k)])
            << "right, frame " << k;
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(RecorderFixture, WithoutATimeLimitRecordsUntilClosed)
{
    recorder(R"(<Plug Idx="2" Default="open" /><Plug Idx="4" Default="0" />)");
    left->wave = {0.5f};
    // Ten blocks are 960 frames. With a limit of 0 the recorder is still going afterwards, and it
    // is the close that ends the file.
    run(10);
    EXPECT_TRUE(rec->recording());
    rig.master.Close();
    // Closing hands the file over to be finished elsewhere, so its size and header are settled
    // only after this wait.
    ug_wave_recorder::waitUntilClosedFilesFinished();
    const std::string file = recording("open.wav");
    ASSERT_EQ(file.size(), 44u + 960u * 2u);
    EXPECT_EQ(le32At(file, 40), 1920u);
    EXPECT_EQ(sample16(file, 959), 16383);
}

TEST_F(RecorderFixture, ClosingNeverWaitsForTheWriterWhichFinishesTheFileAlone)
{
    recorder(R"(<Plug Idx="2" Default="late" /><Plug Idx="4" Default="0" />)");
    left->wave = {0.5f};
    run(10);
    std::string before;
    // The file is read in the callback, between the return of the close and the lifting of the
    // hold. That is the moment when the graph is closed but the header has not been completed.
    EXPECT_TRUE(closesWhileHeld(rig, ug_wave_recorder::holdFinishing, [&] { before = recording("late.wav"); }))
        << "the close waited for the writer";
    // The header's 44 bytes are on disk from the start, with a data size of 0. The real sizes go
    // in once the writer may finish.
    ASSERT_GE(before.size(), 44u);
    EXPECT_EQ(le32At(before, 40), 0u) << "the header is still the placeholder while the writer is held";

    ug_wave_recorder::waitUntilClosedFilesFinished();
    const std::string file = recording("late.wav");
    ASSERT_EQ(file.size(), 44u + 960u * 2u);
    EXPECT_EQ(le32At(file, 4), 1920u + 36u);
    EXPECT_EQ(le32At(file, 40), 1920u);
    EXPECT_EQ(sample16(file, 959), 16383);
}

TEST_F(RecorderFixture, AnExitWaitsForTheFileAClosedRecorderIsFinishing)
{
    // The fast style forks the running test, so the child shares the temporary folder with this
    // process. The recorder and its threads are started inside the statement, and so in the child,
    // because a fork carries over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            recorder(R"(<Plug Idx="2" Default="exit" /><Plug Idx="4" Default="0" />)");
            left->wave = {0.5f};
            run(10);
            ug_wave_recorder::holdFinishing.store(true);
            rig.master.Close();
            std::thread([] {
                // The delay makes std::exit begin while the finishing is still held. The file can
                // be complete only if the exit waits out these 50 ms and then the writer.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ug_wave_recorder::holdFinishing.store(false);
            }).detach();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Read by the parent. std::exit does not destroy the fixture in the child, so the folder and
    // the recording are still there.
    const std::string file = recording("exit.wav");
    ASSERT_EQ(file.size(), 44u + 960u * 2u);
    EXPECT_EQ(le32At(file, 40), 1920u);
}

TEST_F(RecorderFixture, NeverReplacesAFile)
{
    std::filesystem::create_directories(folder());
    { std::ofstream(folder() / "Wavefile.wav") << "keep"; }
    recorder(R"(<Plug Idx="4" Default="0.001" />)"); // the default name "Wavefile"
    run(2);
    EXPECT_EQ(recording("Wavefile.wav"), "keep");
    // A taken name gets a number: the next free one is "Wavefile 2". The limit of 0.001 s is 48
    // frames, or 96 bytes of 16-bit mono.
    EXPECT_EQ(recording("Wavefile 2.wav").size(), 44u + 96u);
    EXPECT_EQ(rec->writtenPath(), (folder() / "Wavefile 2.wav").string());
}

TEST_F(RecorderFixture, NamesStayInTheRecordingsFolder)
{
    recorder(R"(<Plug Idx="2" Default="../../escape/up.wav" /><Plug Idx="4" Default="0.001" />)");
    run(2);
    // The directories in the name are dropped and its last part is kept. A ".wav" already there is
    // not added a second time.
    EXPECT_EQ(recording("up.wav").size(), 44u + 96u);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "Qel Audio" / "escape"));
}

TEST_F(RecorderFixture, AnEmptyNameRecordsNothing)
{
    recorder(R"(<Plug Idx="2" Default="" />)");
    run(3);
    EXPECT_FALSE(rec->recording());
    EXPECT_TRUE(vt_test::filesIn(folder()).empty());
}

TEST_F(RecorderFixture, AFolderThatCannotBeMadeIsReportedAndStopsTheRecording)
{
    // Just the parent is made. A plain file then takes the folder's own name, so creating the
    // recordings folder has to fail.
    std::filesystem::create_directories(folder().parent_path());
    { std::ofstream(folder()) << "a file where the folder should be"; }
    recorder(R"(<Plug Idx="2" Default="x" />)");
    // Waiting after each block gives the failure time to travel from the worker back to the audio
    // side and on to the message. Thirty blocks also show that it is reported once and not
    // repeated.
    run(30, true);
    EXPECT_FALSE(rec->recording());
    const auto texts = messages();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(WStringToUtf8(texts[0]), HasSubstr("File open error: '" + (folder() / "x.wav").string() + "'"));
}

TEST_F(RecorderFixture, AFailedWriteStopsTheRecordingAndTheHeaderSaysWhatWasWritten)
{
    // The file may not grow past its header and two buffers.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error instead, and that is the path tested here.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays as it was, so an ordinary process may
    // raise the soft one again afterwards.
    small.rlim_cur = 44 + 2 * 2048;
    setrlimit(RLIMIT_FSIZE, &small);
    recorder(R"(<Plug Idx="2" Default="full" /><Plug Idx="4" Default="1" />)");
    left->wave = {0.5f};
    run(60, true);
    // The limit and the signal handler belong to the whole process, so both are put back before
    // the checks. An ASSERT that returned early would otherwise leave them in force for later
    // tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(rec->recording());
    const auto texts = messages();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(WStringToUtf8(texts[0]), HasSubstr("Error writing audio data"));
    const std::string file = recording("full.wav");
    // One second would need 96000 bytes, but 4096 fit under the limit. The sizes in the header
    // have to state those 4096 and not the length that was asked for.
    ASSERT_EQ(file.size(), 44u + 4096u);
    EXPECT_EQ(le32At(file, 40), 4096u);
    EXPECT_EQ(le32At(file, 4), 4096u + 36u);
}

TEST_F(RecorderFixture, OfflineAWriterThatFallsAWholeRingBehindIsWaitedFor)
{
    // Four seconds of 16-bit stereo, 768 KB, against a ring of 512 KB that
    // the held worker does not drain: in real time the recording would stop
    // with "Error writing audio data".
    recorder(R"(<Plug Idx="2" Default="offline" /><Plug Idx="4" Default="4" />)", true);
    // Set once the graph is open and before the first block, so the whole take is rendered
    // offline.
    renderOffline(rig);
    left->wave = {0.5f};
    right->wave = {-0.5f};
    {
        HeldFileWork held(200);
        // 2010 blocks are 192960 samples, just past the four seconds. Stepping is left off on
        // purpose: waiting after each block would keep the ring from filling.
        run(2010);
    }
    ug_wave_recorder::waitUntilClosedFilesFinished();
    rec->waitUntilWritten();
    EXPECT_EQ(messages(), std::vector<std::wstring>{});
    EXPECT_EQ(rec->framesWritten(), 192000);
    const std::string file = recording("offline.wav");
    ASSERT_EQ(file.size(), 44u + 192000u * 4u);
    // The last frame, 191999, is checked in both channels. Audio dropped while the ring was full
    // would leave the file short or shift what follows.
    EXPECT_EQ(sample16(file, 2 * 191999), 16383);
    EXPECT_EQ(sample16(file, 2 * 191999 + 1), -16383);
}

TEST_F(RecorderFixture, ANewNameDuringTheRunAsksForARestart)
{
    recorder(R"(<Plug Idx="2" Default="first" /><Plug Idx="4" Default="0.01" />)");
    run(2);
    const std::wstring name = L"second";
    // The change is stamped 200, shortly after the 192 samples already run, and so arrives in the
    // middle of the take. The size is in bytes, with 4 for each wchar_t on Linux.
    rec->SetPinValue(200, ug_wave_recorder::FileName, DT_TEXT, name.data(), static_cast<int32_t>(name.size() * 4));
    run(5);
    const auto texts = messages();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(WStringToUtf8(texts[0]), HasSubstr("For change to take effect, Restart sound"));
    // The running take goes on under its first name to the full 480 frames. The new name opens no
    // file in this run.
    EXPECT_EQ(recording("first.wav").size(), 44u + 480u * 2u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "second.wav"));
}
} // namespace

namespace
{
// Players look names up in the working folder, as the test shell resolves them.
struct Playback
{
    // The working folder belongs to the whole process. It is changed once the temporary folder
    // exists and put back in the destructor body, which runs before that folder is removed.
    Playback() : previous(std::filesystem::current_path()) { std::filesystem::current_path(folder.path()); }
    ~Playback() { std::filesystem::current_path(previous); }
    // A copy would put the working folder back a second time, at a moment of its own.
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // A player of `name` whose gate follows `gate` (volts / 10, by sample).
    ug_wave_player* player(const std::string& name, std::vector<float> gate, const char* pitchVolts = "5")
    {
        gateSource = rig.source();
        gateSource->wave = std::move(gate);
        const std::string xml = std::string(R"(<Module><Plugs><Plug Idx="1" Default=")") + pitchVolts +
                                R"(" /><Plug Idx="4" Default=")" + name + R"(" /></Plugs></Module>)";
        wp = static_cast<ug_wave_player*>(rig.add(L"Wave Player", xml.c_str()));
        leftProbe = rig.probe();
        rightProbe = rig.probe();
        Rig::wire(gateSource, 0, wp, ug_wave_player::Gate);
        Rig::wire(wp, ug_wave_player::LeftOut, leftProbe, 0);
        Rig::wire(wp, ug_wave_player::RightOut, rightProbe, 0);
        wp->SetUnusedPlugs2();
        rig.open();
        gateSource->stream();
        // The first block lets the player take up its file name, and the wait after it lets the
        // reader finish. A gate that rises at sample 96 therefore finds the file ready.
        rig.process(96);
        wp->waitUntilRead();
        return wp;
    }
    void run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            rig.process(96);
            // The reader catches up after each block, so playback does not depend on how fast the
            // file thread happens to run.
            wp->waitUntilRead();
        }
    }
    std::vector<std::wstring> messages() { return engine_test::messageBoxTexts(rig.shell.drainGui()); }
    static void write(const std::string& name, int channels, std::vector<float> samples, double rate = 48000.0)
    {
        // Writes 16-bit samples, given one channel after the other. The name is relative, so a
        // Playback has to exist first for the file to land in its folder.
        WavFile(channels, rate, std::move(samples)).write(name, 16);
    }

    vt_test::TemporaryFolder folder;
    std::filesystem::path previous;
    // Between the rig and the folder: readers a close let go of have ended.
    struct Ended
    {
        ~Ended() { ug_wave_player::waitUntilReadersEnded(); }
    } ended;
    Rig rig;
    Source* gateSource = nullptr;
    ug_wave_player* wp = nullptr;
    Probe* leftProbe = nullptr;
    Probe* rightProbe = nullptr;
};

struct PlayerFixture : testing::Test, Playback
{
};

// Low for the first block, then high: playing starts at sample 96.
std::vector<float> gateFrom(size_t first)
{
    std::vector<float> g(first, 0.0f);
    // A single high sample is enough, because the source repeats the last value of its wave for as
    // long as it streams.
    g.push_back(1.0f);
    return g;
}

// Correlates the signal with a cosine and a sine of the given frequency. The factor 2 / n turns
// the sum into the amplitude of a sine. The span should hold whole periods, or other frequencies
// leak in: 9600 samples are 192 periods of 960 Hz and 96 of 480 Hz.
double amplitudeAt(const std::vector<float>& x, size_t first, size_t n, double hz)
{
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        const double a = 2.0 * 3.141592653589793 * hz * static_cast<double>(k) / 48000.0;
        re += x[first + k] * std::cos(a);
        im -= x[first + k] * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

TEST_F(PlayerFixture, ARecordedSecondPlaysBackAnOctaveUp)
{
    {
        // 480 Hz at 5 V for one second, recorded in a user data folder.
        Recording r;
        r.recorder(R"(<Plug Idx="2" Default="tone" /><Plug Idx="4" Default="1" />)");
        for (int k = 0; k < 48000; ++k)
            r.left->wave.push_back(0.5f * std::sin(2.0f * 3.14159265f * 480.0f * static_cast<float>(k) / 48000.0f));
        // 510 blocks run past the limit of one second, so the file is complete and can be copied
        // while its recorder is still open.
        r.run(510);
        std::filesystem::copy_file(r.folder() / "tone.wav", folder.path() / "tone.wav");
    }
    player("tone.wav", gateFrom(96), "6");
    run(1);
    EXPECT_TRUE(wp->fileReady());
    // The step is fixed point with 24 fraction bits, so 1 << 24 is one file frame for each output
    // sample. A volt more than 5 doubles it.
    EXPECT_EQ(wp->increment(), 2 << 24) << "6 V: two frames a sample";
    run(300);
    const std::vector<float>& y = leftProbe->samples;
    // Half of the file's level (0.5 of full scale), at twice its frequency.
    EXPECT_NEAR(amplitudeAt(y, 96 + 4800, 9600, 960.0), 0.25, 2e-3);
    EXPECT_LT(amplitudeAt(y, 96 + 4800, 9600, 480.0), 2e-3);
    // 48000 frames at two a sample: done after 24000 samples.
    float lastPeak = 0.0f, afterPeak = 0.0f;
    for (size_t k = 96 + 23000; k < 96 + 23990; ++k)
        lastPeak = std::max(lastPeak, std::abs(y[k]));
    // The samples right around 24000 are left unchecked, since interpolation may still touch the
    // end of the file there. From 24004 on the output must be exactly 0.
    for (size_t k = 96 + 24004; k < y.size(); ++k)
        afterPeak = std::max(afterPeak, std::abs(y[k]));
    EXPECT_GT(lastPeak, 0.2f);
    EXPECT_EQ(afterPeak, 0.0f);
    EXPECT_EQ(rightProbe->samples, y) << "a mono file on both outputs";
}

TEST_F(PlayerFixture, ClosingNeverWaitsForTheReader)
{
    write("long.wav", 1, std::vector<float>(48000, 0.25f));
    player("long.wav", gateFrom(96));
    run(2);
    // The file is still playing when the graph closes, and its reader is held. The close has to
    // return all the same, and the reader ends once the hold is lifted.
    EXPECT_TRUE(closesWhileHeld(rig, ug_wave_player::holdReading)) << "the close waited for the reader";
    ug_wave_player::waitUntilReadersEnded();
}

TEST_F(PlayerFixture, AtFiveVoltsPlaysTheSamplesAtHalfLevelAndRestartsOnARisingGate)
{
    std::vector<float> ramp;
    for (int k = 0; k < 3000; ++k)
        ramp.push_back(static_cast<float>(k % 200) / 200.0f - 0.5f);
    write("ramp.wav", 1, ramp);
    // High from 96, low at 500, high again at 700.
    std::vector<float> gate = gateFrom(96);
    // The first resize keeps the gate high from 97 to 499, the second adds zeros from 500 to 699,
    // and the pushed sample raises it again at 700.
    gate.resize(500, 1.0f);
    gate.resize(700, 0.0f);
    gate.push_back(1.0f);
    player("ramp.wav", gate);
    run(40);
    const std::vector<float>& y = leftProbe->samples;
    // Repeats what the 16-bit file does to a sample, rounding x * 32768 to an integer and scaling
    // it back, and then halves it. Comparing with the unrounded ramp would miss by more than 1e-6.
    const auto half = [&](size_t frame) { return 0.5f * static_cast<float>(static_cast<int16_t>(std::nearbyint(ramp[frame] * 32768.0f))) / 32768.0f; };
    for (size_t k = 0; k < 96; ++k)
        ASSERT_EQ(y[k], 0.0f) << k;
    for (size_t k = 96; k < 700; ++k)
        ASSERT_NEAR(y[k], half(k - 96), 1e-6) << k << ": a falling gate lets the file play on";
    for (size_t k = 700; k < 3700; ++k)
        ASSERT_NEAR(y[k], half(k - 700), 1e-6) << k << ": restarted at the edge";
    // The restart at 700 plays the 3000 frames through sample 3699, so 3700 is the first silent
    // one.
    EXPECT_EQ(y[3700], 0.0f) << "the end";
}

TEST_F(PlayerFixture, StereoChannelsGoToTheirOutputs)
{
    // Three seconds, every sample of both channels: a run of the reader's
    // holds interleaved samples, two per stereo frame.
    constexpr size_t kFrames = 3 * 48000;
    const auto leftAt = [](size_t k) { return static_cast<float>(k % 200) / 200.0f - 0.5f; };
    const auto rightAt = [](size_t k) { return 0.4f - static_cast<float>(k % 317) / 400.0f; };
    std::vector<float> samples(2 * kFrames);
    for (size_t k = 0; k < kFrames; ++k)
    {
        // WavFile takes the whole left channel first and then the right, although the file on disk
        // alternates them.
        samples[k] = leftAt(k);
        samples[kFrames + k] = rightAt(k);
    }
    write("two.wav", 2, samples);
    player("two.wav", gateFrom(96));
    run(static_cast<int>(kFrames / 96) + 2);
    // Half of the value the 16-bit file holds.
    const auto half = [](float x) { return 0.5f * static_cast<float>(std::nearbyint(x * 32768.0f)) / 32768.0f; };
    const std::vector<float>& left = leftProbe->samples;
    const std::vector<float>& right = rightProbe->samples;
    // Makes sure that more than 50 samples after the end were captured, so the silence check below
    // has something to look at.
    ASSERT_GT(left.size(), 96 + kFrames + 50);
    for (size_t k = 0; k < kFrames; ++k)
    {
        ASSERT_NEAR(left[96 + k], half(leftAt(k)), 1e-6) << "left, frame " << k;
        ASSERT_NEAR(right[96 + k], half(rightAt(k)), 1e-6) << "right, frame " << k;
    }
    for (size_t k = 96 + kFrames; k < left.size(); ++k)
    {
        ASSERT_EQ(left[k], 0.0f) << "after the end, " << k;
        ASSERT_EQ(right[k], 0.0f) << "after the end, " << k;
    }
}

TEST(Player, AnotherSampleRateAndPitchSetTheStep)
{
    struct Case
    {
        const char* pitch;
        int32_t increment;
    };
    // 44.1 kHz in a 48 kHz engine: 0.91875 of a frame at 5 V.
    for (const Case& c : {Case{"5", static_cast<int32_t>(0.91875 * 16777216.0)},
                          Case{"6", static_cast<int32_t>(2 * 0.91875 * 16777216.0)},
                          Case{"4", static_cast<int32_t>(0.5 * 0.91875 * 16777216.0)}})
    {
        Playback f;
        // Written after f has moved the working folder, because the name is relative. 44100 /
        // 48000 = 0.91875 is the step at 5 V, and the tolerance of 1 allows for rounding in the
        // fixed point value.
        Playback::write("cd.wav", 1, std::vector<float>(100, 0.0f), 44100.0);
        f.player("cd.wav", gateFrom(96), c.pitch);
        f.run(1);
        EXPECT_NEAR(f.wp->increment(), c.increment, 1) << c.pitch << " V";
    }
}

TEST(Player, FilesThatCannotBePlayedAreReportedOncePerName)
{
    struct Case
    {
        const char* name;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"missing.wav", "Can't open: missing.wav. Check: filename is correct, check it's a WAVE file"},
        {"/etc/hostname", "Can't open: /etc/hostname. Check"},
        {"sub/../../tone.wav", "Can't open: sub/../../tone.wav. Check"},
        {"three.wav", "Multichannel WAVE file format is not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Playback f;
        // Written in each case, though just the last one opens it. It is a valid WAVE file with
        // three channels, so that case fails on the channel count and not on reading the file.
        Playback::write("three.wav", 3, std::vector<float>(30, 0.0f));
        f.player(c.name, gateFrom(96));
        f.run(3);
        // The same name again changes nothing.
        const std::wstring same = Utf8ToWstring(c.name);
        // The same name is set again 5 samples into the coming block. The single message expected
        // below means that a repeated name neither reads the file again nor reports it again.
        f.wp->SetPinValue(f.rig.master.SampleClock() + 5, ug_wave_player::FileName, DT_TEXT, same.data(),
                          static_cast<int32_t>(same.size() * 4));
        f.run(3);
        EXPECT_FALSE(f.wp->fileReady());
        const auto texts = f.messages();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_THAT(WStringToUtf8(texts[0]), HasSubstr(c.text));
        for (float v : f.leftProbe->samples)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(Player, OnlyTheFirstVoicesReportAMissingFile)
{
    for (int voice : {0, 1, 2, 5})
    {
        Playback f;
        f.gateSource = f.rig.source();
        f.wp = static_cast<ug_wave_player*>(f.rig.add(
            L"Wave Player", R"(<Module><Plugs><Plug Idx="4" Default="missing.wav" /></Plugs></Module>)"));
        // The voice number has to be set between adding the module and opening the graph, so this
        // test builds its player by hand instead of calling player().
        f.wp->voiceNumber = voice;
        Rig::wire(f.gateSource, 0, f.wp, ug_wave_player::Gate);
        f.wp->SetUnusedPlugs2();
        f.rig.open();
        f.run(3);
        // Voices 0 and 1 report the missing file, while 2 and 5 keep quiet. A polyphonic patch
        // would otherwise show the same message once for each voice.
        EXPECT_EQ(f.messages().size(), voice <= 1 ? 1u : 0u) << "voice " << voice;
    }
}

TEST_F(PlayerFixture, AnEmptyNameIsSilentAndSaysNothing)
{
    player("", gateFrom(96));
    run(3);
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(wp->fileReady());
}
} // namespace

namespace
{
// A 16-bit mono file of `frames` frames, frame k holding k / frames - 0.5,
// with a sampler loop over frames [loopStart, loopEnd).
void writeLooped(const std::string& name, int frames, uint32_t loopStart, uint32_t loopEnd)
{
    std::vector<float> samples;
    for (int k = 0; k < frames; ++k)
        samples.push_back(static_cast<float>(k) / static_cast<float>(frames) - 0.5f);
    WavFile(1, 48000.0, samples).write(name, 16);
    // A sampler chunk with one loop: 8 bytes of chunk header and a 60 byte body, made of 36 fixed
    // bytes and 24 for the loop. Fields not set below stay 0.
    std::string smpl(68, '\0');
    std::memcpy(smpl.data(), "smpl", 4);
    const auto put32 = [&smpl](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            smpl[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(4, 60);
    put32(8 + 28, 1); // one loop
    // The loop record starts 36 bytes into the body. Its start and end frames are the third and
    // fourth fields, at 44 and 48.
    put32(8 + 44, loopStart);
    put32(8 + 48, loopEnd);
    std::string file = vt_test::fileContents(name);
    file += smpl;
    // The RIFF size written earlier does not count the appended chunk. Without this update a
    // reader that trusts the size would stop before reaching the loop.
    const auto riffSize = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<char>(riffSize >> (8 * i));
    std::ofstream(name, std::ios::binary) << file;
}

TEST_F(PlayerFixture, TheSampleLoopRepeatsWhileTheGateIsHeld)
{
    writeLooped("loop.wav", 1000, 200, 400);
    std::vector<float> gate = gateFrom(96);
    // The gate is high for 3000 samples from 96 on and low from 3096, where the player leaves the
    // loop.
    gate.resize(96 + 3000, 1.0f);
    gate.push_back(0.0f);
    player("loop.wav", gate);
    run(80);
    const std::vector<float>& y = leftProbe->samples;
    const auto half = [](int frame) {
        const float x = static_cast<float>(frame) / 1000.0f - 0.5f;
        return 0.5f * static_cast<float>(static_cast<int16_t>(std::nearbyint(x * 32768.0f))) / 32768.0f;
    };
    for (int n = 0; n < 3000; ++n)
    {
        // The first 400 frames play straight through, then 200 to 399 repeat. Sample 650, for
        // example, plays frame 200 + 250 % 200 = 250.
        const int frame = n < 400 ? n : 200 + (n - 400) % 200;
        ASSERT_NEAR(y[96 + n], half(frame), 1e-6) << n;
    }
    // Once the gate is down the file plays on past the loop to its end.
    size_t last = y.size() - 1;
    // Scans backwards for the last sample that is not silent. Frame 999 holds 0.499, so the end of
    // the file cannot be taken for silence.
    while (last > 0 && y[last] == 0.0f)
        --last;
    EXPECT_LT(last, 96u + 3000 + 1500);
    EXPECT_GT(last, 96u + 3000);
    // Going back 600 samples from the end covers frames 999 down to 400, the whole part behind the
    // loop. It must have been played once, without a gap.
    for (int back = 0; back < 600; ++back)
        ASSERT_NEAR(y[last - back], half(999 - back), 1e-6) << back;
}

TEST_F(PlayerFixture, PlayingAndRecordingAllocateNothing)
{
    SKIP_WITHOUT_COUNTING();
    Recording r;
    r.recorder(R"(<Plug Idx="2" Default="rt" /><Plug Idx="3" Default="1" /><Plug Idx="4" Default="0" />)", true);
    r.left->wave = {0.1f};
    r.right->wave = {0.2f};
    writeLooped("rt.wav", 20000, 1000, 3000);
    // Retriggered every 50 blocks, the pitch streaming.
    std::vector<float> gate;
    // The gate is high for 40 blocks of every 50, so the player starts 8 times in 400 blocks and
    // the count covers restarts as well as steady playing.
    for (int k = 0; k < 96 * 400; ++k)
        gate.push_back(k % (96 * 50) < 96 * 40 ? 1.0f : 0.0f);
    Source* pitch = rig.source();
    pitch->sortOrder = -1;
    // The pitch swings between 0.4 and 0.6, that is 4 to 6 V, an octave down to an octave up, so
    // the step keeps changing during the count.
    for (int k = 0; k < 96 * 400; ++k)
        pitch->wave.push_back(0.5f + 0.1f * std::sin(0.001f * static_cast<float>(k)));
    gateSource = rig.source();
    gateSource->wave = gate;
    wp = static_cast<ug_wave_player*>(
        rig.add(L"Wave Player", R"(<Module><Plugs><Plug Idx="4" Default="rt.wav" /></Plugs></Module>)"));
    Rig::wire(gateSource, 0, wp, ug_wave_player::Gate);
    Rig::wire(pitch, 0, wp, ug_wave_player::PitchShift);
    wp->SetUnusedPlugs2();
    rig.open();
    gateSource->stream();
    pitch->stream();
    // What the test shells record, out of the count.
    rig.shell.serviceFrames.reserve(1 << 12);
    r.rig.shell.serviceFrames.reserve(1 << 12);
    // The first blocks run before counting begins, so what is set up once at the start stays out
    // of the count.
    rig.process(96);
    r.rig.process(96);
    wp->waitUntilRead();
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 1; block < 400; ++block)
        {
            rig.process(96);
            r.rig.process(96);
            // Taken right after the two process calls and before the waits. The check below then
            // shows whether the waiting itself added allocations.
            allocations = scope.count();
            wp->waitUntilRead();
            r.rec->waitUntilWritten();
            EXPECT_EQ(scope.count(), allocations) << "waiting allocates nothing either";
        }
        allocations = scope.count();
    }
    // Checked after the scope has closed, so that gtest's own work on a failure is not counted.
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(r.rec->framesWritten(), 0);
    {
        // A restart closes the graph on the audio thread.
        vt_test::NoAllocations scope;
        rig.master.Close();
        r.rig.master.Close();
        EXPECT_EQ(scope.count(), 0) << "closing allocates nothing";
    }
}
TEST_F(PlayerFixture, ADefaultGatePlaysFromTimeZeroAndOfflineNothingIsMissed)
{
    // Five runs of the reader's, the gate left at its default of 10 V. In
    // real time the host's first block comes once the file is read; offline
    // the blocks come as fast as they can while the worker is held back.
    std::vector<float> ramp;
    for (int k = 0; k < 20000; ++k)
        ramp.push_back(static_cast<float>(k % 300) / 300.0f - 0.5f);
    write("ramp.wav", 1, ramp);
    const auto half = [&](size_t frame) {
        return 0.5f * static_cast<float>(static_cast<int16_t>(std::nearbyint(ramp[frame] * 32768.0f))) / 32768.0f;
    };
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "in real time");
        Rig r;
        auto* player = static_cast<ug_wave_player*>(
            r.add(L"Wave Player", R"(<Module><Plugs><Plug Idx="4" Default="ramp.wav" /></Plugs></Module>)"));
        Probe* out = r.probe();
        Rig::wire(player, ug_wave_player::LeftOut, out, 0);
        player->SetUnusedPlugs2();
        r.open();
        if (offline)
        {
            renderOffline(r);
            // The hold begins before the first block is rendered, and offline the player has to
            // wait for the reader instead of playing silence. The object goes at the end of this
            // branch, so the flag is lifted before the results are checked.
            HeldFileWork held(50);
            for (int b = 0; b < 220; ++b)
                r.process(96);
        }
        else
        {
            player->waitUntilRead();
            for (int b = 0; b < 220; ++b)
            {
                r.process(96);
                player->waitUntilRead();
            }
        }
        const std::vector<float>& y = out->samples;
        ASSERT_GE(y.size(), 20001u);
        // There is no offset of 96 here as in the gated tests: with the default gate, output
        // sample k is frame k from time 0.
        for (size_t k = 0; k < 20000; ++k)
            ASSERT_NEAR(y[k], half(k), 1e-6) << k;
        EXPECT_EQ(y[20000], 0.0f) << "the end";
    }
}

TEST_F(PlayerFixture, OneFileWorkerServesEveryPlayerAndRecorderOfAnEngine)
{
    write("one.wav", 1, std::vector<float>(1000, 0.25f));
    Recording recordings;
    // The engine of the Recording is used, so the two takes land in its temporary folder and are
    // finished before that folder goes.
    Rig& r = recordings.rig;
    // Counted once both rigs exist and before the modules are added. The difference checked below
    // is then what these eight modules and the opening bring in.
    const size_t before = threadCount();
    std::vector<ug_base*> modules;
    for (int i = 0; i < 6; ++i)
        modules.push_back(r.add(L"Wave Player", R"(<Module><Plugs><Plug Idx="4" Default="one.wav" /></Plugs></Module>)"));
    for (const char* name : {"one", "two"})
    {
        const std::string xml = std::string(R"(<Module><Plugs><Plug Idx="2" Default=")") + name +
                                R"(" /><Plug Idx="4" Default="0.1" /></Plugs></Module>)";
        ug_base* recorder = r.add(L"Wave Recorder", xml.c_str());
        Rig::wire(r.source(), 0, recorder, ug_wave_recorder::LeftIn);
        modules.push_back(recorder);
    }
    for (ug_base* m : modules)
        m->SetUnusedPlugs2();
    r.open();
    EXPECT_EQ(threadCount(), before + 1);
    // Six players and two recorders give one job each, and they share the single thread that was
    // added.
    EXPECT_EQ(r.master.fileWorker().jobCount(), 8u);
    for (int b = 0; b < 10; ++b)
        r.process(96);
}
} // namespace
