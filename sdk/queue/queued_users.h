#pragma once
// Paced sending from many objects into one queue, on the writing thread.
//
// Objects with something to send join a waiting list; each call services as
// many as the elapsed frames allow, and the per-client interval adapts every
// round so that the whole list is serviced about once per round. A message
// that can never fit into the ring goes out in chunks on handle -99.

#include "sdk/queue/lock_free_fifo.h"
#include "sdk/queue/streams.h"

#include <cstdint>
#include <vector>

namespace zmpi::hosting
{

class QueClient
{
public:
    virtual ~QueClient() = default;

    // Payload size of the message it wants to send now.
    virtual int queryQueMessageLength(int availableBytes) = 0;
    // Writes one whole record: handle, id, size = messageLength, payload.
    virtual void getQueMessage(my_output_stream& stream, int messageLength) = 0;

    // Waiting-list links, kept by QueuedUsers and its owner.
    QueClient* next = nullptr;
    bool inList = false;
    bool requested = false;
};

class QueuedUsers
{
public:
    static constexpr int headerLength = 12;
    // Room a multi-part transfer always leaves free for other messages.
    static constexpr int safetyZoneLength = 50 * headerLength;

    // The client asks for service; it joins the tail unless already waiting.
    void Request(QueClient* client);
    // Forgets the list when the graph holding the clients is rebuilt.
    void ClearWaiters();

    // Writing thread, after each block. True when it wrote anything.
    bool ServiceWaitersIncremental(IWriteableQue* queue, int sampleFrames);

    void startMultiPartSend(QueClient* client, my_output_stream& stream, int messageLength);
    bool MultiPart_send(my_output_stream& stream, int freeSpace);

    int32_t period = 500;
    QueClient* head = nullptr;
    QueClient* tail = nullptr;
    QueClient* current = nullptr;
    int32_t accumulatedFrames = 0;
    int32_t interval = 100;
    int32_t remainderFrames = 0;
    int32_t servicedCount = 0;

    std::vector<unsigned char> sendBuffer;
    int32_t multipartState = 0;
    uint64_t sendPosition = 0;

private:
    void endRound();
};

} // namespace zmpi::hosting
