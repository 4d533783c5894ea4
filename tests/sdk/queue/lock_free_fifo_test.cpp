#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/lock_free_fifo.h"

#include "sdk/queue/queue_test_records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

namespace
{
using namespace zmpi::hosting;
using queue_test::Bytes;
using queue_test::pattern;

// Both ring types must behave the same: interThreadQue forwards to its fifo.
template <typename Ring>
class RingTest : public ::testing::Test
{
protected:
    static std::unique_ptr<IWriteableQue> make(int capacity) { return std::make_unique<Ring>(capacity); }

    // Moves both indices to `offset` by pushing and popping that many bytes.
    static void advanceTo(IWriteableQue& q, int offset)
    {
        Bytes filler(static_cast<size_t>(offset));
        if (offset == 0)
            return;
        q.pushString(offset, filler.data());
        q.Send();
        q.popString(offset, filler.data());
    }
};

using RingTypes = ::testing::Types<lock_free_fifo, interThreadQue>;
TYPED_TEST_SUITE(RingTest, RingTypes);

TYPED_TEST(RingTest, EmptyRingReportsCapacityLessOne)
{
    for (int capacity : {2, 3, 64, 5242880})
    {
        SCOPED_TRACE(capacity);
        auto q = this->make(capacity);
        EXPECT_EQ(q->totalSpace(), capacity - 1);
        EXPECT_EQ(q->freeSpace(), capacity - 1);
        EXPECT_EQ(q->readyBytes(), 0);
        EXPECT_TRUE(q->isEmpty());
    }
}

TYPED_TEST(RingTest, UnsentBytesAreInvisibleButUseSpace)
{
    auto q = this->make(64);
    const Bytes data = pattern(10, 1);
    q->pushString(10, data.data());
    EXPECT_EQ(q->readyBytes(), 0);
    EXPECT_TRUE(q->isEmpty());
    EXPECT_EQ(q->freeSpace(), 63 - 10);

    q->Send();
    EXPECT_EQ(q->readyBytes(), 10);
    EXPECT_FALSE(q->isEmpty());
    EXPECT_EQ(q->freeSpace(), 63 - 10);

    Bytes back(10);
    q->popString(10, back.data());
    EXPECT_EQ(back, data);
    EXPECT_EQ(q->readyBytes(), 0);
    EXPECT_TRUE(q->isEmpty());
    EXPECT_EQ(q->freeSpace(), 63);
}

TYPED_TEST(RingTest, ByteRunsWrapAtTheEndOfTheStorage)
{
    struct Run
    {
        int offset;
        int length;
    };
    // Capacity 16: runs that end before, exactly at and past the end, and the
    // largest run the ring can hold.
    const Run runs[] = {{0, 15}, {5, 11}, {10, 6}, {10, 7}, {15, 1}, {15, 15}, {8, 15}, {1, 15}};
    for (const Run& r : runs)
    {
        SCOPED_TRACE(::testing::Message() << "offset " << r.offset << " length " << r.length);
        auto q = this->make(16);
        this->advanceTo(*q, r.offset);

        const Bytes data = pattern(static_cast<size_t>(r.length), static_cast<uint32_t>(r.offset + 3));
        ASSERT_GE(q->freeSpace(), r.length);
        q->pushString(r.length, data.data());
        q->Send();
        EXPECT_EQ(q->readyBytes(), r.length);
        EXPECT_EQ(q->freeSpace(), 15 - r.length);

        Bytes back(data.size());
        q->popString(r.length, back.data());
        EXPECT_EQ(back, data);
        EXPECT_TRUE(q->isEmpty());
        EXPECT_EQ(q->freeSpace(), 15);
    }
}

TYPED_TEST(RingTest, FullRingHasNoFreeByte)
{
    auto q = this->make(16);
    this->advanceTo(*q, 9);
    const Bytes data = pattern(15, 2);
    q->pushString(15, data.data());
    q->Send();
    EXPECT_EQ(q->freeSpace(), 0);
    EXPECT_EQ(q->readyBytes(), 15);

    Bytes back(5);
    q->popString(5, back.data());
    EXPECT_EQ(q->freeSpace(), 5);
    EXPECT_EQ(q->readyBytes(), 10);
}

TYPED_TEST(RingTest, LengthsTheStorageCannotTakeAreIgnored)
{
    auto q = this->make(16);
    const Bytes data = pattern(32, 4);
    Bytes back(32, 0xAA);
    for (int length : {-1, -100, 16, 32})
    {
        SCOPED_TRACE(length);
        q->pushString(length, data.data());
        q->Send();
        EXPECT_EQ(q->freeSpace(), 15);
        EXPECT_EQ(q->readyBytes(), 0);
        q->popString(length, back.data());
        EXPECT_EQ(q->freeSpace(), 15);
        EXPECT_EQ(back, Bytes(32, 0xAA));
    }
}

TYPED_TEST(RingTest, ResetEmptiesTheRing)
{
    auto q = this->make(16);
    this->advanceTo(*q, 7);
    const Bytes data = pattern(6, 5);
    q->pushString(6, data.data());
    q->Send();
    q->pushString(3, data.data());  // unsent bytes go too

    q->Reset();
    EXPECT_TRUE(q->isEmpty());
    EXPECT_EQ(q->readyBytes(), 0);
    EXPECT_EQ(q->freeSpace(), 15);

    // Writing restarts at the beginning of the storage: a full-size run fits.
    const Bytes full = pattern(15, 6);
    q->pushString(15, full.data());
    q->Send();
    Bytes back(15);
    q->popString(15, back.data());
    EXPECT_EQ(back, full);
}

TEST(LockFreeFifo, DiscardDropsReadyBytesWithoutCopying)
{
    lock_free_fifo q(16);
    const Bytes data = pattern(12, 7);
    q.pushString(12, data.data());
    q.Send();
    q.discard(5);
    EXPECT_EQ(q.readyBytes(), 7);
    Bytes back(7);
    q.popString(7, back.data());
    EXPECT_EQ(back, Bytes(data.begin() + 5, data.end()));
}

// The writer's thread notes a position; the reader drops up to it later,
// after the writer has published more and across the ring's end.
TEST(LockFreeFifo, DiscardUpToAPositionKeepsWhatWasPublishedAfterIt)
{
    lock_free_fifo q(16);
    const Bytes filler = pattern(10, 1);
    q.pushString(10, filler.data());
    q.Send();
    q.discard(10);  // both indices at 10

    const Bytes first = pattern(8, 2);
    q.pushString(8, first.data());
    q.Send();
    const int mark = q.publishedPosition();
    EXPECT_EQ(mark, 2);  // 10 + 8 wrapped in a ring of 16
    const Bytes later = pattern(4, 3);
    q.pushString(4, later.data());
    q.Send();

    q.discardUpTo(mark);
    ASSERT_EQ(q.readyBytes(), 4);
    Bytes back(4);
    q.popString(4, back.data());
    EXPECT_EQ(back, later);

    // A mark the reader has passed, or no position at all, drops nothing.
    q.pushString(3, first.data());
    q.Send();
    for (const int stale : {mark, -1, 16})
    {
        q.discardUpTo(stale);
        EXPECT_EQ(q.readyBytes(), 3) << stale;
    }
}

long residentProcessBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The engine's rings are megabytes each and mostly idle: an instance must
// not pay for the whole of every one of them the moment it is made.
TEST(LockFreeFifo, LargeRingHoldsMemoryOnlyWhereMessagesReachIt)
{
    constexpr int kRing = 5242880;
    const long before = residentProcessBytes();
    std::vector<std::unique_ptr<lock_free_fifo>> rings;
    for (int i = 0; i < 4; ++i)
        rings.push_back(std::make_unique<lock_free_fifo>(kRing));
    EXPECT_LT(residentProcessBytes() - before, 2L * 1024 * 1024) << "four rings of 5 MiB";

    // A ring unused so far reads as empty and its bytes arrive intact.
    lock_free_fifo& q = *rings.front();
    EXPECT_TRUE(q.isEmpty());
    const Bytes data = pattern(300000, 7);
    for (int round = 0; round < 3; ++round)
    {
        q.pushString(static_cast<int>(data.size()), data.data());
        q.Send();
        Bytes back(data.size());
        q.popString(static_cast<int>(back.size()), back.data());
        ASSERT_EQ(back, data) << round;
    }
    // 900 kB have passed through: about that much of it is in memory.
    EXPECT_GE(q.residentBytes(), 900000u);
    EXPECT_LT(q.residentBytes(), 1100000u);
    EXPECT_LT(rings.back()->residentBytes(), 64u * 1024);
}

} // namespace
