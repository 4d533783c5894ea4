/*
 * Moves parameter metadata in and out as raw bytes and, for enum lists, converts between item
 * values and normalised positions. A raw write that replaces the stored text is followed by
 * OnMetaDataChanged. A raw read hands out a pointer into that text with its size in bytes, so the
 * pointer holds only until the text next changes. Both enum conversions share one cached mapping,
 * rebuilt when its source text differs from enumList; lists above the size limit go back to the
 * text instead.
 */
#include "engine/parameter_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Raw wide text: 4 bytes per character, a remainder of bytes dropped.
std::wstring wideFromRaw(const void* data, int size)
{
    if (!data || size < static_cast<int>(sizeof(wchar_t)))
        return {};
    // Rounding down to whole characters sizes the string, and the copy uses that size, so leftover
    // bytes are never read.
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
    // The mapping is brought up to date first, so an OnMetaDataChanged override already works with
    // the new list.
    refreshMapping();
    OnMetaDataChanged();
}

void MetaData_enum::refreshMapping() const
{
    Mapping& m = mapping_;
    m.built = true;
    m.source = enumList;
    m.positionValues.clear();
    m.firstIndexByValue.clear();

    it_enum_list list(enumList);
    m.size = list.size();
    // For a long list both tables stay empty, so users of the mapping must test fromText before
    // they index or search them.
    m.fromText = m.size > kMaxMappedPositions;
    if (m.fromText)
        return;

    // What the list's own searches give: a position that is a separator, or
    // lies past the items, fails and yields the value one past the last item.
    list.FindIndex(-1);
    m.failedValue = list.value;
    m.positionValues.reserve(static_cast<size_t>(m.size));
    for (int32_t k = 0; k < m.size; ++k)
    {
        list.FindIndex(k);
        m.positionValues.push_back(list.value);
    }
    // A text can hold one item more than its count says; a value found there
    // still has that position.
    for (int32_t k = 0; k <= m.size; ++k)
    {
        if (!list.FindIndex(k))
            continue;
        const int32_t value = list.value;
        const auto at = std::lower_bound(m.firstIndexByValue.begin(), m.firstIndexByValue.end(), value,
                                         [](const auto& entry, int32_t v) { return entry.first < v; });
        // Positions are tried in rising order and a value already present is left alone, so the
        // lowest position wins: items valued 0, 5, 5 file 5 under position 1. Inserting at the
        // lower bound keeps the table sorted for the binary search.
        if (at == m.firstIndexByValue.end() || at->first != value)
            m.firstIndexByValue.insert(at, {value, k});
    }
}

const MetaData_enum::Mapping& MetaData_enum::mapping() const
{
    // enumList is public and can be assigned without setEnumList, so the text itself is compared.
    // The built flag covers a new object, whose empty source would already equal an empty list.
    if (!mapping_.built || mapping_.source != enumList)
        refreshMapping();
    return mapping_;
}

bool MetaData_enum::ValueFromNormalised(float normalised, int& value, bool) const
{
    const Mapping& m = mapping();
    if (m.fromText)
    {
        value = normalised_to_enum(enumList, normalised);
        return true;
    }
    if (m.size == 0)
    {
        value = 0;
        return true;
    }
    // Position rounding as the enum list does it: halves away from zero,
    // clamped to the last item; negative or not a number fails.
    const float position = std::round(normalised * static_cast<float>(m.size - 1));
    // Written as a negated test so that NaN, which fails every comparison, also lands here. With 4
    // items, 0.5 gives 1.5 and rounds to position 2; -0.2 gives -0.6, rounds to -1 and fails,
    // while -0.1 rounds to negative zero and still picks position 0. The upper test comes before
    // the cast, so a huge input never becomes an index.
    if (!(position >= 0.0f))
        value = m.failedValue;
    else if (position >= static_cast<float>(m.size - 1))
        value = m.positionValues.back();
    else
        value = m.positionValues[static_cast<size_t>(position)];
    return true;
}

float MetaData_enum::NormalisedFromValue(int value) const
{
    const Mapping& m = mapping();
    if (m.fromText)
        return enum_to_normalised(enumList, value);
    // One item would make the divisor below zero, and an empty list has no position to give.
    if (m.size < 2)
        return 0.0f;
    const auto at = std::lower_bound(m.firstIndexByValue.begin(), m.firstIndexByValue.end(), value,
                                     [](const auto& entry, int32_t v) { return entry.first < v; });
    if (at == m.firstIndexByValue.end() || at->first != value)
        return 0.0f;
    // In a list of 3, the item at position 1 gives 1 / 2 = 0.5. A value not in the list has
    // already returned 0, the same answer as the first item.
    return static_cast<float>(at->second) / static_cast<float>(m.size - 1);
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
    // The size counts bytes, not characters, and leaves out the terminator.
    if (size)
        *size = static_cast<int>(enumList.size() * sizeof(wchar_t));
}

void MetaData_enum::SetValueRaw(ParameterFieldType field, const void* data, int size)
{
    // Goes through the virtual setter, so an override sees raw writes too and an equal list raises
    // no notification. Null data sets an empty list.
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
    // Called on every write to this field, even when the extension is the same as before.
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
    // A negative size must not reach the cast to size_t, where it would turn into a huge length;
    // it clears the extension, as null data does.
    if (data && size > 0)
        fileExtension.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    else
        fileExtension.clear();
    OnMetaDataChanged();
}
