#pragma once
// Small helpers for tests that compare raw bytes.

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "support/case_names.h"

// The in-memory bytes of a value.
template <typename T>
std::string rawOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Bytes written as numbers.
inline std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}
