/*
 * Checks Base64 encoding and decoding against fixed vectors, round trips of 0 to 300 bytes, and
 * irregular input the decoder must still accept. Decoding is checked by two routes, the call that
 * returns a string and decodedInPlace, which asks for the size, decodes into a buffer of its own
 * and returns the bytes. Both routes must give the same result.
 */
#include "sdk/text/base64.h"

#include <gtest/gtest.h>

#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"

namespace
{
// Through the caller's storage, sized first; a guard byte after it stays.
std::string decodedInPlace(const std::string& text)
{
    const size_t size = Base64::decodedSize(text.data(), text.size());
    // The extra byte is the guard, and it also keeps the buffer non-empty when the decoded size is
    // zero.
    std::string out(size + 1, '#');
    const size_t written = Base64::decodeInto(text.data(), text.size(), reinterpret_cast<unsigned char*>(out.data()));
    EXPECT_EQ(written, size);
    EXPECT_EQ(out.back(), '#') << "nothing written past the size";
    out.resize(written);
    return out;
}

struct Vector
{
    const char* name;
    std::string bytes;
    std::string text;
    // GoogleTest finds this by argument-dependent lookup and prints the name on failure in place
    // of the raw bytes.
    friend void PrintTo(const Vector& c, std::ostream* os) { *os << c.name; }
};

class Base64Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Base64Vectors, EncodeAndDecode)
{
    const auto& c = GetParam();
    EXPECT_EQ(Base64::encode(c.bytes), c.text);
    EXPECT_EQ(Base64::decode(c.text), c.bytes);
    EXPECT_EQ(decodedInPlace(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         ::testing::Values(Vector{"empty", "", ""}, Vector{"f", "f", "Zg=="},
                                           Vector{"fo", "fo", "Zm8="}, Vector{"foo", "foo", "Zm9v"},
                                           Vector{"foob", "foob", "Zm9vYg=="}, Vector{"fooba", "fooba", "Zm9vYmE="},
                                           Vector{"foobar", "foobar", "Zm9vYmFy"},
                                           Vector{"high_bytes", std::string("\xff\xfe\x00", 3), "//4A"},
                                           Vector{"plus_and_slash", "\xfb\xff", "+/8="}),
                         caseName<Vector>);

TEST(Base64, RoundTripsEveryLength)
{
    std::string bytes;
    for (int length = 0; length <= 300; ++length)
    {
        const std::string text = Base64::encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);
        EXPECT_EQ(Base64::decode(text), bytes) << "length " << length;
        EXPECT_EQ(decodedInPlace(text), bytes) << "length " << length;
        // Appended after the checks, so bytes holds exactly length characters above. The odd
        // factor 37 makes any 256 consecutive lengths yield every byte value.
        bytes.push_back(static_cast<char>((length * 37 + 11) & 0xFF));
    }
}

struct Lenient
{
    const char* name;
    std::string text;
    std::string bytes;
    friend void PrintTo(const Lenient& c, std::ostream* os) { *os << c.name; }
};

class Base64Lenient : public ::testing::TestWithParam<Lenient> {};

TEST_P(Base64Lenient, Decode)
{
    EXPECT_EQ(Base64::decode(GetParam().text), GetParam().bytes);
    EXPECT_EQ(decodedInPlace(GetParam().text), GetParam().bytes);
}

// A character outside the alphabet counts as six set bits. In "Zm 9v" the space gives 111111 and 9
// gives 111101, so the third byte is 0xFD; v is then alone in its group and becomes 101111 plus
// 11, or 0xBF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Lenient,
    ::testing::Values(
        Lenient{"stops_at_third_place_pad", "Zg==Zm9v", "f"},
        Lenient{"stops_at_fourth_place_pad", "Zm8=Zm9v", "fo"},
        Lenient{"unpadded_group_of_three", "Zm9", "fo"},
        Lenient{"unpadded_group_of_two", "Zm", "f"},
        // The missing second character counts as all bits set.
        Lenient{"unpadded_group_of_one", "Zm9vY", "fooc"},
        Lenient{"pad_in_first_places", "==", "\xff"},
        // White space is not skipped: it corrupts the bytes it falls in.
        Lenient{"space_corrupts", "Zm 9v", "fo\xfd\xbf"},
        Lenient{"line_break_corrupts", "Zm9v\nZg==", "foo\xfd\x98"}),
    caseName<Lenient>);
} // namespace
