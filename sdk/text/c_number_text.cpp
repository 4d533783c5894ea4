#include "sdk/text/c_number_text.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <locale.h>

namespace c_number_text
{
namespace
{
// The C locale object; glibc hands out a static one, so this never fails.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

// Enough for any double in fixed notation (309 integer digits) and a sign.
constexpr int kIntegerRoom = 330;

// The exact decimal expansion of a double ends within 1074 decimals; more
// decimals in fixed notation only add zeros.
constexpr int kMaxExactDecimals = 1074;
} // namespace

double parseDouble(const char* text)
{
    return text ? strtod_l(text, nullptr, cLocale()) : 0.0;
}

long long parseInt64(const char* text)
{
    return text ? strtoll_l(text, nullptr, 10, cLocale()) : 0;
}

long parseLong(const char* text, int base)
{
    return text ? strtol_l(text, nullptr, base, cLocale()) : 0;
}

double parseDouble(const wchar_t* text)
{
    return text ? wcstod_l(text, nullptr, cLocale()) : 0.0;
}

long parseLong(const wchar_t* text, int base)
{
    return text ? wcstol_l(text, nullptr, base, cLocale()) : 0;
}

std::string formatFixed(double value, int decimals)
{
    decimals = std::max(decimals, 0);
    const int exact = std::min(decimals, kMaxExactDecimals);

    std::string out(static_cast<size_t>(kIntegerRoom + exact), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, exact);
    out.resize(static_cast<size_t>(res.ptr - out.data()));
    if (decimals > exact && out.find_first_not_of("-0123456789.") == std::string::npos)
        out.append(static_cast<size_t>(decimals - exact), '0');
    return out;
}

std::string formatGeneral(double value, int significantDigits)
{
    // As printf: a negative precision means 6, and 0 means 1. No double has
    // more significant digits in its exact expansion than the cap.
    if (significantDigits < 0)
        significantDigits = 6;
    significantDigits = std::clamp(significantDigits, 1, kMaxExactDecimals);
    std::string out(static_cast<size_t>(kIntegerRoom + significantDigits + 16), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::general,
                             significantDigits);
    out.resize(static_cast<size_t>(res.ptr - out.data()));
    return out;
}

std::string formatInteger(long long value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, res.ptr);
}
} // namespace c_number_text
