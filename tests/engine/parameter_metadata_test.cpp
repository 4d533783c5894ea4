/*
 * Checks the metadata policies behind parameters on their own, with no parameter or graph around
 * them. Enum lists are tested for change notification and for mapping between values and
 * normalised positions, first with fixed numbers and then against the free functions
 * normalised_to_enum and enum_to_normalised. The other tests cover the raw byte access and the
 * datatype queries. Policies are local to each test, but within a test the order counts, because
 * change counts and output variables carry over from one call to the next.
 */
#include "engine/parameter_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Counts the calls of the change hook, so a test can tell a new list from one that was already
// there.
struct CountingEnum : MetaData_enum
{
    int changes = 0;
    void OnMetaDataChanged() override { ++changes; }
};

TEST(MetaDataEnum, SettingTheSameListChangesNothing)
{
    CountingEnum m;
    EXPECT_TRUE(m.getEnumList().empty());
    // The second call passes the same text as another string type and must not reach the hook, so
    // the count stays at 1. Null then clears the list, which is a change and makes it 2.
    m.setEnumList(L"Off=0,2x=2,4x=4");
    m.setEnumList(std::wstring(L"Off=0,2x=2,4x=4"));
    EXPECT_EQ(m.changes, 1);
    m.setEnumList(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(m.changes, 2);
    EXPECT_TRUE(m.enumList.empty());

    // Raw form: 4 bytes a character.
    const std::wstring list = L"A,B,C";
    // Sizes are in bytes: five characters give 20. Passing wide string storage this way needs a
    // wchar_t of four bytes.
    m.SetValueRaw(ParameterFieldType::EnumList, list.data(), static_cast<int>(list.size() * 4));
    EXPECT_EQ(m.getMetaValue(), list);
    EXPECT_EQ(m.changes, 3);
    m.SetValueRaw(ParameterFieldType::FileExtension, L"X", 4);
    EXPECT_EQ(m.enumList, list);

    const void* data = nullptr;
    int size = -1;
    m.GetValueRaw2(ParameterFieldType::EnumList, &data, &size);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(std::memcmp(data, list.data(), 20), 0);
    // Both outputs still hold the previous answer here, so a field the policy does not have must
    // reset them rather than leave them alone.
    m.GetValueRaw2(ParameterFieldType::Value, &data, &size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
}

TEST(MetaDataEnum, MapsNormalisedPositionsAndRange)
{
    MetaData_enum m;
    m.setEnumList(L"Off=0,2x=2,4x=4");
    struct Case
    {
        float normalised;
        int value;
    };
    // Three entries sit at positions 0, 0.5 and 1, and the nearest one wins: 0.74 * 2 = 1.48 goes
    // to index 1, value 2, while 0.76 * 2 = 1.52 goes to index 2, value 4.
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 2}, Case{1.0f, 4}, Case{0.74f, 2}, Case{0.76f, 4}})
    {
        int value = -99;
        EXPECT_TRUE(m.ValueFromNormalised(c.normalised, value, false));
        EXPECT_EQ(value, c.value) << c.normalised;
    }
    EXPECT_FLOAT_EQ(m.NormalisedFromValue(2), 0.5f);
    // The range covers the entries' values, 0 to 4, not their indexes, 0 to 2.
    EXPECT_EQ(m.getRangeMinimum(), 0);
    EXPECT_EQ(m.getRangeMaximum(), 4);

    MetaData_enum empty;
    int value = -99;
    empty.ValueFromNormalised(0.7f, value, false);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(empty.NormalisedFromValue(3), 0.0f);
}

TEST(MetaDataEnum, MappingAgreesWithTheEnumListRules)
{
    // Gives 600 entries with the values 0, 3, 6 and so on up to 1797, which is also among the
    // values looked up below.
    std::wstring longList;
    for (int i = 0; i < 600; ++i)
        longList += (i ? L"," : L"") + std::to_wstring(i) + L"=" + std::to_wstring(i * 3);
    const std::wstring lists[] = {
        L"",
        L"only",
        L"Off=0,2x=2,4x=4",
        L"a,----,b,c",
        L"a,b,",
        L",a",
        L"x=5,y=5,z=1,w=-7",
        L"a=3,<<<<,b=9,||||=4",
        L"range 0,127",
        L"range 5,1",
        L"range -3,3",
        L"range 0,100000",
        longList,
    };
    const float positions[] = {-1.0f, -0.01f, 0.0f, 0.1f, 0.249f, 0.25f, 0.33f, 0.5f, 0.51f, 0.74f, 0.75f,
                               0.9999f, 1.0f, 1.5f, 1e9f, std::nanf("")};
    const int values[] = {-7, -3, -1, 0, 1, 2, 3, 4, 5, 9, 50, 127, 128, 1797, 100000};
    for (const std::wstring& list : lists)
    {
        SCOPED_TRACE(std::string(list.begin(), list.begin() + std::min<size_t>(list.size(), 40)));
        MetaData_enum m;
        m.setEnumList(list);
        for (float n : positions)
        {
            int value = 12345;
            m.ValueFromNormalised(n, value, false);
            EXPECT_EQ(value, normalised_to_enum(list, n)) << n;
        }
        for (int v : values)
            EXPECT_EQ(m.NormalisedFromValue(v), enum_to_normalised(list, v)) << v;
    }

    // A list written straight into the field is picked up at the next use.
    MetaData_enum m;
    m.setEnumList(L"a=1,b=2");
    m.enumList = L"a=7,b=8";
    int value = 0;
    // A 2 here would mean that the mapping still worked from the list given to setEnumList.
    m.ValueFromNormalised(1.0f, value, false);
    EXPECT_EQ(value, 8);
}

TEST(MetaData, FieldDatatypesByPolicy)
{
    MetaData_none none;
    MetaData_enum en;
    MetaData_filename file;
    MetaData_filename8 file8;
    MetaData_ranged<float> rangedFloat;
    MetaData_int rangedInt;

    // For the policy's own field, then for the value field.
    auto row = [&](const char* name, auto& policy, ParameterFieldType own, int r1, int t1, int r2, int t2) {
        // Both start at 99 because a refusal writes too: the none policy returns -1 and sets 0,
        // while the enum policy returns -1 for the value field and sets -1.
        int a = 99, b = 99;
        const int ra = policy.GetDatatype(own, &a);
        const int rb = policy.GetDatatype(ParameterFieldType::Value, &b);
        SCOPED_TRACE(name);
        EXPECT_EQ(ra, r1);
        EXPECT_EQ(a, t1);
        EXPECT_EQ(rb, r2);
        EXPECT_EQ(b, t2);
    };
    row("none", none, ParameterFieldType::EnumList, -1, 0, -1, 0);
    row("enum", en, ParameterFieldType::EnumList, 0, DT_TEXT, -1, -1);
    row("filename", file, ParameterFieldType::FileExtension, 0, DT_TEXT, 0, DT_TEXT);
    row("filename8", file8, ParameterFieldType::FileExtension, 0, DT_STRING_UTF8, 0, DT_STRING_UTF8);
    row("ranged float", rangedFloat, ParameterFieldType::RangeMinimum, 0, DT_FLOAT, 0, DT_FLOAT);
    row("ranged int", rangedInt, ParameterFieldType::RangeMinimum, 0, DT_INT, 0, DT_INT);

    EXPECT_EQ(rangedFloat.minimum, 0.0f);
    EXPECT_EQ(rangedFloat.maximum, 10.0f);
    EXPECT_EQ(rangedInt.maximum, 10);
}

TEST(MetaData, FileExtensionsTakeRawText)
{
    MetaData_filename file;
    const std::wstring ext = L"wav";
    file.SetValueRaw(ParameterFieldType::FileExtension, ext.data(), 12);
    EXPECT_EQ(file.getMetaValue(), L"wav");
    file.SetValueRaw(ParameterFieldType::EnumList, L"x", 4);
    EXPECT_EQ(file.fileExtension, L"wav");
    const void* data = nullptr;
    int size = 0;
    file.GetValueRaw2(ParameterFieldType::FileExtension, &data, &size);
    EXPECT_EQ(size, 12);

    MetaData_filename8 file8;
    file8.SetValueRaw(ParameterFieldType::FileExtension, "mid", 3);
    EXPECT_EQ(file8.getMetaValue(), "mid");
    file8.GetValueRaw2(ParameterFieldType::FileExtension, &data, &size);
    EXPECT_EQ(size, 3);
    // Null with size 0 is accepted and empties the extension.
    file8.SetValueRaw(ParameterFieldType::FileExtension, nullptr, 0);
    EXPECT_TRUE(file8.fileExtension.empty());

    MetaData_none none;
    data = &size;
    none.GetValueRaw2(ParameterFieldType::Value, &data, &size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
}
} // namespace
