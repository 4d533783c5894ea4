#include "engine/zv_audio_master.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/host_controls.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/no_allocations.h"

using namespace engine_test;

namespace
{

// One row is a sequence of host blocks and, for each of them, the passes a module should see as
// pairs of offset in the engine block and frame count.
struct GridCase
{
    const char* name;
    int blockSize;
    std::vector<int> hostBlocks;
    std::vector<std::vector<Pass>> expected; // per host block, clocks left out
    friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

// Adds nothing to its base; TEST_P needs a named class to tie the test body to its table of cases.
class EngineBlockGrid : public testing::TestWithParam<GridCase>
{
};

TEST_P(EngineBlockGrid, CutsHostBlocksOnTheGridOfEngineBlocks)
{
    const GridCase& c = GetParam();
    EngineRig g(c.blockSize);
    auto* module = g.top->add<FakeModule>();
    g.master.Open();

    // Runs on across host blocks. The start of each pass is the sum of all frames before it, which
    // also proves that passes leave no gap and never overlap.
    int64_t clock = 0;
    for (size_t b = 0; b < c.hostBlocks.size(); ++b)
    {
        module->passes.clear();
        g.processStereo(c.hostBlocks[b]);
        // A copy, because the clocks are filled in here and the case itself is const.
        std::vector<Pass> expected = c.expected[b];
        for (Pass& p : expected)
        {
            p.clock = clock;
            clock += p.frames;
        }
        EXPECT_EQ(module->passes, expected) << "host block " << b;
        EXPECT_EQ(g.master.SampleClock(), clock);
    }
}

// With blocks of 96 in 256, the first host block ends 64 frames into the engine block that began
// at 192. The second therefore starts at offset 64 with the 32 frames still owed before a new
// engine block begins. In the third row, 40 + 24 completes the first 64 and the remaining 16
// frames open the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBlockGrid,
    testing::Values(
        GridCase{"96 in 256", 96, {256, 256}, {{{0, 96}, {0, 96}, {0, 64}}, {{64, 32}, {0, 96}, {0, 96}, {0, 32}}}},
        GridCase{"128 in 512", 128, {512}, {{{0, 128}, {0, 128}, {0, 128}, {0, 128}}}},
        GridCase{"host blocks smaller than the engine block", 64, {40, 40, 40},
                 {{{0, 40}}, {{40, 24}, {0, 16}}, {{16, 40}}}},
        GridCase{"an empty host block runs nothing", 96, {0, 10}, {{}, {{0, 10}}}}),
    caseName<GridCase>);

// The result divides the host size without remainder and lies near 96. For 256, the divisors 64
// and 128 are equally far away and the larger wins. 441 gives 63, which is 33 away, over 147,
// which is 51 away. The prime 257 stays whole instead of falling to blocks of 1.
TEST(CalcBlockSize, DividesTheHostBlockNearNinetySix)
{
    struct Case
    {
        int host;
        int engine;
    };
    const Case cases[] = {{1, 1},     {64, 64},    {95, 95},     {96, 96},     {100, 100},
                          {192, 96},  {256, 128},  {257, 257},   {441, 63},    {480, 96},
                          {512, 128}, {1024, 128}, {2048, 128},  {4096, 128}};
    for (const Case& c : cases)
        EXPECT_EQ(ZvAudioMaster::CalcBlockSize(c.host), c.engine) << c.host;
    // A remainder would make host blocks end inside an engine block, so the rule is checked for
    // every size up to 4096 and not just for the table.
    for (int host = 1; host <= 4096; ++host)
        ASSERT_EQ(host % ZvAudioMaster::CalcBlockSize(host), 0) << host;
}

TEST(Interrupts, OnlyTheLastOfSeveralExchangedPresetsIsApplied)
{
    EngineRig g;
    g.top->patchManager = std::make_unique<FakePatchManager>();
    g.master.setMainPatchManager(g.top->patchManager.get());
    g.master.Open();
    // Only the addresses are handed over and compared, so both views have to outlive the blocks
    // that service them.
    DawPresetView first, second;
    g.master.setPendingPreset(&first);
    g.master.setPendingPreset(&second);
    g.processStereo(96);
    // A second block shows that the preset is used up by the first and not applied again.
    g.processStereo(96);
    EXPECT_EQ(g.top->patchManager->presets, (std::vector<const DawPresetView*>{&second}));

    // Without a main patch manager a preset is dropped.
    g.master.setMainPatchManager(nullptr);
    g.master.setPendingPreset(&first);
    g.processStereo(96);
    EXPECT_EQ(g.top->patchManager->presets.size(), 1u);
}

// A shutdown may replace a pending restart, but a restart never replaces a pending shutdown. A
// fade begins only when the request really changes the state.
TEST(Interrupts, RestartAndShutdownRequestsDependOnTheState)
{
    struct Case
    {
        int32_t from;
        bool restart; // else shutdown
        int32_t to;
        bool fades;
    };
    const Case cases[] = {
        {ZvAudioMaster::MS_RUNNING, true, ZvAudioMaster::MS_RESTART_REQUESTED, true},
        {ZvAudioMaster::MS_OPENING, true, ZvAudioMaster::MS_OPENING, false},
        {ZvAudioMaster::MS_RESTART_REQUESTED, true, ZvAudioMaster::MS_RESTART_REQUESTED, false},
        {ZvAudioMaster::MS_SHUTDOWN_REQUESTED, true, ZvAudioMaster::MS_SHUTDOWN_REQUESTED, false},
        {ZvAudioMaster::MS_STOPPED, true, ZvAudioMaster::MS_STOPPED, false},
        {ZvAudioMaster::MS_RUNNING, false, ZvAudioMaster::MS_SHUTDOWN_REQUESTED, true},
        {ZvAudioMaster::MS_RESTART_REQUESTED, false, ZvAudioMaster::MS_SHUTDOWN_REQUESTED, true},
        {ZvAudioMaster::MS_STOPPED, false, ZvAudioMaster::MS_STOPPED, false},
    };
    for (const Case& c : cases)
    {
        EngineRig g;
        g.master.Open();
        // Sets the state directly, without going through a trigger. That is why the rows starting
        // in a requested state expect no fade of their own unless the trigger moves them on.
        g.master.setState(c.from);
        if (c.restart)
            g.master.TriggerRestart();
        else
            g.master.TriggerShutdown();
        EXPECT_EQ(g.master.state(), c.to) << c.from << (c.restart ? " restart" : " shutdown");
        g.processStereo(96);
        // No output module is registered in this rig, so an accepted request finishes its fade
        // within the single block just processed.
        EXPECT_EQ(g.shell.fadeOutsCompleted, c.fades ? 1 : 0) << c.from;
    }
}

TEST(Interrupts, AFadeOutCompletesThroughTheOutputModuleOrAtOnceWithoutOne)
{
    {
        EngineRig g;
        auto* out = g.top->add<FakeAudioOut>();
        g.master.RegisterIoModule(out);
        out->fadeBlocks = 3;
        g.master.Open();
        g.processStereo(96);
        g.master.TriggerRestart();
        g.processStereo(96); // the fade starts here, one pass of three done
        EXPECT_EQ(out->fades, std::vector<bool>{true});
        EXPECT_EQ(g.shell.fadeOutsCompleted, 0);
        g.processStereo(192);
        EXPECT_EQ(g.shell.fadeOutsCompleted, 1);
        EXPECT_EQ(g.shell.runState(), ShellRunState::FadedOut);
    }
    {
        EngineRig g;
        g.master.Open();
        g.master.TriggerShutdown();
        // Filled with ones so that silence has to be written by the master; a buffer that was left
        // alone would fail the comparison.
        std::vector<float> out(96, 1.0f);
        float* outs[] = {out.data()};
        g.master.DoProcess_plugin(96, nullptr, outs, 0, 1);
        EXPECT_EQ(g.shell.fadeOutsCompleted, 1);
        EXPECT_EQ(g.shell.runState(), ShellRunState::FadedOut);
        EXPECT_EQ(out, std::vector<float>(96, 0.0f)) << "without an output module the outputs are silent";
    }
}

TEST(Interrupts, ClearTailsCountsUpOnlyOnceAudioHasRun)
{
    EngineRig g;
    g.top->patchManager = std::make_unique<FakePatchManager>();
    FakeParameter& clearTails = g.top->patchManager->addHostControl(HC_CLEAR_TAILS);
    FakeAutomator* automator = g.top->add<FakeAutomator>(g.top);
    g.master.RegisterPatchAutomator(automator);
    g.master.setMainPatchManager(g.top->patchManager.get());
    g.master.Open();

    DawPresetView preset;
    g.master.setPendingPreset(&preset); // serviced at clock 0: the flag from Open is dropped
    g.processStereo(96);
    EXPECT_TRUE(clearTails.values.empty());
    g.processStereo(96);
    EXPECT_TRUE(clearTails.values.empty()) << "the flag from Open was used up";

    std::vector<int32_t> seen;
    // The host control carries a running count, not an on/off flag. Each request therefore
    // produces a new value, and repeated requests still arrive as changes.
    for (int i = 0; i < 3; ++i)
    {
        g.master.ClearDelaysUnsafe();
        g.processStereo(96);
        seen.push_back(clearTails.intValue());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(clearTails.changes.size(), 3u);
}

// A restart is due only if the reported latency is new to the shell's table and also differs from
// the one the module was built with. The handle must belong to a registered module as well.
TEST(Interrupts, AChangedModuleLatencyAsksTheShellForOneRestart)
{
    struct Case
    {
        const char* name;
        int builtLatency;
        int previousEntry; // -1: no entry
        int handle;
        int reported;
        bool restart;
    };
    const Case cases[] = {
        {"a new latency differs from the built one", 0, -1, 7, 64, true},
        {"a zero latency for an absent handle changes nothing", 0, -1, 7, 0, false},
        {"an unchanged entry changes nothing", 32, 32, 7, 32, false},
        {"a changed entry differs", 32, 32, 7, 48, true},
        {"the graph was built with the reported latency", 64, -1, 7, 64, false},
        {"an unknown handle is skipped", 0, -1, 99, 64, false},
    };
    for (const Case& c : cases)
    {
        EngineRig g;
        auto* module = g.top->add<FakeModule>();
        // The module's own value stands for the latency the graph was built with. The shell's
        // entry, set separately below, is the last value reported for that handle.
        module->latency = c.builtLatency;
        g.master.RegisterDspMsgHandle(module, 7);
        if (c.previousEntry >= 0)
            g.shell.GetModuleLatencies()[7] = c.previousEntry;
        g.master.Open();
        g.processStereo(96);

        g.master.SetModuleLatency(c.handle, c.reported);
        // Two blocks run after the report, so a request repeated in each block would show up as a
        // second restart.
        g.processStereo(96);
        g.processStereo(96);
        EXPECT_EQ(g.shell.restarts, c.restart ? 1 : 0) << c.name;
        EXPECT_EQ(g.master.state(),
                  c.restart ? ZvAudioMaster::MS_RESTART_REQUESTED : ZvAudioMaster::MS_RUNNING)
            << c.name;
        // An unknown handle is still covered here: its value of 64 is stored in the table even
        // though no restart follows.
        if (c.reported != 0 || c.previousEntry >= 0)
        {
            EXPECT_EQ(g.shell.GetModuleLatencies()[c.handle], c.reported) << c.name;
        }
    }
}

TEST(Watchdog, GoesOutInTheFirstBlockAndThenEveryHalfSecondOfAudio)
{
    EngineRig g(128, 44100.0f);
    g.master.Open();
    std::vector<int> sentIn;
    for (int block = 0; block < 200; ++block)
    {
        // Draining after every block ties each record to the block that sent it.
        g.processStereo(256);
        for (const FakeShell::Record& r : g.shell.drainGui())
        {
            if (r.id == id("wdog"))
            {
                EXPECT_EQ(r.handle, -4);
                EXPECT_TRUE(r.payload.empty());
                sentIn.push_back(block);
            }
        }
    }
    // 22050 samples must have passed: 87 blocks of 256 after each send.
    EXPECT_EQ(sentIn, (std::vector<int>{0, 87, 174}));
    // The shell is serviced once per host block with the full 256 frames, not once for each engine
    // block of 128.
    EXPECT_EQ(g.shell.serviceFrames.size(), 200u);
    EXPECT_EQ(g.shell.serviceFrames.front(), 256);
}

TEST(Watchdog, IsDroppedWholeWhenTheQueueLacksRoom)
{
    FakeShell shell(64);
    ZvAudioMaster master(48000.0f, &shell, 0);
    // There is no rig here to choose the engine block size, so it is set by hand before Open.
    master.setBlockSize(96);
    master.Open();
    // Leaves no more than 11 bytes free. That is too little for the watchdog, whose record carries
    // a handle and an id even though its payload is empty.
    const std::vector<unsigned char> filler(shell.guiQueue.freeSpace() - 11, 0);
    shell.guiQueue.pushString(static_cast<int>(filler.size()), filler.data());
    shell.guiQueue.Send();
    const int ready = shell.guiQueue.readyBytes();
    std::vector<float> out(96);
    float* outs[] = {out.data()};
    master.DoProcess_plugin(96, nullptr, outs, 0, 1);
    // An unchanged byte count proves that not even the start of the record went in. A partial
    // record would leave the reader out of step with everything queued after it.
    EXPECT_EQ(shell.guiQueue.readyBytes(), ready);
    EXPECT_EQ(master.droppedGuiRecords(), 1);
}

TEST(Messages, AMessageBoxRecordCarriesCountCharactersAndFlags)
{
    EngineRig g;
    g.master.ugmessage(L"hello", 16);
    const auto records = g.shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, -4);
    EXPECT_EQ(records[0].id, id("mbox"));
    ASSERT_EQ(records[0].payload.size(), 28u);
    // Characters travel as 32-bit words whatever the size of wchar_t: one count, five letters and
    // the flags make 7 words or 28 bytes. Copying them out avoids reading integers from a byte
    // buffer that may not be aligned.
    int32_t words[7];
    std::memcpy(words, records[0].payload.data(), sizeof(words));
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(words[1], 'h');
    EXPECT_EQ(words[5], 'o');
    EXPECT_EQ(words[6], 16);

    // A record that does not fit is dropped, never written in part.
    FakeShell small(32);
    // Fifteen characters would need 17 words, 68 bytes of payload, which cannot fit a queue
    // created with 32.
    ZvAudioMaster master(48000.0f, &small, 0);
    master.ugmessage(L"too long to fit", 0);
    EXPECT_EQ(small.guiQueue.freeSpace(), small.guiQueue.totalSpace());
    EXPECT_EQ(master.droppedGuiRecords(), 1);
}

TEST(Handles, TheMasterIsMinusFourAndTemporaryHandlesCountDownFromMinusTwenty)
{
    EngineRig g;
    // The lookup returns the base class, so the master's address is converted to the same type
    // before the two are compared.
    EXPECT_EQ(g.master.HandleToObject(-4), static_cast<EventProcessor*>(&g.master));
    FakeModule a, b, c;
    g.master.AssignTemporaryHandle(&a);
    g.master.AssignTemporaryHandle(&b);
    g.master.AssignTemporaryHandle(&c);
    EXPECT_EQ(a.handle, -20);
    EXPECT_EQ(b.handle, -21);
    EXPECT_EQ(c.handle, -22);
    EXPECT_EQ(g.master.HandleToObject(-21), &b);

    // The first object keeps a handle that is registered twice. The second still receives the
    // number but cannot be found through it.
    FakeModule first, second;
    g.master.RegisterDspMsgHandle(&first, 40);
    g.master.RegisterDspMsgHandle(&second, 40);
    EXPECT_EQ(g.master.HandleToObject(40), &first);
    EXPECT_EQ(second.handle, 40);
    // Removing the handle does not promote the second object; the lookup comes back empty.
    // Removing it once more must simply do nothing.
    g.master.UnRegisterDspMsgHandle(40);
    EXPECT_EQ(g.master.HandleToObject(40), nullptr);
    g.master.UnRegisterDspMsgHandle(40);
}

TEST(Messages, ControllerMessagesReachTheirHandlesAndTheMastersOwnIds)
{
    EngineRig g;
    g.top->patchManager = std::make_unique<FakePatchManager>();
    g.master.setMainPatchManager(g.top->patchManager.get());
    auto* module = g.top->add<FakeModule>();
    // Pins 0 and 1 carry audio and pin 2 carries floats, which makes 3 the first index out of
    // range.
    for (int i = 0; i < 3; ++i)
        module->AddPlug(new ZvPlug(module, DR_OUT, i == 2 ? DT_FLOAT : DT_AUDIO));
    g.master.RegisterDspMsgHandle(module, 12);

    // Packs 32-bit words into the byte stream that the master reads. An empty payload skips the
    // copy because the data pointer of an empty vector may be null.
    auto deliver = [&](int handle, const char* msgId, std::vector<int32_t> payload) {
        std::vector<unsigned char> bytes(payload.size() * 4);
        if (!bytes.empty())
            std::memcpy(bytes.data(), payload.data(), bytes.size());
        zmpi::hosting::memory_input_stream stream(bytes);
        return g.master.onQueMessageReady(handle, id(msgId), stream);
    };

    // False means that nobody owns the handle. A message to the master itself returns true even
    // when its contents name a missing pin or module, as the cases below show.
    EXPECT_FALSE(deliver(77, "ping", {}));
    EXPECT_TRUE(deliver(-4, "hvsc", {12, 5, 1}));
    EXPECT_EQ(g.master.hoverScopePlug(), module->plugs[1]);
    EXPECT_TRUE(deliver(-4, "hvsc", {12, 5, 3}));
    EXPECT_EQ(g.master.hoverScopePlug(), nullptr) << "a pin out of range watches nothing";
    EXPECT_TRUE(deliver(-4, "hvsc", {12, 5, 2}));
    EXPECT_TRUE(deliver(-4, "hvsc", {12, 5, -1}));
    EXPECT_EQ(g.master.hoverScopePlug(), nullptr);
    // No module has handle 55, so the message is accepted but nothing is watched.
    EXPECT_TRUE(deliver(-4, "hvsc", {55, 5, 0}));
    EXPECT_EQ(g.master.hoverScopePlug(), nullptr);

    EXPECT_TRUE(deliver(-4, "EIPC", {}));
    EXPECT_EQ(g.top->patchManager->uiMessages, std::vector<int>{id("EIPC")});
    EXPECT_EQ(g.shell.ignoreProgramChange, 1);
}

TEST(PresetStates, AreCollectedPerAutomatorAndRestoredOnlyIntoContainers)
{
    EngineRig g;
    g.top->patchManager = std::make_unique<FakePatchManager>();
    g.top->patchManager->savedState = "<top/>";
    auto* inner = g.top->add<FakeContainer>();
    inner->patchManager = std::make_unique<FakePatchManager>();
    inner->patchManager->savedState = "<inner/>";
    g.master.RegisterDspMsgHandle(inner, 2);
    auto* plain = g.top->add<FakeModule>();
    g.master.RegisterDspMsgHandle(plain, 3);
    g.master.RegisterPatchAutomator(g.top->add<FakeAutomator>(g.top));
    g.master.RegisterPatchAutomator(inner->add<FakeAutomator>(inner));
    // The count rises once per registered automator, so two registrations give 2.
    EXPECT_EQ(g.shell.needTempo, 2);

    std::vector<std::pair<int32_t, std::string>> states;
    // States come back in the order in which the automators were registered, each under the handle
    // of its container. The flag passed here reaches every patch manager's save, as the inner
    // one's savedForRestart shows.
    g.master.getPresetsState(states, true);
    EXPECT_EQ(states, (std::vector<std::pair<int32_t, std::string>>{{1, "<top/>"}, {2, "<inner/>"}}));
    EXPECT_TRUE(inner->patchManager->savedForRestart);

    // Handle 3 is a module without presets and 9 does not exist, so both entries are skipped. The
    // top container is not listed and keeps its state.
    g.master.setPresetsState({{3, "<plain/>"}, {2, "<again/>"}, {9, "<gone/>"}});
    EXPECT_TRUE(g.top->patchManager->restoredStates.empty());
    EXPECT_EQ(inner->patchManager->restoredStates,
              (std::vector<std::pair<std::string, bool>>{{"<again/>", false}}));
}

TEST(HostControls, SetHostControlReachesEveryAutomatorsPatchManager)
{
    EngineRig g;
    g.top->patchManager = std::make_unique<FakePatchManager>();
    auto* inner = g.top->add<FakeContainer>();
    inner->patchManager = std::make_unique<FakePatchManager>();
    FakeParameter& topMode = g.top->patchManager->addHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE);
    FakeParameter& innerMode = inner->patchManager->addHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE);
    g.master.RegisterPatchAutomator(g.top->add<FakeAutomator>(g.top));
    g.master.RegisterPatchAutomator(inner->add<FakeAutomator>(inner));

    g.master.SetHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE, 2);
    EXPECT_EQ(topMode.intValue(), 2);
    EXPECT_EQ(innerMode.intValue(), 2);
    // Sending the same value again must not count as a change; the number of recorded changes
    // stays at 1.
    g.master.SetHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE, 2);
    EXPECT_EQ(topMode.changes.size(), 1u) << "an unchanged value is not passed on";
    g.master.SetHostControl(HC_MPE_MODE, 1); // nobody has it
}

// One row describes the second transport of a test. The first is always a valid 90 at 3/8, and
// those are the values that the fallback rows expect to see again.
struct TempoCase
{
    const char* name;
    int32_t flags;
    double tempo;
    int32_t numerator;
    int32_t denominator;
    double expectedTempo;
    int32_t expectedNumerator;
    int32_t expectedDenominator;
    const wchar_t* expectedMessage; // to the GUI, as a message box; empty for none
    friend void PrintTo(const TempoCase& c, std::ostream* os) { *os << c.name; }
};

class UpdateTempoCases : public testing::TestWithParam<TempoCase>
{
};

TEST_P(UpdateTempoCases, PassesAValidTransportToEveryAutomator)
{
    const TempoCase& c = GetParam();
    EngineRig g;
    auto* automator = g.top->add<FakeAutomator>(g.top);
    g.master.RegisterPatchAutomator(automator);
    g.master.Open();

    // Gives the master a good tempo and signature to fall back on before the transport under test
    // arrives.
    my_VstTimeInfo valid;
    valid.flags = my_VstTimeInfo::kVstTempoValid | my_VstTimeInfo::kVstTimeSigValid;
    valid.tempo = 90.0;
    valid.timeSigNumerator = 3;
    valid.timeSigDenominator = 8;
    g.master.UpdateTempo(&valid);
    g.processStereo(96);

    my_VstTimeInfo info;
    info.flags = c.flags;
    info.tempo = c.tempo;
    info.timeSigNumerator = c.numerator;
    info.timeSigDenominator = c.denominator;
    // Empties the queue so that the message boxes read later can only come from the next
    // UpdateTempo.
    g.shell.drainGui();
    testing::internal::CaptureStderr();
    g.master.UpdateTempo(&info);
    const std::string errors = testing::internal::GetCapturedStderr();

    // Two entries for two calls: a transport with bad values is still passed on once they have
    // been replaced. The assertion also guards the indexing below.
    ASSERT_EQ(automator->tempos.size(), 2u);
    EXPECT_EQ(automator->tempos[1].tempo, c.expectedTempo);
    EXPECT_EQ(automator->tempos[1].timeSigNumerator, c.expectedNumerator);
    EXPECT_EQ(automator->tempos[1].timeSigDenominator, c.expectedDenominator);
    const std::wstring expected = c.expectedMessage;
    EXPECT_EQ(engine_test::messageBoxTexts(g.shell.drainGui()),
              expected.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{expected});
    EXPECT_EQ(errors, "") << "the audio thread writes to no stream";
}

constexpr int32_t kBoth = my_VstTimeInfo::kVstTempoValid | my_VstTimeInfo::kVstTimeSigValid;

// Missing valid bits and bad values are treated differently. Without the bits the defaults 120 and
// 4/4 apply, although 90 at 3/8 came before; with the bits set, an unusable value is replaced by
// the last valid one. A signature is replaced as a pair, so 5/0 becomes 3/8 and not 5/8, while the
// tempo of 100 beside it is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTempoCases,
    testing::Values(
        TempoCase{"valid values pass unchanged", kBoth, 140.0, 7, 8, 140.0, 7, 8, L""},
        TempoCase{"no valid bits give 120 and 4 by 4", 0, 0.0, 0, 0, 120.0, 4, 4, L""},
        TempoCase{"a zero tempo keeps the last valid one", kBoth, 0.0, 3, 8, 90.0, 3, 8,
                  L"ERROR: DAW Tempo Invalid"},
        TempoCase{"a negative tempo keeps the last valid one", kBoth, -5.0, 3, 8, 90.0, 3, 8,
                  L"ERROR: DAW Tempo Invalid"},
        TempoCase{"a zero denominator keeps the last valid signature", kBoth, 100.0, 5, 0, 100.0, 3, 8,
                  L"ERROR: DAW time signature Invalid"}),
    caseName<TempoCase>);

TEST(UpdateTempo, ReportsAnInvalidTempoAtMostOnceASecondOfAudio)
{
    EngineRig g(128);
    g.master.RegisterPatchAutomator(g.top->add<FakeAutomator>(g.top));
    g.master.Open();
    size_t reports = 0;
    for (int block = 0; block < 400; ++block) // 400 x 256 samples: a little over two seconds
    {
        my_VstTimeInfo info;
        info.flags = kBoth;
        info.tempo = 0.0;
        g.master.UpdateTempo(&info);
        // The caller's structure is corrected in place. No valid tempo has been seen in this run,
        // so the replacement is the default 120.
        EXPECT_EQ(info.tempo, 120.0);
        g.processStereo(256);
        for (const std::wstring& text : engine_test::messageBoxTexts(g.shell.drainGui()))
            reports += text == L"ERROR: DAW Tempo Invalid" ? 1 : 0;
    }
    // One report comes with the first block and one after each full second of audio. 400 * 256 =
    // 102400 samples hold two full seconds but not a third, which makes three.
    EXPECT_EQ(reports, 3u);
}

TEST(UpdateTempo, AnInvalidTempoIsReportedWithoutAllocating)
{
    SKIP_WITHOUT_COUNTING();
    EngineRig g(128);
    auto* automator = g.top->add<FakeAutomator>(g.top);
    automator->tempos.reserve(4); // the stand-in's own record
    g.master.RegisterPatchAutomator(automator);
    g.master.Open();
    g.processStereo(256);
    // Tempo and signature are both unusable, so a single call has to produce two messages, tempo
    // first.
    my_VstTimeInfo info;
    info.flags = kBoth;
    info.tempo = -1.0;
    info.timeSigNumerator = 0;
    info.timeSigDenominator = 4;
    {
        // The inner scope ends before the queue is drained, because building the list of texts
        // allocates and must not be counted.
        const vt_test::NoAllocations none;
        g.master.UpdateTempo(&info);
        EXPECT_EQ(none.count(), 0);
    }
    EXPECT_EQ(engine_test::messageBoxTexts(g.shell.drainGui()),
              (std::vector<std::wstring>{L"ERROR: DAW Tempo Invalid", L"ERROR: DAW time signature Invalid"}));
}

TEST(IoModules, QueriesWithoutIoModulesAnswerEmptyAndMidiIsTimeStamped)
{
    EngineRig g;
    g.master.Open();
    EXPECT_EQ(g.master.getNumInputs(), 0);
    EXPECT_EQ(g.master.getNumOutputs(), 0);
    EXPECT_FALSE(g.master.wantsMidi());
    EXPECT_FALSE(g.master.sendsMidi());
    EXPECT_EQ(g.master.getMidiOutputBuffer(), nullptr);
    EXPECT_EQ(g.master.getLatencySamples(), 0);
    EXPECT_EQ(g.master.getSilenceFlags(0, 2), 0);
    // These calls have no module to go to and no result to compare; returning normally is the
    // whole check.
    g.master.setInputSilent(0, true);
    g.master.setMpeMode(1);
    const unsigned char note[] = {0x90, 60, 100};
    g.master.MidiIn(0, note, 3);
    g.master.setParameterNormalizedDaw(0, 5, 0.5f, 0);

    EngineRig h;
    auto* in = h.top->add<FakeAudioIn>();
    auto* out = h.top->add<FakeAudioOut>();
    out->latencySamples = 78;
    EXPECT_EQ(h.master.RegisterIoModule(in), 1);
    h.master.RegisterIoModule(out);
    // A null module must leave the two registered ones in place. The MIDI, silence and latency
    // checks below would fail otherwise.
    h.master.RegisterIoModule(nullptr);
    h.master.Open();
    h.process(200);
    h.master.MidiIn(17, note, 3);
    // The block of 200 frames moved the clock to 200, and the message lies 17 samples into the
    // next block, hence the stamp of 217.
    ASSERT_EQ(in->midi.size(), 1u);
    EXPECT_EQ(in->midi[0].first, 217);
    EXPECT_EQ(in->midi[0].second, std::string("\x90\x3c\x64", 3));
    h.master.setInputSilent(2, true);
    EXPECT_TRUE(in->silentInputs[2]);
    EXPECT_EQ(h.master.getLatencySamples(), 78);
    EXPECT_TRUE(h.master.wantsMidi());
}

// The time is the master's clock plus the offset within the block, shifted into the clock of the
// container that holds the main patch manager: 100 + 5 + 1000 = 1105. Both the Daw and the Dsp
// entry points follow this rule.
TEST(Parameters, HostValuesAreTimeStampedInTheMainContainersClock)
{
    EngineRig g;
    auto* inner = g.top->add<FakeContainer>();
    inner->clockOffset = 1000;
    inner->patchManager = std::make_unique<FakePatchManager>();
    inner->patchManager->container = inner;
    g.master.setMainPatchManager(inner->patchManager.get());
    g.master.Open();
    g.processStereo(100);
    g.master.setParameterNormalizedDaw(5, 33, 0.25f, 0);
    g.master.setParameterNormalizedDsp(6, 2, 0.75f, 0);
    const auto& calls = inner->patchManager->normalised;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].time, 1105);
    EXPECT_EQ(calls[0].target, 33);
    EXPECT_EQ(calls[1].time, 1106);
    EXPECT_EQ(calls[1].target, 2);
}

TEST(Construction, LatencyCompensationMaximumFollowsTheSetting)
{
    struct Case
    {
        int setting;
        float rate;
        int maximum;
    };
    // Setting 1 allows a twentieth of a second, so 48000 gives 2400 and 44100 gives 2205. Setting
    // 2 allows a full second. 0 turns compensation off, and the out-of-range 3 does the same.
    const Case cases[] = {{0, 48000.0f, 0}, {1, 48000.0f, 2400}, {1, 44100.0f, 2205}, {2, 44100.0f, 44100},
                          {3, 48000.0f, 0}};
    for (const Case& c : cases)
    {
        FakeShell shell;
        ZvAudioMaster master(c.rate, &shell, c.setting);
        EXPECT_EQ(master.latencyCompensationMax(), c.maximum) << c.setting;
        EXPECT_EQ(master.state(), ZvAudioMaster::MS_STOPPED);
        EXPECT_FALSE(master.isInCancellationMode());
        EXPECT_EQ(master.CallVstHost(0, 0, 0, nullptr, 0.0f), -1);
    }
}

// A module that, while it runs, sends an event to another module.
class Sender : public FakeModule
{
public:
    // The base call records the pass first, then the event goes out while this module still has
    // its turn. Clearing sendNow limits it to one event per request.
    void DoProcess(int bufferOffset, int sampleFrames) override
    {
        FakeModule::DoProcess(bufferOffset, sampleFrames);
        if (target && sendNow)
        {
            ZorvaneEvent* e = target->allocateEvent();
            // While passes run, the clock stands at the start of the current pass, so the event is
            // due at once for a module whose turn is still to come.
            e->timeStamp = audioMaster->SampleClock();
            e->eventType = UET_EVENT_SETPIN;
            target->AddEvent(e, DT_FLOAT);
            sendNow = false;
        }
    }
    FakeModule* target = nullptr;
    bool sendNow = false;
};

TEST(SleepAndWake, AnEventWakesASleeperAtThePointItRunsNextButNotASuspendedOne)
{
    EngineRig g;
    auto* early = g.top->add<FakeModule>();
    auto* sender = g.top->add<Sender>();
    auto* late = g.top->add<FakeModule>();
    // The sort order fixes who runs before the sender and who after it, and the results for the
    // earlier and the later module depend on that.
    early->sortOrder = 0;
    sender->sortOrder = 1;
    late->sortOrder = 2;
    g.top->sortOrder = -1;
    g.master.Open();
    g.processStereo(96); // graph start handled everywhere

    early->sleepWhenIdle = true;
    late->sleepWhenIdle = true;
    g.processStereo(96);
    EXPECT_TRUE(early->sleeping);
    EXPECT_TRUE(late->sleeping);
    EXPECT_TRUE(g.master.moduleList.isAsleep(early->executionIndex));

    early->passes.clear();
    g.processStereo(96);
    EXPECT_TRUE(early->passes.empty()) << "a sleeping module is skipped";

    // Woken during the sender's turn: the earlier module's turn is over, so it
    // starts at the end of the pass; the later one still runs in this pass.
    sender->target = early;
    sender->sendNow = true;
    early->passes.clear();
    g.processStereo(96); // samples 288 to 383
    EXPECT_FALSE(early->sleeping);
    EXPECT_TRUE(early->passes.empty());
    EXPECT_EQ(early->m_clock, 384) << "set to the end of the waking pass";
    sender->target = late;
    sender->sendNow = true;
    late->passes.clear();
    g.processStereo(96);
    ASSERT_EQ(late->passes.size(), 1u);
    EXPECT_EQ(late->passes[0].clock, 384) << "woken before its turn, it runs in the same pass";
    EXPECT_EQ(late->handled.back().time, 384);

    // A suspended module stays asleep; its events wait.
    g.processStereo(96);
    ASSERT_TRUE(late->sleeping);
    late->flags |= UGF_SUSPENDED;
    sender->sendNow = true;
    g.processStereo(96);
    EXPECT_TRUE(late->sleeping);
    EXPECT_TRUE(late->eventsPending());
}

TEST(DiscardOldPinEvents, KeepsTheNewestAtOrBeforeTheBlockStartAndEverythingLater)
{
    // Engine blocks of 25 matter here: after 30 frames the current block began at 25 while the
    // clock already stands at 30. Discarding is measured against the block start.
    EngineRig g(25);
    g.master.Open();
    g.processStereo(30); // the current engine block now starts at 25
    ASSERT_EQ(g.master.BlockStartClock(), 25);

    FakeModule m;
    m.SetAudioMaster(&g.master);
    // For pin 2 the value in force at 25 is the one set at 20, so 10 can go. 20 has to stay or the
    // pin would lose its current value, and 30 is still to come.
    for (int64_t t : {10, 20, 30})
    {
        ZorvaneEvent* e = m.allocateEvent();
        e->timeStamp = t;
        e->eventType = UET_EVENT_SETPIN;
        e->parm1 = 2;
        m.AddEvent(e, DT_FLOAT);
    }
    // Belongs to pin 1 and is older than everything else, yet must survive because only the
    // requested pin is cleaned up. It is added last but expected first, which also shows that the
    // queue is kept in time order.
    ZorvaneEvent* other = m.allocateEvent();
    other->timeStamp = 5;
    other->eventType = UET_EVENT_SETPIN;
    other->parm1 = 1;
    m.AddEvent(other, DT_FLOAT);

    m.DiscardOldPinEvents(2, DT_FLOAT);
    std::vector<std::pair<int32_t, int64_t>> left;
    // The list ends at its own anchor element, not only at null, so both are tested.
    for (ZorvaneEvent* e = m.firstEvent(); e && e != &m.events; e = e->next)
        left.push_back({e->parm1, e->timeStamp});
    EXPECT_EQ(left, (std::vector<std::pair<int32_t, int64_t>>{{1, 5}, {2, 20}, {2, 30}}));

    m.DiscardOldPinEvents(7, DT_FLOAT); // no such pin: nothing happens
    EXPECT_EQ(m.lastEvent()->timeStamp, 30);
}

TEST(EventRecords, ASteadyGraphNeverGrowsThePoolAndAnExhaustedLoopDropsEvents)
{
    // Keeps a steady load on the pool: each handled event asks for a new one 50 samples after its
    // own time, so every module uses up one record and requests another again and again.
    class Ticker : public FakeModule
    {
    public:
        void tick() { ++ticks; }
        void HandleEvent(ZorvaneEvent* e) override
        {
            FakeModule::HandleEvent(e);
            if (e->eventType == UET_RUN_FUNCTION2)
                RunDelayed<&Ticker::tick>(e->timeStamp + 50);
        }
        int ticks = 0;
    };
    EngineRig g;
    std::vector<Ticker*> tickers;
    for (int i = 0; i < 8; ++i)
        tickers.push_back(g.top->add<Ticker>());
    g.master.Open();
    for (Ticker* t : tickers)
        t->RunDelayed<&Ticker::tick>(10);
    g.processStereo(96);
    // Measured after the first block, when the starting events have been handled, so it stands for
    // the steady size of the pool.
    const int capacity = g.master.eventPool()->capacity();
    for (int block = 0; block < 200; ++block)
    {
        g.processStereo(96);
        for (Ticker* t : tickers)
            t->passes.clear(), t->handled.clear();
    }
    EXPECT_EQ(g.master.eventPool()->capacity(), capacity);
    // The first tick falls at 10 and the others follow every 50 samples up to the end at 19296:
    // 19286 / 50 = 385, plus the first makes 386.
    EXPECT_EQ(tickers[0]->ticks, 1 + (200 * 96 + 96 - 10) / 50);

    // Exhaust the pool from inside the loop: requests fail and are counted.
    class Flooder : public FakeModule
    {
    public:
        void DoProcess(int offset, int frames) override
        {
            FakeModule::DoProcess(offset, frames);
            for (int i = 0; i < requests; ++i)
            {
                // Inside the processing loop an exhausted pool returns null instead of growing, so
                // the result has to be tested before use.
                ZorvaneEvent* e = allocateEvent();
                if (!e)
                {
                    ++failed;
                    continue;
                }
                // Due at the end of time, so none of these events is handled and every record
                // stays taken while the loop asks for more.
                e->timeStamp = INT64_MAX;
                e->eventType = UET_VOICE_KEEP_AWAKE;
                AddEvent(e);
            }
            requests = 0;
        }
        int requests = 0;
        int failed = 0;
    };
    auto* flooder = g.top->add<Flooder>();
    // Joins after Open, so the test has to attach it to the master and list it for processing
    // itself.
    flooder->SetAudioMaster(&g.master);
    g.master.InsertBlockDev(flooder);
    // Five more than the pool has free, so exactly five requests fail; the pool's own drop counter
    // must agree.
    flooder->requests = g.master.eventPool()->freeCount() + 5;
    g.processStereo(96);
    EXPECT_EQ(flooder->failed, 5);
    EXPECT_EQ(g.master.eventPool()->droppedCount(), 5);
    EXPECT_EQ(g.master.eventPool()->capacity(), capacity);
}

} // namespace

namespace
{

TEST(SleepAndWake, AProcessorListedDuringAPassJoinsAtTheNextPass)
{
    class Lister : public FakeModule
    {
    public:
        void DoProcess(int offset, int frames) override
        {
            FakeModule::DoProcess(offset, frames);
            // Lists the newcomer in the middle of a pass and clears the pointer, so that later
            // passes do not insert it a second time.
            if (newcomer)
            {
                audioMaster->InsertBlockDev(newcomer);
                newcomer = nullptr;
            }
        }
        FakeModule* newcomer = nullptr;
    };
    EngineRig g;
    auto* lister = g.top->add<Lister>();
    g.master.Open();
    g.processStereo(96);

    FakeModule newcomer;
    newcomer.SetAudioMaster(&g.master);
    lister->newcomer = &newcomer;
    g.processStereo(96);
    EXPECT_TRUE(newcomer.passes.empty()) << "appended entries wait for the next pass";
    // The clock is set to the end of the pass that listed it, 96 + 96 = 192, although it did not
    // run in that pass. It then matches the start of the next one.
    EXPECT_EQ(newcomer.m_clock, 192);
    g.processStereo(96);
    ASSERT_EQ(newcomer.passes.size(), 1u);
    EXPECT_EQ(newcomer.passes[0].clock, 192) << "its clock matches the pass it runs in";
    g.master.moduleList.clear(); // the newcomer dies before the graph
}

} // namespace
