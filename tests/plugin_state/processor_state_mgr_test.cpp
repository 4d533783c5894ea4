/*
 * Plays the engine, the controller, the host and the timer in turn against one
 * ProcessorStateMgrVst3, on a single thread. Engine reports and controller sends wait as records
 * in two queues until OnTimer() or getPreset() folds them into the state, and getPreset() then
 * hands out a shared snapshot. A preset set whole, or read from XML, replaces the state, discards
 * what was queued before it and reaches the consumers through onPresetChanged. The fixture records
 * each published preset together with its program change flag, so tests can check both the state
 * and what was announced.
 */
#include "plugin_state/processor_state_mgr.h"

#include "sdk/logger/logger.h"
#include "sdk/timer/manual_timer_backend.h"
#include "sdk/timer/timer_manager.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>

namespace
{
// The XML presets below write this number in hexadecimal without a prefix, as pluginId="56543031".
constexpr uint32_t kOurId = 0x56543031;
constexpr int kGain = 100;       // float, default 0.5
constexpr int kMode = 101;       // int, ignoreProgramChange, default 2
constexpr int kTitle = 102;      // program name host control
constexpr int kVolatile = 103;   // not persistent
constexpr int kPitch = 104;      // "Voice/Pitch" host control without values
constexpr int kLabel = 105;      // wide text without value
constexpr int kFlag = 106;       // bool without value
constexpr int kTwice = 107;      // described twice: the later one counts

// One parameter for each way a default can arise: given, missing, supplied by a host control, or
// given twice. ValueType 6 is the float, 8 the int, 4 the bool and 1 the text. The attribute has
// to stay spelled "persistant": that is the name under which handle 103 is recognised as not
// persistent.
const char* const kDescription = R"(<Controller><Patch><Parameters>
<Parameter Handle="100" ValueType="6" val="0.5"/>
<Parameter Handle="101" ValueType="8" val="2" ignoreProgramChange="1"/>
<Parameter Handle="102" ValueType="1" HostControl="4" val="Full Reset"/>
<Parameter Handle="103" ValueType="6" val="1" persistant="0"/>
<Parameter Handle="104" ValueType="6" HostControl="7"/>
<Parameter Handle="105" ValueType="1"/>
<Parameter Handle="106" ValueType="4"/>
<Parameter Handle="107" ValueType="6" val="1"/>
<Parameter Handle="107" ValueType="8" val="7" ignoreProgramChange="1"/>
</Parameters></Patch></Controller>)";

// Raw values are byte strings, so the number is copied out rather than read through a cast
// pointer. A string shorter than four bytes leaves the remaining bytes zero, and an empty one
// gives 0.
float floatOf(const std::string& raw)
{
    float v = 0;
    std::memcpy(&v, raw.data(), std::min(raw.size(), sizeof(v)));
    return v;
}

int32_t intOf(const std::string& raw)
{
    int32_t v = 0;
    std::memcpy(&v, raw.data(), std::min(raw.size(), sizeof(v)));
    return v;
}

// Gives each test a fresh manager built from kDescription. The callback is set before init(), so a
// preset published from then on is recorded. The flag is copied at the moment of publishing
// because a test may look at it only after later changes.
class StateManager : public ::testing::Test
{
protected:
    StateManager()
    {
        description.Parse(kDescription);
        manager.onPresetChanged = [this](const PresetPtr& p) {
            published.push_back(p);
            flagWhenPublished.push_back(p->ignoreProgramChangeActive);
        };
        // Walks from Controller to Patch to Parameters. The document is a member because it owns
        // the element passed here.
        manager.init(description.RootElement()->FirstChildElement()->FirstChildElement("Parameters"));
    }

    // Uses at() throughout, so a preset without the gain throws and fails the test instead of
    // reading as 0.
    float gainIn(const PresetPtr& p) { return floatOf(p->params.at(kGain).rawValues.at(0)); }
    // Passes the address of a local: the bytes are copied into the queue during the call, which is
    // why the value still arrives at a later tick.
    void engineSets(int handle, float value, int voice = 0)
    {
        manager.SetParameterFromProcessor(handle, kStateFieldValue, &value, sizeof(value), voice);
    }

    tinyxml2::XMLDocument description;
    ProcessorStateMgrVst3 manager{kOurId};
    std::vector<PresetPtr> published;
    std::vector<bool> flagWhenPublished;
};

// What init() alone produces: a table of defaults in raw bytes, a first preset filled from them,
// and a running timer.
TEST_F(StateManager, TableAndWorkingPresetComeFromTheDescription)
{
    const auto& t = manager.parameterTable;
    EXPECT_EQ(t.count(kVolatile), 0u);
    // The description gives no value for this host control, so the default is a whole tuning table
    // with one entry per MIDI key. Key 69 gives 69/12 - 0.75 = 5.0, and key 9 gives 0.75 - 0.75 =
    // 0.
    ASSERT_EQ(t.at(kPitch).defaultRaw.size(), 128u);
    // key * (1/12) - 0.75 in float
    EXPECT_FLOAT_EQ(floatOf(t.at(kPitch).defaultRaw[0]), -0.75f);
    EXPECT_FLOAT_EQ(floatOf(t.at(kPitch).defaultRaw[9]), 0.0f);
    EXPECT_FLOAT_EQ(floatOf(t.at(kPitch).defaultRaw[69]), 5.0f);
    EXPECT_FLOAT_EQ(floatOf(t.at(kPitch).defaultRaw[127]), 9.833334f);
    // Without a value, a text defaults to one empty string and a bool to a single zero byte. Both
    // still have one entry, so rawValues.at(0) holds for them.
    EXPECT_EQ(t.at(kLabel).defaultRaw, std::vector<std::string>{""});
    EXPECT_EQ(t.at(kFlag).defaultRaw, std::vector<std::string>{std::string(1, '\0')});
    EXPECT_EQ(t.at(kTwice).ValueType, DT_INT);
    EXPECT_TRUE(t.at(kTwice).ignoreProgramChange);
    EXPECT_EQ(intOf(t.at(kTwice).defaultRaw.at(0)), 7);

    const PresetPtr first = manager.getPreset();
    EXPECT_EQ(first->name, "Full Reset");
    EXPECT_TRUE(first->isInitPreset);
    EXPECT_EQ(first->params.count(kVolatile), 0u);
    EXPECT_FLOAT_EQ(gainIn(first), 0.5f);
    // The hash is taken over the preset's own XML text, so it changes whenever a saved value does.
    EXPECT_EQ(first->hash, std::hash<std::string>{}(first->toString(0)));
    EXPECT_EQ(manager.getPreset(), first) << "nothing changed: the same snapshot";

    // TimerManager is shared by the whole process and looks timers up by their period; finding one
    // here shows that the manager has registered for its ticks.
    auto& timers = zv_sdk_timers::TimerManager::Instance();
    const auto* timer = timers.findTimer(ProcessorStateMgrVst3::kTimerMs);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isRunning());
}

TEST_F(StateManager, EngineReportsReachTheStateOnTheTimerTick)
{
    const PresetPtr before = manager.getPreset();
    engineSets(kGain, 0.75f, 3);  // any voice lands on voice 0
    engineSets(kVolatile, 9.0f);  // not persistent: nothing queued
    engineSets(kTitle, 1.0f);     // the name is never taken from a report
    const int32_t midi = 0x01000007;
    manager.SetParameterFromProcessor(kGain, kStateFieldAutomation, &midi, sizeof(midi), 0);
    // Three records of a 24-byte header and 4 bytes of data, 84 bytes: gain, title and automation.
    // The title's report is queued like the others and is passed over only when the queue is
    // applied.
    EXPECT_EQ(manager.queueFromEngine.readyBytes(), 3 * (24 + 4));

    manager.OnTimer();
    EXPECT_EQ(manager.queueFromEngine.readyBytes(), 0);
    const PresetPtr after = manager.getPreset();
    // A change makes a new object and leaves the old one alone, so a consumer can compare pointers
    // to see whether anything changed.
    ASSERT_NE(after, before);
    EXPECT_FLOAT_EQ(gainIn(after), 0.75f);
    EXPECT_EQ(after->params.at(kGain).MIDI, midi);
    EXPECT_EQ(after->name, "Full Reset");
    EXPECT_FLOAT_EQ(gainIn(before), 0.5f) << "a snapshot handed out never changes";
    EXPECT_NE(after->hash, before->hash);
}

TEST_F(StateManager, RecordsThatDoNotFitAreDroppedWhole)
{
    // A queue of 64 bytes takes at most 63. Each record needs 24 + 4 = 28, so two fit and the
    // third does not.
    zmpi::hosting::lock_free_fifo small(64);
    const float v = 1.0f;
    EXPECT_TRUE(writeStateRecord(small, kGain, 0, &v, 4, 0));   // 28 bytes, 63 free
    EXPECT_TRUE(writeStateRecord(small, kGain, 0, &v, 4, 0));   // 28 more, 35 free before
    EXPECT_FALSE(writeStateRecord(small, kGain, 0, &v, 4, 0));  // 7 free
    // Still 2 * 28: the refused record left neither its header nor part of its data, which a
    // reader would otherwise take for the start of a record.
    EXPECT_EQ(small.readyBytes(), 56);
    EXPECT_FALSE(writeStateRecord(small, kGain, 0, nullptr, -1, 0));
}

TEST_F(StateManager, EngineReportWritesNothingOnTheHeap)
{
    // Where allocations are not counted, a count of 0 would prove nothing.
    SKIP_WITHOUT_COUNTING();
    const float v = 0.25f;
    // Counting starts here, after the fixture has made its own allocations. Both calls below
    // belong to the audio thread's work, where the heap must not be touched.
    vt_test::NoAllocations scope;
    for (int i = 0; i < 100; ++i)
        manager.SetParameterFromProcessor(kGain, kStateFieldValue, &v, sizeof(v), 0);
    manager.dropQueueFromController();
    EXPECT_EQ(scope.count(), 0);
}

// While blocks run, the controller's copies are dropped on the timer too, not
// only when the host saves or loads: the queue never fills, and an edit made
// once the blocks have stopped is still found in the state.
TEST_F(StateManager, ControllerCopiesDroppedAfterABlockAreFreedOnTheTimer)
{
    // Dropped before any tick, so the tick only has to free the bytes, not apply 0.1.
    const float copy = 0.1f;
    writeStateRecord(manager.queueFromController, kGain, 0, &copy, 4, 0);
    manager.dropQueueFromController();
    manager.OnTimer();
    EXPECT_EQ(manager.queueFromController.readyBytes(), 0);

    // Five seconds of blocks and timer ticks with a copy in every block:
    // more copies than the queue holds.
    const int copiesThatFit = ProcessorStateMgrVst3::kQueueBytes / (kStateRecordHeader + 4);
    // Counts writes that found the queue full. One refusal would mean that space was not given
    // back in time.
    int refused = 0;
    for (int block = 0; block < copiesThatFit + 1000; ++block)
    {
        const float value = 0.2f;
        refused += writeStateRecord(manager.queueFromController, kGain, 0, &value, 4, 0) ? 0 : 1;
        manager.dropQueueFromController();
        // Ticks come at blocks 0, 64, 128 and so on, so no more than 64 dropped copies wait at
        // once. Without the freeing, the loop would overrun the queue, as it writes 1000 copies
        // more than fit.
        if (block % 64 == 0)
            manager.OnTimer();
    }
    EXPECT_EQ(refused, 0);
    // Written after the loop's last drop, which covers only what was queued by then. The tick must
    // therefore apply this record rather than discard it.
    const float last = 0.3f;
    ASSERT_TRUE(writeStateRecord(manager.queueFromController, kGain, 0, &last, 4, 0));
    manager.OnTimer();
    EXPECT_FLOAT_EQ(gainIn(manager.getPreset()), 0.3f) << "not dropped: no block ran after it";
}

// A drop covers the records present when it is made, and later ones still count. Here 0.1 is
// dropped and 0.2 stands, then 0.3 replaces it.
TEST_F(StateManager, ControllerSendsCountUntilTheAudioThreadDropsThem)
{
    const float first = 0.1f;
    writeStateRecord(manager.queueFromController, kGain, 0, &first, 4, 0);
    manager.dropQueueFromController();  // after a block: the engine has it
    const float later = 0.2f;
    writeStateRecord(manager.queueFromController, kGain, 0, &later, 4, 0);
    EXPECT_FLOAT_EQ(gainIn(manager.getPreset()), 0.2f);

    // No block ran since: the send is the only record of the value.
    const float alone = 0.3f;
    writeStateRecord(manager.queueFromController, kGain, 0, &alone, 4, 0);
    EXPECT_FLOAT_EQ(gainIn(manager.getPreset()), 0.3f);
}

TEST_F(StateManager, XmlPresetsRespectIgnoreProgramChangeAndFillTheRest)
{
    const std::string xml = R"(<Preset pluginId="56543031" name="Loud"><Param id="100" val="0.9"/>)"
                            R"(<Param id="101" val="5"/></Preset>)";
    // The order of the cases matters. The ignoring one runs first, while the mode is still at its
    // default 2; after the other it would find 5 and keep that.
    struct Case
    {
        bool ignoring;
        int mode;
    };
    manager.getPreset();  // the first call always snapshots
    // Ignoring keeps the current value (the default); then the text's value counts.
    for (const Case c : {Case{true, 2}, Case{false, 5}})
    {
        manager.ignoreProgramChange = c.ignoring;
        // Both records are emptied each round, so index 0 below belongs to this round's preset.
        published.clear();
        flagWhenPublished.clear();
        ASSERT_TRUE(manager.setPresetFromXml(xml));
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(flagWhenPublished[0], c.ignoring);
        const PresetPtr p = manager.getPreset();
        EXPECT_EQ(p, published[0]) << "nothing changed since";
        EXPECT_EQ(p->name, "Loud");
        EXPECT_FLOAT_EQ(gainIn(p), 0.9f);
        EXPECT_EQ(intOf(p->params.at(kMode).rawValues.at(0)), c.mode) << c.ignoring;
        // Host controls missing from the text take their default here.
        ASSERT_EQ(p->params.count(kTitle), 1u);
        EXPECT_EQ(p->params.at(kPitch).rawValues.size(), 128u);
        EXPECT_EQ(p->params.count(kVolatile), 0u);
    }
}

TEST_F(StateManager, ForeignStateIsRefused)
{
    ASSERT_TRUE(manager.setPresetFromXml(R"(<Preset pluginId="56543031"><Param id="100" val="0.9"/></Preset>)"));
    const PresetPtr kept = manager.getPreset();

    // The write position can only show the refusal if logging is on, so a log is opened when there
    // is none, and its output is thrown away.
    const bool wasLogging = zv_logger::is_log_enabled();
    if (!wasLogging)
        zv_logger::set_log_filename("/dev/null");
    const auto logged = zv_logger::Logger::getInstance().writePosition();
    EXPECT_FALSE(manager.setPresetFromXml(R"(<Preset pluginId="12345678"><Param id="100" val="0.1"/></Preset>)"));
    EXPECT_GT(zv_logger::Logger::getInstance().writePosition(), logged) << "the refusal is logged";
    // The same pointer as before: a refused state does not even cause a new snapshot.
    EXPECT_EQ(manager.getPreset(), kept);
    EXPECT_FLOAT_EQ(gainIn(manager.getPreset()), 0.9f);
}

// Unreadable state gives the defaults; while ignoring program changes, a
// marked parameter keeps its current value whether the text names it or
// not, in the saved state as in what the consumers get.
TEST_F(StateManager, GarbageGivesDefaultsExceptForWhatIgnoringProgramChangesKeeps)
{
    struct Case
    {
        const char* name;
        bool ignoring;
        int32_t mode; // the marked parameter afterwards; 5 before, 2 its default
    };
    const Case cases[] = {{"not ignoring: the default", false, 2}, {"ignoring: kept", true, 5}};
    // Bytes that are not XML, a preset cut off inside its attribute, and no text at all.
    const std::string garbage[] = {std::string("\x01\xff<<>"), std::string(R"(<Preset pluginId="5654)"),
                                   std::string()};
    for (const Case& c : cases)
    {
        for (const std::string& text : garbage)
        {
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            // The starting point is set anew for every text: gain 0.9 and mode 5. Ignoring has to
            // be off here, or the 5 would not be taken from the XML and a mode reset to 2 by the
            // round before would stay.
            manager.ignoreProgramChange = false;
            ASSERT_TRUE(manager.setPresetFromXml(
                R"(<Preset pluginId="56543031"><Param id="100" val="0.9"/><Param id="101" val="5"/></Preset>)"));
            ASSERT_EQ(intOf(manager.getPreset()->params.at(kMode).rawValues.at(0)), 5);
            manager.ignoreProgramChange = c.ignoring;
            published.clear();
            ASSERT_TRUE(manager.setPresetFromXml(text));
            const PresetPtr p = manager.getPreset();
            EXPECT_FLOAT_EQ(gainIn(p), 0.5f);
            EXPECT_EQ(intOf(p->params.at(kMode).rawValues.at(0)), c.mode);
            // The consumers get exactly one preset, and it must hold the same mode as the saved
            // state. Checking only getPreset() would miss a difference between the two.
            ASSERT_EQ(published.size(), 1u);
            EXPECT_EQ(intOf(published[0]->params.at(kMode).rawValues.at(0)), c.mode);
        }
    }
}

TEST_F(StateManager, ApplyingAPresetDropsReportsQueuedBeforeIt)
{
    manager.getPreset();  // the first call always snapshots
    // Built directly from the table and a text without a pluginId, so it does not pass through
    // setPresetFromXml().
    auto preset = std::make_shared<DawPreset>(manager.parameterTable, R"(<Preset><Param id="100" val="0.6"/></Preset>)");
    engineSets(kGain, 0.1f);
    const float sent = 0.2f;
    writeStateRecord(manager.queueFromController, kGain, 0, &sent, 4, 0);
    manager.ignoreProgramChange = true;
    // The manager is given its share of the ownership before the preset is put to use.
    manager.retainPreset(preset);
    manager.setPreset(preset);
    EXPECT_TRUE(flagWhenPublished.at(0)) << "the flag is set before the preset is published";
    EXPECT_EQ(manager.queueFromEngine.readyBytes(), 0);
    EXPECT_EQ(manager.queueFromController.readyBytes(), 0);
    // The very same object comes back. Had the queued 0.1 or 0.2 survived, getPreset() would have
    // made a new snapshot with that gain.
    EXPECT_EQ(manager.getPreset(), preset);
}

// The manager keeps a reference to each snapshot and lets go on the tick of those that nobody else
// holds, except the current one.
TEST_F(StateManager, PresetsNobodyHoldsAreFreedOnTheTimer)
{
    PresetPtr held = manager.getPreset();
    for (float v : {0.1f, 0.2f, 0.3f})
    {
        engineSets(kGain, v);
        manager.getPreset();
    }
    // The first snapshot and one for each of the three gains. The tick then frees those with 0.1
    // and 0.2, while 0.5 is held by the test and 0.3 is current.
    EXPECT_EQ(manager.retainedCount(), 4u);
    manager.OnTimer();
    EXPECT_EQ(manager.retainedCount(), 2u) << "the one held outside and the current one";
    EXPECT_FLOAT_EQ(gainIn(held), 0.5f);
    held.reset();
    manager.OnTimer();
    EXPECT_EQ(manager.retainedCount(), 1u);
    EXPECT_FLOAT_EQ(gainIn(manager.getPreset()), 0.3f);
}
} // namespace
