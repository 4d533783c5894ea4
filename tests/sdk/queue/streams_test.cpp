/*
 * Pins down the byte format of the stream classes and their behaviour at the limits. Values are
 * written little endian, texts and vectors with a 32 bit count in front, and each encoding is
 * checked against literal bytes and then read back. The same table runs over a plain vector and
 * over a ring, where written bytes become readable only after Send. The remaining tests cover
 * short buffers, impossible counts and bytes not yet published: reads beyond the available data
 * yield zeros, and writes beyond a vector are cut off.
 */
#include "sdk/queue/streams.h"

#include "sdk/queue/queue_test_records.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{
using namespace zmpi::hosting;
using queue_test::Bytes;

TEST(MessageId, PacksUpToFourCharactersFirstHighest)
{
    struct Case
    {
        const char* text;
        int32_t id;
    };
    // The first character goes into the top byte and missing ones stay zero: "ab" gives 0x61 and
    // 0x62 followed by two zero bytes. Anything after the fourth character is ignored, and a null
    // pointer gives 0 like the empty text.
    const Case cases[] = {
        {"wdog", 0x77646F67}, {"ppc", 0x70706300}, {"MPAR", 0x4D504152}, {"MPCK", 0x4D50434B},
        {"sdk", 0x73646B00},  {"ab", 0x61620000},   {"", 0},              {"abcdef", 0x61626364},
        {nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(my_msg_que_output_stream::packId(c.text), c.id);
    }

    // Characters after the first NUL are not part of the id.
    EXPECT_EQ(my_msg_que_output_stream::packId("a\0cd"), 0x61000000);
}

TEST(MessageId, QueueStreamWritesHandleAndIdLittleEndian)
{
    lock_free_fifo q(64);
    {
        my_msg_que_output_stream out(&q, -4, "ppc");
        out << int32_t{0};
    }
    q.Send();
    ASSERT_EQ(q.readyBytes(), 12);
    Bytes b(12);
    q.popString(12, b.data());
    // The handle -4 is FC FF FF FF. The id 0x70706300 appears reversed as 00 63 70 70, since it is
    // written as an ordinary integer.
    EXPECT_EQ(b, (Bytes{0xFC, 0xFF, 0xFF, 0xFF, 0x00, 0x63, 0x70, 0x70, 0, 0, 0, 0}));

    // Without an id the constructor writes nothing.
    my_msg_que_output_stream plain(&q, 7, nullptr);
    q.Send();
    EXPECT_EQ(q.readyBytes(), 0);
}

struct EncodingCase
{
    const char* name;
    // Stored as functions so that cases of different value types can share one table.
    std::function<void(my_output_stream&)> write;
    Bytes bytes;
    // Reads the value back and compares it with what was written.
    std::function<bool(my_input_stream&)> readsBack;

    friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
};

template <typename T>
EncodingCase valueCase(const char* name, T value, Bytes bytes)
{
    // Both lambdas hold their own copy of the value, because the case outlives this call.
    return {name, [value](my_output_stream& s) { s << value; }, std::move(bytes), [value](my_input_stream& s) {
                T back{};
                s >> back;
                return back == value;
            }};
}

Bytes rawOf(const void* p, size_t n)
{
    // Takes the bytes in the memory order of the machine, so the expected values for float and
    // double rest on a little endian host.
    const auto* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
}

const double kDouble = -2.5e-300;
const float kFloat = 0.1f;

class StreamEncoding : public ::testing::TestWithParam<EncodingCase>
{
};

TEST_P(StreamEncoding, MemoryStreamsWriteTheBytesAndReadThemBack)
{
    const auto& c = GetParam();
    // Sized to exactly the expected length, so the stream has no spare room and must end at the
    // last byte.
    Bytes buffer(c.bytes.size());
    memory_output_stream out(buffer);
    c.write(out);
    EXPECT_EQ(out.position(), c.bytes.size());
    EXPECT_EQ(buffer, c.bytes);

    memory_input_stream in(buffer);
    EXPECT_TRUE(c.readsBack(in));
    EXPECT_EQ(in.position(), c.bytes.size());
}

TEST_P(StreamEncoding, QueueStreamsWriteTheBytesAndReadThemBack)
{
    const auto& c = GetParam();
    lock_free_fifo q(256);
    // A null id suppresses the handle and id, which leaves nothing in the ring but the encoded
    // value.
    my_msg_que_output_stream out(&q, 0, nullptr);
    c.write(out);
    c.write(out);
    q.Send();
    const auto n = static_cast<int>(c.bytes.size());
    // The exact count of two copies also reveals an encoder that writes too much, which the full
    // vector in the memory test would merely cut off.
    ASSERT_EQ(q.readyBytes(), 2 * n);

    // The first copy as bytes, the second through the stream.
    Bytes raw(c.bytes.size());
    q.popString(n, raw.data());
    EXPECT_EQ(raw, c.bytes);
    my_msg_que_input_stream in(&q);
    EXPECT_TRUE(c.readsBack(in));
    EXPECT_TRUE(q.isEmpty());
}

// Text counts are in units, not in visible characters: the string holds three characters but four
// bytes, so its count is 4. Wide text takes four bytes per unit, and the count of 2 for the letter
// and the emoji requires a 32 bit wchar_t. An empty value is still written as its zero count.
INSTANTIATE_TEST_SUITE_P(
    Values, StreamEncoding,
    ::testing::Values(
        valueCase("int32", int32_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF}),
        valueCase("int64", int64_t{0x0102030405060708}, {8, 7, 6, 5, 4, 3, 2, 1}),
        valueCase("float", kFloat, rawOf(&kFloat, 4)),
        valueCase("double", kDouble, rawOf(&kDouble, 8)),
        valueCase("bool true", true, {1}),
        valueCase("bool false", false, {0}),
        valueCase("string", std::string("h\xC3\xA9!"), {4, 0, 0, 0, 'h', 0xC3, 0xA9, '!'}),
        valueCase("empty string", std::string(), {0, 0, 0, 0}),
        valueCase("wstring", std::wstring(L"a\U0001F600"), {2, 0, 0, 0, 'a', 0, 0, 0, 0x00, 0xF6, 0x01, 0x00}),
        valueCase("empty wstring", std::wstring(), {0, 0, 0, 0}),
        valueCase("byte vector", Bytes{9, 0, 255}, {3, 0, 0, 0, 9, 0, 255}),
        valueCase("char vector", std::vector<char>{'x', 'y'}, {2, 0, 0, 0, 'x', 'y'}),
        EncodingCase{"sequence",
                     [](my_output_stream& s) { s << int32_t{1} << std::string("ab") << true; },
                     {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 1},
                     [](my_input_stream& s) {
                         int32_t i = 0;
                         std::string t;
                         bool b = false;
                         s >> i >> t >> b;
                         return i == 1 && t == "ab" && b;
                     }}),
    caseName<EncodingCase>);

TEST(MemoryStreams, WritesStopAtTheEndOfTheVector)
{
    Bytes buffer(6, 0xEE);
    memory_output_stream out(buffer);
    // The second value is split: only its low bytes 88 and 77 fit. The third finds no room, and
    // the position stays at 6 instead of running on to 12.
    out << int32_t{0x11223344} << int32_t{0x55667788} << int32_t{0x01020304};
    EXPECT_EQ(buffer.size(), 6u);
    EXPECT_EQ(buffer, (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77}));
    EXPECT_EQ(out.position(), 6u);

    // A position already past the end writes nothing.
    memory_output_stream late(buffer, 10);
    late << int32_t{-1};
    EXPECT_EQ(buffer, (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77}));
}

TEST(MemoryStreams, ReadsPastTheEndGiveZeros)
{
    const Bytes buffer{1, 0, 0, 0, 0xAB, 0xCD};
    memory_input_stream in(buffer, 0);
    int32_t a = -1;
    int32_t b = -1;
    int32_t c = -1;
    in >> a >> b >> c;
    EXPECT_EQ(a, 1);
    // Two bytes are left for four. AB and CD become the low half and the missing upper half is
    // zero, giving 0xCDAB.
    EXPECT_EQ(b, 0xCDAB);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(in.position(), buffer.size());
    EXPECT_EQ(in.available(), 0);

    // Starting beyond the end is allowed and acts like an exhausted stream.
    memory_input_stream fromTwelve(buffer, 12);
    int64_t d = -1;
    fromTwelve >> d;
    EXPECT_EQ(d, 0);
}

TEST(InputStreams, CountedValuesWithImpossibleCountsComeBackEmpty)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Each carries a count the bytes after it cannot satisfy.
    const Case cases[] = {
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}},
        {"count past the end", {3, 0, 0, 0, 'a', 'b'}},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}},
        {"missing count", {1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The targets start with old content to show that a rejected count clears them instead of
        // leaving them untouched.
        std::string text = "old";
        memory_input_stream(c.bytes) >> text;
        EXPECT_EQ(text, "");

        std::wstring wide = L"old";
        memory_input_stream(c.bytes) >> wide;
        EXPECT_EQ(wide, L"");

        Bytes blob{1, 2, 3};
        memory_input_stream(c.bytes) >> blob;
        EXPECT_TRUE(blob.empty());
    }

    // Two characters announced, five bytes left: a wide text needs eight.
    const Bytes shortWide{2, 0, 0, 0, 'a', 0, 0, 0, 'b'};
    std::wstring wide = L"old";
    memory_input_stream(shortWide) >> wide;
    EXPECT_EQ(wide, L"");
}

TEST(InputStreams, BoolIsTrueForAnyNonZeroByte)
{
    const Bytes bytes{2, 0, 0xFF};
    memory_input_stream in(bytes);
    bool a = false;
    bool b = true;
    bool c = false;
    in >> a >> b >> c;
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
}

TEST(QueueInputStream, LimitedStreamStopsAtItsLimit)
{
    lock_free_fifo q(64);
    const Bytes data = queue_test::pattern(10, 3);
    q.pushString(10, data.data());
    q.Send();

    my_msg_que_input_stream in(&q, 6);
    EXPECT_EQ(in.available(), 6);
    Bytes got(8, 0xAA);
    in.Read(got.data(), 8);
    // Eight bytes are asked for and six allowed, so the last two are filled with zeros, replacing
    // the 0xAA.
    EXPECT_EQ(got, (Bytes{data[0], data[1], data[2], data[3], data[4], data[5], 0, 0}));
    EXPECT_EQ(in.unread(), 0);
    EXPECT_EQ(q.readyBytes(), 4);  // the bytes past the limit stay in the ring

    in.Read(got.data(), 2);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(q.readyBytes(), 4);
}

TEST(QueueInputStream, NeverReadsPastThePublishedBytes)
{
    lock_free_fifo q(64);
    const Bytes data = queue_test::pattern(6, 4);
    q.pushString(6, data.data());
    q.Send();
    q.pushString(6, data.data());  // not published

    my_msg_que_input_stream in(&q);
    Bytes got(10, 0xAA);
    in.Read(got.data(), 10);
    EXPECT_EQ(got, (Bytes{data[0], data[1], data[2], data[3], data[4], data[5], 0, 0, 0, 0}));
    EXPECT_TRUE(q.isEmpty());
    // The six bytes read are free again, while the six unpublished ones still take up room: 63 - 6
    // = 57.
    EXPECT_EQ(q.freeSpace(), 63 - 6);

    q.Send();
    // The earlier read did not touch the second record, so it is complete once published.
    EXPECT_EQ(q.readyBytes(), 6);
}

} // namespace
