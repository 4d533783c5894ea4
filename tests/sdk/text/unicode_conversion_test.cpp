/*
 * Checks the conversions between UTF-8 and wide text in both directions, and the test for
 * well-formed UTF-8. The two decoders share their rules for malformed bytes and differ above
 * U+FFFF, where one yields a surrogate pair and the other a single unit; the encoder must accept
 * both forms. The tests rely on a 32-bit wchar_t, since they store 0x1F600 in one unit. The
 * decoders drop or replace malformed input, whereas the well-formedness check reports it.
 */
#include "sdk/text/unicode_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/test_support/case_names.h"

namespace
{
// Takes unsigned char because values such as 0xC3 would be a narrowing error in a braced list of
// signed char. The length comes from the list, so zero bytes are kept.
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
    // This decoder gets a bare pointer and relies on the terminating zero, while the counted one
    // below is told the length.
    EXPECT_EQ(FastUnicode::Utf8ToWstring(c.utf8.c_str()), c.fast);
    EXPECT_EQ(WbUnicodeConversions::Utf8ToWstring(c.utf8.data(), c.utf8.size()), c.wide);

    // Into a text that held something else, and has room for the result.
    std::wstring into = L"previous value";
    // Reserved before the pointer is taken, since reserve may move the storage. 64 units exceed
    // the results in the table, so a changed pointer afterwards means a needless reallocation.
    into.reserve(64);
    const wchar_t* storage = into.data();
    WbUnicodeConversions::Utf8ToWstring(c.utf8.data(), c.utf8.size(), into);
    EXPECT_EQ(into, c.wide);
    EXPECT_EQ(into.data(), storage) << "the room is kept";
}

// A stray continuation byte becomes one U+0000 unit. An ASCII or lead byte inside an unfinished
// sequence discards that sequence and is then read normally: C3 41 gives "A". The zero results use
// wstring(1, L'\0') because a literal would end at its first zero and give an empty string. For
// the pair, 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
// 0x200 give DE00.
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
    caseName<DecodeCase>);

TEST(Utf8Decode, CountedDecoderKeepsEmbeddedNul)
{
    const std::string text = bytes({0x41, 0x00, 0x42});
    const auto wide = WbUnicodeConversions::Utf8ToWstring(text.data(), text.size());
    // Fatal, so the indexing below cannot run past a shorter result.
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0], L'A');
    EXPECT_EQ(wide[1], L'\0');
    EXPECT_EQ(wide[2], L'B');
}

TEST(Utf8Decode, NullGivesEmpty)
{
    EXPECT_TRUE(FastUnicode::Utf8ToWstring(nullptr).empty());
    // The count of 3 must be ignored when the pointer is null.
    EXPECT_TRUE(WbUnicodeConversions::Utf8ToWstring(nullptr, 3).empty());
    // Filled beforehand so that the null case has to clear the target, not merely leave it alone.
    std::wstring into = L"previous value";
    WbUnicodeConversions::Utf8ToWstring(nullptr, 3, into);
    EXPECT_TRUE(into.empty());
}

TEST(Utf8Decode, IntoATextTooSmallGrowsItToTheCharacterCount)
{
    // Three bytes a character: sized by characters, not bytes.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += bytes({0xE2, 0x82, 0xAC});
    // Starts empty so that its final capacity reflects the growth made by the call: room for about
    // 100 characters, below the 300 input bytes.
    std::wstring into;
    WbUnicodeConversions::Utf8ToWstring(text.data(), text.size(), into);
    EXPECT_EQ(into, std::wstring(100, L'\u20AC'));
    EXPECT_LT(into.capacity(), text.size());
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

// The output overwrites the units it is read from. That works because a 4-byte unit needs at most
// four UTF-8 bytes, so writing cannot overtake reading. Offsets 1 and 3 place the units off their
// natural alignment.
TEST_P(Utf8Encode, EncodesInPlaceAtAnyAlignment)
{
    const std::wstring& wide = GetParam().wide;
    for (size_t offset : {size_t{0}, size_t{1}, size_t{3}})
    {
        SCOPED_TRACE(offset);
        std::string buffer(offset + wide.size() * sizeof(wchar_t), '#');
        if (!wide.empty())
            std::memcpy(buffer.data() + offset, wide.data(), wide.size() * sizeof(wchar_t));
        const size_t n = FastUnicode::WideUnitsToUtf8InPlace(buffer.data() + offset, wide.size());
        EXPECT_EQ(buffer.substr(offset, n), GetParam().utf8);
        EXPECT_EQ(buffer.substr(0, offset), std::string(offset, '#')) << "nothing before the units is touched";
    }
}

// A surrogate pair is joined into one code point, and a high half without its low half is dropped.
// A lone low half keeps its lower ten bits: 0xDC41 gives 0x41, the letter A.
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
        EncodeCase{"empty", L"", ""},
        // Every unit at its largest UTF-8 form: the output fills the units' bytes exactly.
        EncodeCase{"all_four_byte_units", std::wstring(3, wchar_t(0x10FFFF)),
                   bytes({0xF4, 0x8F, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF})},
        EncodeCase{"mixed_lengths", std::wstring{L'a', wchar_t(0x20AC), wchar_t(0xD83D), wchar_t(0xDE00), L'\u00E9'},
                   "a" + bytes({0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9})}),
    caseName<EncodeCase>);

TEST(Utf8RoundTrip, SupplementaryCharacterSurvivesBothForms)
{
    const std::string smile = bytes({0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(FastUnicode::WStringToUtf8(FastUnicode::Utf8ToWstring(smile.c_str())), smile);
    EXPECT_EQ(FastUnicode::WStringToUtf8(WbUnicodeConversions::Utf8ToWstring(smile.data(), smile.size())), smile);
}
} // namespace

namespace
{
// The rejected rows include encodings that have the right shape but a forbidden value: C0 AF and
// E0 80 AF are long forms of the slash 0x2F, ED A0 80 is the surrogate U+D800, and F4 90 80 80 is
// 0x110000, one above the highest code point.
TEST(Utf8Check, TellsWellFormedTextFromWhatTheDecodersWouldReplace)
{
    const struct
    {
        const char* name;
        std::string text;
        bool wellFormed;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with a zero byte", std::string("a\0b", 3), true},
        {"two, three and four bytes", bytes({0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x8e, 0xb5}), true},
        {"the highest code point", bytes({0xf4, 0x8f, 0xbf, 0xbf}), true},
        {"a stray continuation byte", bytes({'a', 0x95}), false},
        {"a sequence cut short", bytes({'a', 0xe2, 0x82}), false},
        {"a lead byte before ASCII", bytes({0xc3, 'a'}), false},
        {"an overlong slash", bytes({0xc0, 0xaf}), false},
        {"an overlong three-byte form", bytes({0xe0, 0x80, 0xaf}), false},
        {"a surrogate half", bytes({0xed, 0xa0, 0x80}), false},
        {"above U+10FFFF", bytes({0xf4, 0x90, 0x80, 0x80}), false},
        {"a five-byte lead", bytes({0xf8, 0x88, 0x80, 0x80, 0x80}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FastUnicode::isWellFormedUtf8(c.text), c.wellFormed) << c.name;
}
} // namespace
