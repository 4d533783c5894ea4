// The classic-module adapter on the engine side: when values and stream
// states the module sends arrive, which buffers and events it is handed,
// sleep, messages in both directions and clones.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "modules/framework/classic_fakes.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/bytes.h"

using namespace classic_test;

namespace
{
// Runs the adapter between a source and a sink, one host block at a time, and compares the
// Recorder's log of calls, events, buffers and messages with what the sink saw and when. Hooks are
// set before open and choose their moment by the number of process calls logged so far. Host
// blocks of 64 and 32 samples split an engine block of 96, which tells the position in the buffer
// apart from the sample clock. kSent differs from the 0 the module sends at start, so finding it
// at the sink can only mean the test's own value.
constexpr float kSent = 42.5f;

// When the sink's float input saw `value`; empty when it never did.
std::optional<int64_t> timeSeen(const TestModule& sink, float value)
{
    // Returns the first match, so a value that arrives twice is reported at its earlier time.
    for (const auto& s : sink.seen)
    {
        if (s.plug == TestModule::FloatIn && s.floatIn == value)
            return s.time;
    }
    return std::nullopt;
}

struct TimingCase
{
    const char* name;
    std::vector<int> hostBlocks; // one engine block is 96 samples
    // Counts process calls from 0, and a split engine block makes more than one call.
    size_t sendInCall;
    int32_t timestamp;
    // In samples since the graph started, not relative to a block.
    int64_t arrives;
    friend void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
};

class SetPinTiming : public testing::TestWithParam<TimingCase>
{
};

TEST_P(SetPinTiming, ValueArrivesAtBlockStartPlusBufferPositionPlusTimestamp)
{
    const auto& c = GetParam();
    ClassicGraph g;
    int32_t result = 1;
    g.recorder().onProcess = [&](Recorder& r, int32_t) {
        // The current call is already in the log when the hook runs, so size() - 1 is its index.
        if (r.calls.size() - 1 == c.sendInCall)
            result = r.host->setPin(c.timestamp, Recorder::ValueOut, sizeof(kSent), &kSent);
    };
    g.open();
    for (int frames : c.hostBlocks)
        g.process(frames);
    // One more engine block gives the sink time to handle a value sent in the last call.
    g.process(96);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(timeSeen(*g.sink, kSent), c.arrives);
}

// The start of the call plus the timestamp gives the arrival: the second block is 96 + 5 = 101,
// and a sub-block at 64 with timestamp 10 gives 74. After 64 and 32 samples the third call starts
// at 96 with the buffer position back at 0, so timestamp 3 arrives at 99.
INSTANTIATE_TEST_SUITE_P(
    Calls, SetPinTiming,
    testing::Values(TimingCase{"first call", {96}, 0, 7, 7}, TimingCase{"second block", {96, 96}, 1, 5, 101},
                    TimingCase{"sub-block 64 into the block", {64, 32}, 1, 0, 64},
                    TimingCase{"later sample of a sub-block", {64, 32}, 1, 10, 74},
                    TimingCase{"block after a sub-block", {64, 32, 96}, 2, 3, 99}));

struct FailureCase
{
    const char* name;
    // Chooses the host call under test; both kinds share the pin, timestamp and result fields.
    bool streaming; // setPinStreaming, else setPin
    int32_t pin;
    int32_t timestamp;
    int32_t result;
    std::wstring message; // empty: none
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class HostCallFailures : public testing::TestWithParam<FailureCase>
{
};

TEST_P(HostCallFailures, ReturnTheirResultAndReportToTheGui)
{
    const auto& c = GetParam();
    ClassicGraph g;
    int32_t result = 1;
    g.recorder().onProcess = [&](Recorder& r, int32_t) {
        // Acts in the second call only, after the messages of opening and of the first block have
        // been thrown away.
        if (r.calls.size() == 2)
            result = c.streaming ? r.host->setPinStreaming(c.timestamp, c.pin, 0)
                                 : r.host->setPin(c.timestamp, c.pin, sizeof(kSent), &kSent);
    };
    g.open();
    g.process(96);
    // Empties the list, so the texts read later come from the call under test.
    g.messageBoxes();
    g.process(96);
    g.process(96);

    EXPECT_EQ(result, c.result);
    const auto texts = g.messageBoxes();
    if (c.message.empty())
        EXPECT_TRUE(texts.empty()) << testing::PrintToString(texts);
    else
        EXPECT_EQ(texts, std::vector<std::wstring>{c.message});
    // A refused value must not get through either. The streaming cases send no value, so the check
    // holds for them as well.
    EXPECT_FALSE(timeSeen(*g.sink, kSent).has_value());
}

// A wrong direction or a negative timestamp is reported to the user, while a pin number outside
// the range only returns -1. PinCount is the first number past the end. The last case is a valid
// call and shows that success stays silent.
INSTANTIATE_TEST_SUITE_P(
    Calls, HostCallFailures,
    testing::Values(
        FailureCase{"value out of an input", false, Recorder::ValueIn, 0, -1,
                    L"Error: Classic sending data out INPUT pin."},
        FailureCase{"negative timestamp", false, Recorder::ValueOut, -1, -1,
                    L"Error: Classic sending data with negative timestamp. Please inform module vendor."},
        FailureCase{"pin below the first", false, -1, 0, -1, L""},
        FailureCase{"pin past the last", false, Recorder::PinCount, 0, -1, L""},
        FailureCase{"streaming on an input", true, Recorder::SignalIn, 0, -1,
                    L"Classic Error: DSP Module setting streaming on INPUT pin"},
        FailureCase{"streaming on a pin past the last", true, 99, 0, -1, L""},
        FailureCase{"streaming on an output", true, Recorder::SignalOut, 0, 0, L""}));

class Plugin3StreamStates : public testing::TestWithParam<bool>
{
};

// Both faces: the classic int flag, and the bool flag of the processor-host face.
TEST_P(Plugin3StreamStates, ReachTheReceiverAtTheAdaptersClockPlusTimestamp)
{
    const bool boolFace = GetParam();
    ClassicGraph g;
    g.recorder().onProcess = [&](Recorder& r, int32_t) {
        // The int flag goes through unchanged on the classic face and is reduced to true or false
        // on the other, yet both must lead to the same states.
        const auto send = [&](int32_t timestamp, int32_t flag) {
            if (boolFace)
                r.processorHost->setPinStreaming(timestamp, Recorder::SignalOut, flag != 0);
            else
                r.host->setPinStreaming(timestamp, Recorder::SignalOut, flag);
        };
        if (r.calls.size() == 2)
            send(5, 0);
        // The flag is 2, not 1, because any non-zero value has to count as streaming.
        if (r.calls.size() == 3)
            send(9, 2);
    };
    g.open();
    // The second call starts at sample 96 and the third at 160, since 64 samples lie between them.
    // Both timestamps stay within their own call.
    for (int frames : {96, 64, 32, 96})
        g.process(frames);

    std::vector<std::pair<int64_t, state_type>> states;
    for (const auto& s : g.sink->seen)
    {
        // The sink logs its float input as well, so only entries of the audio input are kept.
        if (s.plug == TestModule::AudioIn)
            states.emplace_back(s.time, s.state);
    }
    // The module's first update at graph start, a one-off at 96 + 5, a run at 160 + 9.
    const std::vector<std::pair<int64_t, state_type>> expected = {{0, ST_RUN}, {101, ST_ONE_OFF}, {169, ST_RUN}};
    EXPECT_EQ(states, expected);
}

INSTANTIATE_TEST_SUITE_P(Faces, Plugin3StreamStates, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "bool_flag" : "int_flag"); });

TEST(Plugin3Buffers, HandedAtOpenAndWheneverTheBufferPositionChanges)
{
    ClassicGraph g;
    g.open();
    Recorder& r = g.recorder();
    // Read after opening, when the buffers exist; before that the pointers could not serve as
    // expected values.
    float* in = g.adapter->GetPlug(Recorder::SignalIn)->buffer;
    float* out = g.adapter->GetPlug(Recorder::SignalOut)->buffer;
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    const std::vector<Recorder::Buffer> atOpen = {{Recorder::SignalIn, in}, {Recorder::SignalOut, out}};
    EXPECT_EQ(r.buffersSet, atOpen);

    // Clears the log and processes one host block, so the result holds only the buffers handed
    // over for that block.
    const auto handedFor = [&](int frames) {
        r.buffersSet.clear();
        g.process(frames);
        return r.buffersSet;
    };
    EXPECT_TRUE(handedFor(96).empty()) << "same position as at open";
    // What counts is where a call starts. This one starts at 0 like the one before, so nothing is
    // handed over; the following 32 samples start at 64 and bring new pointers.
    EXPECT_TRUE(handedFor(64).empty());
    const std::vector<Recorder::Buffer> at64 = {{Recorder::SignalIn, in + 64}, {Recorder::SignalOut, out + 64}};
    EXPECT_EQ(handedFor(32), at64);
    EXPECT_EQ(handedFor(96), atOpen) << "back at position 0";
    EXPECT_TRUE(handedFor(96).empty());

    g.adapter->OnBufferReassigned();
    // No real position is -1, so the next call sees a change even when it starts at 0.
    EXPECT_EQ(g.adapter->bufferOffset, -1);
    EXPECT_EQ(handedFor(96), atOpen) << "after the engine moved a buffer, even at position 0";
}

TEST(Plugin3Events, EngineRecordsReachTheModuleInPlaceAndInOrder)
{
    ClassicGraph g;
    g.open();
    // Uses up the events of the graph start, so the log below holds only what this test sends.
    g.process(96);
    Recorder& r = g.recorder();

    const float value = 0.75f;
    const std::wstring text = L"four";
    // Counts four bytes for each wide character, which fits platforms where wchar_t has that size;
    // the four letters make 16 bytes.
    g.adapter->SetPinValue(96 + 30, Recorder::TextIn, DT_TEXT, text.data(), static_cast<int32_t>(text.size() * 4));
    // Sent after the text with the same time, yet it comes first in the adapter's list, and the
    // module has to get the events in the list's order.
    g.adapter->SetPinValue(96 + 30, Recorder::ValueIn, DT_FLOAT, &value, sizeof(value));
    // Sample 262 lies in the block that starts at 192. That block is later split at 64, so the
    // second call starts at 256 and sees the event at 6.
    g.adapter->SetPinValue(96 + 96 + 70, Recorder::ValueIn, DT_FLOAT, &value, sizeof(value));
    std::vector<const void*> records;
    // The list is circular and ends at its own head, the events member. The module's view of a
    // record begins at timeDelta, so that address is kept for comparison. It has to be collected
    // before processing, which takes the events off the list.
    for (ZorvaneEvent* e = g.adapter->firstEvent(); e != &g.adapter->events; e = e->next)
        records.push_back(&e->timeDelta);
    ASSERT_EQ(records.size(), 3u);

    r.calls.clear();
    g.process(96);
    ASSERT_EQ(r.calls.size(), 1u);
    const auto& events = r.calls[0].events;
    ASSERT_EQ(events.size(), 2u) << "the later event waits for its block";
    // Equal addresses prove that the module reads the engine's own record and not a copy.
    EXPECT_EQ(events[0].record, records[0]);
    EXPECT_EQ(events[1].record, records[1]);
    EXPECT_EQ(events[0].time, 30);
    EXPECT_EQ(events[0].type, zmpi::EVENT_PIN_SET);
    EXPECT_EQ(events[0].pin, Recorder::ValueIn);
    EXPECT_EQ(events[0].bytes, rawOf(value));
    EXPECT_EQ(events[1].pin, Recorder::TextIn);
    EXPECT_EQ(events[1].bytes.size(), 16u) << "longer than the inline bytes";
    EXPECT_EQ(r.valueIn.getValue(), value);
    EXPECT_EQ(r.textIn.getValue(), text);

    r.calls.clear();
    g.process(64);
    g.process(32);
    ASSERT_EQ(r.calls.size(), 2u);
    // This call covers samples 192 to 255, so the event at 262 has to wait for the next one.
    EXPECT_TRUE(r.calls[0].events.empty());
    ASSERT_EQ(r.calls[1].events.size(), 1u);
    EXPECT_EQ(r.calls[1].events[0].time, 6) << "relative to the call, not the block";
    EXPECT_FALSE(g.adapter->eventsPending());
}

TEST(Plugin3Events, SuspendVoiceIsHandledByTheEngineAndPassedOn)
{
    ClassicGraph g;
    g.open();
    g.process(96);
    ZorvaneEvent* e = g.adapter->allocateEvent();
    ASSERT_NE(e, nullptr);
    // An absolute time: sample 40 of the block that starts at 96.
    e->timeStamp = 96 + 40;
    e->eventType = UET_SUSPEND_VOICE;
    // The voice number, which the container is expected to receive in its suspend call.
    e->setParm3(3);
    g.adapter->AddEvent(e);
    Recorder& r = g.recorder();
    r.calls.clear();
    g.process(96);

    const std::vector<framework_test::TestContainer::VoiceCall> suspended = {{"suspend", 3, 136}};
    // The container is told the absolute time 136, while the module sees the same event at 40,
    // relative to its call.
    EXPECT_EQ(g.graph.top->voiceCalls, suspended);
    ASSERT_EQ(r.calls.size(), 1u);
    ASSERT_EQ(r.calls[0].events.size(), 1u);
    EXPECT_EQ(r.calls[0].events[0].type, UET_SUSPEND_VOICE);
    EXPECT_EQ(r.calls[0].events[0].time, 40);
}

TEST(Plugin3Events, GraphStartComesFirstAtOpen)
{
    ClassicGraph g;
    g.open();
    // The events of opening wait in the list and reach the module with the first process call.
    g.process(96);
    const Recorder& r = g.recorder();
    ASSERT_FALSE(r.calls.empty());
    ASSERT_FALSE(r.calls[0].events.empty());
    EXPECT_EQ(r.calls[0].events[0].type, zmpi::EVENT_GRAPH_START);
    EXPECT_EQ(r.calls[0].events[0].time, 0);
    // The module's first update of its float output arrives at the sink.
    EXPECT_EQ(timeSeen(*g.sink, 0.0f), 0);
}

struct SleepCase
{
    const char* name;
    // Puts an event into the adapter's list before the module asks to sleep, with a time beyond
    // the block in which it asks.
    bool eventPendingLater;
    bool sleeps;
    friend void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }
};

class Plugin3Sleep : public testing::TestWithParam<SleepCase>
{
};

TEST_P(Plugin3Sleep, ModuleLeavesProcessingUntilAnEventWakesIt)
{
    const auto& c = GetParam();
    ClassicGraph g;
    Recorder& r = g.recorder();
    r.onProcess = [](Recorder& m, int32_t) {
        // The module asks for sleep in its second call, and the adapter may refuse if events are
        // still waiting.
        if (m.calls.size() == 2)
            m.host->sleep();
    };
    g.open();
    g.process(96);
    const float later = 3.0f;
    // Time 288 is the start of the fourth block, so the event is still pending when the second
    // block ends at 192.
    if (c.eventPendingLater)
        g.adapter->SetPinValue(3 * 96, Recorder::ValueIn, DT_FLOAT, &later, sizeof(later));
    g.process(96);
    EXPECT_EQ(g.adapter->sleeping, c.sleeps);
    g.process(96);
    // The third block adds a call only if the adapter stayed awake, which gives 2 or 3 calls in
    // all.
    EXPECT_EQ(r.calls.size(), c.sleeps ? 2u : 3u);

    // A value from upstream wakes a sleeping module at the current clock.
    const float woken = 5.0f;
    // After three blocks the clock stands at 288, so the value is due at 298. The adapter has to
    // wake as soon as it is sent, before the next block runs.
    g.source->GetPlug(TestModule::FloatOut)->Transmit(g.graph.master.SampleClock() + 10, 4, &woken);
    EXPECT_FALSE(g.adapter->sleeping);
    g.process(96);
    EXPECT_EQ(r.valueIn.getValue(), woken);
    // The call starts at 288 in both cases, so the event is at 10. In the pending case the earlier
    // value comes first at 0, hence the look at the last event.
    EXPECT_EQ(r.calls.back().events.back().time, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, Plugin3Sleep,
                         testing::Values(SleepCase{"nothing pending", false, true},
                                         SleepCase{"an event pending for a later block", true, false}));

struct OutgoingCase
{
    const char* name;
    int32_t size;
    int spare; // free bytes beyond size + 20
    int32_t result;
    friend void PrintTo(const OutgoingCase& c, std::ostream* os) { *os << c.name; }
};

class MessageToGui : public testing::TestWithParam<OutgoingCase>
{
};

TEST_P(MessageToGui, IsSentWhenTheQueueHasRoomToSpare)
{
    const auto& c = GetParam();
    ClassicGraph g;
    g.open();
    auto& queue = g.graph.shell.guiQueue;
    ASSERT_TRUE(queue.isEmpty());

    // Filler brings the free space to size + 20 + spare.
    const int target = std::max(c.size, 0) + 20 + c.spare;
    // Fills the queue up to an exact limit: for size 16 with one spare byte, 37 bytes stay free.
    // max keeps a negative size from shrinking that room.
    const std::vector<unsigned char> filler(static_cast<size_t>(queue.freeSpace() - target), 0xAA);
    queue.pushString(static_cast<int>(filler.size()), filler.data());
    queue.Send();
    ASSERT_EQ(queue.freeSpace(), target);

    std::string payload(static_cast<size_t>(std::max(c.size, 0)), 'x');
    // A running pattern shows bytes that are lost or out of order, which equal bytes would hide.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(g.host().sendMessageToGui(77, c.size, payload.data()), c.result);

    std::vector<unsigned char> skipped(filler.size());
    // The filler lies in front of the message, so it has to be taken out before the header can be
    // read.
    queue.popString(static_cast<int>(skipped.size()), skipped.data());
    if (c.result != 0)
    {
        // A refused message must leave no partial header behind, or the reader would take what
        // follows for the rest of it.
        EXPECT_EQ(queue.readyBytes(), 0) << "nothing written";
        return;
    }
    ASSERT_EQ(queue.readyBytes(), 20 + c.size);
    int32_t header[5] = {};
    queue.popString(20, header);
    EXPECT_EQ(header[0], 3) << "module handle";
    EXPECT_EQ(header[1], 0x73646b00) << "'sdk\\0'";
    // This length covers the id and size fields, 8 bytes together, plus the payload: 24 for a
    // payload of 16.
    EXPECT_EQ(header[2], c.size + 8);
    EXPECT_EQ(header[3], 77);
    EXPECT_EQ(header[4], c.size);
    std::string bytes(static_cast<size_t>(c.size), '\0');
    // An empty message has no bytes to take from the queue.
    if (c.size > 0)
        queue.popString(c.size, bytes.data());
    EXPECT_EQ(bytes, payload);
}

// A message needs more free space than its own length. With 16 bytes of payload and 20 of header,
// 36 free bytes are refused and 37 are enough. The negative size fails despite ample room, so it
// is not a matter of space.
INSTANTIATE_TEST_SUITE_P(Sizes, MessageToGui,
                         testing::Values(OutgoingCase{"no spare byte", 16, 0, -1},
                                         OutgoingCase{"one spare byte", 16, 1, 0},
                                         OutgoingCase{"empty message without a spare byte", 0, 0, -1},
                                         OutgoingCase{"empty message with a spare byte", 0, 1, 0},
                                         OutgoingCase{"plenty of room", 300, 1000, 0},
                                         OutgoingCase{"negative size", -1, 1000, -1}));

struct IncomingCase
{
    const char* name;
    int32_t messageId;   // of the queue record
    std::string payload; // what follows the record's id
    // Left empty where the message has to be dropped; otherwise it holds the id and bytes the
    // module should get.
    std::vector<Recorder::Message> delivered;
    friend void PrintTo(const IncomingCase& c, std::ostream* os) { *os << c.name; }
};

// Copies the number as it lies in memory, so the result is little-endian on little-endian
// machines, in the same form as the records read back.
std::string le32(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

class MessageFromGui : public testing::TestWithParam<IncomingCase>
{
};

TEST_P(MessageFromGui, ReachesTheModuleWhenItsRecordHoldsTheDeclaredSize)
{
    const auto& c = GetParam();
    ClassicGraph g;
    g.open();
    const std::vector<unsigned char> record(c.payload.begin(), c.payload.end());
    zmpi::hosting::memory_input_stream stream(record);
    // The record's id is passed separately, so the stream starts with the module's own message id,
    // followed by the size.
    g.adapter->OnUiMsg(c.messageId, stream);
    EXPECT_EQ(g.recorder().messages, c.delivered);
}

const int32_t kSdk = id_to_long("sdk");
const std::string kLong(3000, 'q');

// The declared size rules: 3 delivers "hel" out of "hello", while 6 with only five bytes present
// delivers nothing, not even a shortened message. A missing or negative size and a foreign record
// id are dropped in the same way.
INSTANTIATE_TEST_SUITE_P(
    Records, MessageFromGui,
    testing::Values(
        IncomingCase{"size of the record", kSdk, le32(9) + le32(5) + "hello", {{9, "hello"}}},
        IncomingCase{"shorter than the record", kSdk, le32(9) + le32(3) + "hello", {{9, "hel"}}},
        IncomingCase{"empty", kSdk, le32(9) + le32(0), {{9, ""}}},
        IncomingCase{"longer than the room set aside", kSdk, le32(1) + le32(3000) + kLong, {{1, kLong}}},
        IncomingCase{"longer than the record", kSdk, le32(9) + le32(6) + "hello", {}},
        IncomingCase{"negative size", kSdk, le32(9) + le32(-1) + "hello", {}},
        IncomingCase{"no size", kSdk, le32(9), {}},
        IncomingCase{"another id", id_to_long("xyz "), le32(9) + le32(5) + "hello", {}}));

TEST(Plugin3Clones, GuiMessageReachesEveryCloneWakingSleepersButNotSuspendedOnes)
{
    ClassicGraph g;
    CUGLookupList lookup;
    // The clones join the container before the graph opens, so they are opened and processed along
    // with the original.
    ug_base* awake = g.graph.top->adopt(g.adapter->Clone(lookup));
    ug_base* asleep = g.graph.top->adopt(g.adapter->Clone(lookup));
    ug_base* suspended = g.graph.top->adopt(g.adapter->Clone(lookup));
    g.open();
    g.process(96);
    asleep->SleepMode();
    suspended->SleepMode();
    // Set on top of sleep, so that this clone differs from the sleeping one in this flag alone.
    suspended->flags |= MF_SUSPENDED;
    ASSERT_TRUE(asleep->sleeping);

    const std::string payload = le32(4) + le32(2) + "hi";
    const std::vector<unsigned char> record(payload.begin(), payload.end());
    // The stream can be read through only once, yet four modules need the payload, so it has to be
    // kept for all of them.
    zmpi::hosting::memory_input_stream stream(record);
    g.adapter->OnUiMsg(kSdk, stream);

    const std::vector<Recorder::Message> expected = {{4, "hi"}};
    // The suspended clone gets the message too; only its waking is held back.
    for (ug_base* m : {static_cast<ug_base*>(g.adapter), awake, asleep, suspended})
        EXPECT_EQ(ClassicGraph::recorderOf(dynamic_cast<ug_plugin3Base*>(m)).messages, expected);
    EXPECT_FALSE(asleep->sleeping);
    EXPECT_TRUE(suspended->sleeping);
}

TEST(Plugin3Clones, CloneHasAFreshModuleObjectAndTheSourcesSetUp)
{
    ClassicGraph g;
    // Done before cloning, because the flag has to be carried over to the clone.
    g.adapter->SetPolyphonic(true);
    CUGLookupList lookup;
    auto* clone = dynamic_cast<ug_plugin3Classic*>(g.adapter->Clone(lookup));
    ASSERT_NE(clone, nullptr);
    g.graph.top->adopt(clone);

    EXPECT_NE(clone->GetZmpiPlugin(), nullptr);
    // Each adapter needs its own module object, since voices keep separate state.
    EXPECT_NE(clone->GetZmpiPlugin(), g.adapter->GetZmpiPlugin());
    // The clone's module must talk to the clone; with the original as its host, its output would
    // leave from the wrong adapter.
    EXPECT_EQ(ClassicGraph::recorderOf(clone).host.get(), static_cast<zmpi::IMpHost*>(clone));
    EXPECT_EQ(clone->handle, g.adapter->handle);
    EXPECT_EQ(clone->plugCount(), g.adapter->plugCount());
    EXPECT_EQ(clone->CloneOf(), g.adapter);
    EXPECT_EQ(g.adapter->NextClone(), clone);
    EXPECT_TRUE(clone->flags & MF_POLYPHONIC);

    auto* bare = dynamic_cast<ug_plugin3Base*>(g.adapter->Create());
    // Create makes only the adapter, without a module object, and nobody adopts it, so the test
    // deletes it itself.
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetZmpiPlugin(), nullptr) << "clones are made through Clone";
    delete bare;
}

struct ClonedCase
{
    const char* name;
    bool polyphonic;
    bool clone;
    int32_t cloned;
    friend void PrintTo(const ClonedCase& c, std::ostream* os) { *os << c.name; }
};

class IsCloned : public testing::TestWithParam<ClonedCase>
{
};

TEST_P(IsCloned, FollowsThePolyphonicFlag)
{
    const auto& c = GetParam();
    ClassicGraph g;
    g.adapter->SetPolyphonic(c.polyphonic);
    ug_plugin3Base* asked = g.adapter;
    if (c.clone)
    {
        // Asks the clone instead of the original, to show that either gives the same answer.
        CUGLookupList lookup;
        asked = dynamic_cast<ug_plugin3Base*>(g.graph.top->adopt(g.adapter->Clone(lookup)));
    }
    // -7 is neither 0 nor 1, so the answer must have been written.
    int32_t result = -7;
    EXPECT_EQ(ClassicGraph::recorderOf(asked).host->isCloned(&result), 0);
    EXPECT_EQ(result, c.cloned);
    EXPECT_EQ(asked->isCloned(nullptr), -1);
}

// The answer follows the polyphonic flag and not the existence of a copy: a polyphonic module
// without clones says 1, and a copy of a monophonic one says 0.
INSTANTIATE_TEST_SUITE_P(Flags, IsCloned,
                         testing::Values(ClonedCase{"monophonic", false, false, 0},
                                         ClonedCase{"polyphonic", true, false, 1},
                                         ClonedCase{"clone of a polyphonic module", true, true, 1},
                                         ClonedCase{"copy of a monophonic module", false, true, 0}));

TEST(Plugin3Clones, CloneIteratorWalksTheChainFromItsHead)
{
    ClassicGraph g;
    CUGLookupList lookup;
    auto* first = dynamic_cast<ug_plugin3Base*>(g.graph.top->adopt(g.adapter->Clone(lookup)));
    auto* second = dynamic_cast<ug_plugin3Base*>(g.graph.top->adopt(g.adapter->Clone(lookup)));

    void* made = nullptr;
    // Asked of the last clone on purpose; the walk still has to begin with the original at the
    // head of the chain.
    ASSERT_EQ(ClassicGraph::recorderOf(second).host->createCloneIterator(&made), 0);
    auto* iterator = static_cast<zmpi::IMpCloneIterator*>(made);
    ASSERT_NE(iterator, nullptr);

    zmpi::IMpUnknown* module = reinterpret_cast<zmpi::IMpUnknown*>(1);
    // Without first() there is no position, so next() fails and clears the pointer that was set to
    // a non-null value.
    EXPECT_EQ(iterator->next(&module), -1) << "before first";
    EXPECT_EQ(module, nullptr);

    // Only sets the position before the first module; the next() that follows returns that module.
    // This differs from the pin iterator, whose first() already stands on a pin.
    EXPECT_EQ(iterator->first(), 0);
    std::vector<zmpi::IMpUnknown*> walked;
    while (iterator->next(&module) == 0)
        walked.push_back(module);
    const std::vector<zmpi::IMpUnknown*> chain = {g.adapter->GetZmpiPlugin(), first->GetZmpiPlugin(),
                                                  second->GetZmpiPlugin()};
    EXPECT_EQ(walked, chain);
    // The call that ends the loop also has to clear the pointer.
    EXPECT_EQ(module, nullptr);

    expectIteratorFaces(iterator, zmpi::MP_IID_CLONE_ITERATOR, zmpi::MP_IID_PIN_ITERATOR);
}

TEST(Plugin3Bypass, InputReadsTheSourceBufferAtTheCurrentPosition)
{
    ClassicGraph g;
    g.open();
    g.process(64);
    // The last call started at sample 64 of the engine block, and that is the position the bypass
    // has to use.
    g.process(32);
    Recorder& r = g.recorder();
    r.buffersSet.clear();
    UPlug* source = g.source->GetPlug(TestModule::AudioOut);
    UPlug* input = g.adapter->GetPlug(Recorder::SignalIn);
    // The module gets the source's own buffer at once, without a further process call, moved on by
    // the current position of 64 samples.
    EXPECT_TRUE(g.adapter->BypassPin(source, input));
    const std::vector<Recorder::Buffer> handed = {{Recorder::SignalIn, source->buffer + 64}};
    EXPECT_EQ(r.buffersSet, handed);
}

struct ActiveCase
{
    const char* name;
    const char* moduleId;
    bool downstream;
    bool secondPinConnected;
    // Whether MF_SILENCES_VOICES should be set once the adapter has been asked for its active
    // flag.
    bool silencesVoices;
    friend void PrintTo(const ActiveCase& c, std::ostream* os) { *os << c.name; }
};

class PatchPointOut : public testing::TestWithParam<ActiveCase>
{
};

TEST_P(PatchPointOut, SilencesItsVoicesWhenDownstreamWithItsSecondPinFree)
{
    const auto& c = GetParam();
    // The id is put into the XML because the adapter's special treatment depends on it. The pins
    // are the same in all cases: an audio input first, then the spare one.
    const std::string xml = std::string("<Plugin id=\"") + c.moduleId + R"(" name="Patch Point">
        <Audio><Pin name="In" datatype="float" rate="audio" /><Pin name="Spare" datatype="float" /></Audio>
        </Plugin>)";
    ClassicType type(xml.c_str());
    framework_test::FrameworkRig graph;
    ug_plugin3Base* a = addAdapter(type, graph);
    ASSERT_NE(a, nullptr);
    TestModule* other = graph.addTestModule("<Module />");
    if (c.secondPinConnected)
        other->connect(other->GetPlug(TestModule::FloatOut), a->GetPlug(1));
    if (c.downstream)
        a->flags |= MF_DOWNSTREAM;

    // This call also decides about MF_SILENCES_VOICES, so it has to come before the flag is read
    // and after the connection and the downstream flag are in place.
    EXPECT_FALSE(a->PPGetActiveFlag()) << "no polyphonic signal reaches an input";
    EXPECT_EQ((a->flags & MF_SILENCES_VOICES) != 0, c.silencesVoices);

    // Marking the first input as downstream is enough to turn the answer to true in all four
    // cases, whatever the module's id.
    a->GetPlug(0)->flags |= UPF_DOWNSTREAM;
    EXPECT_TRUE(a->PPGetActiveFlag()) << "the module base's rule";
}

// The first case meets all three conditions, and each of the others breaks exactly one: the free
// second pin, the downstream flag or the module id.
INSTANTIATE_TEST_SUITE_P(
    Modules, PatchPointOut,
    testing::Values(ActiveCase{"patch point out", "ZV Patch Point out", true, false, true},
                    ActiveCase{"second pin connected", "ZV Patch Point out", true, true, false},
                    ActiveCase{"not downstream", "ZV Patch Point out", false, false, false},
                    ActiveCase{"another module", "ZV Patch Point in", true, false, false}));
} // namespace
