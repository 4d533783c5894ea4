/*
 * Turns bytes into Base64 text and back. The encoder packs three bytes into a 24-bit word and
 * emits four six-bit indexes, padding a short tail with '='. The decoding entry points share the
 * decodeWith loop and differ only in what they do with each byte, so decodedSize counts exactly
 * what decodeInto writes for the same text.
 */
#include "sdk/text/base64.h"

#include <cstdint>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position in the alphabet; all bits set for anything else.
uint32_t sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<uint32_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0xFFFFFFFFu;
}
} // namespace

std::string Base64::encode(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);

    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        // "Man" becomes 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const uint32_t v = (uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                           (uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                           uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }

    const size_t rest = bytes.size() - i;
    if (rest > 0)
    {
        uint32_t v = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2)
            v |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        // One left-over byte fills two characters and two fill three: "M" gives "TQ==" and "Ma"
        // gives "TWE=".
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

namespace
{
// Hands each decoded byte to `put`, by the lenient rules of the header.
template <typename Put>
void decodeWith(const char* text, size_t n, Put put)
{
    for (size_t i = 0; i < n; i += 4)
    {
        const uint32_t c0 = sextet(text[i]);
        // A lone last character still yields a byte, with the two missing bits set: "T" decodes to
        // 0x4F.
        const uint32_t c1 = i + 1 < n ? sextet(text[i + 1]) : 0xFFFFFFFFu;
        put(static_cast<unsigned char>(((c0 << 2) | ((c1 >> 4) & 3)) & 0xFF));

        if (i + 2 >= n)
            continue;
        if (text[i + 2] == '=')
            break;
        const uint32_t c2 = sextet(text[i + 2]);
        put(static_cast<unsigned char>((((c1 & 15) << 4) | ((c2 >> 2) & 15)) & 0xFF));

        if (i + 3 >= n)
            continue;
        if (text[i + 3] == '=')
            break;
        const uint32_t c3 = sextet(text[i + 3]);
        // A fourth character outside the alphabet has all bits set and makes this byte 0xFF.
        put(static_cast<unsigned char>(((c2 << 6) | c3) & 0xFF));
    }
}
} // namespace

std::string Base64::decode(const std::string& text)
{
    std::string out;
    // Covers unpadded text too: 7 characters decode to 5 bytes, and 7 / 4 * 3 + 2 is 5.
    out.reserve(text.size() / 4 * 3 + 2);
    decodeWith(text.data(), text.size(), [&out](unsigned char b) { out.push_back(static_cast<char>(b)); });
    return out;
}

size_t Base64::decodedSize(const char* text, size_t length)
{
    size_t size = 0;
    if (text)
        decodeWith(text, length, [&size](unsigned char) { ++size; });
    return size;
}

size_t Base64::decodeInto(const char* text, size_t length, unsigned char* out)
{
    size_t size = 0;
    if (text && out)
        decodeWith(text, length, [out, &size](unsigned char b) { out[size++] = b; });
    return size;
}
