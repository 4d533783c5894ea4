#pragma once
// Text, number and identifier conversions shared by every subsystem.
// None throws: bad input gives a fallback value (0, empty text, "???").
// Number text is always in the "C" convention, whatever the process locale.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/core/plug_data_type.h"
#include "sdk/core/raw_view.h"

// --- Four-character ids (first character in the most significant byte) ---

// Padded with spaces: "ab" packs as "ab  ".
int32_t id_to_long(std::string id);
int32_t id_to_long(const std::wstring& id);

// No padding: a short C string contributes its terminator and then zero
// bytes, so "ppc" gives 0x70706300. Reads nothing past the terminator.
constexpr int32_t id_to_long(const char* id)
{
    uint32_t packed = 0;
    bool ended = id == nullptr;
    for (int i = 0; i < 4; ++i)
    {
        const unsigned char c = ended ? 0 : static_cast<unsigned char>(id[i]);
        ended = ended || c == 0;
        packed = (packed << 8) | c;
    }
    return static_cast<int32_t>(packed);
}

// The bytes from most to least significant, ending at the first zero byte.
std::wstring long_to_id(int32_t id);

// --- Numbers to and from text ---

double StringToDouble(const std::wstring& text);
float StringToFloat(const std::wstring& text);
// Base 0 reads the base from the prefix; the low 32 bits of the parse are kept.
int32_t StringToInt(const std::wstring& text, int32_t base = 10);
int32_t StringToInt(const char* text, int32_t base = 10);

// Six significant digits, general notation.
std::wstring DoubleToString(double value);
// decimals >= 0: fixed notation with that many decimals; otherwise three
// significant digits. A negative value that rounds to zero loses its sign.
std::wstring FloatToString(float value, int32_t decimals = -1);
std::wstring IntToString(int32_t value);

// --- Display text by datatype (UTF-8) ---

// Fixed notation, the decimals chosen from the magnitude before rounding.
std::string NiceDoubleToString(double value);
std::string stripRedundantTrailingZeros(std::string text);
std::string NiceFormatted(std::wstring text, EPlugDataType datatype);
// "???" for a size that does not fit the datatype or a datatype with no text.
std::string NiceFormatted(RawView raw, EPlugDataType datatype);

// --- Text utilities ---

std::string QuoteStringIfSpaces(const std::string& text);
std::string UnQuoteStringIfSpaces(const std::string& text);
std::wstring MakeCamelCase(std::wstring text);
std::wstring Uppercase(std::wstring text);
std::wstring Lowercase(std::wstring text);
// Every occurrence, left to right; replacements never cascade. An empty
// search text leaves the text unchanged.
std::wstring& replacein(std::wstring& text, const std::wstring& search, const std::wstring& replacement);
std::wstring ReplaceUnderscores(std::wstring text);
std::wstring RemoveSpaces(const std::wstring& text);
std::wstring TrimRight(std::wstring text);
std::wstring TrimLeft(std::wstring text);
std::wstring Trim(std::wstring text);
void MakeLegalVariableName(std::wstring& text);
void MakeLegalXml(std::wstring& text);
std::string EscapeXmlSpecialCharacters(const std::string& text);
// Items separated by spaces; an item in single or double quotes runs to its
// closing quote. Appends to `items`; a null text appends nothing.
void XmlSplitString(const char* text, std::vector<std::string>& items);
const char* FixNullCharPtr(const char* text);

// --- UTF-8 and wide text ---

std::string WStringToUtf8(const std::wstring& text);
std::wstring Utf8ToWstring(const char* text);          // null gives empty text
std::wstring Utf8ToWstring(const std::string& text);   // every byte, zero bytes included
std::wstring ToWstring(std::string text);              // up to the first zero byte
std::wstring ToWstring(const char* text);
std::wstring ToWstring(const char16_t* text);          // one character per 16-bit unit
// Copies at most `capacity` characters, the terminator included; the copy is
// cut short to fit and always terminated when capacity > 0.
void WStringToWchars(const std::wstring& text, wchar_t* buffer, int32_t capacity);

// --- XML vocabularies ---

struct TextToIntStruct2
{
    const char* name;
    int32_t code;
};

// Lookups by name take the first row with that name, so the order matters.
inline constexpr TextToIntStruct2 datatypeInfo[] = {
    {"float", DT_FLOAT},  {"float", DT_AUDIO},      {"int", DT_INT},     {"string", DT_TEXT},
    {"string_utf8", DT_STRING_UTF8}, {"blob", DT_BLOB}, {"object", DT_OBJECT}, {"midi", DT_MIDI},
    {"bool", DT_BOOL},    {"enum", DT_ENUM},        {"double", DT_DOUBLE}, {"int64", DT_INT64},
    {"struct", DT_STRUCT},
};

inline constexpr TextToIntStruct2 controllerInfo[] = {
    {"CC", 2},
    {"RPN", 3},
    {"NRPN", 4},
    {"Voice/Trigger", 24},
    {"Voice/Gate", 20},
    {"Voice/Pitch", 19},
    {"Voice/VelocityKeyOn", 21},
    {"Voice/VelocityKeyOff", 22},
    {"Voice/Aftertouch", 23},
    {"Voice/Active", 25},
    {"Bender", 6},
    {"ChannelPressure", 7},
    {"Voice/GlideStartPitch", 18},
};

inline constexpr TextToIntStruct2 parameterFieldInfo[] = {
    {"Value", 0},
    {"ShortName", 1},
    {"MenuItems", 3},
    {"MenuSelection", 4},
    {"RangeMinimum", 5},
    {"RangeMaximum", 6},
    {"EnumList", 7},
    {"FileExtension", 8},
    {"IgnoreProgramChange", 9},
    {"Private", 10},
    {"Automation", 11},
    {"Automation Sysex", 12},
    {"Default", 13},
    {"Grab", 14},
    {"Normalized", 15},
    {"Hint", 17},
};

// Empty name: true, out = defaultValue. Unknown name: false, out = defaultValue.
bool LookupEnum(const std::string& name, const TextToIntStruct2* table, int32_t count, int32_t defaultValue,
                int32_t& out);
// Empty text when no row has the code.
std::string LookupEnum(const TextToIntStruct2* table, int32_t count, int32_t code);

bool XmlStringToDatatype(std::string name, int32_t& datatype);
std::string XmlStringFromDatatype(int32_t datatype);
bool XmlStringToController(std::string name, int32_t& controllerType);
std::string XmlStringFromController(int32_t controllerType);
bool XmlStringToParameterField(std::string name, int32_t& field);
std::string XmlStringFromParameterField(int32_t field);

// --- Datatypes of pins ---

// Whether an output of datatype `a` may feed an input of datatype `b`.
bool AreCompatible(EPlugDataType a, EPlugDataType b);
// The GUI module that converts `from` into `to`, or null when none is needed
// or none exists.
const wchar_t* getGuiConverterId(EPlugDataType from, EPlugDataType to);

// --- Time and bits ---

// Rate 0 gives 0.
int32_t SampleToMs(int64_t samples, int32_t sampleRate);
int64_t msToSamples(int32_t ms, int32_t sampleRate);
// Returns true when the flags already were so.
bool SetBit(int32_t& flags, int32_t mask, bool on);
// Byte-swaps each of `count` 32-bit words in place.
void reverse(void* words, int32_t count);

// --- Patch scrambling ---

// XOR with the patch key; its own inverse.
void Scramble(std::string& text);
