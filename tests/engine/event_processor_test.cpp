/*
 * Checks the event queue and the record pool that feeds it. A record is made with new or taken
 * from an EventPool, filled, and handed to AddEvent, after which the queue owns it. The tests then
 * walk the linked list to check order, or compare the pool's free counts with its capacity to
 * check that records and their data blocks came back. Switching growth off imitates the block
 * loop, where a shortage drops and counts a request instead of allocating. A record that a test
 * unlinks or does not queue has to be released by that test.
 */
#include "engine/event_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sdk/core/plug_data_type.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/no_allocations.h"

namespace
{

// Compact event description for the case tables, written as time, type, pin. The pin lands in
// parm1 whatever the type, so for events that do not concern a pin it is only a stored number.
struct Ev
{
    int64_t time;
    int32_t type;
    int32_t pin;
};

// Makes a record that belongs to no pool. The tag goes into parm3, which lets a test recognise the
// record after the queue has reordered it. The caller owns the record until it is passed to
// AddEvent.
ZorvaneEvent* makeEvent(const Ev& ev, int32_t tag)
{
    auto* e = new ZorvaneEvent;
    e->timeStamp = ev.time;
    e->eventType = ev.type;
    e->parm1 = ev.pin;
    e->setParm3(tag);
    return e;
}

// The tags (insertion positions) of the queued events, head first.
std::vector<int32_t> tags(const EventProcessor& p)
{
    std::vector<int32_t> out;
    // The list is circular and p.events is its sentinel, so the walk ends on coming back to the
    // sentinel and not on a null pointer. An empty queue gives an empty vector.
    for (ZorvaneEvent* e = p.events.next; e != &p.events; e = e->next)
        out.push_back(e->parm3());
    return out;
}

// Same walk as tags(), but reading the time stamps, which rescheduling changes while the tags stay
// as they were.
std::vector<int64_t> times(const EventProcessor& p)
{
    std::vector<int64_t> out;
    for (ZorvaneEvent* e = p.events.next; e != &p.events; e = e->next)
        out.push_back(e->timeStamp);
    return out;
}

struct OrderCase
{
    const char* name;
    std::vector<Ev> added;
    std::vector<int32_t> expected; // insertion positions, head first
    // Makes GoogleTest print the case name in a failure message instead of the raw bytes of the
    // struct.
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class AddEventOrder : public testing::TestWithParam<OrderCase>
{
};

// Adds the events in table order with their index as tag, then compares the tags that remain. A
// replaced event shows up as a missing tag, so one comparison covers both order and replacement.
TEST_P(AddEventOrder, KeepsTimeOrderOnePinEventPerPinAndTheGraphStartBarrier)
{
    const OrderCase& c = GetParam();
    EventProcessor p;
    for (size_t i = 0; i < c.added.size(); ++i)
        p.AddEvent(makeEvent(c.added[i], static_cast<int32_t>(i)), DT_FLOAT);
    EXPECT_EQ(tags(p), c.expected);
}

// In the case with pins 3, 1 and 2 and one call at time 7, pin 2 arrives last as tag 3 and lands
// between pin 1 (tag 1) and pin 3 (tag 0), with the call (tag 2) at the end: 1, 3, 0, 2.
// Replacement goes by pin and time, not by exact type: type 102 on pin 2 replaces type 100 on pin
// 2. Type 104 at time 0 is a barrier for both sorting and replacement, so two events for pin 1 on
// either side of it both survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddEventOrder,
    testing::Values(
        OrderCase{"later events append", {{1, 100, 0}, {2, 17, 0}, {3, 100, 0}}, {0, 1, 2}},
        OrderCase{"an earlier event goes to the head", {{5, 17, 0}, {2, 17, 0}}, {1, 0}},
        OrderCase{"non-pin events of one time stay in arrival order", {{4, 17, 0}, {4, 12, 0}, {4, 18, 0}}, {0, 1, 2}},
        OrderCase{"pins sort ascending, a delayed call goes last, a later pin slots in between",
                  {{7, 100, 3}, {7, 100, 1}, {7, 17, 0}, {7, 100, 2}},
                  {1, 3, 0, 2}},
        OrderCase{"a pin event moves ahead of non-pin events of its sample",
                  {{7, 17, 0}, {7, 103, 0}, {7, 101, 4}},
                  {2, 0, 1}},
        OrderCase{"the same pin at the same time replaces the older event",
                  {{7, 100, 2}, {7, 100, 5}, {7, 102, 2}},
                  {2, 1}},
        OrderCase{"the same pin at another time does not replace", {{7, 100, 2}, {8, 100, 2}}, {0, 1}},
        OrderCase{"a pin event never passes graph start", {{0, 104, 0}, {0, 100, 1}}, {0, 1}},
        OrderCase{"graph start shields earlier pins from replacement",
                  {{0, 100, 1}, {0, 104, 0}, {0, 100, 1}},
                  {0, 1, 2}},
        OrderCase{"a pin event stops at an earlier sample", {{3, 17, 0}, {5, 17, 0}, {5, 100, 9}}, {0, 2, 1}},
        OrderCase{"MIDI is not a pin event", {{5, 103, 1}, {5, 103, 1}}, {0, 1}}),
    caseName<OrderCase>);

// Counts releases of the object a value event carries.
struct CountedObject : IPinValueObject
{
    int32_t queryInterface(const void*, void**) override { return -1; }
    int32_t addRef() override { return ++refs; }
    // Only counts and does not delete, because the test keeps these objects on the stack and reads
    // refs afterwards.
    int32_t release() override { return --refs; }
    // Starts at one: the reference that the queued event carries and that the queue has to give up
    // on replacement.
    int refs = 1;
};

// All events here share time 10, type 100 and pin 3, so each one replaces the one before. The
// second takes older from one reference to zero and leaves newer at one.
TEST(AddEvent, ReplacingAnObjectValueReleasesTheOlderObjectOnce)
{
    CountedObject older;
    CountedObject newer;
    // Declared after the two objects and so destroyed before them; the queue cannot outlive what
    // its events point to.
    EventProcessor p;
    for (CountedObject* object : {&older, &newer})
    {
        auto* e = makeEvent({10, 100, 3}, 0);
        e->setInlinePointer(static_cast<IPinValueObject*>(object));
        p.AddEvent(e, DT_OBJECT);
    }
    EXPECT_EQ(older.refs, 0);
    EXPECT_EQ(newer.refs, 1);

    // Another datatype leaves the object alone.
    auto* e = makeEvent({10, 100, 3}, 0);
    // The datatype passed to AddEvent decides whether the replaced event's inline bytes are
    // treated as an object pointer. With DT_FLOAT the count of newer stays at one although its
    // event is replaced.
    p.AddEvent(e, DT_FLOAT);
    EXPECT_EQ(newer.refs, 1);
}

// With the clock set to 100, the events at 50 and 90 are both raised to 100 and the one at 120 is
// untouched. The raised events now tie, and the tags show that they still keep their earlier
// order.
TEST(SetClockRescheduleEvents, MovesEarlierEventsUpToTheClockInTheirOrder)
{
    EventProcessor p;
    p.AddEvent(makeEvent({50, 17, 0}, 0));
    p.AddEvent(makeEvent({90, 17, 0}, 1));
    p.AddEvent(makeEvent({120, 17, 0}, 2));
    p.SetClockRescheduleEvents(100);
    EXPECT_EQ(times(p), (std::vector<int64_t>{100, 100, 120}));
    EXPECT_EQ(tags(p), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(p.m_clock, 100);
}

// Follows a delayed call by hand: RunDelayed queues a record holding the member, the test takes it
// off the queue, and HandleEvent passes it to CallDelayed, which runs tick once.
TEST(RunDelayed, CallsTheStoredMemberOnTheReceiver)
{
    struct Receiver : EventProcessor
    {
        void tick() { ++ticks; }
        void HandleEvent(ZorvaneEvent* e) override
        {
            // CallDelayed is meant for records that RunDelayed made, so other event types must not
            // reach it.
            if (e->eventType == UET_RUN_FUNCTION2)
                CallDelayed(e);
        }
        int ticks = 0;
    };
    Receiver r;
    ASSERT_TRUE(r.RunDelayed<&Receiver::tick>(40));
    ZorvaneEvent* e = r.firstEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->eventType, UET_RUN_FUNCTION2);
    EXPECT_EQ(e->timeStamp, 40);
    EXPECT_EQ(e->parm1, 0);
    // The stored member travels inside the record itself, without an extra data block.
    EXPECT_EQ(e->extraData, nullptr);
    // The record has to leave the list before it is released, because the processor's destructor
    // frees whatever is still queued.
    EventProcessor::unlinkEvent(e);
    r.HandleEvent(e);
    ZorvaneEvent::release(e);
    EXPECT_EQ(r.ticks, 1);
}

// Tests both sides of the storage choice: 8 bytes still fit in the record and leave extraData
// null, while 20 bytes need extraData. Readers use data() in both cases and need not know which
// one applies.
TEST(ZorvaneEvent, ValuesUpToEightBytesTravelInlineLargerOnesInExtraData)
{
    const char small[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string large(20, 'x');
    auto* a = new ZorvaneEvent;
    ASSERT_TRUE(a->setData(small, 8));
    EXPECT_EQ(a->extraData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->data()), 8), std::string(small, 8));
    auto* b = new ZorvaneEvent;
    ASSERT_TRUE(b->setData(large.data(), 20));
    ASSERT_NE(b->extraData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data()), 20), large);
    ZorvaneEvent::release(a);
    ZorvaneEvent::release(b);
}

// Three rounds of four allocations are served by the same four records. With growth off, a fifth
// request returns null and adds one to the dropped count while the capacity stays 4; with growth
// on again, the same request succeeds.
TEST(EventPool, RecyclesRecordsAndDropsInsteadOfGrowingWhenGrowthIsOff)
{
    EventPool pool(4);
    std::vector<ZorvaneEvent*> taken;
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 4; ++i)
            taken.push_back(pool.allocate());
        for (ZorvaneEvent* e : taken)
            ZorvaneEvent::release(e);
        // Without this the next round would release the same pointers a second time.
        taken.clear();
    }
    EXPECT_EQ(pool.capacity(), 4) << "steady use must not grow the pool";

    pool.setGrowthAllowed(false);
    for (int i = 0; i < 4; ++i)
        taken.push_back(pool.allocate());
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(pool.droppedCount(), 1);
    EXPECT_EQ(pool.capacity(), 4);

    pool.setGrowthAllowed(true);
    ZorvaneEvent* grown = pool.allocate();
    EXPECT_NE(grown, nullptr);
    EXPECT_GT(pool.capacity(), 4);
    taken.push_back(grown);
    for (ZorvaneEvent* e : taken)
        ZorvaneEvent::release(e);
    // Compared with the capacity and not with a number, since the size of a growth step is left
    // open.
    EXPECT_EQ(pool.freeCount(), pool.capacity());
}

// Reads the second field of the Linux statm file, the resident size in pages, and converts it to
// bytes. The result is zero if the file cannot be read.
long residentProcessBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A graph reserves thousands of records and uses few: reserving them must not
// make them resident, and every record taken is a zeroed one of this pool,
// from the reserve's first to past its last.
TEST(EventPool, AReserveHoldsNoMemoryUntilItsRecordsAreTaken)
{
    constexpr int kRecords = 200000; // about 16 MB
    // Has to be taken before the pool is built, so that the difference covers the reserve alone.
    const long before = residentProcessBytes();
    EventPool pool(kRecords);
    // The 2 MB limit leaves room for unrelated growth of the process yet stays far below the full
    // reserve, so touching every record at construction would fail here.
    EXPECT_LT(residentProcessBytes() - before, 2L * 1024 * 1024) << sizeof(ZorvaneEvent) * kRecords << " bytes reserved";
    EXPECT_EQ(pool.capacity(), kRecords);
    EXPECT_EQ(pool.freeCount(), kRecords);

    std::vector<ZorvaneEvent*> taken;
    // With growth off, every record must come from the reserve itself.
    pool.setGrowthAllowed(false);
    for (int i = 0; i < 1000; ++i)
    {
        ZorvaneEvent* e = pool.allocate();
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->pool, &pool);
        EXPECT_EQ(e->eventType, 0);
        EXPECT_EQ(e->next, nullptr);
        EXPECT_EQ(e->extraData, nullptr);
        // Dirties the record on purpose: the second pass finds these fields zero only if allocate
        // clears recycled records.
        e->eventType = 7;
        e->next = e;
        taken.push_back(e);
    }
    EXPECT_EQ(pool.freeCount(), kRecords - 1000);
    // Given back and taken again: zeroed again, and the fresh ones after them.
    for (ZorvaneEvent* e : taken)
        ZorvaneEvent::release(e);
    taken.clear();
    // Takes the whole reserve, the 1000 recycled records as well as the 199000 untouched ones. The
    // checks inside use ASSERT so that a failure stops at the first bad record instead of
    // reporting thousands.
    for (int i = 0; i < kRecords; ++i)
    {
        ZorvaneEvent* e = pool.allocate();
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->eventType, 0) << i;
        ASSERT_EQ(e->next, nullptr) << i;
        taken.push_back(e);
    }
    EXPECT_EQ(pool.allocate(), nullptr) << "all taken, and growth is off";
    // Sorting puts equal pointers side by side, so adjacent_find detects any record handed out
    // twice.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "a record handed out twice";
    for (ZorvaneEvent* e : taken)
        ZorvaneEvent::release(e);
    EXPECT_EQ(pool.freeCount(), pool.capacity());
}

// Five of eight pool records are queued, leaving three free. Leaving the inner scope destroys the
// processor, which returns them, so the pool must be declared outside that scope.
TEST(EventProcessor, DropsANullEventAndFreesEverythingQueued)
{
    EventPool pool(8);
    {
        EventProcessor p;
        p.AddEvent(nullptr);
        EXPECT_FALSE(p.eventsPending());
        for (int i = 0; i < 5; ++i)
        {
            ZorvaneEvent* e = pool.allocate();
            e->timeStamp = i;
            e->eventType = 17;
            p.AddEvent(e);
        }
        EXPECT_EQ(pool.freeCount(), 3);
    }
    EXPECT_EQ(pool.freeCount(), 8);
}

// --- Values larger than a record: the pool's data blocks ---

// Distinct bytes for each value, so that a mixed-up block shows.
std::string pattern(int32_t size, int seed)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    // With seed 1 the bytes run 13, 20, 27 and so on; with seed 2 they run 26, 33, 40. Values with
    // neighbouring seeds therefore differ at every position, not just somewhere.
    for (int32_t i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + seed * 13) & 0xff);
    return bytes;
}

// The caller must pass the size that was stored, because data() gives only a pointer and a larger
// size would read past the value.
std::string valueOf(const ZorvaneEvent* e, int32_t size)
{
    return std::string(reinterpret_cast<const char*>(e->data()), static_cast<size_t>(size));
}

// Snapshot of the free count in each size class. Comparing whole snapshots also catches a block
// taken from the wrong class.
std::array<int, EventPool::kDataClassCount> freeBlocks(const EventPool& pool)
{
    std::array<int, EventPool::kDataClassCount> out{};
    for (int c = 0; c < EventPool::kDataClassCount; ++c)
        out[static_cast<size_t>(c)] = pool.dataFreeCount(c);
    return out;
}

// Compares with the current capacity, so it holds after a pool has grown too.
void expectAllBlocksFree(const EventPool& pool)
{
    for (int c = 0; c < EventPool::kDataClassCount; ++c)
        EXPECT_EQ(pool.dataFreeCount(c), pool.dataCapacity(c)) << "size class " << c;
}

struct DataCase
{
    const char* name;
    int32_t size;
    bool inLoop;       // growth switched off, as in the block loop
    int expectedClass; // -1: array new
    // The result expected from setData; false means the value is dropped and counted.
    bool stored;
    friend void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }
};

class ExtraData : public testing::TestWithParam<DataCase>
{
};

// Takes a snapshot of the free blocks, stores one value and expects exactly one class to be down
// by one, or none if the value was dropped or came from array new. Releasing the record must
// restore the snapshot.
TEST_P(ExtraData, TakesTheSmallestFittingBlockAndGivesItBack)
{
    const DataCase& c = GetParam();
    EventPool pool(4);
    // Must come before growth is switched off, as it is what puts blocks into the pool.
    pool.reserveDataHeadroom();
    pool.setGrowthAllowed(!c.inLoop);
    const auto before = freeBlocks(pool);
    const std::string value = pattern(c.size, 1);

    ZorvaneEvent* e = pool.allocate();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->setData(value.data(), c.size), c.stored);
    auto expectedFree = before;
    if (c.stored)
    {
        ASSERT_NE(e->extraData, nullptr);
        EXPECT_EQ(valueOf(e, c.size), value);
        if (c.expectedClass >= 0)
        {
            EXPECT_EQ(e->extraDataClass, c.expectedClass);
            --expectedFree[static_cast<size_t>(c.expectedClass)];
        }
        else
        {
            EXPECT_EQ(e->extraDataClass, ZorvaneEvent::kArrayNew);
        }
    }
    else
    {
        EXPECT_EQ(e->extraData, nullptr) << "a dropped value leaves nothing behind";
    }
    EXPECT_EQ(freeBlocks(pool), expectedFree) << "only the fitting class gives a block";
    EXPECT_EQ(pool.droppedCount(), c.stored ? 0 : 1);

    ZorvaneEvent::release(e);
    EXPECT_EQ(freeBlocks(pool), before);
    expectAllBlocksFree(pool);
}

// Nine bytes is the first size that no longer fits inline. The other limits are read from the
// class table, so the cases follow it when block sizes change. The value one byte above the
// largest block appears twice: dropped with growth off, stored through array new with growth on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtraData,
    testing::Values(DataCase{"nine bytes take the smallest block", 9, true, 0, true},
                    DataCase{"a full smallest block", EventPool::kDataClasses[0].blockSize, true, 0, true},
                    DataCase{"one byte more takes the next class", EventPool::kDataClasses[0].blockSize + 1, true, 1,
                             true},
                    DataCase{"a full middle block", EventPool::kDataClasses[2].blockSize, true, 2, true},
                    DataCase{"a full largest block", EventPool::kLargestDataBlock, true,
                             EventPool::kDataClassCount - 1, true},
                    DataCase{"larger than every block is dropped in the loop", EventPool::kLargestDataBlock + 1,
                             true, -1, false},
                    DataCase{"a huge value is dropped in the loop", 1 << 20, true, -1, false},
                    DataCase{"larger than every block is allocated outside the loop",
                             EventPool::kLargestDataBlock + 1, false, -1, true}),
    caseName<DataCase>);

// Sets values of 300, 20 and then 4 bytes on one pooled record. The 300-byte value occupies class
// 2, and that class is full again after the second call; the 4-byte value goes inline, so all
// blocks are free while the record is still held.
TEST(ExtraData, ARecordWithoutAPoolUsesArrayNewAndAValueSetAgainFreesTheFirst)
{
    const std::string first = pattern(300, 2);
    const std::string second = pattern(20, 3);
    auto* plain = new ZorvaneEvent;
    ASSERT_TRUE(plain->setData(first.data(), 300));
    EXPECT_EQ(plain->extraDataClass, ZorvaneEvent::kArrayNew);
    ASSERT_TRUE(plain->setData(second.data(), 20));
    EXPECT_EQ(valueOf(plain, 20), second);
    ZorvaneEvent::release(plain);

    EventPool pool(2);
    pool.reserveDataHeadroom();
    ZorvaneEvent* e = pool.allocate();
    ASSERT_TRUE(e->setData(first.data(), 300));
    ASSERT_TRUE(e->setData(second.data(), 20));
    EXPECT_EQ(valueOf(e, 20), second);
    EXPECT_EQ(pool.dataFreeCount(2), pool.dataCapacity(2)) << "the first value's block went back";
    ASSERT_TRUE(e->setData(second.data(), 4));
    EXPECT_EQ(e->extraData, nullptr) << "a short value goes inline again";
    expectAllBlocksFree(pool);
    ZorvaneEvent::release(e);
}

// Values of 200 bytes use class 1, reserved with three blocks, and 40 bytes use class 0. The
// sixteen records are more than the test holds at once, so the dropped count reflects missing data
// blocks and not missing records.
TEST(ExtraData, AnExhaustedClassDropsInTheLoopAndGrowsOutsideIt)
{
    EventPool pool(16);
    pool.reserveData(1, 3);
    pool.reserveData(0, 1);
    const std::string value = pattern(200, 4);
    std::vector<ZorvaneEvent*> taken;
    auto take = [&](int32_t size) {
        ZorvaneEvent* e = pool.allocate();
        const bool ok = e->setData(value.data(), size);
        // Kept even when the value was dropped, since the record itself was still taken and must
        // be released at the end.
        taken.push_back(e);
        return ok;
    };

    // Steady use recycles the blocks.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(take(200));
        for (ZorvaneEvent* e : taken)
            ZorvaneEvent::release(e);
        taken.clear();
    }
    EXPECT_EQ(pool.dataCapacity(1), 3);

    pool.setGrowthAllowed(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(take(200));
    // The fourth value finds class 1 empty. It does not borrow from a larger class or grow the
    // pool; it fails and is counted.
    EXPECT_FALSE(take(200));
    EXPECT_EQ(pool.droppedCount(), 1);
    EXPECT_EQ(pool.dataCapacity(1), 3);
    EXPECT_TRUE(take(40)) << "another class is not affected";

    // A block given back is there for the next value.
    ZorvaneEvent::release(taken.front());
    // Removes the released record from the list, or the final loop would release it again.
    taken.erase(taken.begin());
    EXPECT_TRUE(take(200));

    pool.setGrowthAllowed(true);
    EXPECT_TRUE(take(200));
    EXPECT_GT(pool.dataCapacity(1), 3);
    EXPECT_EQ(pool.droppedCount(), 1);
    for (ZorvaneEvent* e : taken)
        ZorvaneEvent::release(e);
    expectAllBlocksFree(pool);
    EXPECT_EQ(pool.freeCount(), pool.capacity());
}

// The headroom is counted in free blocks, not in total capacity. With one largest block in use,
// the second call has to add blocks until the initial number is free again, without disturbing the
// held value.
TEST(ExtraData, HeadroomAtOpenLeavesTheInitialBlocksFreeOnTopOfThoseInUse)
{
    EventPool pool(8);
    pool.reserveDataHeadroom();
    for (int c = 0; c < EventPool::kDataClassCount; ++c)
        EXPECT_EQ(pool.dataFreeCount(c), EventPool::kDataClasses[c].initialBlocks);

    const std::string value = pattern(EventPool::kLargestDataBlock, 5);
    ZorvaneEvent* held = pool.allocate();
    ASSERT_TRUE(held->setData(value.data(), EventPool::kLargestDataBlock));
    pool.reserveDataHeadroom();
    const int largest = EventPool::kDataClassCount - 1;
    EXPECT_EQ(pool.dataFreeCount(largest), EventPool::kDataClasses[largest].initialBlocks);
    EXPECT_EQ(valueOf(held, EventPool::kLargestDataBlock), value) << "growing keeps the blocks in use";
    ZorvaneEvent::release(held);
}

// A processor under a running audio master, so that discarding has a block
// start; its values come from the master's pool.
struct PooledProcessor : engine_test::EngineRig
{
    PooledProcessor() : engine_test::EngineRig(25)
    {
        master.Open();
        master.DoProcess_plugin(30, nullptr, nullptr, 0, 0); // the engine block now starts at 25
        // Created only after the master is open and has processed, then attached to it, so that
        // allocateEvent draws on the master's pool.
        receiver = std::make_unique<engine_test::FakeModule>();
        receiver->SetAudioMaster(&master);
    }

    // Queues one blob value for a pin, with the pin in parm1 and the size in parm2; the receiver
    // owns the record afterwards. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void addValue(int64_t time, int32_t pin, int32_t size, int seed)
    {
        ZorvaneEvent* e = receiver->allocateEvent();
        ASSERT_NE(e, nullptr);
        const std::string value = pattern(size, seed);
        ASSERT_TRUE(e->setData(value.data(), size));
        e->timeStamp = time;
        e->eventType = UET_EVENT_SETPIN;
        e->parm1 = pin;
        e->parm2 = size;
        receiver->AddEvent(e, DT_BLOB);
    }
    // Capacity minus free blocks, so the result stays right if the class has grown.
    int inUse(int sizeClass)
    {
        const EventPool& pool = *master.eventPool();
        return pool.dataCapacity(sizeClass) - pool.dataFreeCount(sizeClass);
    }

    // Held by pointer so that a test can destroy the receiver while the master and its pool are
    // still there to inspect. Otherwise it is destroyed before the base rig.
    std::unique_ptr<engine_test::FakeModule> receiver;
};

TEST(ExtraData, BlocksGoBackOnDeliveryReplacementDiscardAndTeardown)
{
    PooledProcessor p;
    ASSERT_EQ(p.master.BlockStartClock(), 25);
    EventPool& pool = *p.master.eventPool();
    EXPECT_EQ(pool.dataFreeCount(1), EventPool::kDataClasses[1].initialBlocks) << "made ready at open";

    // Replacement: the same pin at the same time.
    p.addValue(40, 1, 100, 1);
    p.addValue(40, 1, 120, 2);
    // Two values were added, but the second replaced the first, whose block must already be back.
    EXPECT_EQ(p.inUse(1), 1);
    EXPECT_EQ(valueOf(p.receiver->firstEvent(), 120), pattern(120, 2));

    // Discard: of pin 2 at 10, 20 and 30 only the one at 10 is older than
    // the newest at or before the block start.
    for (int64_t t : {10, 20, 30})
        p.addValue(t, 2, 300, static_cast<int>(t));
    EXPECT_EQ(p.inUse(2), 3);
    // The block starts at 25, so the value at 20 is the newest one at or before it and still
    // counts. The value at 10 is superseded and freed, and the one at 30 lies ahead: three blocks
    // become two.
    p.receiver->DiscardOldPinEvents(2, DT_BLOB);
    EXPECT_EQ(p.inUse(2), 2);

    // Delivery: the receiver takes what is due and frees it.
    p.receiver->DoProcess(0, 35); // from clock 0 up to 35
    EXPECT_EQ(p.inUse(2), 0);
    EXPECT_EQ(p.inUse(1), 1) << "the value at 40 is not due yet";

    // Teardown frees what is still queued.
    p.addValue(90, 3, 3000, 3);
    // Destroys the receiver with the values at 40 and 90 still queued; both blocks must return to
    // the pool.
    p.receiver.reset();
    expectAllBlocksFree(pool);
    EXPECT_EQ(pool.droppedCount(), 0);
}

// Pushes 1000 values through pool and queue with growth off. Ten sizes take turns and one exceeds
// the largest block, which gives exactly 100 drops.
TEST(ExtraData, AStreamOfValuesOfEverySizeAllocatesNothingOnceTheHeadroomIsMade)
{
    SKIP_WITHOUT_COUNTING();
    EventPool pool(64);
    pool.reserveDataHeadroom();
    pool.setGrowthAllowed(false);
    const std::vector<int32_t> sizes = {12, 64, 65, 100, 256, 300, 1024, 1500, 4096, EventPool::kLargestDataBlock + 1};
    std::vector<std::string> values;
    for (size_t i = 0; i < sizes.size(); ++i)
        values.push_back(pattern(sizes[i], static_cast<int>(i)));
    std::vector<int64_t> sizesSeen;
    // Room for every entry is made in advance, because a push_back that reallocated inside the
    // counted scope would spoil the result.
    sizesSeen.reserve(4096);

    int allocations = -1;
    int64_t dropped = 0;
    {
        // Declared before the counting scope, so its destructor runs after counting ends. That
        // destructor returns the last queued records, which the free counts below rely on.
        EventProcessor receiver;
        vt_test::NoAllocations scope;
        for (int i = 0; i < 1000; ++i)
        {
            const size_t k = static_cast<size_t>(i) % sizes.size();
            ZorvaneEvent* e = pool.allocate();
            if (!e->setData(values[k].data(), sizes[k]))
            {
                // A dropped value does not give the record back; it is still owned here and would
                // be missing from the final free count.
                ZorvaneEvent::release(e);
                ++dropped;
                continue;
            }
            // Pairs of values share a time stamp and pin: every second one replaces.
            e->timeStamp = i / 2;
            e->eventType = UET_EVENT_SETPIN;
            e->parm1 = 0;
            e->parm2 = sizes[k];
            receiver.AddEvent(e, DT_BLOB);
            // Deliver all but the newest few.
            while (receiver.lastEvent()->timeStamp - receiver.firstEvent()->timeStamp > 3)
            {
                ZorvaneEvent* due = receiver.firstEvent();
                EventProcessor::unlinkEvent(due);
                sizesSeen.push_back(due->parm2);
                ZorvaneEvent::release(due);
            }
        }
        allocations = scope.count();
    }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(dropped, 100) << "every value larger than the largest block";
    EXPECT_EQ(pool.droppedCount(), dropped);
    EXPECT_GT(sizesSeen.size(), 300u);
    expectAllBlocksFree(pool);
    EXPECT_EQ(pool.freeCount(), pool.capacity());
}

#if VT_ASSERTS
// Tries the first index past the table and one below it. EXPECT_DEATH runs each statement in a
// child process, so the pool here is unchanged by the aborted calls.
TEST(EventPool, ASizeClassOutsideTheTableAborts)
{
    EventPool pool(4);
    EXPECT_DEATH(pool.allocateData(EventPool::kDataClassCount), "VT_ASSERT");
    EXPECT_DEATH(pool.reserveData(-1, 2), "VT_ASSERT");
    unsigned char block[64];
    EXPECT_DEATH(pool.freeData(block, EventPool::kDataClassCount), "VT_ASSERT");
}
#endif

} // namespace
