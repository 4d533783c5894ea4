/*
 * Exercises interThreadQue on a single thread: records are written, published with Send() and then
 * handed to a receiver by pollMessage(). A record is a 12-byte header of handle, id and size,
 * followed by its payload, and the tests follow it through wrapping, partial publication,
 * misbehaving receivers, impossible sizes and Reset(). Larger messages travel as a start record
 * with a total and a run of chunks, which the queue joins before delivery. After most kinds of
 * damage the tests send an ordinary record to show that reading is still in step.
 */
#include "sdk/queue/inter_thread_que.h"

#include "sdk/queue/queue_test_records.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace
{
using namespace zmpi::hosting;
using queue_test::Bytes;
using queue_test::Message;
using queue_test::message;
using queue_test::pattern;
using queue_test::Recorder;
using queue_test::writeRaw;
using queue_test::writeRecord;

// Ids of the two transport records, sent on handle -99: kMpar starts a transfer and carries its
// total length, kMpck carries the next slice of the serialised message.
const int32_t kMpar = my_msg_que_output_stream::packId("MPAR");
const int32_t kMpck = my_msg_que_output_stream::packId("MPCK");

TEST(InterThreadQue, DeliversEveryRecordInOrderAcrossTheRingEnd)
{
    // Capacity 100 carries payloads up to 87 bytes; records wrap many times.
    interThreadQue q(100);
    std::vector<Message> sent;
    const size_t sizes[] = {0, 1, 5, 40, 87, 3, 86, 12, 0, 60, 87, 7, 33, 2, 70};
    for (int round = 0; round < 4; ++round)
        for (size_t s : sizes)
            sent.push_back(message(static_cast<int>(sent.size()), "tst", pattern(s, static_cast<uint32_t>(sent.size()))));

    Recorder r;
    size_t next = 0;
    while (next < sent.size())
    {
        // Several records per Send when they fit.
        int written = 0;
        // Fills the ring until writeRecord refuses, which leaves the ring untouched, so the same
        // record is tried again after the poll. The first batch is sizes 0, 1, 5 and 40, or 94
        // bytes with headers. The 87-byte payload then needs 99, exactly what an empty ring of 100
        // offers, so each pass can write at least one record.
        while (next < sent.size() && writeRecord(q, sent[next]))
        {
            ++next;
            ++written;
        }
        ASSERT_GT(written, 0);  // the ring was drained by the last poll
        q.Send();
        q.pollMessage(&r);
        EXPECT_TRUE(q.isEmpty());
    }
    EXPECT_EQ(r.got, sent);
}

TEST(InterThreadQue, LargestRecordTheRingHoldsIsDelivered)
{
    interThreadQue q(64);
    // A ring of 64 holds 63 bytes, and the header takes 12 of them, which leaves a payload of 51.
    const Message m = message(3, "max", pattern(63 - 12, 9));
    ASSERT_TRUE(writeRecord(q, m));
    EXPECT_EQ(q.freeSpace(), 0);
    q.Send();
    Recorder r;
    q.pollMessage(&r);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0], m);
}

TEST(InterThreadQue, RecordWhosePayloadIsNotYetPublishedWaits)
{
    const Message first = message(11, "one", pattern(20, 1));
    const Message second = message(12, "two", pattern(4, 2));

    // How many bytes of the first record are published before the first poll.
    for (int published : {0, 5, 11, 12, 13, 31})
    {
        SCOPED_TRACE(published);
        interThreadQue q(128);
        // Both records are laid out in a second ring and popped as plain bytes, so the test can
        // publish them to q cut at any point. They take 32 and 16 bytes, 48 in all.
        lock_free_fifo staging(128);
        ASSERT_TRUE(writeRecord(staging, first));
        ASSERT_TRUE(writeRecord(staging, second));
        staging.Send();
        Bytes all(static_cast<size_t>(staging.readyBytes()));
        staging.popString(static_cast<int>(all.size()), all.data());

        if (published > 0)
            q.pushString(published, all.data());
        q.Send();
        Recorder r;
        q.pollMessage(&r);
        EXPECT_TRUE(r.got.empty());
        // From 12 bytes on, the header has been consumed and remembered. With 13 published, one
        // payload byte stays in the ring; with 11, the header is incomplete and all 11 stay. Even
        // 31, one byte short of the first record, must deliver nothing.
        EXPECT_EQ(q.messageIncomplete, published >= 12);
        // A header once taken is not read again.
        EXPECT_EQ(q.readyBytes(), published >= 12 ? published - 12 : published);

        q.pushString(static_cast<int>(all.size()) - published, all.data() + published);
        q.Send();
        q.pollMessage(&r);
        EXPECT_EQ(r.got, (std::vector<Message>{first, second}));
        EXPECT_FALSE(q.messageIncomplete);
        EXPECT_TRUE(q.isEmpty());
    }
}

// A receiver that misbehaves on handle 1 and records everything else.
struct ReceiverCase
{
    const char* name;
    unsigned readBytes;  // bytes it reads of the 16-byte payload of handle 1
    bool result;

    friend void PrintTo(const ReceiverCase& c, std::ostream* os) { *os << c.name; }
};

class FaultyReceiver : public ::testing::TestWithParam<ReceiverCase>
{
};

TEST_P(FaultyReceiver, LaterRecordsStayIntact)
{
    const auto& c = GetParam();
    const Message victim = message(1, "bad", pattern(16, 5));
    const std::vector<Message> after = {message(2, "ok2", pattern(8, 6)), message(3, "ok3", {}),
                                        message(4, "ok4", pattern(30, 7))};

    struct User : interThreadQueUser
    {
        // A local struct cannot use the test's local variables, so the case is handed over by
        // pointer and must be set before the poll.
        const ReceiverCase* c = nullptr;
        Bytes victimRead;
        Recorder rest;
        bool onQueMessageReady(int handle, int msgId, my_input_stream& stream) override
        {
            if (handle != 1)
                return rest.onQueMessageReady(handle, msgId, stream);
            // The 0xAA fill differs from the zeros expected past the payload, so bytes that Read()
            // leaves untouched show up as a mismatch.
            victimRead.assign(c->readBytes, 0xAA);
            if (c->readBytes > 0)
                stream.Read(victimRead.data(), c->readBytes);
            return c->result;
        }
    } user;
    user.c = &c;

    interThreadQue q(256);
    ASSERT_TRUE(writeRecord(q, victim));
    for (const auto& m : after)
        ASSERT_TRUE(writeRecord(q, m));
    q.Send();
    q.pollMessage(&user);

    EXPECT_EQ(user.rest.got, after);
    EXPECT_TRUE(q.isEmpty());

    // What it read is the payload, then zeros past its end.
    Bytes expected = victim.payload;
    // Cuts or extends the 16-byte payload to the amount read: 5 keeps the first five bytes, 40
    // appends 24 zeros.
    expected.resize(c.readBytes, 0);
    EXPECT_EQ(user.victimRead, expected);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, FaultyReceiver,
                         ::testing::Values(ReceiverCase{"RefusesUnread", 0, false},
                                           ReceiverCase{"AcceptsUnread", 0, true},
                                           ReceiverCase{"ReadsTooLittle", 5, true},
                                           ReceiverCase{"ReadsExactly", 16, true},
                                           ReceiverCase{"ReadsTooMuch", 40, true},
                                           ReceiverCase{"ReadsPartThenRefuses", 9, false},
                                           ReceiverCase{"ReadsTooMuchThenRefuses", 24, false}),
                         caseName<ReceiverCase>);

TEST(InterThreadQue, ImpossibleSizeDropsThePublishedBytesAndReadingResumes)
{
    // Ring capacity 256: the largest payload it can carry is 255 - 12 = 243.
    for (int32_t badSize : {-1, INT_MIN, 244, 1000, INT_MAX})
    {
        SCOPED_TRACE(badSize);
        interThreadQue q(256);
        const Message before = message(1, "bef", pattern(10, 1));
        const Message lost = message(2, "los", pattern(10, 2));
        const Message later = message(3, "aft", pattern(10, 3));

        ASSERT_TRUE(writeRecord(q, before));
        // With a size like this the start of the next record cannot be worked out, so the queue is
        // expected to give up everything published so far, including the well-formed record behind
        // it. The value 244 is the smallest that is too large; the record in front is still
        // delivered.
        writeRaw(q, 9, my_msg_que_output_stream::packId("bad"), badSize, pattern(20, 4));
        ASSERT_TRUE(writeRecord(q, lost));  // published with the damage: dropped with it
        q.Send();

        Recorder r;
        q.pollMessage(&r);
        EXPECT_EQ(r.got, std::vector<Message>{before});
        EXPECT_TRUE(q.isEmpty());
        EXPECT_FALSE(q.messageIncomplete);

        ASSERT_TRUE(writeRecord(q, later));
        q.Send();
        q.pollMessage(&r);
        EXPECT_EQ(r.got, (std::vector<Message>{before, later}));
    }
}

// Hand-made multi-part sequences, each followed by one ordinary record.
struct Piece
{
    int32_t handle;
    int32_t id;
    int32_t size;
    Bytes payload;
};

// Builds in memory the same layout that writeRecord puts in a ring, with the integers in the
// machine's own byte order. This is what the chunks of a transfer are cut from.
Bytes serialised(const Message& m)
{
    Bytes b = queue_test::int32Bytes(m.handle);
    const Bytes id = queue_test::int32Bytes(m.id);
    const Bytes size = queue_test::int32Bytes(static_cast<int32_t>(m.payload.size()));
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), size.begin(), size.end());
    b.insert(b.end(), m.payload.begin(), m.payload.end());
    return b;
}

// The total counts the inner header too: 52 for a 40-byte payload, and 12 is the least that can
// describe a message.
Piece mpar(int32_t total) { return {-99, kMpar, 4, queue_test::int32Bytes(total)}; }

// Cuts count bytes starting at from, so 10 and 30 give bytes 10 to 39. The range must lie inside
// the record, since the iterators are not checked.
Piece mpck(const Bytes& record, size_t from, size_t count)
{
    Bytes part(record.begin() + static_cast<std::ptrdiff_t>(from),
               record.begin() + static_cast<std::ptrdiff_t>(from + count));
    return {-99, kMpck, static_cast<int32_t>(count), part};
}

// These constants build on one another and are initialised in the order they are declared, so each
// message must stay above its serialised record.
const Message kBig = message(5, "big", pattern(40, 8));
const Bytes kBigRecord = serialised(kBig);  // 52 bytes
const Message kEmpty = message(6, "emp", {});
const Bytes kEmptyRecord = serialised(kEmpty);

struct MultipartCase
{
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Message> delivered;  // before the ordinary record

    friend void PrintTo(const MultipartCase& c, std::ostream* os) { *os << c.name; }
};

class MultipartReceive : public ::testing::TestWithParam<MultipartCase>
{
};

// A transfer ends when the total is reached or when a chunk would exceed it. In ChunkPastTheTotal,
// 40 + 40 passes 52, so the transfer is dropped and the final 12 bytes, which would have completed
// the first chunk, belong to nothing. A new start record discards what an unfinished transfer had
// gathered. Transport records themselves must not reach the receiver, even with an unknown id.
TEST_P(MultipartReceive, DeliversWholeMessagesAndSkipsDamage)
{
    const auto& c = GetParam();
    // writeRaw does not look at the free space, so the ring has to be large enough for a whole
    // sequence.
    interThreadQue q(4096);
    for (const Piece& p : c.pieces)
        writeRaw(q, p.handle, p.id, p.size, p.payload);
    const Message ordinary = message(7, "ord", pattern(9, 9));
    ASSERT_TRUE(writeRecord(q, ordinary));
    q.Send();

    Recorder r;
    q.pollMessage(&r);
    std::vector<Message> expected = c.delivered;
    expected.push_back(ordinary);
    EXPECT_EQ(r.got, expected);
    EXPECT_TRUE(q.isEmpty());
    // Nothing of a finished or broken transfer stays behind.
    EXPECT_TRUE(q.multipartBuffer.empty());
    EXPECT_EQ(q.multipartChunkCount, 0);
    EXPECT_EQ(q.multipartReceived, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MultipartReceive,
    ::testing::Values(
        MultipartCase{"ThreeChunks", {mpar(52), mpck(kBigRecord, 0, 10), mpck(kBigRecord, 10, 30), mpck(kBigRecord, 40, 12)}, {kBig}},
        MultipartCase{"OneChunk", {mpar(52), mpck(kBigRecord, 0, 52)}, {kBig}},
        MultipartCase{"EmptyPayload", {mpar(12), mpck(kEmptyRecord, 0, 12)}, {kEmpty}},
        MultipartCase{"ZeroLengthChunkInside", {mpar(52), mpck(kBigRecord, 0, 20), mpck(kBigRecord, 20, 0), mpck(kBigRecord, 20, 32)}, {kBig}},
        MultipartCase{"OrphanChunk", {mpck(kBigRecord, 0, 52)}, {}},
        MultipartCase{"OrphanEmptyChunk", {mpck(kBigRecord, 0, 0)}, {}},
        MultipartCase{"ChunkPastTheTotal", {mpar(52), mpck(kBigRecord, 0, 40), mpck(kBigRecord, 0, 40), mpck(kBigRecord, 40, 12)}, {}},
        MultipartCase{"BrokenThenWhole", {mpar(30), mpck(kBigRecord, 0, 31), mpar(52), mpck(kBigRecord, 0, 52)}, {kBig}},
        MultipartCase{"RestartedTransfer", {mpar(52), mpck(kBigRecord, 0, 20), mpar(52), mpck(kBigRecord, 0, 52)}, {kBig}},
        MultipartCase{"NegativeTotal", {mpar(-5), mpck(kBigRecord, 0, 52)}, {}},
        MultipartCase{"ZeroTotal", {mpar(0), mpck(kBigRecord, 0, 0)}, {}},
        MultipartCase{"TotalBelowHeader", {mpar(11), mpck(kBigRecord, 0, 11)}, {}},
        MultipartCase{"TotalAboveBound", {mpar(interThreadQue::maxMultipartLength + 1), mpck(kBigRecord, 0, 52)}, {}},
        MultipartCase{"StartWithoutTotal", {Piece{-99, kMpar, 0, {}}, mpck(kBigRecord, 0, 52)}, {}},
        MultipartCase{"StartWithExtraBytes", {Piece{-99, kMpar, 8, {52, 0, 0, 0, 1, 2, 3, 4}}, mpck(kBigRecord, 0, 52)}, {kBig}},
        MultipartCase{"UnknownIdOnTransportHandle", {Piece{-99, my_msg_que_output_stream::packId("XXXX"), 6, pattern(6, 1)}}, {}}),
    caseName<MultipartCase>);

TEST(InterThreadQue, InnerMessageReadsFromItsPayload)
{
    // The receiver of a reassembled message sees the payload from byte 12 and
    // zeros past its end, like any record.
    interThreadQue q(4096);
    const Message inner = message(-4, "txt", {});
    // The inner header says size 0 although eight payload bytes are appended below. The text must
    // arrive all the same, so that field does not limit what the receiver can read.
    Bytes record = serialised(inner);
    {
        Bytes payload(8);
        memory_output_stream out(payload);
        out << std::string("abcd");
        record.insert(record.end(), payload.begin(), payload.end());
    }
    writeRaw(q, -99, kMpar, 4, queue_test::int32Bytes(static_cast<int32_t>(record.size())));
    writeRaw(q, -99, kMpck, static_cast<int32_t>(record.size()), record);
    q.Send();

    struct User : interThreadQueUser
    {
        std::string text;
        // Starts at a value other than 0, so the zero expected at the end must come from the read
        // past the payload.
        int32_t tail = -1;
        int handle = 0;
        bool onQueMessageReady(int h, int, my_input_stream& stream) override
        {
            handle = h;
            stream >> text >> tail;
            return true;
        }
    } user;
    q.pollMessage(&user);
    EXPECT_EQ(user.handle, -4);
    EXPECT_EQ(user.text, "abcd");
    EXPECT_EQ(user.tail, 0);
}

TEST(InterThreadQue, ResetForgetsAPendingHeader)
{
    interThreadQue q(128);
    // Announces 50 payload bytes but supplies 10, so the poll takes the header and then waits for
    // the other 40.
    writeRaw(q, 1, 2, 50, pattern(10, 1));
    q.Send();
    Recorder r;
    q.pollMessage(&r);
    ASSERT_TRUE(q.messageIncomplete);

    q.Reset();
    EXPECT_FALSE(q.messageIncomplete);
    EXPECT_EQ(q.pendingSize, 0);
    EXPECT_TRUE(q.isEmpty());

    // Takes 17 bytes in all. Had the old size of 50 survived the reset, they would be held back as
    // part of its payload and nothing would be delivered.
    const Message m = message(3, "new", pattern(5, 2));
    ASSERT_TRUE(writeRecord(q, m));
    q.Send();
    q.pollMessage(&r);
    EXPECT_EQ(r.got, std::vector<Message>{m});
}

TEST(InterThreadQue, WithoutReceiverRecordsAreSkipped)
{
    interThreadQue q(128);
    ASSERT_TRUE(writeRecord(q, message(1, "a", pattern(7, 1))));
    ASSERT_TRUE(writeRecord(q, message(2, "b", pattern(0, 1))));
    q.Send();
    // A null receiver is allowed: headers and payloads are still consumed, including the record
    // without a payload, so the ring does not fill up.
    q.pollMessage(nullptr);
    EXPECT_TRUE(q.isEmpty());
    EXPECT_FALSE(q.messageIncomplete);
}

} // namespace
