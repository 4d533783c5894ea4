#pragma once
// Conversions between UTF-8 and 32-bit wide text, and a check of UTF-8. No
// conversion validates its input; malformed input maps to fixed results (see
// the .cpp).

#include <cstddef>
#include <string>
#include <string_view>

namespace FastUnicode
{
// Well-formed UTF-8: no stray or missing continuation byte, no overlong form,
// no surrogate, nothing above U+10FFFF. Only such text is sure to survive a
// decoding and an encoding unchanged.
bool isWellFormedUtf8(std::string_view text);

// Decodes up to the terminating NUL; characters above U+FFFF become a UTF-16
// surrogate pair of two units.
std::wstring Utf8ToWstring(const char* utf8);

// Encodes wide text; accepts supplementary characters both as one unit and as
// a surrogate pair.
std::string WStringToUtf8(const std::wstring& wide);

// The same encoding, in place: `buffer` holds `units` wide units as their
// bytes in host order (unaligned is fine) and is rewritten from its start as
// UTF-8, which never needs more bytes than the units took. Returns the UTF-8
// byte count.
std::size_t WideUnitsToUtf8InPlace(char* buffer, std::size_t units);
} // namespace FastUnicode

namespace WbUnicodeConversions
{
// Decodes exactly `byteCount` bytes (a NUL inside is U+0000); one unit per
// code point.
std::wstring Utf8ToWstring(const char* utf8, std::size_t byteCount);
// The same into `out`, which keeps its storage when the text fits and
// otherwise grows once.
void Utf8ToWstring(const char* utf8, std::size_t byteCount, std::wstring& out);
} // namespace WbUnicodeConversions
