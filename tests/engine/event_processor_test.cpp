#include "engine/event_processor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sdk/core/plug_data_type.h"
#include "support/case_names.h"

namespace
{

struct Ev
{
    int64_t time;
    int32_t type;
    int32_t pin;
};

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
    for (ZorvaneEvent* e = p.events.next; e != &p.events; e = e->next)
        out.push_back(e->parm3());
    return out;
}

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
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class AddEventOrder : public testing::TestWithParam<OrderCase>
{
};

TEST_P(AddEventOrder, KeepsTimeOrderOnePinEventPerPinAndTheGraphStartBarrier)
{
    const OrderCase& c = GetParam();
    EventProcessor p;
    for (size_t i = 0; i < c.added.size(); ++i)
        p.AddEvent(makeEvent(c.added[i], static_cast<int32_t>(i)), DT_FLOAT);
    EXPECT_EQ(tags(p), c.expected);
}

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
    int32_t release() override { return --refs; }
    int refs = 1;
};

TEST(AddEvent, ReplacingAnObjectValueReleasesTheOlderObjectOnce)
{
    CountedObject older;
    CountedObject newer;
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
    p.AddEvent(e, DT_FLOAT);
    EXPECT_EQ(newer.refs, 1);
}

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

TEST(RunDelayed, CallsTheStoredMemberOnTheReceiver)
{
    struct Receiver : EventProcessor
    {
        void tick() { ++ticks; }
        void HandleEvent(ZorvaneEvent* e) override
        {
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
    EXPECT_EQ(e->extraData, nullptr);
    EventProcessor::unlinkEvent(e);
    r.HandleEvent(e);
    ZorvaneEvent::release(e);
    EXPECT_EQ(r.ticks, 1);
}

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
    EXPECT_EQ(pool.freeCount(), pool.capacity());
}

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

} // namespace
