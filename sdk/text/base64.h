#pragma once
// Base64 with the standard alphabet and '=' padding, all on one line. Blobs
// travel through XML in this form.

#include <cstddef>
#include <string>

class Base64
{
public:
    static std::string encode(const std::string& bytes);

    // Lenient: characters outside the alphabet (white space included) count
    // as all bits set, and decoding stops at the first '=' in the third or
    // fourth place of a group.
    static std::string decode(const std::string& text);

    // The same decoding into storage the caller has: `decodedSize` bytes of
    // room for `decodeInto`, which writes them and returns their count.
    static size_t decodedSize(const char* text, size_t length);
    static size_t decodeInto(const char* text, size_t length, unsigned char* out);
};
