// Records per second through the message queue: one thread writes records as
// fast as the ring has room, the benchmark thread polls them.

#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/streams.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using namespace zmpi::hosting;

// Counts records and reads each payload out, so the copy from the ring is part of the cost.
// `maxPayload` must cover the largest record, since the read does not check the buffer's size.
class CountingReader : public interThreadQueUser
{
public:
    explicit CountingReader(size_t maxPayload)
        : buffer(maxPayload)
    {
    }

    // Called from pollMessage on the benchmark thread, so `received` needs no atomic.
    bool onQueMessageReady(int, int, my_input_stream& stream) override
    {
        const auto n = static_cast<unsigned>(stream.available());
        stream.Read(buffer.data(), n);
        benchmark::DoNotOptimize(buffer.data());
        ++received;
        return true;
    }

    std::vector<unsigned char> buffer;
    int64_t received = 0;
};

void BM_QueueRecords(benchmark::State& state)
{
    const auto payloadSize = static_cast<int32_t>(state.range(0));
    constexpr int64_t batch = 1000;

    // A batch of the largest records takes 1000 * (12 + 4096) = 4108000 bytes, less than this
    // size.
    interThreadQue q(5242880);
    // The producer writes up to `allowed` records, so each iteration moves
    // exactly one batch through the ring.
    std::atomic<int64_t> allowed{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        const std::vector<unsigned char> payload(static_cast<size_t>(payloadSize), 0x5A);
        int64_t written = 0;
        while (!stop.load(std::memory_order_relaxed))
        {
            // Waits when the batch is used up or the ring lacks room for a whole record. The 12
            // bytes are what a record takes besides its payload, the length written below among
            // them.
            if (written == allowed.load(std::memory_order_acquire) || q.freeSpace() < 12 + payloadSize)
            {
                std::this_thread::yield();
                continue;
            }
            my_msg_que_output_stream out(&q, static_cast<int32_t>(written), "bnch");
            out << payloadSize;
            if (payloadSize > 0)
                out.Write(payload.data(), static_cast<unsigned>(payloadSize));
            q.Send();
            ++written;
        }
    });

    CountingReader reader(static_cast<size_t>(payloadSize));
    for (auto _ : state)
    {
        // fetch_add returns the old total, so the targets run 1000, 2000 and so on, in step with
        // the running count in the reader.
        const int64_t target = allowed.fetch_add(batch, std::memory_order_release) + batch;
        while (reader.received < target)
            q.pollMessage(&reader);
    }
    // The producer never blocks, so it sees the flag. It must be joined before the queue and the
    // atomics it refers to go out of scope.
    stop = true;
    producer.join();

    state.SetItemsProcessed(reader.received);
    state.SetBytesProcessed(reader.received * (12 + payloadSize));
}

// Wall time, because the work is shared with the producer, whose CPU time the benchmark thread's
// clock would miss.
BENCHMARK(BM_QueueRecords)->Arg(0)->Arg(16)->Arg(256)->Arg(4096)->UseRealTime();

} // namespace
