#pragma once
// Conversions of a control value from one datatype to another, as the value
// converter modules apply them: 32- and 64-bit integers, float, double, bool,
// wide text, UTF-8 text, blobs. Each writes into `to`, whose storage is kept
// whenever the result fits, so that converting numbers never allocates and
// converting text allocates only for a text longer than any before.

#include <cstdint>
#include <string>

#include "sdk/core/mp_blob.h"

void myTypeConvert(int32_t from, bool& to);
void myTypeConvert(int32_t from, float& to);
void myTypeConvert(int32_t from, std::wstring& to); // "%d"
void myTypeConvert(int32_t from, std::string& to);
void myTypeConvert(int32_t from, int64_t& to);
void myTypeConvert(int32_t from, int32_t& to); // a list index, unchanged
void myTypeConvert(int64_t from, int32_t& to); // the low 32 bits

// Toward zero; NaN and values outside the 32-bit range give INT_MIN (a plain
// cast is undefined there and differs between processors).
void myTypeConvert(float from, int32_t& to);
void myTypeConvert(float from, bool& to); // greater than 0
// "%f", then trailing zeros and a trailing point removed.
void myTypeConvert(float from, std::wstring& to);
void myTypeConvert(float from, std::string& to); // "%f" as it is
void myTypeConvert(float from, double& to);
void myTypeConvert(double from, float& to); // nearest, infinite beyond the range

void myTypeConvert(bool from, int32_t& to);
void myTypeConvert(bool from, float& to);
void myTypeConvert(bool from, std::wstring& to);
void myTypeConvert(bool from, std::string& to);

// Decimal parse to 64 bits, saturating, then its low 32 bits.
void myTypeConvert(const std::wstring& from, int32_t& to);
void myTypeConvert(const std::string& from, int32_t& to);
// strtod in the C convention, then the nearest float.
void myTypeConvert(const std::wstring& from, float& to);
void myTypeConvert(const std::string& from, float& to);
void myTypeConvert(const std::wstring& from, bool& to); // exactly "1"
void myTypeConvert(const std::string& from, bool& to);
void myTypeConvert(const std::string& from, std::wstring& to); // UTF-8 decoding
void myTypeConvert(const std::wstring& from, std::string& to); // UTF-8 encoding

// "%02X " per byte; the text back to bytes, one nibble per character.
void myTypeConvert(const MpBlob& from, std::wstring& to);
void myTypeConvert(const std::wstring& from, MpBlob& to);

// UTF-8 encoding; characters above U+007F are encoded, not dropped.
std::string UnicodeToAscii(const std::wstring& text);
