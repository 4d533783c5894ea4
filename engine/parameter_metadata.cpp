#include "engine/parameter_metadata.h"

#include <cstring>

namespace
{
// Raw wide text: 4 bytes per character, a remainder of bytes dropped.
std::wstring wideFromRaw(const void* data, int size)
{
    if (!data || size < static_cast<int>(sizeof(wchar_t)))
        return {};
    std::wstring text(static_cast<size_t>(size) / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    return text;
}

void clearOut(const void** data, int* size)
{
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
}
} // namespace

// --- none ---

int MetaData_none::GetDatatype(ParameterFieldType, int* datatype)
{
    if (datatype)
        *datatype = 0;
    return -1;
}

void MetaData_none::GetValueRaw2(ParameterFieldType, const void** data, int* size)
{
    clearOut(data, size);
}

// --- enum ---

void MetaData_enum::setEnumList(const std::wstring& list)
{
    if (list == enumList)
        return;
    enumList = list;
    OnMetaDataChanged();
}

int MetaData_enum::GetDatatype(ParameterFieldType field, int* datatype)
{
    const bool known = field == ParameterFieldType::EnumList;
    if (datatype)
        *datatype = known ? DT_TEXT : -1;
    return known ? 0 : -1;
}

void MetaData_enum::GetValueRaw2(ParameterFieldType field, const void** data, int* size)
{
    clearOut(data, size);
    if (field != ParameterFieldType::EnumList)
        return;
    if (data)
        *data = enumList.data();
    if (size)
        *size = static_cast<int>(enumList.size() * sizeof(wchar_t));
}

void MetaData_enum::SetValueRaw(ParameterFieldType field, const void* data, int size)
{
    if (field == ParameterFieldType::EnumList)
        setEnumList(wideFromRaw(data, size));
}

// --- file names ---

int MetaData_filename::GetDatatype(ParameterFieldType, int* datatype)
{
    if (datatype)
        *datatype = DT_TEXT;
    return 0;
}

void MetaData_filename::GetValueRaw2(ParameterFieldType field, const void** data, int* size)
{
    clearOut(data, size);
    if (field != ParameterFieldType::FileExtension)
        return;
    if (data)
        *data = fileExtension.data();
    if (size)
        *size = static_cast<int>(fileExtension.size() * sizeof(wchar_t));
}

void MetaData_filename::SetValueRaw(ParameterFieldType field, const void* data, int size)
{
    if (field != ParameterFieldType::FileExtension)
        return;
    fileExtension = wideFromRaw(data, size);
    OnMetaDataChanged();
}

int MetaData_filename8::GetDatatype(ParameterFieldType, int* datatype)
{
    if (datatype)
        *datatype = DT_STRING_UTF8;
    return 0;
}

void MetaData_filename8::GetValueRaw2(ParameterFieldType field, const void** data, int* size)
{
    clearOut(data, size);
    if (field != ParameterFieldType::FileExtension)
        return;
    if (data)
        *data = fileExtension.data();
    if (size)
        *size = static_cast<int>(fileExtension.size());
}

void MetaData_filename8::SetValueRaw(ParameterFieldType field, const void* data, int size)
{
    if (field != ParameterFieldType::FileExtension)
        return;
    if (data && size > 0)
        fileExtension.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    else
        fileExtension.clear();
    OnMetaDataChanged();
}
