/*
 * Checks how MyTypeTraits turns text into values and values into XML text, for numbers, strings
 * and blobs. The parse overload is chosen by the character type: narrow text is UTF-8 as in XML,
 * wide text is a default value. The helpers parse into a fresh value and return it, so each
 * expectation fits on one line, while the blob test calls parse directly where the earlier content
 * matters.
 */
#include "sdk/core/value_traits.h"

#include <gtest/gtest.h>

#include "tools/test_support/comma_locale.h"

namespace
{
// The value starts at its zero or empty state, so a parse that writes nothing and one that writes
// zero look the same here.
template <typename T>
T parsedUtf8(const char* text)
{
    T value{};
    MyTypeTraits<T>::parse(text, value);
    return value;
}

template <typename T>
T parsedWide(const wchar_t* text)
{
    T value{};
    MyTypeTraits<T>::parse(text, value);
    return value;
}

// The length is passed explicitly, so zero bytes inside the string would be kept.
MpBlob blobOf(const std::string& bytes)
{
    return MpBlob(static_cast<int64_t>(bytes.size()), bytes.data());
}
} // namespace

// The same text can differ by type: "  -3e2x" is -300 as a float, but an integer stops at the e
// and gives -3. A bool follows the integer part, so 0.25 is false and 12.7 is true. A short keeps
// the low 16 bits, 70000 - 65536 = 4464.
TEST(ValueTraits, NumbersFromXmlText)
{
    const struct
    {
        const char* text;
        float f;
        double d;
        int i;
        short s;
        bool b;
    } cases[] = {
        {"0.25", 0.25f, 0.25, 0, 0, false},
        {"12.7", 12.7f, 12.7, 12, 12, true},
        {"  -3e2x", -300.0f, -300.0, -3, -3, true},
        {"2", 2.0f, 2.0, 2, 2, true},
        {"true", 0.0f, 0.0, 0, 0, false},
        {"false", 0.0f, 0.0, 0, 0, false},
        {"-1", -1.0f, -1.0, -1, -1, true},
        {"70000", 70000.0f, 70000.0, 70000, 4464, true},
        {"4294967297", 4294967297.0f, 4294967297.0, 1, 1, true},
        {"", 0.0f, 0.0, 0, 0, false},
        {nullptr, 0.0f, 0.0, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        const char* label = c.text ? c.text : "(null)";
        EXPECT_EQ(parsedUtf8<float>(c.text), c.f) << label;
        EXPECT_EQ(parsedUtf8<double>(c.text), c.d) << label;
        EXPECT_EQ(parsedUtf8<int>(c.text), c.i) << label;
        EXPECT_EQ(parsedUtf8<short>(c.text), c.s) << label;
        EXPECT_EQ(parsedUtf8<bool>(c.text), c.b) << label;
    }
}

TEST(ValueTraits, NumbersFromDefaultText)
{
    EXPECT_EQ(parsedWide<float>(L"2.5"), 2.5f);
    EXPECT_EQ(parsedWide<float>(L"0x1p-1"), 0.5f);
    EXPECT_EQ(parsedWide<double>(L" 1e-5"), 1e-5);
    EXPECT_EQ(parsedWide<int>(L"12abc"), 12);
    EXPECT_EQ(parsedWide<int>(L"0x10"), 0);  // base 10
    EXPECT_EQ(parsedWide<short>(L"70000"), 4464);
    EXPECT_TRUE(parsedWide<bool>(L"3"));
    EXPECT_FALSE(parsedWide<bool>(L"true"));
    EXPECT_EQ(parsedWide<float>(nullptr), 0.0f);
    EXPECT_FALSE(parsedWide<bool>(nullptr));
}

// Six significant digits are kept, so 1234567 is written as 1.23457e+06 and would read back as
// 1234570.
TEST(ValueTraits, NumbersToXmlText)
{
    EXPECT_EQ(MyTypeTraits<float>::toXML(0.1f), "0.1");
    EXPECT_EQ(MyTypeTraits<float>::toXML(100000000.0f), "1e+08");
    EXPECT_EQ(MyTypeTraits<float>::toXML(0.5f), "0.5");
    EXPECT_EQ(MyTypeTraits<float>::toXML(1e-5f), "1e-05");
    EXPECT_EQ(MyTypeTraits<float>::toXML(1234567.0f), "1.23457e+06");
    EXPECT_EQ(MyTypeTraits<float>::toXML(-2.5f), "-2.5");
    EXPECT_EQ(MyTypeTraits<double>::toXML(1.0 / 3.0), "0.333333");
    EXPECT_EQ(MyTypeTraits<double>::toXML(100000.0), "100000");
    EXPECT_EQ(MyTypeTraits<int>::toXML(-5), "-5");
    EXPECT_EQ(MyTypeTraits<short>::toXML(short{-300}), "-300");
    EXPECT_EQ(MyTypeTraits<long long>::toXML(5000000000LL), "5000000000");
    EXPECT_EQ(MyTypeTraits<bool>::toXML(true), "1");
    EXPECT_EQ(MyTypeTraits<bool>::toXML(false), "0");

    // Written text reads back as the same value within six digits.
    EXPECT_EQ(parsedUtf8<float>(MyTypeTraits<float>::toXML(0.1f).c_str()), 0.1f);
    EXPECT_TRUE(parsedUtf8<bool>(MyTypeTraits<bool>::toXML(true).c_str()));
}

TEST(ValueTraits, Texts)
{
    EXPECT_EQ(parsedWide<std::wstring>(L"a\u00E9"), L"a\u00E9");
    EXPECT_EQ(parsedWide<std::string>(L"a\u00E9"), "a\xC3\xA9");
    EXPECT_EQ(parsedUtf8<std::wstring>("a\xC3\xA9"), L"a\u00E9");
    EXPECT_EQ(parsedUtf8<std::string>("a\xC3\xA9"), "a\xC3\xA9");
    EXPECT_EQ(MyTypeTraits<std::wstring>::toXML(L"a\u00E9"), "a\xC3\xA9");
    EXPECT_EQ(MyTypeTraits<std::string>::toXML("a\xC3\xA9"), "a\xC3\xA9");

    EXPECT_EQ(parsedWide<std::wstring>(nullptr), L"");
    EXPECT_EQ(parsedWide<std::string>(nullptr), "");
    EXPECT_EQ(parsedUtf8<std::wstring>(nullptr), L"");
    EXPECT_EQ(parsedUtf8<std::string>(nullptr), "");
}

TEST(ValueTraits, BlobRoundTripsThroughXml)
{
    std::string bytes;
    // Base64 works in groups of three bytes, so lengths 0 to 9 meet each remainder several times.
    // The bytes start at 0xF0, with the top bit set, which would expose a signed char being
    // widened.
    for (int length = 0; length <= 9; ++length)
    {
        const MpBlob original = blobOf(bytes);
        const std::string xml = MyTypeTraits<MpBlob>::toXML(original);
        MpBlob read;
        MyTypeTraits<MpBlob>::parse(xml.c_str(), read);
        EXPECT_EQ(read, original) << "length " << length;
        bytes.push_back(static_cast<char>(0xF0 + length));
    }

    EXPECT_EQ(MyTypeTraits<MpBlob>::toXML(MpBlob{}), "");
    EXPECT_EQ(MyTypeTraits<MpBlob>::toXML(blobOf("\x01\x02\x03")), "AQID");

    // A blob's default text is ignored.
    MpBlob kept = blobOf("xyz");
    // The blob is filled beforehand to show that wide text leaves it untouched, even text that
    // would be valid Base64.
    MyTypeTraits<MpBlob>::parse(L"AQID", kept);
    EXPECT_EQ(kept, blobOf("xyz"));

    MpBlob cleared = blobOf("xyz");
    // The cast selects the narrow overload, which a bare nullptr would not do. Null narrow text
    // empties the blob instead of leaving it alone.
    MyTypeTraits<MpBlob>::parse(static_cast<const char*>(nullptr), cleared);
    EXPECT_EQ(cleared.getSize(), 0);
}

class TraitsUnderCommaLocale : public CommaDecimalLocale {};

// "0,25" stops at the comma and gives 0, and the integer is written without digit grouping.
TEST_F(TraitsUnderCommaLocale, NumbersStayInTheCConvention)
{
    EXPECT_EQ(parsedUtf8<float>("0.25"), 0.25f);
    EXPECT_EQ(parsedUtf8<double>("0,25"), 0.0);
    EXPECT_EQ(parsedWide<float>(L"2.5"), 2.5f);
    EXPECT_EQ(MyTypeTraits<float>::toXML(0.1f), "0.1");
    EXPECT_EQ(MyTypeTraits<double>::toXML(1234.5), "1234.5");
    EXPECT_EQ(MyTypeTraits<int>::toXML(1234567), "1234567");
}
