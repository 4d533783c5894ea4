/*
 * Converts control values between numbers, text and blobs, writing each result into storage the
 * caller owns. Numbers become text in a stack buffer through std::to_chars, so the locale has no
 * effect, and are then copied to the target string. Narrowing goes through low32 and nearestFloat,
 * which settle what happens to values the target cannot hold; numbers parsed from text end in the
 * same two helpers. The functions share no state.
 */
#include "modules/sdk/type_convert.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "sdk/text/c_number_text.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
// Enough for any float in fixed notation with six decimals (39 integer
// digits, a sign, the point).
constexpr size_t kFixedRoom = 50;

// "%f" of the float widened to double, in the C convention.
size_t fixedText(float value, char (&text)[kFixedRoom])
{
    // Returns the length, which callers must use: std::to_chars writes no terminating zero. NaN
    // and infinity are spelled out here, with the sign of a NaN kept.
    const double v = value;
    if (std::isnan(v))
    {
        const char* nan = std::signbit(v) ? "-nan" : "nan";
        std::strcpy(text, nan);
        return std::strlen(nan);
    }
    if (std::isinf(v))
    {
        const char* inf = v < 0 ? "-inf" : "inf";
        std::strcpy(text, inf);
        return std::strlen(inf);
    }
    const auto result = std::to_chars(text, text + kFixedRoom, v, std::chars_format::fixed, 6);
    return static_cast<size_t>(result.ptr - text);
}

// Widens one character at a time, which is right only because the number texts are plain ASCII.
template <class Text> void assignAscii(Text& to, const char* text, size_t length)
{
    to.resize(length);
    for (size_t i = 0; i < length; ++i)
        to[i] = static_cast<typename Text::value_type>(text[i]);
}

template <class Text> void integerText(int32_t from, Text& to)
{
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    char text[16];
    const auto result = std::to_chars(text, text + sizeof(text), from);
    assignAscii(to, text, static_cast<size_t>(result.ptr - text));
}

// Wraps instead of clamping: 4294967297 gives 1, and a parse saturated at the largest 64-bit value
// gives -1.
int32_t low32(long long v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

float nearestFloat(double v)
{
    // Beyond the largest float by half a step or more rounds to infinity.
    constexpr double kOverflow = 3.4028235677973366e38;
    if (v >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (v <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    // Values between the largest float and the overflow limit round down to it. They are handled
    // here because casting a double outside float's range is undefined; NaN fails every comparison
    // and passes through the cast.
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(v);
}

// A character that is not a hex digit counts as 0 and still takes up a nibble, so "G1" reads as
// the byte 01.
int nibble(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return 0;
}
} // namespace

void myTypeConvert(int32_t from, bool& to) { to = from != 0; }
void myTypeConvert(int32_t from, float& to) { to = static_cast<float>(from); }
void myTypeConvert(int32_t from, std::wstring& to) { integerText(from, to); }
void myTypeConvert(int32_t from, std::string& to) { integerText(from, to); }
void myTypeConvert(int32_t from, int64_t& to) { to = from; }
void myTypeConvert(int32_t from, int32_t& to) { to = from; }
void myTypeConvert(int64_t from, int32_t& to) { to = low32(from); }

void myTypeConvert(float from, int32_t& to)
{
    // The upper bound is exclusive because float has no 2147483647; the nearest value is
    // 2147483648, already too large.
    const bool inRange = from >= -2147483648.0f && from < 2147483648.0f; // false for NaN
    to = inRange ? static_cast<int32_t>(from) : INT_MIN;
}

// Unlike the integer conversion, a negative value gives false here, and so does NaN.
void myTypeConvert(float from, bool& to) { to = from > 0.0f; }

void myTypeConvert(float from, std::wstring& to)
{
    char text[kFixedRoom];
    size_t length = fixedText(from, text);
    // Only "nan" and "inf" lack a point. Trimming stops at the point, so 100.000000 becomes 100
    // and not 1, while 2.500000 becomes 2.5.
    if (std::memchr(text, '.', length))
    {
        while (length > 0 && text[length - 1] == '0')
            --length;
        if (length > 0 && text[length - 1] == '.')
            --length;
    }
    assignAscii(to, text, length);
}

void myTypeConvert(float from, std::string& to)
{
    char text[kFixedRoom];
    to.assign(text, fixedText(from, text));
}

void myTypeConvert(float from, double& to) { to = from; }
void myTypeConvert(double from, float& to) { to = nearestFloat(from); }

void myTypeConvert(bool from, int32_t& to) { to = from ? 1 : 0; }
void myTypeConvert(bool from, float& to) { to = from ? 1.0f : 0.0f; }
void myTypeConvert(bool from, std::wstring& to) { to.assign(1, from ? L'1' : L'0'); }
void myTypeConvert(bool from, std::string& to) { to.assign(1, from ? '1' : '0'); }

void myTypeConvert(const std::wstring& from, int32_t& to) { to = low32(c_number_text::parseLong(from.c_str(), 10)); }
void myTypeConvert(const std::string& from, int32_t& to) { to = low32(c_number_text::parseInt64(from.c_str())); }
void myTypeConvert(const std::wstring& from, float& to) { to = nearestFloat(c_number_text::parseDouble(from.c_str())); }
void myTypeConvert(const std::string& from, float& to) { to = nearestFloat(c_number_text::parseDouble(from.c_str())); }
void myTypeConvert(const std::wstring& from, bool& to) { to = from == L"1"; }
void myTypeConvert(const std::string& from, bool& to) { to = from == "1"; }

void myTypeConvert(const std::string& from, std::wstring& to)
{
    WbUnicodeConversions::Utf8ToWstring(from.data(), from.size(), to);
}

void myTypeConvert(const std::wstring& from, std::string& to)
{
    // The wide units' bytes become UTF-8 in place, which never takes more room.
    to.resize(from.size() * sizeof(wchar_t));
    if (!from.empty())
        std::memcpy(to.data(), from.data(), to.size());
    // The length passed in counts wide units, not bytes; the returned one cuts the string to the
    // encoded text.
    to.resize(FastUnicode::WideUnitsToUtf8InPlace(to.data(), from.size()));
}

void myTypeConvert(const MpBlob& from, std::wstring& to)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto size = static_cast<size_t>(from.getSize());
    // Three characters per byte, the last one a space: bytes 0A FF give "0A FF " with the trailing
    // space kept.
    to.resize(size * 3);
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char byte = from.getData()[i];
        to[i * 3] = static_cast<wchar_t>(kHex[byte >> 4]);
        to[i * 3 + 1] = static_cast<wchar_t>(kHex[byte & 0xF]);
        to[i * 3 + 2] = L' ';
    }
}

void myTypeConvert(const std::wstring& from, MpBlob& to)
{
    // Counts first, so that the blob is sized once, rounding an odd count up. Spaces do not
    // separate bytes: "1 23" has 3 nibbles and gives the 2 bytes 12 03.
    size_t nibbles = 0;
    for (wchar_t c : from)
        nibbles += c != L' ';
    to.resize(static_cast<int32_t>((nibbles + 1) / 2));
    unsigned char* out = to.getData();
    size_t n = 0;
    for (wchar_t c : from)
    {
        if (c == L' ')
            continue;
        const auto value = static_cast<unsigned char>(nibble(c));
        // The first nibble of a pair overwrites the byte, so nothing left in a reused blob
        // survives; the second shifts it up and fills the low half.
        if (n % 2 == 0)
            out[n / 2] = value; // an unpaired last nibble stays a byte of its own
        else
            out[n / 2] = static_cast<unsigned char>(out[n / 2] << 4 | value);
        ++n;
    }
}

std::string UnicodeToAscii(const std::wstring& text)
{
    return FastUnicode::WStringToUtf8(text);
}
