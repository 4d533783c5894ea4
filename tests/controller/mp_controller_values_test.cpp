/*
 * Tests the path of a single value through the controller: setParameterValue() stores it, informs
 * the host and the observers, queues a record for the engine and may add an undo step. Further
 * tests cover the payload for each datatype, MIDI learn, module messages and lookups. With a small
 * queue they show that parameter values wait for room and go out on a later tick, while other
 * messages are dropped. sent() and publishedBytes() both empty the queue to the engine, so a check
 * sees just what was queued since the one before.
 */
#include "controller_fixture.h"

#include "engine/host_controls.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace vt_test;

constexpr int32_t kPpc = 0x70706300;   // 'ppc\0'
constexpr int32_t kCcid = 0x43434944;  // 'CCID'
constexpr int32_t kCcsx = 0x43435358;  // 'CCSX'
constexpr int32_t kSdk = 0x73646B00;   // 'sdk\0'

// Private entries beside the shipped ones.
const std::string kPrivates = R"(<Parameter Name="Poly" Handle="41" Private="1" isPolyphonic="1"><patch-list>0 0 0 0</patch-list></Parameter>)"
                              R"(<Parameter Name="Blob" Handle="42" ValueType="10"/>)"
                              R"(<Parameter Name="Text" Handle="43" ValueType="1"/>)"
                              R"(<Parameter Name="Utf8" Handle="44" ValueType="12"/>)"
                              R"(<Parameter Name="Count" Handle="45" ValueType="8" Private="1"/>)"
                              R"(<Parameter Name="Meter" Handle="46" Private="1" persistant="0" RangeMinimum="-70" RangeMaximum="0"/>)";

// Every byte published in the queue, framing included.
std::string publishedBytes(zmpi::hosting::interThreadQue& queue)
{
    // Reading removes the bytes, so a second call returns just what was queued in between.
    std::string bytesRead(static_cast<size_t>(queue.readyBytes()), '\0');
    if (!bytesRead.empty())
        queue.popString(static_cast<int>(bytesRead.size()), bytesRead.data());
    return bytesRead;
}

// Builds the expected framing: handle, id and payload size at four bytes each, then the payload. A
// float value therefore makes 12 + 4 = 16 bytes, the figure the full-queue tests count with.
std::string record(int32_t handle, int32_t id, const std::string& payload)
{
    return rawOf(handle) + rawOf(id) + rawOf(static_cast<int32_t>(payload.size())) + payload;
}

class Values : public ControllerTest
{
protected:
    // The queue size is a parameter so that FullQueue can run the same setup with hardly any room.
    explicit Values(int queueSize = 0x500000) : controller(queueSize)
    {
        controller.Initialize(shippedWith(kPrivates));
        controller.RegisterGui2(&observer);
    }

    void set(int handle, ParameterFieldType field, const std::string& raw, int voice = 0)
    {
        controller.setParameterValue(RawView(raw.data(), raw.size()), handle, field, voice);
    }

    ControllerDouble controller;
    RecordingObserver observer;
};

TEST_F(Values, DragSendsEachValueAndMakesOneUndoEntryAtRelease)
{
    set(kRelease, zmpi::Field::Grab, bytes({1}));
    for (float v : {100.0f, 200.0f, 300.0f})
        set(kRelease, zmpi::Field::Value, rawOf(v));
    // While the control is held, the values go out but the history keeps its first entry alone.
    EXPECT_EQ(controller.undoManager.history.size(), 1u);
    set(kRelease, zmpi::Field::Grab, bytes({0}));

    EXPECT_EQ(publishedBytes(controller.queueToDsp), record(kRelease, kPpc, rawOf(100.0f)) +
                                                         record(kRelease, kPpc, rawOf(200.0f)) +
                                                         record(kRelease, kPpc, rawOf(300.0f)));

    ASSERT_EQ(controller.undoManager.history.size(), 2u);
    EXPECT_EQ(controller.undoManager.history[1].first, "Changed parameter: RELEASE");
    // The undo step is taken at release and holds the last value of the drag; 100 and 200 are not
    // kept as steps.
    EXPECT_EQ(controller.undoManager.history[1].second->params.at(kRelease).rawValues.front(), rawOf(300.0f));
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), bytes({1}));
    EXPECT_EQ(controller.getHostParameter(HC_CAN_UNDO)->rawValues.front(), bytes({1}));

    // The host saw one gesture and the values on its 0 to 1 scale.
    EXPECT_EQ(controller.grabReports, (std::vector<std::pair<int, bool>>{{kRelease, true}, {kRelease, false}}));
    const auto& host = controller.native.front()->hostValues;
    ASSERT_EQ(host.size(), 3u);
    // The third value is 300. It lies 299 above a minimum of 1, in a range that is 999 wide.
    EXPECT_FLOAT_EQ(host[2], 299.0f / 999.0f);

    // Observers heard every value, each followed by its normalised form.
    std::vector<std::string> heard;
    // Normalised calls and changes to host controls reach the same observer, so both are filtered
    // out here.
    for (const auto& call : observer.calls)
        if (call.handle == kRelease && call.field == zmpi::Field::Value)
            heard.push_back(call.value);
    EXPECT_EQ(heard, (std::vector<std::string>{rawOf(100.0f), rawOf(200.0f), rawOf(300.0f)}));
}

TEST_F(Values, NormalisedValueFromTheEditorIsStoredInTheRange)
{
    set(kCeiling, zmpi::Field::Normalized, rawOf(0.25f));
    // A quarter of the way up from -12 to 0 gives -12 + 0.25 * 12 = -9. The parameter and the
    // engine both get this value, not the 0.25.
    EXPECT_EQ(controller.parameter(kCeiling).rawValues.front(), rawOf(-9.0f));
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{kCeiling, kPpc, rawOf(-9.0f)}}));
    // Without a grab around it, a single change makes its undo step at once.
    EXPECT_EQ(controller.undoManager.history.size(), 2u);

    // A choice takes the item at that position: "I,M,S" at 0.5 is M, value 1.
    set(kLufs, zmpi::Field::Normalized, rawOf(0.5f));
    EXPECT_EQ(controller.parameter(kLufs).rawValues.front(), rawOf(int32_t{1}));
}

TEST_F(Values, UnchangedValuesAndNonPersistentParametersMakeNoSnapshot)
{
    set(kRelease, zmpi::Field::Value, rawOf(20.0f));  // what it holds already
    EXPECT_TRUE(controller.sent().empty());

    // A private parameter passes every changed field on as its value.
    set(46, zmpi::Field::Value, rawOf(-3.0f));
    set(46, zmpi::Field::Grab, bytes({1}));
    set(46, zmpi::Field::Grab, bytes({0}));
    const QueueMessage meter{46, kPpc, rawOf(-3.0f)};
    // The grab and its release carry no value of their own, so the stored -3 goes out again for
    // each: three equal records.
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{meter, meter, meter}));
    // Handle 46 is declared with persistant="0", so even letting go of it takes no snapshot,
    // unlike RELEASE below.
    EXPECT_EQ(controller.undoManager.history.size(), 1u);

    // Letting go of a persistent control snapshots even without a change.
    set(kRelease, zmpi::Field::Grab, bytes({0}));
    EXPECT_EQ(controller.undoManager.history.size(), 2u);

    // Unknown handles are ignored.
    set(12345, zmpi::Field::Value, rawOf(1.0f));
    EXPECT_TRUE(controller.sent().empty());
}

// One datatype with the raw bytes handed to the controller and the payload that the engine should
// find in the record.
struct PayloadCase
{
    const char* name;
    int handle;
    int voice;
    std::string value;
    std::string payload;
    // GoogleTest uses this to print a case, so a failure shows its name and not the raw bytes.
    friend void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }
};

// Joins the fixture with the case parameter; each case runs on a controller of its own.
class ValuePayloads : public Values, public ::testing::WithParamInterface<PayloadCase>
{
};

TEST_P(ValuePayloads, FollowTheDatatype)
{
    const PayloadCase& c = GetParam();
    set(c.handle, zmpi::Field::Value, c.value, c.voice);
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{c.handle, kPpc, c.payload}}));
}

const std::string kHundredBytes(100, '\x5a');

// Data of variable length is preceded by its size in bytes: the wide "ab" counts 8, two characters
// of four bytes each. Float and int have a fixed size and need none; the polyphonic float adds a
// voice in front and -1 as the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuePayloads,
    ::testing::Values(
        PayloadCase{"polyphonic float carries its voice and an end mark", 41, 3, rawOf(2.5f),
                    rawOf(int32_t{3}) + rawOf(2.5f) + rawOf(int32_t{-1})},
        PayloadCase{"blob carries its size", 42, 0, kHundredBytes, rawOf(int32_t{100}) + kHundredBytes},
        PayloadCase{"wide text carries its byte count", 43, 0, wideRaw(L"ab"), rawOf(int32_t{8}) + wideRaw(L"ab")},
        PayloadCase{"UTF-8 text carries its byte count", 44, 0, "xyz", rawOf(int32_t{3}) + "xyz"},
        PayloadCase{"int is its four bytes", 45, 0, rawOf(int32_t{7}), rawOf(int32_t{7})}),
    caseName<PayloadCase>);

TEST_F(Values, MenuSelectionStartsOrForgetsMidiLearn)
{
    // Any binding other than -1 will do; it shows that item 1 keeps the binding and item 2 clears
    // it.
    controller.parameter(kRelease).midiController = 5;

    set(kRelease, zmpi::Field::MenuSelection, rawOf(int32_t{3}));
    EXPECT_EQ(publishedBytes(controller.queueToDsp), "");

    set(kRelease, zmpi::Field::MenuSelection, rawOf(int32_t{1}));
    EXPECT_EQ(publishedBytes(controller.queueToDsp), record(kRelease, kCcid, rawOf(int32_t{-2})));
    // Starting to learn leaves the old binding in place.
    EXPECT_EQ(controller.parameter(kRelease).midiController, 5);

    // Forgets the earlier calls, so the count below covers item 2 alone.
    observer.calls.clear();
    set(kRelease, zmpi::Field::MenuSelection, rawOf(int32_t{2}));
    EXPECT_EQ(publishedBytes(controller.queueToDsp), record(kRelease, kCcid, rawOf(int32_t{-1})));
    EXPECT_EQ(controller.parameter(kRelease).midiController, -1);
    ASSERT_EQ(observer.calls.size(), 1u);
    EXPECT_EQ(observer.calls[0].field, zmpi::Field::Automation);
    EXPECT_EQ(observer.calls[0].value, rawOf(int32_t{-1}));
    // Neither learning nor forgetting a binding is an undo step.
    EXPECT_EQ(controller.undoManager.history.size(), 1u);
}

TEST_F(Values, MidiAssignmentSendsSysexThenIdOnlyWhenItChanges)
{
    MpParameter& p = controller.parameter(kRelease);
    controller.setParameterMidiAssignment(&p, 0x02000007, L"F0");
    // The sysex text has to be queued ahead of the id, and the comparison checks that order too.
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{kRelease, kCcsx, rawOf(int32_t{2}) + wideRaw(L"F0")},
                                                             {kRelease, kCcid, rawOf(int32_t{0x02000007})}}));
    EXPECT_EQ(p.midiController, 0x02000007);
    EXPECT_EQ(observer.calls.back().field, zmpi::Field::Automation);

    // The same id and text a second time are no change, so no record goes out.
    controller.setParameterMidiAssignment(&p, 0x02000007, L"F0");
    EXPECT_TRUE(controller.sent().empty());
}

TEST_F(Values, ModuleMessagesAndProcessorCommands)
{
    EXPECT_EQ(controller.sendSdkMessageToAudio(77, 0x61626364, 3, "xyz"), 0);
    controller.ResetProcessor2();
    // A module message has its own id and size in front of its bytes, inside the payload. The
    // processor command goes to handle -4 and is empty.
    EXPECT_EQ(controller.sent(),
              (std::vector<QueueMessage>{{77, kSdk, rawOf(int32_t{0x61626364}) + rawOf(int32_t{3}) + "xyz"},
                                         {-4, 0x52535254 /* 'RSRT' */, ""}}));
}

TEST_F(Values, LookupsByHandleModuleAndHostControl)
{
    // The voice is not used: voice 0's value, as a copy.
    EXPECT_EQ(controller.getParameterValue(kRelease, 0, 5), rawOf(20.0f));
    EXPECT_EQ(controller.getParameterValue(12345, 0, 0), "");
    EXPECT_EQ(controller.getParameterValue(kRelease, static_cast<int>(zmpi::Field::Hint), 0).substr(0, 8), "Release|");

    // Host control 55 by its complement; made once, found afterwards.
    const int canUndo = controller.getParameterHandle(-1, -56);
    // -56 is ~55. The lookup creates the parameter on the first call, so the second must return
    // the same handle and not make another.
    ASSERT_NE(canUndo, -1);
    EXPECT_EQ(controller.parameter(canUndo).hostControl, HC_CAN_UNDO);
    EXPECT_EQ(controller.getParameterHandle(-1, -56), canUndo);
    // A described host control is found, one the controller does not serve is not.
    EXPECT_EQ(controller.getParameterHandle(-1, ~HC_VOICE_GATE), 100006);
    EXPECT_EQ(controller.getParameterHandle(-1, -8), -1);

    int module = 0;
    int id = 0;
    // The return value tells whether the handle is known, 0 for yes and -1 for no; module and id
    // come back through the pointers.
    EXPECT_EQ(controller.getParameterModuleAndParamId(kRelease, &module, &id), 0);
    EXPECT_EQ(module, -1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(controller.getParameterModuleAndParamId(12345, &module, &id), -1);
}

TEST_F(Values, InitializeGuiSendsEveryVoice)
{
    RecordingObserver fresh;
    controller.initializeGui(&fresh, 41, zmpi::Field::Value);
    // Handle 41 has four entries in its patch-list, so there are four calls, one per voice. Just
    // the field asked for is sent, without a normalised call beside it.
    ASSERT_EQ(fresh.calls.size(), 4u);
    for (int voice = 0; voice < 4; ++voice)
        EXPECT_EQ(fresh.calls[static_cast<size_t>(voice)], (RecordingObserver::Call{41, zmpi::Field::Value, voice, rawOf(0.0f)}));
    controller.initializeGui(&fresh, 12345, zmpi::Field::Value);
    // An unknown handle adds no call.
    EXPECT_EQ(fresh.calls.size(), 4u);
}

// --- a queue without room -----------------------------------------------------------

class FullQueue : public Values
{
protected:
    // 95 bytes of room.
    FullQueue() : Values(96) {}

    // Leaves less free space than a value record needs.
    void fill() { post(controller.queueToDsp, 1, 2, std::string(68, 0)); }
};

TEST_F(FullQueue, LatestValueArrivesOnceThereIsRoomAgain)
{
    // The filler takes 12 bytes of framing and 68 of payload, 80 of the 95. The 15 that are left
    // are one short of the 16 a float record needs.
    fill();
    for (float v : {100.0f, 200.0f, 300.0f})
        set(kRelease, zmpi::Field::Value, rawOf(v));
    // Three values for one handle share one waiting place: 300 has replaced 100 and 200.
    EXPECT_EQ(controller.pendingValueCount(), 1u);

    // The controller and the host are up to date already.
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(300.0f));
    EXPECT_EQ(controller.native.front()->hostValues.size(), 3u);

    controller.tick();  // still no room
    EXPECT_EQ(controller.sent().size(), 1u);  // the filler; the engine drained the queue
    controller.tick();
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{kRelease, kPpc, rawOf(300.0f)}}));
    // A value that has gone out gives up its waiting place, so the next tick does not send it
    // again.
    EXPECT_EQ(controller.pendingValueCount(), 0u);
    controller.tick();
    EXPECT_TRUE(controller.sent().empty());
}

TEST_F(FullQueue, WaitingValuesGoOutInTurnAsRoomAllows)
{
    fill();
    set(kRelease, zmpi::Field::Value, rawOf(5.0f));
    set(kCeiling, zmpi::Field::Value, rawOf(-1.0f));
    set(kRelease, zmpi::Field::Value, rawOf(6.0f));
    // The 6 took over the place of the 5, so two handles wait and not three values.
    EXPECT_EQ(controller.pendingValueCount(), 2u);

    // Called for its side effect: it takes the filler out and so makes room.
    controller.sent();
    // The ceiling comes out first although RELEASE was set before it. Setting RELEASE again moved
    // it to the end of the line.
    controller.tick();
    // Each record takes 16 of the 95 bytes: both fit.
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{kCeiling, kPpc, rawOf(-1.0f)},
                                                             {kRelease, kPpc, rawOf(6.0f)}}));
}

TEST_F(FullQueue, ValueThatCanNeverFitIsDroppedAndShortMessagesDoNotWait)
{
    set(42, zmpi::Field::Value, std::string(200, 'b'));
    // The record would need 12 + 4 + 200 = 216 bytes, more than the empty queue holds. Waiting
    // could not help, so the value is dropped for the engine while the parameter keeps it.
    EXPECT_EQ(controller.pendingValueCount(), 0u);
    EXPECT_EQ(controller.parameter(42).rawValues.front().size(), 200u);

    // A full queue drops a module message and a MIDI-learn 'CCID' at once:
    // neither waits, nor comes later.
    fill();
    // Framing, id, size and data come to 12 + 8 + 20 = 40 bytes against 15 free, and the caller
    // learns of the failure from the -1.
    EXPECT_EQ(controller.sendSdkMessageToAudio(77, 1, 20, std::string(20, 's').data()), -1);
    set(kRelease, zmpi::Field::MenuSelection, rawOf(int32_t{1}));
    EXPECT_EQ(controller.pendingValueCount(), 0u);
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{1, 2, std::string(68, 0)}})) << "the filler alone";
    controller.tick();
    EXPECT_TRUE(controller.sent().empty());

    // With room, the same request is one 'CCID' record asking to learn (-2).
    set(kRelease, zmpi::Field::MenuSelection, rawOf(int32_t{1}));
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{kRelease, kCcid, rawOf(int32_t{-2})}}));
}
} // namespace

namespace
{
using namespace vt_test;

// Registering an observer twice gives it two places in the list, and one call to UnRegisterGui2()
// takes away just one of them.
TEST_F(ControllerTest, ObserversAreToldInRegistrationOrderAndUnregisteredOneAtATime)
{
    ControllerDouble controller;
    controller.Initialize(description(R"(<Parameter Handle="5"/>)"));
    RecordingObserver twice, once;
    controller.RegisterGui2(&twice);
    controller.RegisterGui2(&once);
    controller.RegisterGui2(&twice);
    const float value = 2.0f;
    auto change = [&](float v) {
        controller.setParameterValue(RawView(&v, sizeof(v)), 5, zmpi::Field::Value, 0);
    };
    // Counts by handle, because a change can also make the controller report host controls to the
    // same observers.
    auto callsOfFive = [](const RecordingObserver& o) {
        return std::count_if(o.calls.begin(), o.calls.end(), [](const auto& call) { return call.handle == 5; });
    };

    change(value);
    EXPECT_EQ(callsOfFive(twice), 4) << "Value and Normalized, once per registration";
    EXPECT_EQ(callsOfFive(once), 2);

    // The first registration goes; the second stays, after `once`.
    EXPECT_EQ(controller.UnRegisterGui2(&twice), 0);
    RecordingObserver stranger;
    // An observer that was not registered also gets 0 back, and the checks below show that the
    // list is left as it was.
    EXPECT_EQ(controller.UnRegisterGui2(&stranger), 0);
    const size_t count = controller.observers.size();
    ASSERT_GE(count, 2u);
    // Counted from the end, so the check holds whatever else may stand at the front of the list.
    EXPECT_EQ(controller.observers[count - 2], &once);
    EXPECT_EQ(controller.observers[count - 1], &twice);
    twice.calls.clear();
    change(3.0f);
    EXPECT_EQ(callsOfFive(twice), 2);
    // Both observers are local objects declared after the controller and are destroyed before it,
    // so their remaining registrations are taken back here.
    controller.UnRegisterGui2(&twice);
    controller.UnRegisterGui2(&once);
}
} // namespace
