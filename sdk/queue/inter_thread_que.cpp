/*
 * Reading side of the queue: pollMessage takes a header off the ring, waits until its payload is
 * ready, then passes the record through processPending to ProcessMessage. There it goes straight
 * to the user or into the multi-part buffer, which is delivered once full. The pending fields
 * outlive a call, because a header that has been popped cannot be read again.
 */
#include "sdk/queue/inter_thread_que.h"

#include <cstring>
#include <new>

namespace zmpi::hosting
{

interThreadQue::interThreadQue(int size)
    : fifo(size)
{
}

void interThreadQue::Reset()
{
    fifo.Reset();
    messageIncomplete = false;
    pendingHandle = 0;
    pendingId = 0;
    pendingSize = 0;
}

void interThreadQue::pollMessage(interThreadQueUser* user)
{
    if (messageIncomplete)
    {
        // The header was consumed by an earlier call, so only the payload is awaited.
        if (fifo.readyBytes() < pendingSize)
            return;
        messageIncomplete = false;
        processPending(user);
    }

    while (fifo.readyBytes() >= headerLength)
    {
        int32_t header[3];
        fifo.popString(headerLength, header);
        pendingHandle = header[0];
        pendingId = header[1];
        pendingSize = header[2];

        // A header and payload must fit the ring together: with a total space of 999, the largest
        // accepted payload is 987. A larger one could never become ready and would stall reading
        // for good.
        if (pendingSize < 0 || pendingSize > fifo.totalSpace() - headerLength)
        {
            fifo.discard(fifo.readyBytes());
            pendingSize = 0;
            return;
        }

        if (fifo.readyBytes() < pendingSize)
        {
            messageIncomplete = true;
            return;
        }
        processPending(user);
    }
}

void interThreadQue::processPending(interThreadQueUser* user)
{
    my_msg_que_input_stream stream(&fifo, pendingSize);
    ProcessMessage(user, stream);
}

void interThreadQue::ProcessMessage(interThreadQueUser* user, my_msg_que_input_stream& stream)
{
    if (pendingHandle != multipartHandle)
    {
        if (user)
            user->onQueMessageReady(pendingHandle, pendingId, stream);
    }
    else if (pendingId == multipartStartId)
    {
        int32_t total = 0;
        stream >> total;
        startMultipart(total);
    }
    else if (pendingId == multipartChunkId)
    {
        takeChunk(user, stream);
    }

    // Refused, unknown, or read only in part: the rest of the payload goes.
    fifo.discard(stream.unread());
}

void interThreadQue::startMultipart(int32_t total)
{
    dropMultipart();
    // A total under 12 could not hold the inner header that takeChunk reads from the finished
    // buffer.
    if (total < headerLength || total > maxMultipartLength)
        return;  // the chunks that follow find no transfer and are skipped

    try
    {
        multipartBuffer.assign(static_cast<size_t>(total), 0);
    }
    catch (const std::bad_alloc&)
    {
        dropMultipart();
        return;
    }
    // A count of at least 1 marks an open transfer; 0 makes takeChunk refuse chunks.
    multipartChunkCount = 1;
}

void interThreadQue::takeChunk(interThreadQueUser* user, my_input_stream& stream)
{
    const auto chunk = static_cast<uint64_t>(pendingSize);
    // With 1000 bytes announced and 900 received, a chunk of 101 abandons the transfer, while one
    // of 100 completes it.
    if (multipartChunkCount < 1 || multipartReceived + chunk > multipartBuffer.size())
    {
        // Not part of an announced transfer.
        dropMultipart();
        return;
    }

    if (chunk > 0)
        stream.Read(multipartBuffer.data() + multipartReceived, static_cast<unsigned>(chunk));
    multipartReceived += chunk;
    ++multipartChunkCount;

    if (multipartReceived < multipartBuffer.size())
        return;

    int32_t handle = 0;
    int32_t id = 0;
    std::memcpy(&handle, multipartBuffer.data(), 4);
    std::memcpy(&id, multipartBuffer.data() + 4, 4);
    // The handle and id were copied out above, so the stream starts at byte 12, after the inner
    // header.
    memory_input_stream inner(multipartBuffer, headerLength);
    if (user)
        user->onQueMessageReady(handle, id, inner);
    dropMultipart();
}

void interThreadQue::dropMultipart()
{
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<unsigned char>().swap(multipartBuffer);
    multipartChunkCount = 0;
    multipartReceived = 0;
}

} // namespace zmpi::hosting
