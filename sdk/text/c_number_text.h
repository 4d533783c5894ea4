#pragma once
// Number text in the "C" convention (point decimal separator, no grouping),
// whatever locale the host process has set. The parsers keep the C library's
// lenient rules: leading white space, longest numeric prefix, 0 when nothing
// numeric begins the text.

#include <string>

namespace c_number_text
{
double parseDouble(const char* text);           // strtod
long long parseInt64(const char* text);         // strtoll, base 10
long parseLong(const char* text, int base);     // strtol
double parseDouble(const wchar_t* text);        // wcstod
long parseLong(const wchar_t* text, int base);  // wcstol

// printf's %.*f and %.*g.
std::string formatFixed(double value, int decimals);
std::string formatGeneral(double value, int significantDigits);

// Decimal, minus sign when negative.
std::string formatInteger(long long value);
} // namespace c_number_text
