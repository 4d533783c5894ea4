#pragma once
// Helpers shared by the queue tests: deterministic payloads, record writers
// and a receiver that keeps what it was given.

#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/streams.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace queue_test
{
using namespace zmpi::hosting;

using Bytes = std::vector<unsigned char>;

inline Bytes pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (size_t j = 0; j < n; ++j)
        b[j] = static_cast<unsigned char>(seed * 131u + j * 7u + (j >> 8));
    return b;
}

struct Message
{
    int handle = 0;
    int id = 0;
    Bytes payload;

    bool operator==(const Message&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Message& m)
    {
        return os << "{handle " << m.handle << ", id 0x" << std::hex << m.id << std::dec << ", "
                  << m.payload.size() << " bytes}";
    }
};

inline Message message(int handle, const char* id, Bytes payload)
{
    return {handle, my_msg_que_output_stream::packId(id), std::move(payload)};
}

// One record as every sender writes it; false (nothing written) when it does
// not fit now.
inline bool writeRecord(IWriteableQue& q, const Message& m)
{
    const auto size = static_cast<int32_t>(m.payload.size());
    if (q.freeSpace() < 12 + size)
        return false;
    my_msg_que_output_stream out(&q, 0, nullptr);
    out << int32_t{m.handle} << int32_t{m.id} << size;
    if (size > 0)
        out.Write(m.payload.data(), static_cast<unsigned>(size));
    return true;
}

// A header followed by whatever payload bytes are given, size field as given.
inline void writeRaw(IWriteableQue& q, int32_t handle, int32_t id, int32_t size, const Bytes& payload = {})
{
    my_msg_que_output_stream out(&q, 0, nullptr);
    out << handle << id << size;
    if (!payload.empty())
        out.Write(payload.data(), static_cast<unsigned>(payload.size()));
}

inline Bytes int32Bytes(int32_t v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Reads every payload whole and accepts it.
class Recorder : public interThreadQueUser
{
public:
    bool onQueMessageReady(int handle, int msgId, my_input_stream& stream) override
    {
        Message m{handle, msgId, Bytes(static_cast<size_t>(stream.available()))};
        if (!m.payload.empty())
            stream.Read(m.payload.data(), static_cast<unsigned>(m.payload.size()));
        got.push_back(std::move(m));
        return true;
    }

    std::vector<Message> got;
};

} // namespace queue_test
