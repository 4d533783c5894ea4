#pragma once
// Raw bytes for tests that compare what code writes, byte for byte.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The in-memory bytes of a value, as a string.
template <typename T>
std::string rawOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The in-memory bytes of a value, as a byte vector.
template <typename T>
std::vector<uint8_t> bytesOf(const T& value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Bytes written as numbers.
inline std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}
