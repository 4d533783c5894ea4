/*
 * Builds pin descriptions from three sources, code declarations, static records and module XML,
 * and brings them to one form. Each constructor copies the texts, passes the default through
 * uniformDefaultString and then applies the audio input rule, so later code need not know where a
 * pin came from. Host control names are turned into numbers while the pin is built. The small
 * field and flag lookups at the top stand alone. The pins are made with new and belong to whoever
 * receives them, normally a SafeInterfaceObjectArray or a map.
 */
#include "engine/interface_object.h"

#include <cstring>

#include "engine/host_controls.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/conversion.h"

namespace
{
// Widens char by char without decoding, which is right only for ASCII such as the number texts
// made here.
std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The fewest significant digits whose text reads back to the same value, so
// a default such as 1234 is never stored as 1230.
std::wstring roundTripText(double value, bool singlePrecision)
{
    // 9 significant digits are enough to restore any float and 17 any double, so the last resort
    // after the loop needs no check.
    const int maxDigits = singlePrecision ? 9 : 17;
    for (int digits = 1; digits < maxDigits; ++digits)
    {
        const std::string text = c_number_text::formatGeneral(value, digits);
        const double back = c_number_text::parseDouble(text.c_str());
        // A float is compared as a float: 0.1f widened to double is not 0.1, yet "0.1" reads back
        // to the same float and one digit will do.
        const bool same = singlePrecision ? static_cast<float>(back) == static_cast<float>(value) : back == value;
        if (same)
            return widen(text);
    }
    return widen(c_number_text::formatGeneral(value, maxDigits));
}

// Constructing a std::wstring from a null pointer is undefined, so optional texts pass through
// here first.
const wchar_t* orEmpty(const wchar_t* text)
{
    return text ? text : L"";
}
} // namespace

bool isBooleanPinFlag(const char* attributeName)
{
    // The empty name must be turned away here, because it would match the nameless first row of
    // the table.
    if (attributeName == nullptr || *attributeName == '\0')
        return false;
    for (const auto& row : IO_flagNames)
    {
        if (std::strcmp(row.name, attributeName) == 0)
            return true;
    }
    return false;
}

// Numbers are read and written again, so different spellings of one value end up as the same text,
// and "0" or "0.0" becomes empty like a missing default.
std::wstring uniformDefaultString(const std::wstring& text, int32_t datatype)
{
    if (text.empty())
        return {};

    switch (datatype)
    {
    case DT_ENUM:
    case DT_BOOL:
    case DT_INT:
    {
        const int32_t value = StringToInt(text, 10);
        return value != 0 ? IntToString(value) : std::wstring{};
    }
    case DT_INT64:
    {
        // Read in full: a 32-bit read would corrupt large 64-bit defaults.
        const long long value = c_number_text::parseInt64(WStringToUtf8(text).c_str());
        return value != 0 ? widen(c_number_text::formatInteger(value)) : std::wstring{};
    }
    case DT_DOUBLE:
    {
        const double value = StringToDouble(text);
        // Negative zero compares equal to 0.0 and so also becomes empty.
        return value != 0.0 ? roundTripText(value, false) : std::wstring{};
    }
    case DT_AUDIO:
    case DT_FLOAT:
    {
        const float value = StringToFloat(text);
        return value != 0.0f ? roundTripText(value, true) : std::wstring{};
    }
    case DT_MIDI:
        return {};
    default:
        // Text, blob, struct, UTF-8 text and object defaults are kept as written.
        return text;
    }
}

// Field numbers have gaps; a number that is not listed gets -1, as does a field that takes its
// parameter's datatype.
int32_t getFieldDatatype(int32_t field)
{
    switch (field)
    {
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 12:
        return DT_TEXT;
    case 4:
    case 11:
    case 51:
    case 52:
        return DT_INT;
    case 9:
    case 10:
    case 14:
    case 16:
    case 50:
        return DT_BOOL;
    case 15:
    case 53:
    case 54:
        return DT_FLOAT;
    case 17:
        return DT_STRING_UTF8;
    default:
        return -1;
    }
}

// The 4-byte fields are those getFieldDatatype gives as DT_INT or DT_FLOAT, the 1-byte fields
// those it gives as DT_BOOL. A change to one switch must be matched in the other.
int32_t getFieldSize(int32_t field)
{
    switch (field)
    {
    case 4:
    case 11:
    case 15:
    case 51:
    case 52:
    case 53:
    case 54:
        return 4;
    case 9:
    case 10:
    case 14:
    case 16:
    case 50:
        return 1;
    case 8:
        return 0;
    default:
        return -1;
    }
}

// The pin index stays -1 until setPlugDescID is called. The variable and buffer addresses are only
// stored, not read.
InterfaceObject::InterfaceObject(void* variableAddress, const wchar_t* name, EDirection direction,
                                 EPlugDataType datatype, const wchar_t* defaultValue, const wchar_t* enumList,
                                 int32_t flags, const wchar_t* /*comment*/, float** bufferPointer)
    : bufferPointer_(bufferPointer), direction_(direction), datatype_(static_cast<uint8_t>(datatype)),
      name_(orEmpty(name)), defaultValue_(uniformDefaultString(orEmpty(defaultValue), datatype)),
      enumList_(orEmpty(enumList)), flags_(flags), variableAddress_(variableAddress)
{
    applyAudioInputRule();
    // For these pins the pin name itself is the host control's name; an unknown name leaves
    // HC_NONE.
    if (flags_ & IO_HOST_CONTROL)
        hostControl_ = StringToHostControl(name_);
    // Parameter 0 is the starting choice for a bound pin; setParameterId can change it. Other pins
    // keep -1.
    if (flags_ & IO_PATCH_STORE)
        parameterId_ = 0;
}

InterfaceObject::InterfaceObject(int32_t pinIndex, const pin_description& record)
    : direction_(record.direction), datatype_(record.datatype), name_(orEmpty(record.name)),
      defaultValue_(uniformDefaultString(orEmpty(record.defaultValue), record.datatype)),
      enumList_(orEmpty(record.enumList)), flags_(record.flags), pinIndex_(pinIndex)
{
    applyAudioInputRule();
    // Only a text that opens with a brace is compared. A marker matching neither name leaves the
    // field at 0.
    if (record.fieldMarker != nullptr && record.fieldMarker[0] == L'{')
    {
        const std::wstring marker = record.fieldMarker;
        if (marker == L"{FT_SHORT_NAME}")
            parameterField_ = static_cast<int32_t>(ParameterFieldType::ShortName);
        else if (marker == L"{FT_ENUM_LIST}")
            parameterField_ = static_cast<int32_t>(ParameterFieldType::EnumList);
    }
}

// The metadata text serves as the enum list. The host control comes from its own text rather than
// the pin name, and an empty text gives HC_NONE.
InterfaceObject::InterfaceObject(int32_t pinIndex, const pin_description2& record)
    : direction_(record.direction), datatype_(record.datatype), name_(record.name),
      defaultValue_(uniformDefaultString(record.defaultValue, record.datatype)), enumList_(record.metadata),
      flags_(record.flags), typeName_(record.typeName), pinIndex_(pinIndex),
      hostControl_(StringToHostControl(record.hostConnect))
{
    applyAudioInputRule();
}

// An audio input that says neither polyphonic nor linear counts as polyphonic: flags 0 become 0x1,
// while 0x200 stays as it is. It runs only during construction, so a later SetFlags can remove the
// bit again.
void InterfaceObject::applyAudioInputRule()
{
    if (direction_ == DR_IN && datatype_ == DT_AUDIO && (flags_ & (IO_POLYPHONIC_ACTIVE | IO_LINEAR_INPUT)) == 0)
        flags_ |= IO_POLYPHONIC_ACTIVE;
}

// Types must match exactly: float* is an input, float** an output.
EDirection InterfaceObject::CheckDirection(const std::type_info& variableType)
{
    if (variableType == typeid(float*) || variableType == typeid(double*) || variableType == typeid(std::wstring*) ||
        variableType == typeid(bool*))
    {
        return DR_IN;
    }
    return DR_OUT;
}

// The caller owns the new object and must delete it or hand it to an owner.
InterfaceObject* new_InterfaceObjectA(void* variableAddress, const wchar_t* name, EDirection direction,
                                      EPlugDataType datatype, const wchar_t* defaultValue, const wchar_t* enumList,
                                      int32_t flags, const wchar_t* comment, float** bufferPointer)
{
    return new InterfaceObject(variableAddress, name, direction, datatype, defaultValue, enumList, flags, comment,
                               bufferPointer);
}

InterfaceObject* new_InterfaceObjectB(int32_t pinIndex, const pin_description& record)
{
    return new InterfaceObject(pinIndex, record);
}

InterfaceObject* new_InterfaceObjectC(int32_t pinIndex, const pin_description2& record)
{
    return new InterfaceObject(pinIndex, record);
}

// Deletes what the list holds at this moment. A pin must therefore be in it only once, and one
// taken out through items() is no longer freed here.
SafeInterfaceObjectArray::~SafeInterfaceObjectArray()
{
    for (InterfaceObject* pin : items_)
        delete pin;
}
