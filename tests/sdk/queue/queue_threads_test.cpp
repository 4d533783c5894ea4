/*
 * Runs one writer thread against one reader thread over a single ring and checks that small
 * records, and messages larger than the ring itself, arrive complete and in order. Both sides
 * compute sizes and payload bytes from the message index, so the expected content never has to be
 * passed between the threads. The list of waiting clients belongs to the writer and the checker to
 * the reader. The writer is joined before the final checks read the results.
 */
#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/queued_users.h"
#include "sdk/queue/streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zmpi::hosting;

constexpr int kRingSize = 5242880;
constexpr int kSmallRecords = 60000;
constexpr int kBigMessages = 4;

// Payload sizes: mostly small, now and then a record of about 1 MB.
int32_t smallSize(int i)
{
    // Twelve of the 60000 indices land here, the first being 4999 with 1004999 bytes.
    if (i % 5000 == 4999)
        return 1000000 + i;
    // Unsigned multiplication wraps by definition, so both threads get the same scattered sizes
    // from 0 to 2047. Index 0 gives size 0, which puts a record without payload into the stream.
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
    x ^= x >> 13;
    return static_cast<int32_t>(x % 2048u);
}

int32_t bigSize(int k) { return kRingSize + 1000 * k + 17; }

unsigned char payloadByte(int seed, size_t j)
{
    // j * 7 alone repeats every 256 bytes. Adding j >> 8 shifts each further block by one, so data
    // displaced by a whole block is noticed.
    return static_cast<unsigned char>(static_cast<uint32_t>(seed) * 131u + j * 7u + (j >> 8));
}

void fill(std::vector<unsigned char>& b, size_t n, int seed)
{
    b.resize(n);
    for (size_t j = 0; j < n; ++j)
        b[j] = payloadByte(seed, j);
}

// Sends the big messages, each one far larger than the ring.
class BigSender : public QueClient
{
public:
    int queryQueMessageLength(int) override { return bigSize(sent); }

    void getQueMessage(my_output_stream& stream, int messageLength) override
    {
        // The seed equals the handle, and the length was computed from the same value of sent. The
        // counter may therefore rise only after the record is written.
        fill(scratch, static_cast<size_t>(messageLength), -1000 - sent);
        stream << int32_t{-1000 - sent} << my_msg_que_output_stream::packId("big") << int32_t{messageLength};
        stream.Write(scratch.data(), static_cast<unsigned>(messageLength));
        ++sent;
    }

    int sent = 0;
    std::vector<unsigned char> scratch;
};

// Checks every message against what the producer must have sent, in order.
class Checker : public interThreadQueUser
{
public:
    bool onQueMessageReady(int handle, int msgId, my_input_stream& stream) override
    {
        // Small records use their index 0 and up as handle, big ones count down from -1000, so
        // handle -1003 is big message 3. Each kind has its own counter because small records may
        // arrive between the parts of a big one.
        const bool big = handle <= -1000;
        const int index = big ? -1000 - handle : handle;
        const int expectedIndex = big ? bigReceived : smallReceived;
        const int32_t size = big ? bigSize(index) : smallSize(index);
        const int32_t id = my_msg_que_output_stream::packId(big ? "big" : "sml");

        // The handle, the id and the size field are already consumed at this point, so only
        // payload bytes may be left in the stream.
        if (index != expectedIndex || msgId != id || stream.available() != size)
            fail("header of " + std::to_string(handle) + " expected index " + std::to_string(expectedIndex));

        buffer.resize(static_cast<size_t>(size));
        stream.Read(buffer.data(), static_cast<unsigned>(size));
        const int seed = big ? -1000 - index : index;
        for (size_t j = 0; j < buffer.size(); ++j)
            if (buffer[j] != payloadByte(seed, j))
            {
                fail("payload of " + std::to_string(handle) + " at byte " + std::to_string(j));
                break;
            }

        (big ? bigReceived : smallReceived) += 1;
        return true;
    }

    void fail(const std::string& what)
    {
        // Later errors are often consequences of the first, so just the first text is kept while
        // the count goes on.
        if (errors++ == 0)
            firstError = what;
    }

    int smallReceived = 0;
    int bigReceived = 0;
    int errors = 0;
    std::string firstError;
    std::vector<unsigned char> buffer;
};

TEST(QueueThreads, MixedStreamArrivesIntactAndInOrder)
{
    interThreadQue q(kRingSize);
    QueuedUsers users;
    BigSender bigSender;
    std::atomic<bool> stop{false};

    std::thread producer([&] {
        std::vector<unsigned char> payload;
        int small = 0;
        while (!stop.load(std::memory_order_relaxed))
        {
            // Spread the big messages over the stream of small ones.
            const int due = std::min(kBigMessages, small / (kSmallRecords / (kBigMessages + 1)));
            // One big message falls due per 12000 small ones: at 12000, 24000, 36000 and 48000.
            // The requested flag keeps the client from being queued again while it waits.
            if (!bigSender.requested && bigSender.sent < due)
                users.Request(&bigSender);

            // Called on every pass, even when no small record fits, because this call also moves a
            // running multipart transfer forward.
            users.ServiceWaitersIncremental(&q, 96);

            bool progressed = false;
            if (small < kSmallRecords)
            {
                const int32_t size = smallSize(small);
                // The 12 bytes are handle, id and size. The room is checked for the whole record
                // first, and Send follows only after the last byte, so the reader is not shown
                // half a record.
                if (q.freeSpace() >= 12 + size)
                {
                    fill(payload, static_cast<size_t>(size), small);
                    my_msg_que_output_stream out(&q, small, "sml");
                    out << size;
                    out.Write(payload.data(), static_cast<unsigned>(size));
                    q.Send();
                    ++small;
                    progressed = true;
                }
            }
            else if (bigSender.sent == kBigMessages && users.multipartState == 0)
            {
                // The sent counter already reaches 4 when the last message has been rendered into
                // the send buffer. The state must also be back at 0, or the remaining chunks would
                // never be written.
                return;
            }
            if (!progressed)
                std::this_thread::yield();
        }
    });

    // A bound on the whole run so that a fault fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    Checker checker;
    while (checker.smallReceived < kSmallRecords || checker.bigReceived < kBigMessages)
    {
        const int before = checker.smallReceived + checker.bigReceived;
        q.pollMessage(&checker);
        if (checker.smallReceived + checker.bigReceived == before)
        {
            // The clock is read just on passes that completed no message.
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::yield();
        }
    }
    // After a timeout the writer may still be waiting for room that nobody frees; without this
    // flag the join would block forever.
    stop = true;
    producer.join();

    EXPECT_EQ(checker.errors, 0) << checker.firstError;
    EXPECT_EQ(checker.smallReceived, kSmallRecords);
    EXPECT_EQ(checker.bigReceived, kBigMessages);
    // One more poll after the writer has ended shows that no surplus record was left in the ring.
    q.pollMessage(&checker);
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(checker.smallReceived, kSmallRecords);
}

} // namespace
