/*
 * Moves typed values as raw bytes between callers and either a queue or a vector. The operators
 * turn values into Write or Read calls that the concrete streams implement, with a 32-bit count
 * ahead of text and byte vectors. When reading, available() bounds both the counts accepted and
 * the bytes taken, so short input yields zeros or empty values. Nothing in the stream marks a
 * type, so a reader must ask for the same types in the same order as the writer.
 */
#include "sdk/queue/streams.h"

#include <algorithm>
#include <cstring>

namespace zmpi::hosting
{

// --- my_output_stream ---

void my_output_stream::writeCounted(const void* bytes, size_t count)
{
    const auto n = static_cast<int32_t>(count);
    *this << n;
    if (n > 0)
        Write(bytes, static_cast<unsigned>(n));
}

my_output_stream& my_output_stream::operator<<(const std::string& text)
{
    writeCounted(text.data(), text.size());
    return *this;
}

my_output_stream& my_output_stream::operator<<(const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == 4, "wide text travels as 32-bit characters");
    const auto n = static_cast<int32_t>(text.size());
    *this << n;
    if (n > 0)
        Write(text.data(), static_cast<unsigned>(n) * 4u);
    return *this;
}

// --- my_input_stream ---

int32_t my_input_stream::readCount(int64_t elementSize)
{
    int32_t count = 0;
    *this >> count;
    // Multiplied in 64 bits so that a large count cannot wrap. With 10 bytes left, 3 wide
    // characters need 12 and are refused; the count itself stays consumed.
    if (count < 0 || static_cast<int64_t>(count) * elementSize > available())
        return 0;
    return count;
}

my_input_stream& my_input_stream::operator>>(std::string& text)
{
    const int32_t count = readCount(1);
    text.assign(static_cast<size_t>(count), '\0');
    if (count > 0)
        Read(text.data(), static_cast<unsigned>(count));
    return *this;
}

my_input_stream& my_input_stream::operator>>(std::wstring& text)
{
    const int32_t count = readCount(4);
    text.assign(static_cast<size_t>(count), L'\0');
    if (count > 0)
        Read(text.data(), static_cast<unsigned>(count) * 4u);
    return *this;
}

// --- queue streams ---

my_msg_que_output_stream::my_msg_que_output_stream(IWriteableQue* queue, int32_t handle, const char* msgId)
    : queue(queue)
{
    if (msgId)
        *this << handle << packId(msgId);
}

void my_msg_que_output_stream::Write(const void* bytes, unsigned length)
{
    queue->pushString(static_cast<int>(length), static_cast<const unsigned char*>(bytes));
}

my_msg_que_input_stream::my_msg_que_input_stream(IWriteableQue* queue)
    : queue(queue)
    , remaining(-1)
{
}

// A negative limit becomes 0, because a negative remaining would mean no limit.
my_msg_que_input_stream::my_msg_que_input_stream(IWriteableQue* queue, int32_t limit)
    : queue(queue)
    , remaining(std::max<int32_t>(limit, 0))
{
}

int64_t my_msg_que_input_stream::available()
{
    const int64_t ready = queue->readyBytes();
    // Either bound can be the smaller: a limit of 100 with 40 bytes ready gives 40.
    return remaining < 0 ? ready : std::min(remaining, ready);
}

void my_msg_que_input_stream::Read(void* destination, unsigned length)
{
    const int64_t take = std::min<int64_t>(length, available());
    if (take > 0)
        queue->popString(static_cast<int>(take), destination);
    if (take < length)
        std::memset(static_cast<unsigned char*>(destination) + take, 0, length - static_cast<size_t>(take));
    // take is at most remaining, so a limit stops at 0 and does not slip into the unlimited state.
    if (remaining >= 0)
        remaining -= take;
}

// --- memory streams ---

memory_output_stream::memory_output_stream(std::vector<unsigned char>& buffer, uint64_t position)
    : buffer(buffer)
    , pos(position)
{
}

void memory_output_stream::Write(const void* bytes, unsigned length)
{
    // Compared before subtracting because both are unsigned: position 12 in a 10-byte vector would
    // wrap to a huge room.
    const uint64_t room = pos < buffer.size() ? buffer.size() - pos : 0;
    const auto take = static_cast<size_t>(std::min<uint64_t>(length, room));
    if (take > 0)
        std::memcpy(buffer.data() + pos, bytes, take);
    // Advances by what was stored, not by what was asked.
    pos += take;
}

memory_input_stream::memory_input_stream(const std::vector<unsigned char>& buffer, uint64_t position)
    : buffer(buffer)
    , pos(position)
{
}

int64_t memory_input_stream::available()
{
    return pos < buffer.size() ? static_cast<int64_t>(buffer.size() - pos) : 0;
}

void memory_input_stream::Read(void* destination, unsigned length)
{
    auto* out = static_cast<unsigned char*>(destination);
    const auto take = static_cast<size_t>(std::min<int64_t>(length, available()));
    if (take > 0)
        std::memcpy(out, buffer.data() + pos, take);
    if (take < length)
        std::memset(out + take, 0, length - take);
    pos += take;
}

} // namespace zmpi::hosting
