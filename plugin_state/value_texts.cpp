/*
 * Picks, by a parameter's handle, the function that turns its value into display text; a handle
 * without a case gets the plain number. The functions keep no state and ignore their length
 * argument.
 */
#include "plugin_state/value_texts.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int kClipLimit = 223184164;
constexpr int kCeiling = 754212439;
constexpr int kLoudness = 1386128269;
constexpr int kRelease = 837332475;
constexpr int kContour = 1891074872;
constexpr int kHardness = 2134455867;

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Whole numbers from 10 up, one decimal below.
std::string share(float value)
{
    // The unrounded value picks the format, so 9.97 reads "10.0" and 10 reads "10".
    return printed(std::fabs(value) >= 10.0f ? "%.0f" : "%.1f", value);
}

std::string clipLimit(float limit, int)
{
    // The two shares add up to 100: a limit of 95 reads "5.0% / 95%".
    return share(100.0f - limit) + "% / " + share(limit) + "%";
}

std::string release(float ms, int)
{
    return share(ms) + " ms";
}
} // namespace

std::string displayPercentage(float value, int)
{
    // Halves go up, also below zero: 2.5 gives "3%", -2.5 gives "-2%".
    return std::to_string(static_cast<long long>(std::floor(value + 0.5f))) + "%";
}

std::string displaydB(float value, int)
{
    return printed("%2.1f dB", value);
}

std::string displayRealNumber(float value, int)
{
    return printed(std::fabs(value) >= 20.0f ? "%3.0f" : "%2.1f", value);
}

ValueTextFunction valueTextFunctionFor(int handle)
{
    switch (handle)
    {
    case kClipLimit:
        return clipLimit;
    case kCeiling:
    case kLoudness:
        return displaydB;
    case kRelease:
        return release;
    case kContour:
    case kHardness:
        return displayPercentage;
    default:
        return displayRealNumber;
    }
}
