/*
 * Converts parameter values to and from text through static functions chosen at compile time by
 * value type. The overloads of parse write into a caller's variable: wide text comes from a
 * description, narrow text from XML, and toXML produces the narrow form again. No state is kept
 * between calls. Wide null text gives an empty or zero value, except for blobs, whose wide
 * overload leaves the output untouched.
 */
#pragma once
// Per value type, the text conversions a parameter needs: its default from
// wide description text, and its value to and from UTF-8 XML attribute text.
// Numbers use the "C" convention whatever the process locale.

#include <string>

#include "sdk/core/mp_blob.h"
#include "sdk/text/base64.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/conversion.h"

// Declared without a body, so using a type that has no specialisation fails to compile.
template <typename T>
struct MyTypeTraits;

template <>
struct MyTypeTraits<std::wstring>
{
    static void parse(const wchar_t* text, std::wstring& out) { out = text ? text : L""; }
    static void parse(const char* text, std::wstring& out) { out = Utf8ToWstring(text); }
    static std::string toXML(const std::wstring& value) { return WStringToUtf8(value); }
};

template <>
struct MyTypeTraits<std::string>
{
    static void parse(const wchar_t* text, std::string& out) { out = text ? WStringToUtf8(text) : std::string{}; }
    // Assigning a null pointer to a std::string is undefined, hence the fallback to empty text.
    static void parse(const char* text, std::string& out) { out = text ? text : ""; }
    static std::string toXML(const std::string& value) { return value; }
};

template <>
struct MyTypeTraits<MpBlob>
{
    // A blob's default text is ignored.
    static void parse(const wchar_t*, MpBlob&) {}
    static void parse(const char* text, MpBlob& out)
    {
        // Base64 carries arbitrary bytes through an XML attribute; null is decoded as empty text.
        const std::string bytes = Base64::decode(text ? text : "");
        out.setValueRaw(static_cast<int64_t>(bytes.size()), bytes.data());
    }
    static std::string toXML(const MpBlob& value)
    {
        // The size is signed, so this test must come before the cast to size_t, where a negative
        // would become huge.
        if (value.getSize() <= 0)
            return {};
        return Base64::encode(
            std::string(reinterpret_cast<const char*>(value.getData()), static_cast<size_t>(value.getSize())));
    }
};

template <>
struct MyTypeTraits<float>
{
    static void parse(const wchar_t* text, float& out) { out = text ? StringToFloat(text) : 0.0f; }
    static void parse(const char* text, float& out) { out = static_cast<float>(c_number_text::parseDouble(text)); }
    static std::string toXML(const float& value) { return c_number_text::formatGeneral(value, 6); }
};

template <>
struct MyTypeTraits<double>
{
    static void parse(const wchar_t* text, double& out) { out = text ? StringToDouble(text) : 0.0; }
    static void parse(const char* text, double& out) { out = c_number_text::parseDouble(text); }
    static std::string toXML(const double& value) { return c_number_text::formatGeneral(value, 6); }
};

template <>
struct MyTypeTraits<int>
{
    static void parse(const wchar_t* text, int& out) { out = text ? StringToInt(text, 10) : 0; }
    // atoi: a 32-bit read of the leading decimal number.
    static void parse(const char* text, int& out) { out = static_cast<int>(c_number_text::parseLong(text, 10)); }
    static std::string toXML(const int& value) { return c_number_text::formatInteger(value); }
};

template <>
struct MyTypeTraits<short>
{
    static void parse(const wchar_t* text, short& out) { out = static_cast<short>(text ? StringToInt(text, 10) : 0); }
    static void parse(const char* text, short& out)
    {
        // Out-of-range numbers wrap instead of clamping: 70000 is stored as 4464 (70000 - 65536).
        out = static_cast<short>(static_cast<int>(c_number_text::parseLong(text, 10)));
    }
    static std::string toXML(const short& value) { return c_number_text::formatInteger(value); }
};

template <>
struct MyTypeTraits<bool>
{
    // A nonzero number such as 2 reads as true, and toXML then writes it back as 1.
    static void parse(const wchar_t* text, bool& out) { out = text && StringToInt(text, 10) != 0; }
    // The words "true" and "false" both read as false: only numbers count.
    static void parse(const char* text, bool& out) { out = static_cast<int>(c_number_text::parseLong(text, 10)) != 0; }
    static std::string toXML(const bool& value) { return value ? "1" : "0"; }
};

// Write-only: without a parse overload, code that tries to read this type does not compile.
template <>
struct MyTypeTraits<long long>
{
    static std::string toXML(const long long& value) { return c_number_text::formatInteger(value); }
};
