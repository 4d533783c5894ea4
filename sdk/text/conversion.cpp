/*
 * Converts between text and other forms of a value: packed four-character ids, numbers, pin values
 * by datatype, XML names, UTF-8 and wide characters. Number text goes through c_number_text, so
 * the host's locale does not affect it, while the case and trimming helpers call the C library's
 * wide-character functions, which follow the locale. XML names are looked up in both directions
 * through the two LookupEnum functions over shared tables, and getGuiConverterId searches a
 * constant table of its own.
 */
#include "sdk/text/conversion.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <initializer_list>
#include <utility>

#include "sdk/text/c_number_text.h"
#include "sdk/text/scramble.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
// Widens char by char, which suits ASCII only; the number formatters' output meets that. Other
// UTF-8 text needs Utf8ToWstring, since one character may span several bytes.
std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// Fills the id from the top byte down and pads with blanks: "ab" gives 0x61622020. Characters
// after the fourth are ignored. The mask keeps the low 8 bits of a wide character and removes the
// sign extension of a negative char.
template <typename Char>
int32_t packPadded(const std::basic_string<Char>& id)
{
    uint32_t packed = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const uint32_t c = i < id.size() ? static_cast<uint32_t>(id[i]) : uint32_t{' '};
        packed = (packed << 8) | (c & 0xFF);
    }
    return static_cast<int32_t>(packed);
}
} // namespace

// --- Four-character ids ---

int32_t id_to_long(std::string id)
{
    return packPadded(id);
}

int32_t id_to_long(const std::wstring& id)
{
    return packPadded(id);
}

// Ends at the first zero byte, so 0x61620000 gives "ab". Blanks are kept, so an id that packPadded
// filled up comes back with its padding.
std::wstring long_to_id(int32_t id)
{
    const auto bits = static_cast<uint32_t>(id);
    std::wstring text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<wchar_t>((bits >> shift) & 0xFF);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

// --- Numbers to and from text ---

double StringToDouble(const std::wstring& text)
{
    return c_number_text::parseDouble(text.c_str());
}

float StringToFloat(const std::wstring& text)
{
    return static_cast<float>(c_number_text::parseDouble(text.c_str()));
}

int32_t StringToInt(const std::wstring& text, int32_t base)
{
    // Where long has 64 bits, the cast keeps the low 32: "4294967297" in base 10 gives 1.
    return static_cast<int32_t>(c_number_text::parseLong(text.c_str(), base));
}

int32_t StringToInt(const char* text, int32_t base)
{
    return static_cast<int32_t>(c_number_text::parseLong(text, base));
}

std::wstring DoubleToString(double value)
{
    return widen(c_number_text::formatGeneral(value, 6));
}

std::wstring FloatToString(float value, int32_t decimals)
{
    // Negative decimals select three significant digits instead of a fixed count, so 1234.5 prints
    // as "1.23e+03".
    std::string text = decimals >= 0 ? c_number_text::formatFixed(value, decimals)
                                     : c_number_text::formatGeneral(value, 3);

    // "-0.00" and the like print without their sign.
    if (!text.empty() && text[0] == '-' && value > -1.0f &&
        text.find_first_not_of("0.", 1) == std::string::npos)
    {
        text.erase(0, 1);
    }
    return widen(text);
}

std::wstring IntToString(int32_t value)
{
    return widen(c_number_text::formatInteger(value));
}

// --- Display text by datatype ---

std::string NiceDoubleToString(double value)
{
    // Larger magnitudes get fewer decimals: 0.5 prints as "0.500", 42 as "42.0" and 250 as "250".
    // The band is chosen before rounding, so 9.999 prints as "10.00". A tiny value such as 0.0004
    // prints as "0.0".
    const double m = std::fabs(value);
    int decimals = 0;
    if (std::isnan(m) || m < 0.001)
        decimals = 1;
    else if (m < 1.0)
        decimals = 3;
    else if (m < 10.0)
        decimals = 2;
    else if (m < 100.0)
        decimals = 1;
    return c_number_text::formatFixed(value, decimals);
}

std::string stripRedundantTrailingZeros(std::string text)
{
    // Without a point the zeros are significant, and "100" must stay whole. With one, "1.500"
    // becomes "1.5", and "2.000" loses its point as well and becomes "2".
    if (text.find('.') == std::string::npos)
        return text;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

std::string NiceFormatted(std::wstring text, EPlugDataType datatype)
{
    const std::string utf8 = WStringToUtf8(text);
    switch (datatype)
    {
    case DT_DOUBLE:
    case DT_AUDIO:
    case DT_FLOAT:
        return NiceDoubleToString(c_number_text::parseDouble(utf8.c_str()));
    case DT_INT:
    case DT_INT64:
        return c_number_text::formatInteger(static_cast<int32_t>(c_number_text::parseLong(utf8.c_str(), 10)));
    case DT_BOOL:
        return static_cast<int32_t>(c_number_text::parseLong(utf8.c_str(), 10)) != 0 ? "true" : "false";
    default:
        return utf8;
    }
}

namespace
{
// Copies with memcpy because the raw pointer need not be aligned for T. The caller must first
// check that sizeof(T) bytes are there.
template <typename T>
T readRaw(const RawView& raw)
{
    T value;
    std::memcpy(&value, raw.data, sizeof(T));
    return value;
}

// A fixed-width value is shown only when the raw holds exactly its width.
bool holds(const RawView& raw, size_t width)
{
    return raw.data != nullptr && raw.size == width;
}
} // namespace

std::string NiceFormatted(RawView raw, EPlugDataType datatype)
{
    static const std::string unknown = "???";
    switch (datatype)
    {
    case DT_FLOAT:
        return holds(raw, 4) ? NiceDoubleToString(readRaw<float>(raw)) : unknown;
    case DT_AUDIO:
        // Audio pins may carry more than one sample; the first one is shown.
        return raw.data && raw.size >= 4 ? NiceDoubleToString(readRaw<float>(raw)) : unknown;
    case DT_DOUBLE:
        return holds(raw, 8) ? NiceDoubleToString(readRaw<double>(raw)) : unknown;
    case DT_INT:
        return holds(raw, 4) ? c_number_text::formatInteger(readRaw<int32_t>(raw)) : unknown;
    case DT_INT64:
        return holds(raw, 8) ? c_number_text::formatInteger(readRaw<int64_t>(raw)) : unknown;
    case DT_BOOL:
        if (!holds(raw, 1))
            return unknown;
        // Compared as a plain byte, since loading anything but 0 or 1 as a bool is undefined.
        return *static_cast<const unsigned char*>(raw.data) != 0 ? "true" : "false";
    case DT_ENUM:
        // Engine pins hold enums in 16 bits, SDK enum pins in 32.
        if (holds(raw, 2))
            return c_number_text::formatInteger(readRaw<int16_t>(raw));
        if (holds(raw, 4))
            return c_number_text::formatInteger(readRaw<int32_t>(raw));
        return unknown;
    case DT_TEXT:
        return WStringToUtf8(static_cast<std::wstring>(raw));
    case DT_STRING_UTF8:
        return static_cast<std::string>(raw);
    default:
        return unknown;
    }
}

// --- Text utilities ---

std::string QuoteStringIfSpaces(const std::string& text)
{
    // Empty text is quoted too; XmlSplitString then still finds an item, where bare emptiness
    // would vanish between blanks.
    if (text.empty() || text.find(' ') != std::string::npos)
        return "'" + text + "'";
    return text;
}

std::string UnQuoteStringIfSpaces(const std::string& text)
{
    if (text == "''")
        return {};
    // Strips quotes only where QuoteStringIfSpaces would have added them: 'a b' loses its quotes,
    // while 'ab' has no blank and keeps them. The size test stops a single quote character from
    // matching as both ends.
    if (text.size() >= 2 && text.find(' ') != std::string::npos && text.front() == '\'' && text.back() == '\'')
        return text.substr(1, text.size() - 2);
    return text;
}

std::wstring MakeCamelCase(std::wstring text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A word starts at index 0 or after a blank, and its other letters are lowered: "my OSC
        // one" gives "My Osc One".
        const bool startsWord = i == 0 || text[i - 1] == L' ';
        text[i] = static_cast<wchar_t>(startsWord ? std::towupper(static_cast<wint_t>(text[i]))
                                                  : std::towlower(static_cast<wint_t>(text[i])));
    }
    return text;
}

std::wstring Uppercase(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

std::wstring Lowercase(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring& replacein(std::wstring& text, const std::wstring& search, const std::wstring& replacement)
{
    // find matches an empty search string at every position, so the loop below would never end.
    if (search.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::wstring::npos)
    {
        text.replace(pos, search.size(), replacement);
        // Steps over the inserted text, so it is not searched again: replacing "a" by "aa" in
        // "aba" gives "aabaa" and stops.
        pos += replacement.size();
    }
    return text;
}

std::wstring ReplaceUnderscores(std::wstring text)
{
    for (auto& c : text)
    {
        if (c == L'_')
            c = L' ';
    }
    return text;
}

std::wstring RemoveSpaces(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (auto c : text)
    {
        if (c != L' ')
            out.push_back(c);
    }
    return out;
}

std::wstring TrimRight(std::wstring text)
{
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back())))
        text.pop_back();
    return text;
}

std::wstring TrimLeft(std::wstring text)
{
    size_t first = 0;
    while (first < text.size() && std::iswspace(static_cast<wint_t>(text[first])))
        ++first;
    // Erased in one step, since each erase at the front moves the whole remainder.
    text.erase(0, first);
    return text;
}

std::wstring Trim(std::wstring text)
{
    return TrimLeft(TrimRight(std::move(text)));
}

void MakeLegalVariableName(std::wstring& text)
{
    static constexpr wchar_t illegal[] = {33, 35, 36, 37, 38, 40, 41, 42, 43, 44, 46, 47, 58, 59,
                                          60, 61, 62, 63, 64, 91, 92, 93, 94, 123, 124, 125, 126};
    // Trimming comes first, so outer blanks vanish while inner ones become underscores below: "
    // gain-1 (dB) " gives "gain_1_dB". The hyphen is not in the illegal list because it is
    // replaced, not removed. Text made only of listed characters ends up empty.
    text = Trim(std::move(text));
    for (const wchar_t c : illegal)
        std::erase(text, c);
    for (auto& c : text)
    {
        if (c == L' ')
            c = L'_';
    }
    for (auto& c : text)
    {
        if (c == L'-')
            c = L'_';
    }
}

void MakeLegalXml(std::wstring& text)
{
    // Both characters are dropped for good, unlike in EscapeXmlSpecialCharacters, whose entities
    // an XML parser turns back.
    std::erase(text, L'"');
    std::erase(text, L'\\');
}

std::string EscapeXmlSpecialCharacters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // A single pass over the source, so the ampersand of an entity just written is not escaped
    // again.
    for (const char c : text)
    {
        switch (c)
        {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // XML cannot represent a zero byte, not even as a character reference, so it is left out.
        case '\0': break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

void XmlSplitString(const char* text, std::vector<std::string>& items)
{
    if (!text)
        return;
    // Items are separated by white space or by a quote: a 'b c'd gives the three items a, b c and
    // d. New items are appended; those already in the vector stay.
    const char* p = text;
    for (;;)
    {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            return;

        if (*p == '"' || *p == '\'')
        {
            // The other kind of quote is ordinary text inside the item. Without a closing quote
            // the item runs to the end of the text, and an empty pair gives an empty item.
            const char quote = *p++;
            const char* start = p;
            while (*p && *p != quote)
                ++p;
            items.emplace_back(start, p);
            if (*p)
                ++p;  // behind the closing quote
        }
        else
        {
            // The first character is neither white space nor a quote, so the item is never empty
            // and each round moves forward.
            const char* start = p;
            while (*p && *p != ' ' && *p != '"' && *p != '\'')
                ++p;
            items.emplace_back(start, p);
        }
    }
}

const char* FixNullCharPtr(const char* text)
{
    return text ? text : "";
}

// --- UTF-8 and wide text ---

std::string WStringToUtf8(const std::wstring& text)
{
    return FastUnicode::WStringToUtf8(text);
}

std::wstring Utf8ToWstring(const char* text)
{
    if (!text)
        return {};
    return WbUnicodeConversions::Utf8ToWstring(text, std::strlen(text));
}

std::wstring Utf8ToWstring(const std::string& text)
{
    return WbUnicodeConversions::Utf8ToWstring(text.data(), text.size());
}

std::wstring ToWstring(std::string text)
{
    // Passed as a C string, so the text ends at its first zero byte; the std::string overload of
    // Utf8ToWstring uses the full size.
    return Utf8ToWstring(text.c_str());
}

std::wstring ToWstring(const char* text)
{
    return Utf8ToWstring(text);
}

std::wstring ToWstring(const char16_t* text)
{
    std::wstring out;
    if (!text)
        return out;
    for (const char16_t* p = text; *p; ++p)
        out.push_back(static_cast<wchar_t>(*p));
    return out;
}

void WStringToWchars(const std::wstring& text, wchar_t* buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0)
        return;
    // capacity counts characters, not bytes, and one is kept for the terminator: a capacity of 4
    // holds at most three characters of text. It is at least 1 here, so the subtraction cannot
    // wrap.
    const size_t count = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    std::memcpy(buffer, text.data(), count * sizeof(wchar_t));
    buffer[count] = L'\0';
}

// --- XML vocabularies ---

bool LookupEnum(const std::string& name, const TextToIntStruct2* table, int32_t count, int32_t defaultValue,
                int32_t& out)
{
    // Set before the search, so out holds the default even when the result is false. An empty name
    // succeeds with the default; an unknown one fails with it.
    out = defaultValue;
    if (name.empty())
        return true;
    for (int32_t i = 0; i < count; ++i)
    {
        if (name == table[i].name)
        {
            out = table[i].code;
            return true;
        }
    }
    return false;
}

std::string LookupEnum(const TextToIntStruct2* table, int32_t count, int32_t code)
{
    // The first row with the code wins, so if a table lists several names for one code, the order
    // of its rows decides which is returned.
    for (int32_t i = 0; i < count; ++i)
    {
        if (table[i].code == code)
            return table[i].name;
    }
    return {};
}

namespace
{
// Taking the array by reference lets N be deduced, so the count follows the table when rows are
// added. A plain pointer does not compile here.
template <size_t N>
constexpr int32_t rows(const TextToIntStruct2 (&)[N])
{
    return static_cast<int32_t>(N);
}
} // namespace

bool XmlStringToDatatype(std::string name, int32_t& datatype)
{
    // A miss leaves DT_FLOAT in datatype, and that is what the caller sees with a false result.
    // The prefix forms below accept whatever follows the colon and do not report it.
    if (LookupEnum(name, datatypeInfo, rows(datatypeInfo), DT_FLOAT, datatype))
        return true;
    if (name == "blob2" || name.starts_with("object:"))
    {
        datatype = DT_OBJECT;
        return true;
    }
    if (name.starts_with("struct:"))
    {
        datatype = DT_STRUCT;
        return true;
    }
    return false;
}

std::string XmlStringFromDatatype(int32_t datatype)
{
    return LookupEnum(datatypeInfo, rows(datatypeInfo), datatype);
}

bool XmlStringToController(std::string name, int32_t& controllerType)
{
    // Empty and unknown names both leave -1; only the return value tells them apart.
    return LookupEnum(name, controllerInfo, rows(controllerInfo), -1, controllerType);
}

std::string XmlStringFromController(int32_t controllerType)
{
    return LookupEnum(controllerInfo, rows(controllerInfo), controllerType);
}

bool XmlStringToParameterField(std::string name, int32_t& field)
{
    return LookupEnum(name, parameterFieldInfo, rows(parameterFieldInfo), 0, field);
}

std::string XmlStringFromParameterField(int32_t field)
{
    return LookupEnum(parameterFieldInfo, rows(parameterFieldInfo), field);
}

// --- Datatypes of pins ---

bool AreCompatible(EPlugDataType a, EPlugDataType b)
{
    const auto among = [](EPlugDataType t, std::initializer_list<EPlugDataType> set) {
        for (auto s : set)
        {
            if (t == s)
                return true;
        }
        return false;
    };

    // Order of the arguments does not matter: each rule tests both sides against one set or has
    // its mirror image. The relation does not chain, though: DT_AUDIO goes with DT_INT and DT_INT
    // with DT_TEXT, but DT_AUDIO does not go with DT_TEXT.
    if (a == b)
        return true;
    if (among(a, {DT_BOOL, DT_AUDIO}) && among(b, {DT_BOOL, DT_AUDIO}))
        return true;
    if (among(a, {DT_AUDIO, DT_FLOAT}) && among(b, {DT_AUDIO, DT_FLOAT}))
        return true;
    if (among(a, {DT_AUDIO, DT_INT}) && among(b, {DT_AUDIO, DT_INT}))
        return true;
    if (a == DT_BLOB && among(b, {DT_STRUCT, DT_OBJECT}))
        return true;
    if (among(a, {DT_STRUCT, DT_OBJECT}) && b == DT_BLOB)
        return true;
    // DT_DOUBLE, DT_INT64 and DT_ENUM are in no rule, so each is compatible only with itself.
    const std::initializer_list<EPlugDataType> plain = {DT_TEXT, DT_BOOL, DT_FLOAT, DT_INT, DT_STRING_UTF8};
    return among(a, plain) && among(b, plain);
}

namespace
{
// One direction of a conversion; the way back needs a row of its own. The ids are string literals,
// so a pointer returned from the table stays valid and is not freed.
struct ConverterEntry
{
    EPlugDataType from;
    EPlugDataType to;
    const wchar_t* moduleId;
};

// Constant, so there is nothing to build or guard.
constexpr ConverterEntry converterIds[] = {
    {DT_INT, DT_BOOL, L"ZV IntToBool GUI"},
    {DT_INT, DT_FLOAT, L"ZV IntToFloat GUI"},
    {DT_INT, DT_TEXT, L"ZV IntToText GUI"},
    {DT_INT, DT_INT64, L"ZV IntToInt64Gui"},
    {DT_INT64, DT_INT, L"ZV Int64ToIntGui"},
    {DT_FLOAT, DT_INT, L"ZV FloatToInt GUI"},
    {DT_FLOAT, DT_BOOL, L"ZV FloatToBool GUI"},
    {DT_FLOAT, DT_DOUBLE, L"ZV FloatToFloat64Gui"},
    {DT_DOUBLE, DT_FLOAT, L"ZV Float64ToFloatGui"},
    {DT_BOOL, DT_INT, L"ZV BoolToInt GUI"},
    {DT_BOOL, DT_FLOAT, L"ZV BoolToFloat GUI"},
    {DT_BOOL, DT_TEXT, L"ZV BoolToText GUI"},
    {DT_TEXT, DT_INT, L"ZV TextToInt GUI"},
    {DT_TEXT, DT_STRING_UTF8, L"ZV TextToText8Gui"},
    {DT_STRING_UTF8, DT_TEXT, L"ZV Text8ToTextGui"},
    {DT_TEXT, DT_FLOAT, L"ZV TextToFloat GUI"},
    {DT_TEXT, DT_BOOL, L"ZV TextToBool GUI"},
    {DT_TEXT, DT_BLOB, L"ZV TextToBlob GUI"},
    {DT_BLOB, DT_TEXT, L"ZV BlobToText GUI"},
};
} // namespace

const wchar_t* getGuiConverterId(EPlugDataType from, EPlugDataType to)
{
    // Enums are looked up as integers, so DT_ENUM to DT_INT counts as equal types. Null therefore
    // has two meanings: no converter is needed, or none is listed, as for DT_INT64 to DT_TEXT.
    if (from == DT_ENUM)
        from = DT_INT;
    if (to == DT_ENUM)
        to = DT_INT;
    if (from == to)
        return nullptr;
    for (const auto& entry : converterIds)
    {
        if (entry.from == from && entry.to == to)
            return entry.moduleId;
    }
    return nullptr;
}

// --- Time and bits ---

int32_t SampleToMs(int64_t samples, int32_t sampleRate)
{
    if (sampleRate == 0)
        return 0;
    const int64_t rate = sampleRate;
    // Whole seconds are converted apart, so the full sample count is not multiplied by 1000 before
    // dividing. The rest is rounded to the nearest: 44123 samples at 44100 leave 23, and (23000 +
    // 22050) / 44100 adds 1, giving 1001. The result must fit in 32 bits, about 24.8 days.
    return static_cast<int32_t>((samples / rate) * 1000 + ((samples % rate) * 1000 + rate / 2) / rate);
}

int64_t msToSamples(int32_t ms, int32_t sampleRate)
{
    if (sampleRate == 0)
        return 0;
    const int64_t rate = sampleRate;
    const int64_t millis = ms;
    // Cuts off fractions where SampleToMs rounds: 1 ms at 44100 is 44.1 samples and gives 44,
    // which converts back to 1 ms.
    return (millis / 1000) * rate + ((millis % 1000) * rate) / 1000;
}

bool SetBit(int32_t& flags, int32_t mask, bool on)
{
    const int32_t before = flags;
    if (on)
        flags |= mask;
    else
        flags &= ~mask;
    // True means the flags already were as asked, false that at least one bit of the mask changed.
    return flags == before;
}

void reverse(void* words, int32_t count)
{
    if (!words || count <= 0)
        return;
    // Swapped byte by byte, so the words need no alignment: 11 22 33 44 becomes 44 33 22 11. count
    // is in 4-byte words, and a second call restores the original.
    auto* bytes = static_cast<unsigned char*>(words);
    for (int32_t i = 0; i < count; ++i, bytes += 4)
    {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

// --- Patch scrambling ---

void Scramble(std::string& text)
{
    // XOR with the same key undoes itself, so one function both scrambles and restores. The length
    // stays the same, but a byte equal to the key becomes zero, so the result must be handled by
    // its size and not as a C string.
    for (auto& c : text)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kPatchScrambleKey);
}
