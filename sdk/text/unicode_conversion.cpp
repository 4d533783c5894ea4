/*
 * Converts text between UTF-8 and wide strings, and checks UTF-8 strictly. Decoding feeds bytes
 * one at a time to a state machine that hands each finished code point to a callback; encoding
 * walks the wide units, joins surrogate pairs and writes one to four bytes per code point. The two
 * public namespaces differ in wide form: FastUnicode splits supplementary characters into
 * surrogate pairs, WbUnicodeConversions keeps them in one unit, and the encoder accepts both. The
 * decoders do not call isWellFormedUtf8, so a caller that needs strictness must run it first.
 */
#include "sdk/text/unicode_conversion.h"

#include <cstdint>
#include <cstring>

// A supplementary character kept in one unit needs more than 16 bits, and the in-place encoder
// needs a unit as wide as the longest UTF-8 form, four bytes.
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
    // Continuation bytes still due; at 0 no sequence is open, so a byte from 0x80 to 0xBF counts
    // as stray.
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
            // Each continuation byte appends six bits: E2 82 AC takes pending through 0x2 and 0x82
            // to 0x20AC.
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

// Writes the UTF-8 form of `c` (at most 4 bytes) to `out`; returns its length.
int encodeUtf8(char32_t c, char* out)
{
    if (c < 0x80)
    {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c <= 0xFFFF)
    {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    // The mask keeps the lead byte within 0xF0 to 0xF7 whatever the unit held.
    out[0] = static_cast<char>(0xF0 | ((c >> 18) & 7));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// The code points of `count` wide units: a high surrogate waits for the low
// half that follows it; supplementary characters may also come as one unit.
template <typename UnitAt, typename Emit>
void forEachWideCodePoint(std::size_t count, UnitAt unitAt, Emit emit)
{
    char32_t pendingHigh = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto c = static_cast<char32_t>(unitAt(i));
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            // The low ten bits stay clear for the other half to be ORed in: D83D gives 0x1F400,
            // and DE00 then adds 0x200 for U+1F600.
            pendingHigh = ((c - 0xD800) << 10) + 0x10000;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            c = pendingHigh | (c - 0xDC00);

        emit(c);
        pendingHigh = 0;
    }
}

// The byte count alone ends the loop, so zero bytes are decoded too; callers rule out null first.
template <typename Emit>
void decodeUtf8(const char* utf8, std::size_t byteCount, Emit emit)
{
    Utf8Decoder<Emit> decoder{emit};
    auto p = reinterpret_cast<const unsigned char*>(utf8);
    for (std::size_t i = 0; i < byteCount; ++i)
        decoder.feed(p[i]);
}
} // namespace

namespace FastUnicode
{
bool isWellFormedUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        uint32_t lowest = 0;
        uint32_t c = lead;
        // Leads C0, C1 and F5 upwards match no range and fail at the last branch; ASCII passes
        // through with length 1.
        if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, lowest = 0x10000, c = lead & 0x07;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, lowest = 0x800, c = lead & 0x0f;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, lowest = 0x80, c = lead & 0x1f;
        else if (lead >= 0x80)
            return false;
        // Checked before the continuation bytes are read; i is below size() here, so the
        // subtraction cannot wrap.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3f);
        }
        // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past the Unicode
        // limit (F4 90 80 80 gives 0x110000) and surrogates.
        if (c < lowest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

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
            // 0x10000 has no low ten bits, so they can be taken without subtracting it: U+1F600
            // becomes D83D DE00.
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
    forEachWideCodePoint(
        wide.size(), [&wide](std::size_t i) { return wide[i]; },
        [&out](char32_t c) {
            char bytes[4];
            out.append(bytes, static_cast<std::size_t>(encodeUtf8(c, bytes)));
        });
    return out;
}

// Returns the byte length and adds no terminator; bytes beyond that length keep their old content.
std::size_t WideUnitsToUtf8InPlace(char* buffer, std::size_t units)
{
    if (!buffer)
        return 0;
    // The UTF-8 of the first i units never takes more than their 4 x i bytes,
    // and each unit is read before its own bytes are written: the writing
    // never reaches a unit still to be read.
    std::size_t written = 0;
    forEachWideCodePoint(
        units,
        [buffer](std::size_t i) {
            wchar_t unit = 0;
            // Copied bytewise because a char buffer promises no alignment for wchar_t.
            std::memcpy(&unit, buffer + i * sizeof(wchar_t), sizeof(wchar_t));
            return unit;
        },
        [buffer, &written](char32_t c) {
            char bytes[4];
            const int n = encodeUtf8(c, bytes);
            std::memcpy(buffer + written, bytes, static_cast<std::size_t>(n));
            written += static_cast<std::size_t>(n);
        });
    return written;
}
} // namespace FastUnicode

namespace WbUnicodeConversions
{
std::wstring Utf8ToWstring(const char* utf8, std::size_t byteCount)
{
    std::wstring out;
    if (!utf8)
        return out;

    // A byte completes at most one character, so this room always suffices.
    out.reserve(byteCount);
    decodeUtf8(utf8, byteCount, [&out](char32_t c) { out += static_cast<wchar_t>(c); });
    return out;
}

void Utf8ToWstring(const char* utf8, std::size_t byteCount, std::wstring& out)
{
    out.clear();
    if (!utf8)
        return;

    // Counted first, so that a text larger than the room grows it once.
    std::size_t count = 0;
    // Both passes run the same decoder, so the count matches exactly what the second one appends.
    decodeUtf8(utf8, byteCount, [&count](char32_t) { ++count; });
    out.reserve(count);
    decodeUtf8(utf8, byteCount, [&out](char32_t c) { out += static_cast<wchar_t>(c); });
}
} // namespace WbUnicodeConversions
