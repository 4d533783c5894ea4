#pragma once
// Typed values taken apart into raw bytes and put back together, and the
// text forms of raw values that presets and the controller use.
//
// Raw layouts: enum 2 bytes (int16) in the text conversions, wide text 4
// bytes per character without terminator, UTF-8 text its bytes, double and
// int64 8 bytes, float/audio/int 4, bool 1, blob and object their bytes,
// struct opaque (the colour form is four floats).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>

#include "sdk/core/mp_blob.h"
#include "sdk/core/raw_view.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/unicode_conversion.h"

namespace raw_detail
{
template <typename T>
inline constexpr bool kFixedWidth = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <typename T>
inline constexpr bool kUnsupported = false;
} // namespace raw_detail

// Byte count of a value's raw form.
template <typename T>
size_t RawSize(const T& value)
{
    if constexpr (std::is_same_v<T, std::wstring>)
        return value.size() * sizeof(wchar_t);
    else if constexpr (std::is_same_v<T, std::string>)
        return value.size();
    else if constexpr (std::is_same_v<T, MpBlob>)
        return static_cast<size_t>(value.getSize());
    else if constexpr (std::is_same_v<T, wchar_t*> || std::is_same_v<T, const wchar_t*>)
        return value ? std::wcslen(value) * sizeof(wchar_t) : 0;
    else
    {
        static_assert(raw_detail::kFixedWidth<T>, "no raw form for this type");
        return sizeof(T);
    }
}

// Null-terminated wide text: 4 bytes per character.
inline size_t RawSize(const wchar_t* text)
{
    return text ? std::wcslen(text) * sizeof(wchar_t) : 0;
}

// Address of a value's raw bytes.
template <typename T>
const void* RawData3(const T& value)
{
    if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>)
        return value.data();
    else if constexpr (std::is_same_v<T, MpBlob>)
        return value.getData();
    else
    {
        static_assert(raw_detail::kFixedWidth<T>, "no raw form for this type");
        return &value;
    }
}

// A value rebuilt from raw bytes. Only a size of 0 counts as empty here; a
// fixed-width raw shorter than its type gives a zero value.
template <typename T>
T RawToValue(const void* data, uint64_t size)
{
    if constexpr (std::is_same_v<T, std::string>)
    {
        if (!data || size == 0)
            return {};
        return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    else if constexpr (std::is_same_v<T, std::wstring>)
    {
        return static_cast<std::wstring>(RawView(data, static_cast<size_t>(size)));
    }
    else if constexpr (std::is_same_v<T, MpBlob>)
    {
        MpBlob blob;
        if (data && size > 0)
            blob.setValueRaw(static_cast<int64_t>(size), data);
        return blob;
    }
    else
    {
        static_assert(raw_detail::kFixedWidth<T>, "no raw form for this type");
        T value{};
        if (data && size >= sizeof(T))
            std::memcpy(&value, data, sizeof(T));
        return value;
    }
}

// As above; a size that is not positive gives an empty value.
template <typename T>
T RawToValue(const void* data, int32_t size)
{
    if (size <= 0)
        return T{};
    return RawToValue<T>(data, static_cast<uint64_t>(size));
}

// Wide text for display.
template <typename T>
std::wstring RawToString(const void* data, size_t size)
{
    if constexpr (std::is_same_v<T, std::wstring>)
        return static_cast<std::wstring>(RawView(data, size));
    else if constexpr (std::is_same_v<T, std::string>)
        return data ? WbUnicodeConversions::Utf8ToWstring(static_cast<const char*>(data), size) : std::wstring{};
    else if constexpr (std::is_same_v<T, MpBlob>)
        return L"<Blob>";
    else
        static_assert(raw_detail::kUnsupported<T>, "no display text for this type");
}

// UTF-8 text. Numbers as RawToUtf8B writes them; a raw shorter than the
// type gives empty text.
template <typename T>
std::string RawToUtf8(const void* data, size_t size)
{
    if constexpr (std::is_same_v<T, std::wstring>)
    {
        return FastUnicode::WStringToUtf8(static_cast<std::wstring>(RawView(data, size)));
    }
    else if constexpr (std::is_same_v<T, MpBlob>)
    {
        return "<Blob>";
    }
    else if constexpr (std::is_arithmetic_v<T>)
    {
        if (!data || size < sizeof(T))
            return {};
        if constexpr (std::is_same_v<T, bool>)
        {
            return *static_cast<const unsigned char*>(data) != 0 ? "1" : "0";
        }
        else
        {
            T value;
            std::memcpy(&value, data, sizeof(T));
            if constexpr (std::is_floating_point_v<T>)
                return c_number_text::formatGeneral(static_cast<double>(value), 6);
            else
                return c_number_text::formatInteger(static_cast<long long>(value));
        }
    }
    else
    {
        static_assert(raw_detail::kUnsupported<T>, "no UTF-8 text for this type");
    }
}

// The raw bytes of a variable-size value, as a byte string.
template <typename T>
std::string ToRaw4(const T& value)
{
    if constexpr (std::is_same_v<T, std::wstring>)
        return std::string(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(wchar_t));
    else if constexpr (std::is_same_v<T, MpBlob>)
        return value.getSize() > 0
                   ? std::string(reinterpret_cast<const char*>(value.getData()), static_cast<size_t>(value.getSize()))
                   : std::string{};
    else
        static_assert(raw_detail::kUnsupported<T>, "no byte-string form for this type");
}

// Text to the raw bytes of `datatype` (an EPlugDataType number). Numbers are
// read leniently ("C" convention, 0 when no number begins the text); `hint`
// "color" makes a struct a colour. Unknown datatypes give an empty raw.
std::string ParseToRaw(int datatype, const std::string& text, std::string_view hint = {});
std::string ParseToRaw(int datatype, const std::wstring& text, std::string_view hint = {});

// The text of a raw value, the inverse of ParseToRaw. A fixed-width raw
// shorter than its type, midi, struct and unknown datatypes give empty text.
std::string RawToUtf8B(int datatype, const void* data, size_t size);

// Colour text ("#RRGGBB", "AARRGGBB", "0x...") to its 16-byte raw, or an empty
// raw when the text is not a colour.
std::string colorHexToRaw(std::string_view text);

namespace zmpi::drawing
{
// Linear-light red, green and blue, linear alpha.
struct Color
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// Hexadecimal RRGGBB or AARRGGBB, sRGB-decoded; alpha is 1 for fewer than 7
// characters.
Color colorFromHexString(std::string_view text);
} // namespace zmpi::drawing
