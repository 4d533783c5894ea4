#pragma once
// What a parameter keeps beside its value: a numeric range, an enum list or a
// file extension, and the mapping between values and normalised values where
// there is one. Each policy is a second base of the concrete parameter class.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/core/plug_data_type.h"
#include "sdk/text/it_enum_list.h"

class MetaData_none
{
public:
    virtual ~MetaData_none() = default;

    // No field: writes 0 and reports failure for every field.
    virtual int GetDatatype(ParameterFieldType field, int* datatype);
    void GetValueRaw2(ParameterFieldType field, const void** data, int* size);
    void SetValueRaw(ParameterFieldType, const void*, int) {}

    static float NormalisedFromValue(bool value) { return value ? 1.0f : 0.0f; }
};

// The mapping between values and normalised positions follows the enum-list
// rules; it is worked out once per list, so that normalised automation of an
// enum parameter allocates nothing on the audio thread. Lists longer than
// kMaxMappedPositions are mapped from the text on every call.
class MetaData_enum
{
public:
    static constexpr int32_t kMaxMappedPositions = 512;

    virtual ~MetaData_enum() = default;

    virtual std::wstring getEnumList() { return enumList; }
    virtual std::wstring getMetaValue() { return enumList; }
    // A list equal to the current one changes nothing.
    virtual void setEnumList(const std::wstring& list);
    virtual void OnMetaDataChanged() {}
    virtual int GetDatatype(ParameterFieldType field, int* datatype);

    void setEnumList(const wchar_t* list) { setEnumList(std::wstring(list ? list : L"")); }
    void GetValueRaw2(ParameterFieldType field, const void** data, int* size);
    void SetValueRaw(ParameterFieldType field, const void* data, int size);

    // The enum value at the normalised position; the bool is not used.
    bool ValueFromNormalised(float normalised, int& value, bool) const;
    float NormalisedFromValue(int value) const;
    int getRangeMinimum() const { return get_enum_range_lo(enumList); }
    int getRangeMaximum() const { return get_enum_range_hi(enumList); }

    // Works the mapping out for the current list now, rather than at the next
    // normalised value.
    void refreshMapping() const;

    std::wstring enumList;

private:
    struct Mapping
    {
        bool built = false;
        bool fromText = false; // too long to map ahead
        std::wstring source;
        int32_t size = 0;
        int32_t failedValue = 0;
        std::vector<int32_t> positionValues;
        std::vector<std::pair<int32_t, int32_t>> firstIndexByValue; // sorted by value
    };

    const Mapping& mapping() const;

    mutable Mapping mapping_;
};

class MetaData_filename
{
public:
    virtual ~MetaData_filename() = default;

    virtual std::wstring getMetaValue() { return fileExtension; }
    virtual void OnMetaDataChanged() {}
    virtual int GetDatatype(ParameterFieldType field, int* datatype);

    void GetValueRaw2(ParameterFieldType field, const void** data, int* size);
    void SetValueRaw(ParameterFieldType field, const void* data, int size);

    std::wstring fileExtension;
};

// The file extension of a UTF-8 file-name parameter.
class MetaData_filename8
{
public:
    virtual ~MetaData_filename8() = default;

    virtual std::string getMetaValue() { return fileExtension; }
    virtual void OnMetaDataChanged() {}
    virtual int GetDatatype(ParameterFieldType field, int* datatype);

    void GetValueRaw2(ParameterFieldType field, const void** data, int* size);
    void SetValueRaw(ParameterFieldType field, const void* data, int size);

    std::string fileExtension;
};

template <typename T>
class MetaData_ranged
{
public:
    virtual ~MetaData_ranged() = default;

    virtual void OnMetaDataChanged() {}
    virtual int GetDatatype(ParameterFieldType, int* datatype)
    {
        if (datatype)
            *datatype = std::is_same_v<T, float> ? DT_FLOAT : DT_INT;
        return 0;
    }

    T maximum = static_cast<T>(10);
    T minimum = static_cast<T>(0);
};

class MetaData_int : public MetaData_ranged<int>
{
};
