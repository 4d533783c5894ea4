/*
 * Drives the list of waiting clients by hand, on one thread, and checks who may write to the ring
 * and when. Frames passed to each service call add up to slots, one per interval, and a slot lets
 * the current client write one record. When the accumulated frames exceed the period, the round
 * ends: clients that did not ask again leave the list and the interval is adapted. A message too
 * long for the ring is announced, then sent in chunks, and ordinary service rests meanwhile. The
 * tests read the public fields directly to follow these steps.
 */
#include "sdk/queue/queued_users.h"

#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/queue_test_records.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zmpi::hosting;
using queue_test::Bytes;
using queue_test::Message;
using queue_test::message;
using queue_test::pattern;
using queue_test::Recorder;

// Sends one record of a fixed payload length each time it is serviced.
class Client : public QueClient
{
public:
    Client(int handle, int length)
        : handle(handle)
        , length(length)
    {
    }

    int queryQueMessageLength(int availableBytes) override
    {
        // Kept so that a test can see how much payload room the client was offered.
        lastAvailable = availableBytes;
        return length;
    }

    void getQueMessage(my_output_stream& stream, int messageLength) override
    {
        // The seed is handle plus the number of records sent before, so repeated records of one
        // client differ. expected(n) rebuilds the same bytes with n = 0 for the first record,
        // which is why the counter rises last.
        const Bytes payload = pattern(static_cast<size_t>(messageLength), static_cast<uint32_t>(handle + sent));
        stream << int32_t{handle} << my_msg_que_output_stream::packId("cli") << int32_t{messageLength};
        stream.Write(payload.data(), static_cast<unsigned>(payload.size()));
        ++sent;
    }

    Message expected(int nth) const
    {
        return message(handle, "cli", pattern(static_cast<size_t>(length), static_cast<uint32_t>(handle + nth)));
    }

    int handle;
    int length;
    int sent = 0;
    int lastAvailable = -1;
};

std::vector<std::unique_ptr<Client>> makeClients(int count, int length)
{
    std::vector<std::unique_ptr<Client>> clients;
    // The waiting list links the clients through raw pointers. Separate heap objects keep their
    // addresses when the vector grows, and the vector must outlive the use of the list.
    for (int i = 0; i < count; ++i)
        clients.push_back(std::make_unique<Client>(100 + i, length));
    return clients;
}

// Fills the ring with unpublished filler so that exactly `free` bytes remain.
void leaveFree(IWriteableQue& q, int free)
{
    // Needs free to be no larger than the current free space; a negative difference would turn
    // into a huge size. The filler takes up room but stays invisible to the reader until Send is
    // called.
    const Bytes filler(static_cast<size_t>(q.freeSpace() - free));
    if (!filler.empty())
        q.pushString(static_cast<int>(filler.size()), filler.data());
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_EQ(q.freeSpace(), free);
}

struct PacingCase
{
    const char* name;
    int interval;
    int frames;
    int clients;
    std::vector<int> servicedAfterEachCall;  // running total
    // Frames left over after the last call that did not yet make up a full interval.
    int remainderAtEnd;

    friend void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }
};

class Pacing : public ::testing::TestWithParam<PacingCase>
{
};

TEST_P(Pacing, ServicesFramesOverIntervalClientsPerCall)
{
    const auto& c = GetParam();
    interThreadQue q(65536);
    QueuedUsers users;
    users.period = 1000000;  // no round ends here
    users.interval = c.interval;
    auto clients = makeClients(c.clients, 8);
    for (auto& cl : clients)
        users.Request(cl.get());

    int total = 0;
    for (size_t call = 0; call < c.servicedAfterEachCall.size(); ++call)
    {
        SCOPED_TRACE(call);
        // The result says whether anything was written, which here is the same as the running
        // total having grown.
        const bool wrote = users.ServiceWaitersIncremental(&q, c.frames);
        const int now = c.servicedAfterEachCall[call];
        EXPECT_EQ(wrote, now > total);
        total = now;
        EXPECT_EQ(users.servicedCount, total);
        // The current client is the next one to be serviced, and null once the list has been
        // walked to its end.
        EXPECT_EQ(users.current, total < c.clients ? clients[static_cast<size_t>(total)].get() : nullptr);
    }
    EXPECT_EQ(users.remainderFrames, c.remainderAtEnd);

    // Exactly the serviced clients wrote, in list order.
    Recorder r;
    q.pollMessage(&r);
    std::vector<Message> expected;
    for (int i = 0; i < total; ++i)
        expected.push_back(clients[static_cast<size_t>(i)]->expected(0));
    EXPECT_EQ(r.got, expected);
    // Being serviced clears the request, while the clients behind the current one keep theirs.
    for (int i = 0; i < c.clients; ++i)
        EXPECT_EQ(clients[static_cast<size_t>(i)]->requested, i >= total);
}

// With interval 100 and blocks of 96, the first call gives no slot and leaves 96. The second has
// 192, giving one slot and leaving 92, then 188 leaves 88 and 184 leaves 84. With blocks of 250,
// the first call gives two slots and leaves 50, and the next has 300 for three more. When the list
// runs out, unused slots are not saved: 1000 frames at interval 10 end with remainder 0.
INSTANTIATE_TEST_SUITE_P(Cases, Pacing,
                         ::testing::Values(PacingCase{"BlockShorterThanInterval", 100, 96, 4, {0, 1}, 92},
                                           PacingCase{"RemainderCarriesOn", 100, 96, 4, {0, 1, 2, 3}, 84},
                                           PacingCase{"SeveralPerCall", 100, 250, 6, {2, 5}, 0},
                                           PacingCase{"ListRunsOut", 10, 1000, 3, {3, 3}, 0},
                                           PacingCase{"ExactInterval", 64, 64, 3, {1, 2, 3}, 0}),
                         caseName<PacingCase>);

TEST(QueuedUsers, RequestAppendsOnceAndClearForgetsTheList)
{
    QueuedUsers users;
    Client a(1, 4), b(2, 4);
    users.Request(&a);
    EXPECT_EQ(users.head, &a);
    EXPECT_EQ(users.tail, &a);
    EXPECT_EQ(users.current, &a);
    EXPECT_TRUE(a.inList);
    EXPECT_TRUE(a.requested);

    users.Request(&b);
    users.Request(&a);  // already waiting: not appended again
    EXPECT_EQ(users.head, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(users.tail, &b);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(users.current, &a);

    // Set by hand to values other than zero so that the reset becomes visible.
    users.accumulatedFrames = 77;
    users.servicedCount = 1;
    users.ClearWaiters();
    EXPECT_EQ(users.head, nullptr);
    EXPECT_EQ(users.tail, nullptr);
    EXPECT_EQ(users.current, nullptr);
    EXPECT_EQ(users.accumulatedFrames, 0);
    EXPECT_EQ(users.servicedCount, 0);
}

TEST(QueuedUsers, RoundEndRemovesServicedClientsAndAdaptsTheInterval)
{
    interThreadQue q(65536);
    QueuedUsers users;  // period 500, interval 100
    Client a(1, 4), b(2, 4), c(3, 4);
    users.Request(&a);
    users.Request(&b);
    users.Request(&c);

    EXPECT_TRUE(users.ServiceWaitersIncremental(&q, 300));  // services all three
    EXPECT_EQ(users.current, nullptr);
    EXPECT_EQ(users.servicedCount, 3);
    EXPECT_EQ(users.head, &a);  // still listed until the round ends

    // The new request just marks b again; its place between a and c does not change.
    users.Request(&b);  // b asks again while still listed
    EXPECT_EQ(b.next, &c);

    // Nobody is left to service, so the call returns false although it closes the round. The 100
    // frames beyond the period of 500 count towards the next one.
    EXPECT_FALSE(users.ServiceWaitersIncremental(&q, 300));  // round ends: 600 > 500
    EXPECT_EQ(users.accumulatedFrames, 100);
    EXPECT_EQ(users.servicedCount, 0);
    EXPECT_EQ(users.head, &b);
    EXPECT_EQ(users.tail, &b);
    EXPECT_EQ(users.current, &b);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_TRUE(b.inList);
    EXPECT_FALSE(a.inList);
    EXPECT_FALSE(c.inList);
    // k = 3 serviced, m = 1 left: (max(500 / max(10, 4), 1) + 100) / 2.
    EXPECT_EQ(users.interval, 75);

    // b goes out again in the next round.
    EXPECT_TRUE(users.ServiceWaitersIncremental(&q, 100));
    // Only b was still listed, so the 100 frames, enough for one slot at interval 75, went to it.
    EXPECT_EQ(b.sent, 2);
    EXPECT_EQ(a.sent, 1);
}

TEST(QueuedUsers, IntervalFollowsTheListLength)
{
    struct Case
    {
        int period;
        int interval;
        int clients;  // all serviced in one call, none asks again
        int expectedInterval;
    };
    // The new interval is the mean of the old one and the period divided by the number of clients,
    // with at least ten assumed. For the last case that is (73 + 12) / 2 = 42, rounded down. For
    // 1000 clients 800 / 1000 gives 0, which is raised to 1.
    const Case cases[] = {
        {500, 100, 3, 75},    // at least ten slots per round
        {800, 100, 20, 70},   // 800 / 20 = 40
        {800, 1, 1000, 1},    // never below one frame
        {735, 12, 7, 42},     // 735 / 10 = 73
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.period << " " << c.interval << " " << c.clients);
        interThreadQue q(1 << 20);
        QueuedUsers users;
        users.period = c.period;
        users.interval = c.interval;
        auto clients = makeClients(c.clients, 0);
        for (auto& cl : clients)
            users.Request(cl.get());
        // One call has to do both: give every client a slot and exceed the period. With 20 clients
        // at interval 100 that takes 2000 frames, with 3 clients the 501 frames decide. Service
        // comes before the end of the round, so the list is empty afterwards.
        users.ServiceWaitersIncremental(&q, std::max(c.period + 1, c.interval * c.clients));
        EXPECT_EQ(users.interval, c.expectedInterval);
        EXPECT_EQ(users.head, nullptr);
        EXPECT_EQ(users.tail, nullptr);
    }
}

TEST(QueuedUsers, MessageThatDoesNotFitNowStaysCurrent)
{
    interThreadQue q(1024);
    QueuedUsers users;
    Client big(1, 500), small(2, 4);
    users.Request(&big);
    users.Request(&small);

    leaveFree(q, 607);  // 500 + 108 does not fit
    // The 1000 frames would pay for both clients, but the small one may not overtake the big one
    // that is waiting for room.
    EXPECT_FALSE(users.ServiceWaitersIncremental(&q, 1000));
    EXPECT_EQ(users.current, &big);
    EXPECT_EQ(big.sent, 0);
    EXPECT_EQ(small.sent, 0);
    // The client is told the free space less the 12 bytes of the record header.
    EXPECT_EQ(big.lastAvailable, 607 - 12);

    // Reading sees published bytes only, so the filler has to be sent before it can be removed to
    // make room.
    q.Send();
    Bytes drop(static_cast<size_t>(q.readyBytes()));
    q.popString(static_cast<int>(drop.size()), drop.data());
    EXPECT_TRUE(users.ServiceWaitersIncremental(&q, 200));
    EXPECT_EQ(big.sent, 1);
    EXPECT_EQ(small.sent, 1);
}

TEST(QueuedUsers, MultipartTransferArrivesAsOneMessage)
{
    // Ring of 4096: a payload of 20000 can never fit.
    interThreadQue q(4096);
    QueuedUsers users;
    Client huge(42, 20000), other(43, 16);
    users.Request(&huge);
    users.Request(&other);
    Recorder r;

    EXPECT_TRUE(users.ServiceWaitersIncremental(&q, 100));  // one slot: the announcement
    EXPECT_EQ(users.multipartState, 1);
    // The whole record is rendered at once, 12 header bytes and 20000 of payload. That is why the
    // client already counts as sent while its data still waits in the buffer.
    EXPECT_EQ(users.sendBuffer.size(), 20012u);
    EXPECT_EQ(users.current, &other);
    EXPECT_EQ(q.readyBytes(), 16);  // only the "MPAR" record
    // The frame count must stand still during the transfer, or the round could end while no client
    // gets a turn.
    const int framesBefore = users.accumulatedFrames;

    int chunks = 0;
    while (users.multipartState != 0)
    {
        ASSERT_LT(chunks, 100);
        EXPECT_TRUE(users.ServiceWaitersIncremental(&q, 100));
        ++chunks;
        EXPECT_GE(q.freeSpace(), QueuedUsers::safetyZoneLength);
        // The announcement sets the state to 1 and each chunk adds one, so it reads 2 after the
        // first chunk. The last chunk resets both state and position to 0.
        EXPECT_EQ(users.multipartState, users.sendPosition == 0 ? 0 : chunks + 1);
        EXPECT_EQ(other.sent, 0);  // nobody else during a transfer
        EXPECT_EQ(users.accumulatedFrames, framesBefore);
        // Draining after each chunk makes the room for the next. An empty ring has 4095 bytes free
        // and takes 4095 - 612 = 3483 of them per call, so the 20012 bytes need six calls.
        q.pollMessage(&r);
    }
    EXPECT_GT(chunks, 1);
    EXPECT_TRUE(users.sendBuffer.empty());
    EXPECT_EQ(huge.sent, 1);
    // The reader puts the chunks together and delivers a single message with the client's own
    // handle and id.
    EXPECT_EQ(r.got, std::vector<Message>{huge.expected(0)});

    // Back to ordinary service.
    EXPECT_TRUE(users.ServiceWaitersIncremental(&q, 100));
    EXPECT_EQ(other.sent, 1);
    q.pollMessage(&r);
    EXPECT_EQ(r.got.back(), other.expected(0));
}

TEST(QueuedUsers, ChunksLeaveTheSafetyZoneFree)
{
    struct Case
    {
        int freeSpace;
        size_t unsent;
        int expectedChunk;  // -1: nothing written
    };
    // A chunk is written only when more than 1200 bytes are free. It takes the free space less
    // 612, of which 12 are its own header: 1201 - 612 = 589 and 5000 - 612 = 4388. A shorter rest
    // goes out whole, and the last case ends the transfer with a chunk that fits exactly.
    const Case cases[] = {
        {1200, 5000, -1},  {600, 5000, -1},   {1201, 5000, 589},
        {5000, 100, 100},  {5000, 10000, 4388}, {4388 + 612, 4388, 4388},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "free " << c.freeSpace << " unsent " << c.unsent);
        QueuedUsers users;
        const Bytes source = pattern(c.unsent + 7, 3);
        users.sendBuffer = source;
        // Starting at 7 shows that the chunk is taken from the send position and not from the
        // start of the buffer.
        users.sendPosition = 7;
        users.multipartState = 3;

        Bytes written(20000);
        memory_output_stream out(written);
        const bool wrote = users.MultiPart_send(out, c.freeSpace);
        EXPECT_EQ(wrote, c.expectedChunk >= 0);
        if (!wrote)
        {
            EXPECT_EQ(out.position(), 0u);
            // A refused chunk leaves the state as it was, so the same call can simply be repeated
            // later.
            EXPECT_EQ(users.multipartState, 3);
            continue;
        }

        const auto chunk = static_cast<size_t>(c.expectedChunk);
        ASSERT_EQ(out.position(), 12 + chunk);
        EXPECT_LE(12 + c.expectedChunk, c.freeSpace - QueuedUsers::safetyZoneLength);
        memory_input_stream in(written);
        int32_t handle = 0, id = 0, size = 0;
        in >> handle >> id >> size;
        EXPECT_EQ(handle, -99);
        EXPECT_EQ(id, my_msg_que_output_stream::packId("MPCK"));
        EXPECT_EQ(size, c.expectedChunk);
        EXPECT_TRUE(std::equal(written.begin() + 12, written.begin() + 12 + static_cast<std::ptrdiff_t>(chunk),
                               source.begin() + 7));
        // The chunk that carries the last unsent byte also releases the buffer and ends the
        // transfer.
        if (chunk == c.unsent)
        {
            EXPECT_EQ(users.multipartState, 0);
            EXPECT_EQ(users.sendPosition, 0u);
            EXPECT_TRUE(users.sendBuffer.empty());
        }
        else
        {
            EXPECT_EQ(users.multipartState, 4);
            EXPECT_EQ(users.sendPosition, 7 + chunk);
        }
    }
}

TEST(QueuedUsers, TransfersStartOneAtATimeAndOnlyWithRoom)
{
    struct Case
    {
        const char* name;
        int free;
        int frames;
        int servicedBefore;  // clients serviced in the call (the huge ones come first)
    };
    // 300 frames give three slots at the default interval of 100. Even so the second huge client
    // must wait, because there is just one send buffer. The announcement needs more than 96 free
    // bytes, and without them the first client stays current.
    const Case cases[] = {
        {"SecondHugeWaits", 4095, 300, 1},
        {"NoRoomForTheAnnouncement", 96, 300, 0},
        {"JustRoom", 97, 300, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        interThreadQue q(4096);
        QueuedUsers users;
        Client a(1, 9000), b(2, 9000);
        users.Request(&a);
        users.Request(&b);
        leaveFree(q, c.free);

        users.ServiceWaitersIncremental(&q, c.frames);
        EXPECT_EQ(users.servicedCount, c.servicedBefore);
        EXPECT_EQ(users.multipartState, c.servicedBefore > 0 ? 1 : 0);
        EXPECT_EQ(users.current, c.servicedBefore > 0 ? &b : &a);
        EXPECT_EQ(b.sent, 0);
    }
}

TEST(QueuedUsers, MessageTooLargeForAnyReceiverIsDropped)
{
    interThreadQue q(4096);
    QueuedUsers users;
    // A length equal to the limit is already refused. The client is never asked to write, and the
    // list moves past it so that it cannot block those behind.
    Client absurd(1, interThreadQue::maxMultipartLength);
    users.Request(&absurd);
    users.ServiceWaitersIncremental(&q, 100);
    EXPECT_EQ(absurd.sent, 0);
    EXPECT_EQ(users.multipartState, 0);
    EXPECT_TRUE(users.sendBuffer.empty());
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(users.current, nullptr);
}

} // namespace
