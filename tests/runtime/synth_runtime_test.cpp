// The engine shell's run states, rebuild decisions and restarts, on a graph
// of stand-in modules built by a recording builder.
#include "runtime/synth_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "engine/host_controls.h"
#include "engine/zv_audio_master.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/no_allocations.h"
#include "tools/test_support/no_locks.h"

using engine_test::FakeAudioIn;
using engine_test::FakeAutomator;
using engine_test::FakeContainer;
using engine_test::FakeParameter;
using engine_test::FakePatchManager;

namespace
{
constexpr const char* kPatch = "<Document><DSP><Container Id=\"1\"/></DSP></Document>";

// "VST Output" that writes a fixed level, so that a processed block is told
// from a silent one.
class LevelOut : public engine_test::FakeAudioOut
{
public:
    LevelOut() { fadeBlocks = 1; }
    void setIoBuffers(float* const* outputs, int count) override
    {
        FakeAudioOut::setIoBuffers(outputs, count);
        hostOffset = 0; // once per host block
    }
    void DoProcess(int bufferOffset, int sampleFrames) override
    {
        for (int i = 0; i < hostOutputCount; ++i)
            std::fill(hostOutputs[i] + hostOffset, hostOutputs[i] + hostOffset + sampleFrames, 0.5f);
        FakeAudioOut::DoProcess(bufferOffset, sampleFrames);
    }
};

using RecordingServices = engine_test::FakeServices;

// Builds a top container holding "VST Input", a level-writing "VST Output"
// and an automator whose patch manager saves "state <n>" for build n.
struct Builder
{
    bool operator()(ZvAudioMaster& master, TiXmlDocument& document, const SynthRuntime::PresetStates& states)
    {
        const int n = ++builds;
        receivedStates.push_back(states);
        builtOn.push_back(std::this_thread::get_id());
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        if (throwOnBuild)
            throw std::runtime_error("feedback loop");
        if (!document.RootElement() || !document.RootElement()->FirstChildElement("DSP"))
            return false;
        if (bare)
        {
            struct QuietTop : FakeContainer
            {
                explicit QuietTop(Builder& b) : owner(b) {}
                void DoProcess(int, int) override {}
                void Close() override
                {
                    // As a module that flushes a buffer on close.
                    std::vector<float> flush(64);
                    if (owner.closeDelay.count() > 0)
                        std::this_thread::sleep_for(owner.closeDelay);
                    ++owner.closes;
                    owner.closedOn = std::this_thread::get_id();
                    FakeContainer::Close();
                }
                Builder& owner;
            };
            auto* quiet = new QuietTop(*this);
            quiet->SetAudioMaster(&master);
            master.setTopContainer(quiet);
            return true;
        }
        auto* top = new FakeContainer;
        top->SetAudioMaster(&master);
        master.setTopContainer(top);
        master.RegisterDspMsgHandle(top, 1);
        top->patchManager = std::make_unique<FakePatchManager>();
        top->patchManager->container = top;
        top->patchManager->savedState = "state " + std::to_string(n);
        top->patchManager->addHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE);
        master.setMainPatchManager(top->patchManager.get());
        patchManager = top->patchManager.get();
        auto* in = top->add<FakeAudioIn>();
        auto* out = top->add<LevelOut>();
        out->latencySamples = latency;
        master.RegisterIoModule(in);
        master.RegisterIoModule(out);
        master.RegisterPatchAutomator(top->add<FakeAutomator>(top));
        input = in;
        return true;
    }

    std::atomic<int> builds{0};
    // A top container that does nothing and holds nothing, for the
    // allocation count of the shell's own path.
    bool bare = false;
    // Closes of the bare top container, and the thread of the last one.
    int closes = 0;
    std::thread::id closedOn;
    std::chrono::milliseconds closeDelay{0};
    std::vector<SynthRuntime::PresetStates> receivedStates;
    std::vector<std::thread::id> builtOn;
    std::chrono::milliseconds delay{0};
    bool throwOnBuild = false;
    int latency = 0;
    FakePatchManager* patchManager = nullptr;
    FakeAudioIn* input = nullptr;
};

class ShellTest : public testing::Test
{
protected:
    SynthRuntime makeShell(std::string patch = kPatch)
    {
        return SynthRuntime([this](ZvAudioMaster& m, TiXmlDocument& d,
                                   const SynthRuntime::PresetStates& s) { return builder(m, d, s); },
                            [patch] { return patch; });
    }

    // One stereo block, its outputs filled with 9 first; the left channel.
    std::vector<float> block(SynthRuntime& shell, int frames = 512, int64_t silentInputs = 0)
    {
        left.assign(static_cast<size_t>(frames), 9.0f);
        right.assign(static_cast<size_t>(frames), 9.0f);
        float* outs[] = {left.data(), right.data()};
        const float* ins[] = {left.data(), right.data()};
        int64_t silent = 0;
        shell.process(frames, ins, outs, 2, 2, silentInputs, silent);
        return left;
    }

    // Blocks until the graph of build number `build` plays.
    void runUntilRunning(SynthRuntime& shell, int build)
    {
        for (int i = 0; i < 5000; ++i)
        {
            const bool level = block(shell, 96)[0] == 0.5f;
            if (level && builder.builds >= build && shell.runState() == ShellRunState::Running)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Asks for a rebuild and plays blocks until the audio thread has handed
    // the graph to the worker, which builds from then on.
    void restartUntilTheWorkerBuilds(SynthRuntime& shell)
    {
        shell.DoAsyncRestart();
        for (int i = 0; i < 8 && shell.runState() != ShellRunState::Idle; ++i)
            block(shell, 96);
    }

    Builder builder;
    RecordingServices services;
    std::vector<float> left, right;
};

const std::vector<float> silence(size_t n)
{
    return std::vector<float>(n, 0.0f);
}

TEST_F(ShellTest, BeforePrepareEveryBlockIsSilence)
{
    SynthRuntime shell = makeShell();
    EXPECT_EQ(block(shell), silence(512));
    EXPECT_EQ(builder.builds, 0);
}

TEST_F(ShellTest, PrepareBuildsOpensAndRuns)
{
    builder.latency = 64;
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 512, true);
    EXPECT_EQ(builder.builds, 1);
    EXPECT_EQ(shell.runState(), ShellRunState::Running);
    EXPECT_EQ(shell.audioMaster()->BlockSize(), 128);
    EXPECT_EQ(services.latencies, std::vector<int>{64});
    EXPECT_EQ(shell.getLatencySamples(), 64);
    EXPECT_EQ(block(shell), std::vector<float>(512, 0.5f));
}

TEST_F(ShellTest, TheScrambledPatchIsDescrambledAndPlainXmlTakenAsItIs)
{
    std::string scrambled = kPatch;
    Scramble(scrambled);
    for (const std::string& stored : {scrambled, std::string(kPatch)})
    {
        Builder fresh;
        SynthRuntime shell([&fresh](ZvAudioMaster& m, TiXmlDocument& d, const SynthRuntime::PresetStates& s) {
            return fresh(m, d, s);
        }, [stored] { return stored; });
        shell.prepareToPlay(&services, 48000, 480, true);
        EXPECT_EQ(shell.runState(), ShellRunState::Running);
        EXPECT_FALSE(shell.buildFailed());
    }
}

TEST_F(ShellTest, RebuildDecisions)
{
    const struct
    {
        const char* name;
        int rate;
        int hostBlock;
        bool realtime;
        bool rebuilds;
    } steps[] = {
        {"first prepare", 44100, 512, true, true},
        {"same rate, engine block 128 again", 44100, 256, true, false},
        {"480 gives engine blocks of 96", 44100, 480, true, true},
        {"another rate", 48000, 480, true, true},
        {"realtime to offline", 48000, 480, false, true},
        {"offline to realtime", 48000, 480, true, false},
    };
    SynthRuntime shell = makeShell();
    int builds = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        shell.prepareToPlay(&services, s.rate, s.hostBlock, s.realtime);
        builds += s.rebuilds ? 1 : 0;
        EXPECT_EQ(builder.builds, builds);
        EXPECT_EQ(shell.runState(), ShellRunState::Running);
        const auto& renderMode = builder.patchManager->hostControls[std::make_pair(HC_PROCESSOR_OFFLINE_RENDER_MODE, -1)];
        EXPECT_EQ(renderMode.intValue(), s.realtime ? 0 : 2);
    }
}

TEST_F(ShellTest, ARebuildCarriesTheOldGraphsStateOver)
{
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 512, true);
    shell.prepareToPlay(&services, 48000, 512, true);
    ASSERT_EQ(builder.receivedStates.size(), 2u);
    EXPECT_TRUE(builder.receivedStates[0].empty());
    EXPECT_EQ(builder.receivedStates[1], (SynthRuntime::PresetStates{{1, "state 1"}}));
}

TEST_F(ShellTest, InputSilenceBitsReachTheInputModule)
{
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 512, true);
    left.assign(64, 0.0f);
    const float* ins[] = {left.data(), left.data(), left.data()};
    float* outs[] = {left.data()};
    int64_t silent = 0;
    shell.process(64, ins, outs, 3, 1, 0b101, silent);
    EXPECT_TRUE(builder.input->silentInputs[0]);
    EXPECT_FALSE(builder.input->silentInputs[1]);
    EXPECT_TRUE(builder.input->silentInputs[2]);
}

TEST_F(ShellTest, ARestartRebuildsOnAThreadSilentMeanwhileAndKeepsTheState)
{
    builder.delay = std::chrono::milliseconds(50);
    SynthRuntime shell = makeShell();
    int restarts = 0;
    shell.onRestartProcessor = [&restarts] { ++restarts; };
    shell.prepareToPlay(&services, 44100, 96, true);
    block(shell, 96);
    shell.DoAsyncRestart();
    // No output module fade is pending: the fade ends within the next block,
    // the one after starts the rebuild.
    block(shell, 96);
    block(shell, 96);
    EXPECT_EQ(shell.runState(), ShellRunState::Idle);
    EXPECT_EQ(block(shell, 96), silence(96)) << "silence while the graph is rebuilt";
    runUntilRunning(shell, 2);
    EXPECT_EQ(shell.runState(), ShellRunState::Running);
    EXPECT_EQ(builder.builds, 2);
    EXPECT_NE(builder.builtOn[1], std::this_thread::get_id());
    EXPECT_EQ(builder.receivedStates[1], (SynthRuntime::PresetStates{{1, "state 1"}}));
    ASSERT_EQ(builder.patchManager->restoredStates.size(), 1u);
    EXPECT_EQ(builder.patchManager->restoredStates[0].first, "state 1");
    EXPECT_EQ(restarts, 1);
}

// The latency of the rebuilt graph reaches the host from the rebuild worker,
// before the graph plays: the block that swaps it in calls no host.
TEST_F(ShellTest, ARestartsNewLatencyIsReportedBeforeItsGraphPlays)
{
    builder.latency = 64;
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 96, true);
    block(shell, 96);
    builder.latency = 128;
    // Long enough that the block after the hand-over still finds it idle.
    builder.delay = std::chrono::milliseconds(50);
    restartUntilTheWorkerBuilds(shell);
    for (int i = 0; i < 5000 && shell.runState() != ShellRunState::Rebuilt; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(shell.runState(), ShellRunState::Rebuilt);
    EXPECT_EQ(services.latencies, (std::vector<int>{64, 128}));
    EXPECT_EQ(shell.getLatencySamples(), 128);
    EXPECT_EQ(block(shell, 96), std::vector<float>(96, 0.5f));
    EXPECT_EQ(services.latencies.size(), 2u);
}

// Detached while a restart builds, the shell waits for it and then tells
// its services nothing more: a processor going away is not called into.
TEST_F(ShellTest, DetachingWaitsForTheRebuildAndReportsNoMore)
{
    builder.latency = 64;
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 96, true);
    block(shell, 96);
    builder.latency = 128;
    builder.delay = std::chrono::milliseconds(50);
    restartUntilTheWorkerBuilds(shell);
    ASSERT_EQ(shell.runState(), ShellRunState::Idle) << "the worker builds";
    shell.detachServices();
    EXPECT_EQ(shell.runState(), ShellRunState::Rebuilt) << "it has finished";
    EXPECT_EQ(services.latencies, (std::vector<int>{64, 128}));

    builder.latency = 256;
    builder.delay = {};
    block(shell, 96);
    restartUntilTheWorkerBuilds(shell);
    shell.detachServices();
    EXPECT_EQ(services.latencies.size(), 2u) << "no report after the detach";
}

// A wait for the rebuild worker that lasts says so, once, naming what it
// waits for, and still lets the build finish before it goes on: the worker
// owns the master until then.
TEST_F(ShellTest, ALongWaitForTheRebuildIsReportedAndStillWaits)
{
    builder.latency = 64;
    SynthRuntime shell = makeShell();
    std::vector<std::string> reports;
    shell.slowRebuildAfter = std::chrono::milliseconds(20);
    shell.onSlowRebuild = [&reports](const std::string& what) { reports.push_back(what); };
    shell.prepareToPlay(&services, 44100, 96, true);
    block(shell, 96);
    builder.latency = 128;
    builder.delay = std::chrono::milliseconds(300);
    restartUntilTheWorkerBuilds(shell);
    ASSERT_EQ(shell.runState(), ShellRunState::Idle) << "the worker builds";
    shell.detachServices();
    EXPECT_EQ(shell.runState(), ShellRunState::Rebuilt) << "it has finished";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("rebuild worker"), std::string::npos) << reports[0];

    // A wait within the bound says nothing.
    builder.delay = {};
    shell.slowRebuildAfter = std::chrono::seconds(10);
    block(shell, 96);
    restartUntilTheWorkerBuilds(shell);
    shell.detachServices();
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ShellTest, ACleanRestartCarriesNoState)
{
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 96, true);
    shell.DoAsyncRestartCleanState();
    runUntilRunning(shell, 2);
    ASSERT_EQ(builder.builds, 2);
    EXPECT_TRUE(builder.receivedStates[1].empty());
}

TEST_F(ShellTest, OfflineTheRestartBuildsInsideTheBlock)
{
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 96, false);
    shell.DoAsyncRestart();
    block(shell, 96); // the fade completes
    EXPECT_EQ(block(shell, 96), silence(96)) << "the faded-out call passes nothing on";
    EXPECT_EQ(builder.builds, 2);
    EXPECT_EQ(builder.builtOn[1], std::this_thread::get_id());
    EXPECT_EQ(shell.runState(), ShellRunState::Rebuilt);
    EXPECT_EQ(block(shell, 96), std::vector<float>(96, 0.5f));
}

TEST_F(ShellTest, RestartsAreIgnoredUnlessRunning)
{
    SynthRuntime shell = makeShell();
    // Before any master exists.
    shell.DoAsyncRestart();
    shell.DoAsyncRestartCleanState();
    shell.prepareToPlay(&services, 44100, 96, true);
    block(shell, 96);
    EXPECT_EQ(builder.builds, 1);
    EXPECT_EQ(shell.runState(), ShellRunState::Running);

    // While a restart's rebuild is under way (idle, then rebuilt), and once
    // stopped: the master in hand is not running, and nothing more happens.
    builder.delay = std::chrono::milliseconds(50);
    restartUntilTheWorkerBuilds(shell);
    ASSERT_EQ(shell.runState(), ShellRunState::Idle);
    shell.DoAsyncRestart();
    shell.DoAsyncRestartCleanState();
    for (int i = 0; i < 5000 && shell.runState() != ShellRunState::Rebuilt; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(shell.runState(), ShellRunState::Rebuilt);
    shell.DoAsyncRestart();
    shell.DoAsyncRestartCleanState();
    runUntilRunning(shell, 2);
    for (int i = 0; i < 5; ++i)
        block(shell, 96);
    EXPECT_EQ(builder.builds, 2) << "one rebuild for the one request made while running";
    EXPECT_EQ(shell.runState(), ShellRunState::Running);
    // Nor did the clean requests leave their mark on the next restart.
    builder.delay = std::chrono::milliseconds(0);
    shell.DoAsyncRestart();
    runUntilRunning(shell, 3);
    ASSERT_EQ(builder.builds, 3);
    EXPECT_EQ(builder.receivedStates[2], (SynthRuntime::PresetStates{{1, "state 2"}}));

    shell.audioMaster()->TriggerShutdown();
    for (int i = 0; i < 8 && shell.runState() != ShellRunState::Stopped; ++i)
    {
        block(shell, 96);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 5000 && shell.runState() != ShellRunState::Stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(shell.runState(), ShellRunState::Stopped);
    shell.DoAsyncRestart();
    block(shell, 96);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    block(shell, 96);
    EXPECT_EQ(builder.builds, 3);
    EXPECT_EQ(shell.runState(), ShellRunState::Stopped);
}

TEST_F(ShellTest, DestructionJoinsARebuildStillRunning)
{
    builder.delay = std::chrono::milliseconds(100);
    {
        SynthRuntime shell = makeShell();
        shell.prepareToPlay(&services, 44100, 96, true);
        builder.delay = std::chrono::milliseconds(100);
        shell.DoAsyncRestart();
        block(shell, 96);
        block(shell, 96); // handed to the rebuild worker
        EXPECT_EQ(shell.runState(), ShellRunState::Idle);
    }
    // Reaching here without std::terminate is the point; the build finished.
    EXPECT_EQ(builder.builds, 2);
}

TEST_F(ShellTest, FailedBuildsLeaveTheEngineSilent)
{
    const struct
    {
        const char* name;
        std::string patch;
        bool throws;
    } cases[] = {
        {"no patch", "", false},
        {"no DSP element", "<Document/>", false},
        {"malformed XML", "<Document><DSP>", false},
        {"the build throws (a feedback loop)", kPatch, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Builder fresh;
        fresh.throwOnBuild = c.throws;
        SynthRuntime shell([&fresh](ZvAudioMaster& m, TiXmlDocument& d, const SynthRuntime::PresetStates& s) {
            return fresh(m, d, s);
        }, [p = c.patch] { return p; });
        shell.prepareToPlay(&services, 44100, 512, true);
        EXPECT_TRUE(shell.buildFailed());
        EXPECT_EQ(block(shell), silence(512));
        shell.DoAsyncRestart();
        EXPECT_EQ(block(shell), silence(512));
    }
}

TEST_F(ShellTest, AThrowingRestartBuildLeavesTheEngineSilent)
{
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 96, true);
    builder.throwOnBuild = true;
    shell.DoAsyncRestart();
    for (int i = 0; i < 20; ++i)
    {
        block(shell, 96);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(builder.builds, 2);
    EXPECT_TRUE(shell.buildFailed());
    EXPECT_EQ(block(shell, 96), silence(96));
    // The next prepare builds again.
    builder.throwOnBuild = false;
    shell.prepareToPlay(&services, 44100, 96, true);
    EXPECT_EQ(block(shell, 96), std::vector<float>(96, 0.5f));
}

TEST_F(ShellTest, PresetsAndTailClearingWaitForTheNextBlock)
{
    SynthRuntime shell = makeShell();
    shell.setPresetUnsafe(nullptr); // no master yet: nothing to do
    shell.ClearDelaysUnsafe();
    shell.prepareToPlay(&services, 44100, 96, true);
    builder.patchManager->addHostControl(HC_CLEAR_TAILS);
    block(shell, 96); // tails are cleared only once something has played
    const FakeParameter& clearTails = builder.patchManager->hostControls[std::make_pair(HC_CLEAR_TAILS, -1)];
    ASSERT_TRUE(clearTails.changes.empty());

    const auto* preset = reinterpret_cast<const DawPresetView*>(&shell);
    shell.setPresetUnsafe(preset);
    shell.ClearDelaysUnsafe();
    EXPECT_TRUE(builder.patchManager->presets.empty());
    EXPECT_TRUE(clearTails.changes.empty());
    block(shell, 96);
    EXPECT_EQ(builder.patchManager->presets, std::vector<const DawPresetView*>{preset});
    ASSERT_EQ(clearTails.changes.size(), 1u);
    const int32_t first = clearTails.intValue();

    // Each request clears once more, with a new count the modules can tell apart.
    shell.ClearDelaysUnsafe();
    block(shell, 96);
    block(shell, 96);
    EXPECT_EQ(clearTails.changes.size(), 2u);
    EXPECT_NE(clearTails.intValue(), first);
    EXPECT_EQ(builder.patchManager->presets.size(), 1u) << "a preset is applied once";
}

TEST_F(ShellTest, ResolveFilename)
{
    SynthRuntime shell = makeShell();
    shell.setResourceFolder(L"/res");
    const struct
    {
        const wchar_t* name;
        const wchar_t* extension;
        const wchar_t* resolved;
    } cases[] = {
        {L"patch", L"xml", L"/res/patch.xml"},
        {L"a.wav", L"", L"/res/a.wav"},
        {L"noext", L"", L"noext"},
        {L"x", L"", L"x"},
        // One character and an extension to add: joined like any other name.
        {L"x", L"xml", L"/res/x.xml"},
        {L"sub/./b.wav", L"", L"/res/sub/b.wav"},
        {L"../../etc/passwd.txt", L"", L"/res/etc/passwd.txt"},
        {L"sub/../../c.wav", L"", L"/res/c.wav"},
        {L"/etc/passwd.txt", L"xml", L"/res/etc/passwd.txt"},
        {L"/res/sounds/d.wav", L"", L"/res/sounds/d.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell.ResolveFilename(c.name, c.extension), c.resolved) << c.name;
}
} // namespace

namespace
{
TEST_F(ShellTest, RunningAndSilentBlocksAllocateNothing)
{
    builder.bare = true;
    SynthRuntime shell = makeShell();
    std::vector<float> out(96, 0.0f);
    float* outs[] = {out.data()};
    int64_t silent = 0;
    {
        const vt_test::NoAllocations none;
        shell.process(96, nullptr, outs, 0, 1, 0, silent); // idle
        EXPECT_EQ(none.count(), 0);
    }
    shell.prepareToPlay(&services, 44100, 96, true);
    shell.process(96, nullptr, outs, 0, 1, 0, silent);
    {
        const vt_test::NoAllocations none;
        for (int i = 0; i < 10; ++i)
            shell.process(96, nullptr, outs, 0, 1, 0, silent);
        EXPECT_EQ(none.count(), 0);
    }
}

size_t threadCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A 96-frame block into one output, called without the allocating helper.
struct OneOutput
{
    void operator()(SynthRuntime& shell) { shell.process(96, nullptr, outs, 0, 1, 0, silent); }
    std::vector<float> out = std::vector<float>(96, 0.0f);
    float* outs[1] = {out.data()};
    int64_t silent = 0;
};

TEST_F(ShellTest, ARestartAllocatesNothingOnTheAudioThreadAndStartsNoThread)
{
    builder.bare = true;
    SynthRuntime shell = makeShell();
    int restarts = 0;
    shell.onRestartProcessor = [&restarts] { ++restarts; };
    shell.prepareToPlay(&services, 44100, 96, true);
    OneOutput run;
    run(shell);
    ZvAudioMaster* const old = shell.audioMaster();
    // Long enough that a build thread started by a block would still be there.
    builder.delay = std::chrono::milliseconds(300);
    shell.DoAsyncRestart();
    const size_t threads = threadCount();
    {
        const vt_test::NoAllocations none;
        for (int i = 0; i < 8 && shell.runState() != ShellRunState::Idle; ++i)
            run(shell);
        ASSERT_EQ(shell.runState(), ShellRunState::Idle) << "the fade-out ended in a hand-over";
        // What the processor's block reads first: nothing while the worker
        // may be closing and replacing the master.
        EXPECT_EQ(shell.masterForBlock(), nullptr);
        for (int i = 0; i < 3; ++i)
            run(shell); // silent while building
        EXPECT_EQ(shell.masterForBlock(), nullptr);
        EXPECT_EQ(none.count(), 0);
    }
    EXPECT_EQ(threadCount(), threads);

    // The worker builds, restores and opens the graph before it says so:
    // the block that takes it over only goes live.
    for (int i = 0; i < 5000 && shell.runState() != ShellRunState::Rebuilt; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(shell.runState(), ShellRunState::Rebuilt);
    EXPECT_TRUE(shell.audioMaster()->isOpen());
    EXPECT_EQ(shell.masterForBlock(), shell.audioMaster());
    {
        const vt_test::NoAllocations noAllocations;
        const vt_test::NoLocks noLocks;
        run(shell);
        EXPECT_EQ(noAllocations.count(), 0);
        EXPECT_EQ(noLocks.count(), 0);
    }
    EXPECT_EQ(shell.runState(), ShellRunState::Running);
    ASSERT_EQ(builder.builds, 2);
    EXPECT_NE(builder.builtOn[1], std::this_thread::get_id());
    EXPECT_NE(shell.audioMaster(), old);
    EXPECT_TRUE(shell.audioMaster()->isOpen());
    EXPECT_EQ(shell.masterForBlock(), shell.audioMaster());
    EXPECT_EQ(restarts, 1);
}

TEST_F(ShellTest, AStopsFadeOutHandsTheCloseToTheWorkerWithoutAllocating)
{
    builder.bare = true;
    SynthRuntime shell = makeShell();
    shell.prepareToPlay(&services, 44100, 96, true);
    OneOutput run;
    run(shell);
    ZvAudioMaster* const master = shell.audioMaster();
    master->TriggerShutdown();
    const size_t threads = threadCount();
    const std::vector<float> zeros(96, 0.0f);
    {
        const vt_test::NoAllocations none;
        for (int i = 0; i < 8 && (shell.runState() == ShellRunState::Running ||
                                  shell.runState() == ShellRunState::FadedOut);
             ++i)
            run(shell);
        for (int i = 0; i < 3; ++i)
        {
            std::fill(run.out.begin(), run.out.end(), 1.0f);
            run(shell);
            EXPECT_TRUE(run.out == zeros) << "silent while and after closing";
        }
        EXPECT_EQ(none.count(), 0);
    }
    EXPECT_EQ(threadCount(), threads);

    for (int i = 0; i < 5000 && shell.runState() != ShellRunState::Stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(shell.runState(), ShellRunState::Stopped);
    EXPECT_EQ(shell.audioMaster(), master);
    EXPECT_FALSE(master->isOpen());
    EXPECT_EQ(shell.masterForBlock(), nullptr) << "a block sends nothing to a closed master";
    EXPECT_EQ(master->state(), ZvAudioMaster::MS_STOPPED);
    EXPECT_EQ(builder.closes, 1);
    EXPECT_NE(builder.closedOn, std::this_thread::get_id());
    EXPECT_EQ(builder.builds, 1) << "a stop builds nothing";
}

TEST_F(ShellTest, AStopIsClosedBeforeAPrepareOrTheDestructorGoesOn)
{
    // Offline the close stays inside the block; realtime a prepare or the
    // destructor right after the fade-out finds the master closed once.
    for (const bool realtime : {true, false})
    {
        SCOPED_TRACE(realtime ? "realtime" : "offline");
        // Blocks until the stop's fade-out has ended.
        const auto stop = [this](SynthRuntime& shell) {
            shell.audioMaster()->TriggerShutdown();
            for (int i = 0; i < 8 && shell.runState() != ShellRunState::Idle &&
                            shell.runState() != ShellRunState::Stopped;
                 ++i)
                block(shell, 96);
        };
        Builder fresh;
        fresh.bare = true;
        // Long enough that a prepare not waiting would find it still open.
        fresh.closeDelay = std::chrono::milliseconds(50);
        {
            SynthRuntime shell([&fresh](ZvAudioMaster& m, TiXmlDocument& d, const SynthRuntime::PresetStates& s) {
                return fresh(m, d, s);
            }, [] { return std::string(kPatch); });
            shell.prepareToPlay(&services, 44100, 96, realtime);
            block(shell, 96);
            stop(shell);
            if (!realtime)
            {
                EXPECT_EQ(shell.runState(), ShellRunState::Stopped);
                EXPECT_EQ(fresh.closedOn, std::this_thread::get_id());
            }
            // A new rate rebuilds: it must not close the old master again.
            shell.prepareToPlay(&services, 48000, 96, realtime);
            EXPECT_EQ(fresh.closes, 1);
            EXPECT_EQ(fresh.builds, 2);
            EXPECT_EQ(shell.runState(), ShellRunState::Running);
            block(shell, 96);
            stop(shell);
        }
        EXPECT_EQ(fresh.closes, 2) << "the destructor waited for the second stop's close";
    }
}
} // namespace
