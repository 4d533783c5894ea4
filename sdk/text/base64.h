#pragma once
// Base64 with the standard alphabet and '=' padding, all on one line. Blobs
// travel through XML in this form.

#include <string>

class Base64
{
public:
    static std::string encode(const std::string& bytes);

    // Lenient: characters outside the alphabet (white space included) count
    // as all bits set, and decoding stops at the first '=' in the third or
    // fourth place of a group.
    static std::string decode(const std::string& text);
};
