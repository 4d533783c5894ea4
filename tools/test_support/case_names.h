#pragma once
// Test names for parameterised cases, made from the case's `name` text.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vt_test
{
// The text with every character that may not stand in a test name made '_'.
inline std::string identifierOf(std::string text)
{
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}
} // namespace vt_test

// Names parameterised cases after their `name` field.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return vt_test::identifierOf(info.param.name);
}
