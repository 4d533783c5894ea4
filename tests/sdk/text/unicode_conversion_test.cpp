#include "sdk/text/unicode_conversion.h"

#include <gtest/gtest.h>

namespace
{
std::string bytes(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

struct DecodeCase
{
    const char* name;
    std::string utf8;
    std::wstring fast;   // FastUnicode: surrogate pairs above U+FFFF
    std::wstring wide;   // WbUnicodeConversions: one unit per code point
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, BothDecodersFollowTheSameRules)
{
    const auto& c = GetParam();
    EXPECT_EQ(FastUnicode::Utf8ToWstring(c.utf8.c_str()), c.fast);
    EXPECT_EQ(WbUnicodeConversions::Utf8ToWstring(c.utf8.data(), c.utf8.size()), c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        DecodeCase{"two_byte", bytes({0xC3, 0xA9}), L"\u00E9", L"\u00E9"},
        DecodeCase{"three_byte", bytes({0xE2, 0x82, 0xAC}), L"\u20AC", L"\u20AC"},
        DecodeCase{"four_byte", bytes({0xF0, 0x9F, 0x98, 0x80}),
                   std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, std::wstring{wchar_t(0x1F600)}},
        DecodeCase{"stray_continuation", bytes({0x80}), std::wstring(1, L'\0'), std::wstring(1, L'\0')},
        DecodeCase{"ascii_drops_sequence", bytes({0xC3, 0x41}), L"A", L"A"},
        DecodeCase{"unfinished_tail_dropped", bytes({0x41, 0xC3}), L"A", L"A"},
        DecodeCase{"lead_drops_sequence", bytes({0xE2, 0xC3, 0xA9}), L"\u00E9", L"\u00E9"},
        DecodeCase{"overlong_nul", bytes({0xC0, 0x80}), std::wstring(1, L'\0'), std::wstring(1, L'\0')},
        DecodeCase{"empty", "", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Decode, CountedDecoderKeepsEmbeddedNul)
{
    const std::string text = bytes({0x41, 0x00, 0x42});
    const auto wide = WbUnicodeConversions::Utf8ToWstring(text.data(), text.size());
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0], L'A');
    EXPECT_EQ(wide[1], L'\0');
    EXPECT_EQ(wide[2], L'B');
}

TEST(Utf8Decode, NullGivesEmpty)
{
    EXPECT_TRUE(FastUnicode::Utf8ToWstring(nullptr).empty());
    EXPECT_TRUE(WbUnicodeConversions::Utf8ToWstring(nullptr, 3).empty());
}

struct EncodeCase
{
    const char* name;
    std::wstring wide;
    std::string utf8;
    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8Encode, Encodes)
{
    EXPECT_EQ(FastUnicode::WStringToUtf8(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Encode,
    ::testing::Values(
        EncodeCase{"ascii", L"abc", "abc"},
        EncodeCase{"two_byte", L"\u00E9", bytes({0xC3, 0xA9})},
        EncodeCase{"three_byte", L"\u20AC", bytes({0xE2, 0x82, 0xAC})},
        EncodeCase{"single_unit_supplementary", std::wstring{wchar_t(0x1F600)}, bytes({0xF0, 0x9F, 0x98, 0x80})},
        EncodeCase{"surrogate_pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, bytes({0xF0, 0x9F, 0x98, 0x80})},
        EncodeCase{"high_without_low_dropped", std::wstring{wchar_t(0xD83D), L'A'}, "A"},
        EncodeCase{"lone_low", std::wstring{wchar_t(0xDC41)}, "A"},
        EncodeCase{"empty", L"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8RoundTrip, SupplementaryCharacterSurvivesBothForms)
{
    const std::string smile = bytes({0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(FastUnicode::WStringToUtf8(FastUnicode::Utf8ToWstring(smile.c_str())), smile);
    EXPECT_EQ(FastUnicode::WStringToUtf8(WbUnicodeConversions::Utf8ToWstring(smile.data(), smile.size())), smile);
}
} // namespace
