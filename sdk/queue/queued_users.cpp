/*
 * Shares one queue among waiting clients, paced by elapsed frames. Request appends a client, and
 * ServiceWaitersIncremental walks current along the list while serviced clients stay linked in
 * front of it. endRound later unlinks them, appends those that asked again and retunes the
 * interval. While a multi-part transfer is open, each service call only tries to send its next
 * chunk, and the other clients and the frame counters wait.
 */
#include "sdk/queue/queued_users.h"

#include "sdk/queue/inter_thread_que.h"

#include <algorithm>
#include <limits>

namespace zmpi::hosting
{

namespace
{
// A message fits now when its payload plus this margin fits the free space,
// and can never fit when payload plus margin exceeds the ring.
constexpr int64_t fitMargin = 108;
// Free space needed to announce a transfer.
constexpr int64_t minimumFreeForTransfer = 97;

int clampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

void QueuedUsers::Request(QueClient* client)
{
    // Set even for a client already listed, so that endRound can queue it again after its service.
    client->requested = true;
    if (client->inList)
        return;

    if (tail)
    {
        tail->next = client;
    }
    else
    {
        head = client;
        // Only an empty list sets current here. If all listed clients have been serviced, current
        // stays null and a newcomer waits for endRound.
        current = client;
    }
    tail = client;
    client->next = nullptr;
    client->inList = true;
}

void QueuedUsers::ClearWaiters()
{
    // Only the list's own state is cleared. Clients keep their inList flag, and Request will not
    // append one that still has it set.
    head = nullptr;
    tail = nullptr;
    current = nullptr;
    accumulatedFrames = 0;
    servicedCount = 0;
}

bool QueuedUsers::ServiceWaitersIncremental(IWriteableQue* queue, int sampleFrames)
{
    const int free = queue->freeSpace();
    const int total = queue->totalSpace();
    my_msg_que_output_stream stream(queue, 0, nullptr);

    if (multipartState >= 1)
    {
        if (!MultiPart_send(stream, free))
            return false;
        queue->Send();
        return true;
    }

    interval = std::max(interval, 1);
    accumulatedFrames += sampleFrames;
    // Leftover frames carry over: 256 frames plus a remainder of 30 at interval 100 allow 2
    // clients and leave 86.
    const int t = sampleFrames + remainderFrames;
    const int n = t / interval;
    remainderFrames = t % interval;

    bool wrote = false;
    bool transferStarted = false;
    int64_t remaining = free;
    for (int i = 0; current && i < n; ++i)
    {
        QueClient* client = current;
        const int length = client->queryQueMessageLength(clampToInt(remaining - headerLength));

        // With a total space of 999, a payload of 891 can still go as an ordinary record, while
        // 892 needs a transfer.
        if (length + fitMargin > total)
        {
            // One transfer at a time, and only with room for its announcement.
            if (remaining < minimumFreeForTransfer || transferStarted)
                break;
            startMultiPartSend(client, stream, length);
            transferStarted = true;
        }
        else if (length + fitMargin > remaining)
        {
            break;  // stays current, tried again next call
        }
        else
        {
            client->getQueMessage(stream, length);
        }
        wrote = true;

        client->requested = false;
        current = client->next;
        ++servicedCount;
        // For a transfer the full message length is subtracted although only the announcement is
        // written. That leaves at most 95 bytes, so the next client ends the loop.
        remaining -= headerLength + static_cast<int64_t>(length);
    }

    if (accumulatedFrames > period)
        endRound();

    if (!wrote)
        return false;
    queue->Send();
    return true;
}

void QueuedUsers::endRound()
{
    period = std::max(period, 1);
    accumulatedFrames %= period;

    // The serviced clients are the first ones of the list; those that asked
    // again since join the tail anew.
    const int k = servicedCount;
    // The bound k stops the loop before it reaches clients that it has itself appended again.
    for (int i = 0; i < k && head; ++i)
    {
        QueClient* client = head;
        head = client->next;
        if (!head)
            tail = nullptr;
        client->next = nullptr;
        client->inList = false;
        if (client->requested)
            Request(client);
    }

    int m = 0;
    for (const QueClient* c = head; c; c = c->next)
        ++m;

    servicedCount = 0;
    if (!current)
        current = head;
    // The new interval is averaged with the old one to soften jumps. With period 500 and k + m =
    // 5, the divisor is raised to 10, giving 50, and an old interval of 100 becomes 75.
    interval = (std::max(period / std::max(10, k + m), 1) + interval) / 2;
}

void QueuedUsers::startMultiPartSend(QueClient* client, my_output_stream& stream, int messageLength)
{
    // The receiver refuses larger announcements; the message cannot travel.
    if (messageLength < 0 || messageLength > interThreadQue::maxMultipartLength - headerLength)
        return;

    const int32_t total = headerLength + messageLength;
    sendBuffer.assign(static_cast<size_t>(total), 0);
    memory_output_stream memoryStream(sendBuffer);
    // The buffer receives the complete record with its own header, because the receiver takes the
    // handle and id from the reassembled bytes.
    client->getQueMessage(memoryStream, messageLength);

    stream << interThreadQue::multipartHandle << interThreadQue::multipartStartId << int32_t{4} << total;
    multipartState = 1;
    sendPosition = 0;
}

bool QueuedUsers::MultiPart_send(my_output_stream& stream, int freeSpace)
{
    // More than 1200 free bytes are required, which also keeps the unsigned room below from
    // wrapping.
    if (multipartState < 1 || freeSpace <= 2 * safetyZoneLength)
        return false;

    // Header included, the chunk leaves the safety zone free.
    const uint64_t unsent = sendBuffer.size() - sendPosition;
    // With 2000 bytes free, the chunk may hold 2000 - 600 - 12 = 1388.
    const auto room = static_cast<uint64_t>(freeSpace - safetyZoneLength - headerLength);
    const auto chunk = static_cast<int32_t>(std::min(unsent, room));

    stream << interThreadQue::multipartHandle << interThreadQue::multipartChunkId << chunk;
    stream.Write(sendBuffer.data() + sendPosition, static_cast<unsigned>(chunk));

    sendPosition += static_cast<uint64_t>(chunk);
    if (sendPosition < sendBuffer.size())
    {
        // The value counts upwards, but the code only tests whether it is at least 1.
        ++multipartState;
    }
    else
    {
        multipartState = 0;
        sendPosition = 0;
        std::vector<unsigned char>().swap(sendBuffer);
    }
    return true;
}

} // namespace zmpi::hosting
