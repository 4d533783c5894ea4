#include "sdk/text/unicode_conversion.h"

static_assert(sizeof(wchar_t) == 4, "wide text is 32-bit");

namespace
{
// Shared decoder state machine. A lead byte drops any sequence in progress,
// a stray continuation byte yields U+0000, an unfinished tail is dropped.
template <typename Emit>
struct Utf8Decoder
{
    Emit emit;
    char32_t pending = 0;
    int expected = 0;

    void feed(unsigned char b)
    {
        if (b < 0x80)
        {
            pending = 0;
            expected = 0;
            emit(static_cast<char32_t>(b));
        }
        else if (b >= 0xC0)
        {
            if (b < 0xE0)
            {
                pending = b & 0x1F;
                expected = 1;
            }
            else if (b < 0xF0)
            {
                pending = b & 0x0F;
                expected = 2;
            }
            else
            {
                pending = b & 0x07;
                expected = 3;
            }
        }
        else if (expected > 0)
        {
            pending = (pending << 6) | (b & 0x3F);
            if (--expected == 0)
            {
                emit(pending);
                pending = 0;
            }
        }
        else
        {
            emit(U'\0');
        }
    }
};

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c <= 0xFFFF)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | ((c >> 18) & 7));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

namespace FastUnicode
{
std::wstring Utf8ToWstring(const char* utf8)
{
    std::wstring out;
    if (!utf8)
        return out;

    auto emit = [&out](char32_t c) {
        if (c < 0x10000)
        {
            out += static_cast<wchar_t>(c);
        }
        else
        {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        }
    };
    Utf8Decoder<decltype(emit)> decoder{emit};
    for (auto p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p)
        decoder.feed(*p);
    return out;
}

std::string WStringToUtf8(const std::wstring& wide)
{
    std::string out;
    out.reserve(wide.size());
    char32_t pendingHigh = 0;
    for (wchar_t w : wide)
    {
        auto c = static_cast<char32_t>(w);
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            pendingHigh = ((c - 0xD800) << 10) + 0x10000;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            c = pendingHigh | (c - 0xDC00);

        appendUtf8(out, c);
        pendingHigh = 0;
    }
    return out;
}
} // namespace FastUnicode

namespace WbUnicodeConversions
{
std::wstring Utf8ToWstring(const char* utf8, std::size_t byteCount)
{
    std::wstring out;
    if (!utf8)
        return out;

    out.reserve(byteCount);
    auto emit = [&out](char32_t c) { out += static_cast<wchar_t>(c); };
    Utf8Decoder<decltype(emit)> decoder{emit};
    auto p = reinterpret_cast<const unsigned char*>(utf8);
    for (std::size_t i = 0; i < byteCount; ++i)
        decoder.feed(p[i]);
    return out;
}
} // namespace WbUnicodeConversions
