#pragma once
// Runs a test under a locale whose decimal separator is a comma, the way a
// host may set it, and restores the previous locale afterwards.

#include <clocale>
#include <string>

#include <gtest/gtest.h>

class CommaDecimalLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup generates it)";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }

    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};
