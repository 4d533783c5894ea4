#pragma once
// Byte streams that write and read queue records.
//
// Encodings, the same on every stream:
//   fixed-width values (int32, float, double, int64, bool, ...): their raw bytes
//   std::string:   int32 byte count, then the bytes (no terminator)
//   std::wstring:  int32 character count, then 4 bytes per character
//   byte vector:   int32 byte count, then the bytes

#include "sdk/queue/lock_free_fifo.h"
#include "sdk/text/conversion.h"

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace zmpi::hosting
{

template <typename T>
concept FixedWidthValue = std::is_arithmetic_v<T>;

template <typename T>
concept ByteElement = std::is_trivially_copyable_v<T> && sizeof(T) == 1 && !std::is_same_v<T, bool>;

class my_output_stream
{
public:
    virtual ~my_output_stream() = default;
    virtual void Write(const void* bytes, unsigned length) = 0;

    template <FixedWidthValue T>
    my_output_stream& operator<<(T value)
    {
        Write(&value, sizeof(T));
        return *this;
    }

    my_output_stream& operator<<(const std::string& text);
    my_output_stream& operator<<(const std::wstring& text);

    template <ByteElement T>
    my_output_stream& operator<<(const std::vector<T>& bytes)
    {
        writeCounted(bytes.data(), bytes.size());
        return *this;
    }

private:
    void writeCounted(const void* bytes, size_t count);
};

class my_input_stream
{
public:
    static constexpr int64_t unknownLength = std::numeric_limits<int64_t>::max();

    virtual ~my_input_stream() = default;
    virtual void Read(void* destination, unsigned length) = 0;

    // Bytes that can still be read, unknownLength when the stream cannot tell.
    // Counted values longer than this are refused rather than allocated.
    virtual int64_t available() { return unknownLength; }

    template <FixedWidthValue T>
    my_input_stream& operator>>(T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any non-zero byte is true; loading a stray byte as bool is undefined.
            unsigned char byte = 0;
            Read(&byte, 1);
            value = byte != 0;
        }
        else
        {
            Read(&value, sizeof(T));
        }
        return *this;
    }

    // A negative count, or one longer than the stream holds, gives an empty value.
    my_input_stream& operator>>(std::string& text);
    my_input_stream& operator>>(std::wstring& text);

    template <ByteElement T>
    my_input_stream& operator>>(std::vector<T>& bytes)
    {
        const int32_t count = readCount(1);
        bytes.assign(static_cast<size_t>(count), T{});
        if (count > 0)
            Read(bytes.data(), static_cast<unsigned>(count));
        return *this;
    }

private:
    // Reads an int32 count; 0 when it is negative or its elements of
    // `elementSize` bytes would run past the stream.
    int32_t readCount(int64_t elementSize);
};

// Writes straight into a queue. With an id the handle and the packed id are
// written at once; the caller adds the payload size and payload, then Send().
class my_msg_que_output_stream : public my_output_stream
{
public:
    my_msg_que_output_stream(IWriteableQue* queue, int32_t handle, const char* msgId);

    void Write(const void* bytes, unsigned length) override;

    // Up to four characters, the first in bits 24-31, stopping at the first NUL.
    static constexpr int32_t packId(const char* text) { return id_to_long(text); }

private:
    IWriteableQue* queue;
};

// Reads straight from a queue. With a limit it reads at most that many bytes
// (one record's payload): reads past it give zeros and leave the ring alone.
// Without a limit it never reads past the published bytes.
class my_msg_que_input_stream : public my_input_stream
{
public:
    explicit my_msg_que_input_stream(IWriteableQue* queue);
    my_msg_que_input_stream(IWriteableQue* queue, int32_t limit);

    void Read(void* destination, unsigned length) override;
    int64_t available() override;

    // Bytes of the limit not read yet; 0 without a limit.
    int32_t unread() const { return remaining > 0 ? static_cast<int32_t>(remaining) : 0; }

private:
    IWriteableQue* queue;
    int64_t remaining;  // -1: bounded by the published bytes only
};

// Over a vector the caller owns and has sized; never grows it. A write that
// would run past the end keeps only what fits.
class memory_output_stream : public my_output_stream
{
public:
    explicit memory_output_stream(std::vector<unsigned char>& buffer, uint64_t position = 0);

    void Write(const void* bytes, unsigned length) override;
    uint64_t position() const { return pos; }

private:
    std::vector<unsigned char>& buffer;
    uint64_t pos;
};

// Over a vector the caller owns. Reads past the end give zeros.
class memory_input_stream : public my_input_stream
{
public:
    explicit memory_input_stream(const std::vector<unsigned char>& buffer, uint64_t position = 0);
    memory_input_stream(std::vector<unsigned char>&&, uint64_t = 0) = delete;

    void Read(void* destination, unsigned length) override;
    int64_t available() override;
    uint64_t position() const { return pos; }

private:
    const std::vector<unsigned char>& buffer;
    uint64_t pos;
};

} // namespace zmpi::hosting
