#pragma once
// The message queue between two threads: a byte ring that carries records
//   int32 handle, int32 four-character id, int32 payload size, payload
// and, on the reading thread, hands each complete record to a receiver.
// Records too large for the ring travel in pieces on handle -99: an "MPAR"
// record announces the total length, "MPCK" records carry the serialised
// record in order, and the receiver gets it as one message.

#include "sdk/queue/lock_free_fifo.h"
#include "sdk/queue/streams.h"

#include <cstdint>
#include <vector>

namespace zmpi::hosting
{

class interThreadQueUser
{
public:
    virtual ~interThreadQueUser() = default;

    // True when it read the payload, false when it did not take the message.
    // The stream ends with the payload; whatever is left unread is skipped.
    virtual bool onQueMessageReady(int handle, int msgId, my_input_stream& stream) = 0;
};

class interThreadQue : public InterThreadQueBase
{
public:
    static constexpr int32_t headerLength = 12;
    static constexpr int32_t multipartHandle = -99;
    static constexpr int32_t multipartStartId = my_msg_que_output_stream::packId("MPAR");
    static constexpr int32_t multipartChunkId = my_msg_que_output_stream::packId("MPCK");

    // Largest message a multi-part transfer may announce. Above it the
    // announcement is taken as damage, not as a reason to allocate.
    static constexpr int32_t maxMultipartLength = 256 * 1024 * 1024;

    explicit interThreadQue(int size);

    int totalSpace() override { return fifo.totalSpace(); }
    int freeSpace() override { return fifo.freeSpace(); }
    void pushString(int length, const unsigned char* bytes) override { fifo.pushString(length, bytes); }
    void Send() override { fifo.Send(); }
    void popString(int length, void* destination) override { fifo.popString(length, destination); }
    bool isEmpty() override { return fifo.isEmpty(); }
    int readyBytes() override { return fifo.readyBytes(); }
    void Reset() override;

    // Reading thread: delivers every complete record in order. A header whose
    // size is negative or more than the ring can carry means the framing is
    // lost: everything published so far is dropped, and reading starts again
    // with what the writer publishes next (writers publish whole records).
    void pollMessage(interThreadQueUser* user);

    // One record whose header is in the pending fields and whose payload is
    // ready; `stream` is limited to that payload, and the unread rest of it is
    // skipped afterwards.
    void ProcessMessage(interThreadQueUser* user, my_msg_que_input_stream& stream);

    lock_free_fifo fifo;

    bool messageIncomplete = false;
    int32_t pendingHandle = 0;
    int32_t pendingId = 0;
    int32_t pendingSize = 0;

    std::vector<unsigned char> multipartBuffer;
    int32_t multipartChunkCount = 0;
    uint64_t multipartReceived = 0;

private:
    void processPending(interThreadQueUser* user);
    void startMultipart(int32_t total);
    void takeChunk(interThreadQueUser* user, my_input_stream& stream);
    void dropMultipart();
};

} // namespace zmpi::hosting
