/*
 * Checks how a pin's description turns into an InterfaceObject, whether it comes from code, from a
 * classic pin_description or from a pin_description2 record. The default-value and flag cases run
 * through all three constructors, so a rule changed in one alone fails. Further tests cover what
 * differs between the forms, mainly how a pin gets its host control, parameter id and field. The
 * last groups pin down the flag names and bits, and the datatype and size of parameter fields.
 */
#include "engine/interface_object.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/comma_locale.h"

namespace
{
// --- Default normalisation ---

struct DefaultCase
{
    std::string name;
    std::wstring text;
    // Kept as a plain integer because the forms want different types: the test narrows it to
    // uint8_t for the two records and casts it to EPlugDataType for the code form.
    int32_t datatype;
    std::wstring expected;
    friend void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }
};

class DefaultNormalisation : public ::testing::TestWithParam<DefaultCase>
{
};

// Compares the free function with what each constructor ends up holding. Feeding the expected text
// back in must return it unchanged, so a default that is already normalised can be passed through
// again without drifting.
TEST_P(DefaultNormalisation, HoldsTheValueInTheEngineForm)
{
    const DefaultCase& c = GetParam();
    EXPECT_EQ(uniformDefaultString(c.text, c.datatype), c.expected);

    // Every constructor holds the same form.
    const pin_description classic{L"p", DR_IN, static_cast<uint8_t>(c.datatype), c.text.c_str(), L"", 0, nullptr};
    EXPECT_EQ(InterfaceObject(0, classic).GetDefaultVal(), c.expected);

    // Just the datatype and default are filled in; the rest of the record keeps its initial
    // values, which must not influence the default.
    pin_description2 xml;
    xml.datatype = static_cast<uint8_t>(c.datatype);
    xml.defaultValue = c.text;
    EXPECT_EQ(InterfaceObject(0, xml).GetDefaultVal(), c.expected);

    InterfaceObject code(nullptr, L"p", DR_IN, static_cast<EPlugDataType>(c.datatype), c.text.c_str(), L"", 0,
                         nullptr, nullptr);
    EXPECT_EQ(code.GetDefaultVal(), c.expected);

    // Normalising twice changes nothing.
    EXPECT_EQ(uniformDefaultString(c.expected, c.datatype), c.expected);
}

// Numeric zero becomes the empty string, so 0, 0.0, -0 and unreadable text such as abc all end up
// the same. Numbers are read as far as they make sense: " 7abc" gives 7, and 2.9 as an integer
// gives 2. DT_FLOAT is written with up to eight significant digits, turning 3.14159265358979 into
// 3.1415927, while DT_DOUBLE keeps more. Text, blob and object defaults pass through untouched, so
// a text "0" stays "0", whereas DT_MIDI drops whatever it is given.
const DefaultCase kDefaultCases[] = {
    {"empty_float", L"", DT_FLOAT, L""},
    {"empty_text", L"", DT_TEXT, L""},
    {"int_zero", L"0", DT_INT, L""},
    {"int_five", L"5", DT_INT, L"5"},
    {"int_leading_part", L" 7abc", DT_INT, L"7"},
    {"int_not_a_number", L"abc", DT_INT, L""},
    {"int_decimals_cut", L"2.9", DT_INT, L"2"},
    {"enum_negative", L"-3", DT_ENUM, L"-3"},
    {"bool_one", L"1", DT_BOOL, L"1"},
    {"bool_zero", L"0", DT_BOOL, L""},
    {"int64_beyond_32_bits", L"5000000000", DT_INT64, L"5000000000"},
    {"int64_zero", L"0", DT_INT64, L""},
    {"float_zero", L"0.0", DT_FLOAT, L""},
    {"float_negative_zero", L"-0", DT_FLOAT, L""},
    {"float_trailing_zero", L"2.50", DT_FLOAT, L"2.5"},
    {"float_four_digits_kept", L"1234", DT_FLOAT, L"1234"},
    {"float_tenth", L"0.1", DT_FLOAT, L"0.1"},
    {"float_small", L"1e-10", DT_FLOAT, L"1e-10"},
    {"float_pi", L"3.14159265358979", DT_FLOAT, L"3.1415927"},
    {"float_negative", L"-0.95", DT_FLOAT, L"-0.95"},
    {"float_leading_part", L"1.5volts", DT_FLOAT, L"1.5"},
    {"float_not_a_number", L"loud", DT_FLOAT, L""},
    {"audio_eight_digits", L"12345.678", DT_AUDIO, L"12345.678"},
    {"audio_zero", L"0", DT_AUDIO, L""},
    {"double_keeps_double_precision", L"0.1234567890123", DT_DOUBLE, L"0.1234567890123"},
    {"double_large", L"1e300", DT_DOUBLE, L"1e+300"},
    {"midi_always_empty", L"5", DT_MIDI, L""},
    {"text_as_written", L"0", DT_TEXT, L"0"},
    {"text_with_spaces", L" a b ", DT_TEXT, L" a b "},
    {"blob_as_written", L"00 01", DT_BLOB, L"00 01"},
    {"utf8_text_as_written", L"0.0", DT_STRING_UTF8, L"0.0"},
    {"object_as_written", L"0", DT_OBJECT, L"0"},
};

INSTANTIATE_TEST_SUITE_P(ByDatatype, DefaultNormalisation, ::testing::ValuesIn(kDefaultCases),
                         caseName<DefaultCase>);

class DefaultNormalisationUnderCommaLocale : public CommaDecimalLocale
{
};

// Conversion that followed the process locale could stop reading at the point or write a comma,
// and the same default would then differ between machines.
TEST_F(DefaultNormalisationUnderCommaLocale, ReadsAndWritesThePointConvention)
{
    // 2.5 and 0.125 are exact in binary, so a mismatch here points to the decimal separator and
    // not to rounding.
    EXPECT_EQ(uniformDefaultString(L"2.5", DT_FLOAT), L"2.5");
    EXPECT_EQ(uniformDefaultString(L"0.125", DT_DOUBLE), L"0.125");
    // A comma ends the number.
    EXPECT_EQ(uniformDefaultString(L"2,5", DT_FLOAT), L"2");
}

// --- Constructors ---

struct FlagRuleCase
{
    std::string name;
    uint8_t direction;
    uint8_t datatype;
    int32_t flags;
    // The entire flag word, compared for equality, so a case also fails if a constructor sets or
    // clears some other bit.
    int32_t expectedFlags;
    friend void PrintTo(const FlagRuleCase& c, std::ostream* os) { *os << c.name; }
};

class AudioInputRule : public ::testing::TestWithParam<FlagRuleCase>
{
};

// An audio input gains IO_POLYPHONIC_ACTIVE unless it is flagged IO_LINEAR_INPUT. Direction,
// datatype and flags all take part in the decision, so each has a case where it alone prevents the
// bit.
TEST_P(AudioInputRule, AppliesToEveryConstructor)
{
    const FlagRuleCase& c = GetParam();

    const pin_description classic{L"p", c.direction, c.datatype, L"", L"", c.flags, nullptr};
    EXPECT_EQ(InterfaceObject(3, classic).GetFlags(), c.expectedFlags);

    pin_description2 xml;
    xml.direction = c.direction;
    xml.datatype = c.datatype;
    xml.flags = c.flags;
    EXPECT_EQ(InterfaceObject(3, xml).GetFlags(), c.expectedFlags);

    InterfaceObject code(nullptr, L"p", static_cast<EDirection>(c.direction), static_cast<EPlugDataType>(c.datatype),
                         L"", L"", c.flags, nullptr, nullptr);
    EXPECT_EQ(code.GetFlags(), c.expectedFlags);
}

const FlagRuleCase kFlagRuleCases[] = {
    {"audio_input_gets_bit_0x1", DR_IN, DT_AUDIO, 0, IO_POLYPHONIC_ACTIVE},
    {"audio_input_keeps_other_flags", DR_IN, DT_AUDIO, IO_PRIVATE, IO_PRIVATE | IO_POLYPHONIC_ACTIVE},
    {"linear_audio_input_does_not", DR_IN, DT_AUDIO, IO_LINEAR_INPUT, IO_LINEAR_INPUT},
    {"audio_output_does_not", DR_OUT, DT_AUDIO, 0, 0},
    {"float_input_does_not", DR_IN, DT_FLOAT, 0, 0},
    {"midi_input_does_not", DR_IN, DT_MIDI, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Flags, AudioInputRule, ::testing::ValuesIn(kFlagRuleCases), caseName<FlagRuleCase>);

// In the code form the flags decide the binding. IO_HOST_CONTROL looks the pin's name up as a host
// control, and IO_PATCH_STORE gives it parameter id 0. The other id stays at -1 in both cases, as
// does the description id, for which this form takes no argument.
TEST(InterfaceObjectConstruction, CodeFormBindsByFlagsAndKeepsItsMember)
{
    float value = 0.0f;
    float* buffer = nullptr;
    // The pin hands back the very addresses it was given, so value and buffer must outlive it;
    // declared earlier, they are destroyed after it. The comment text passed here is not retained,
    // and GetComments() returns an empty string.
    InterfaceObject gate(&value, L"Voice/Gate", DR_IN, DT_FLOAT, L"0", L"", IO_HOST_CONTROL, L"a comment", &buffer);
    EXPECT_EQ(gate.getHostConnect(), HC_VOICE_GATE);
    EXPECT_EQ(gate.getParameterId(), -1);
    EXPECT_EQ(gate.getPlugDescID(), -1);
    EXPECT_EQ(gate.GetVarAddr(), &value);
    EXPECT_EQ(gate.GetBufferPointer(), &buffer);
    EXPECT_EQ(gate.GetComments(), L"");
    EXPECT_TRUE(gate.GetTypeName().empty());

    // Null is accepted for the default and the enum list; the default then reads as empty.
    InterfaceObject parameter(nullptr, L"Level", DR_IN, DT_FLOAT, nullptr, nullptr, IO_PATCH_STORE, nullptr, nullptr);
    EXPECT_EQ(parameter.getParameterId(), 0);
    EXPECT_EQ(parameter.getHostConnect(), -1);
    EXPECT_EQ(parameter.GetDefaultVal(), L"");
    EXPECT_EQ(parameter.getParameterFieldId(), 0);

    // Only the host-connect flag binds by name.
    InterfaceObject named(nullptr, L"Voice/Gate", DR_IN, DT_FLOAT, L"", L"", 0, nullptr, nullptr);
    EXPECT_EQ(named.getHostConnect(), -1);
}

// The marker counts only when it is a known name inside braces; a null, unknown or unbraced one
// falls back to field 0. IO_PATCH_STORE is set in each record, yet the parameter id stays -1,
// unlike the code form, where the same flag gives 0.
TEST(InterfaceObjectConstruction, ClassicFormReadsItsFieldMarker)
{
    struct Marker
    {
        const wchar_t* text;
        int32_t field;
    };
    const Marker markers[] = {
        {nullptr, 0},
        {L"{FT_SHORT_NAME}", static_cast<int32_t>(ParameterFieldType::ShortName)},
        {L"{FT_ENUM_LIST}", static_cast<int32_t>(ParameterFieldType::EnumList)},
        {L"{FT_UNKNOWN}", 0},
        {L"FT_SHORT_NAME", 0},
    };
    for (const auto& m : markers)
    {
        const pin_description record{L"Name", DR_IN, DT_TEXT, L"x", L"A,B", IO_PATCH_STORE, m.text};
        InterfaceObject pin(4, record);
        EXPECT_EQ(pin.getParameterFieldId(), m.field) << (m.text ? m.text : L"(null)");
        EXPECT_EQ(pin.getPlugDescID(), 4);
        EXPECT_EQ(pin.getParameterId(), -1);
        EXPECT_EQ(pin.getHostConnect(), -1);
        EXPECT_EQ(pin.GetEnumList(), L"A,B");
        EXPECT_EQ(pin.GetDefaultVal(), L"x");
    }
}

// Here the host control has its own field, so the pin binds without IO_HOST_CONTROL and whatever
// its name is. The lookup accepts the alternate spelling Time/Numerator.
TEST(InterfaceObjectConstruction, XmlFormTakesTheRecord)
{
    pin_description2 record;
    record.name = L"Beat";
    record.direction = DR_OUT;
    record.datatype = DT_STRUCT;
    record.metadata = L"One,Two";
    record.notes = L"not kept";
    record.hostConnect = L"Time/Numerator";
    record.typeName = "Timing";
    record.flags = IO_PRIVATE;
    InterfaceObject pin(7, record);
    EXPECT_EQ(pin.GetName(), L"Beat");
    EXPECT_EQ(pin.GetDirection(), DR_OUT);
    EXPECT_EQ(pin.GetDatatype(), DT_STRUCT);
    EXPECT_EQ(pin.GetEnumList(), L"One,Two");
    EXPECT_EQ(pin.GetTypeName(), "Timing");
    EXPECT_EQ(pin.getHostConnect(), HC_TIME_NUMERATOR);
    EXPECT_EQ(pin.getPlugDescID(), 7);
    EXPECT_EQ(pin.getParameterId(), -1);
    EXPECT_EQ(pin.GetFlags(), IO_PRIVATE);
    // The flag word holds just IO_PRIVATE, yet the answer is true, so it isn't a plain read of the
    // IO_POLYPHONIC_ACTIVE bit. The next record, flagged IO_LINEAR_INPUT, gives false.
    EXPECT_TRUE(pin.GetPPActiveFlag());

    // A control name that isn't in the table leaves the pin unbound at -1; construction still
    // succeeds.
    record.hostConnect = L"No Such Control";
    record.flags = IO_LINEAR_INPUT;
    InterfaceObject unbound(0, record);
    EXPECT_EQ(unbound.getHostConnect(), -1);
    EXPECT_FALSE(unbound.GetPPActiveFlag());
}

TEST(InterfaceObjectConstruction, ArrayDeletesWhatItHolds)
{
    // Under the leak checker a lost element fails the run.
    SafeInterfaceObjectArray pins;
    // The array takes ownership of what the three factory functions allocate, so nothing is
    // deleted by hand. A null entry counts towards the size and has to survive the array's
    // clean-up.
    pins.push_back(new_InterfaceObjectA(nullptr, L"a", DR_IN, DT_FLOAT, L"1", L"", 0, nullptr, nullptr));
    pins.push_back(nullptr);
    pins.push_back(new_InterfaceObjectB(1, {L"b", DR_OUT, DT_INT, L"", L"", 0, nullptr}));
    pins.push_back(new_InterfaceObjectC(2, pin_description2{}));
    EXPECT_EQ(pins.size(), 4u);
    EXPECT_EQ(pins[0]->GetDefaultVal(), L"1");
}

// Being a pointer is not enough to make an input: int* gives DR_OUT, while float*, double*,
// std::wstring* and bool* give DR_IN. A member of an unlisted pointer type would therefore not
// become an input by itself.
TEST(InterfaceObjectConstruction, DirectionFollowsTheBoundType)
{
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(float*)), DR_IN);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(double*)), DR_IN);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(std::wstring*)), DR_IN);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(bool*)), DR_IN);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(float)), DR_OUT);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(short)), DR_OUT);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(std::wstring)), DR_OUT);
    EXPECT_EQ(InterfaceObject::CheckDirection(typeid(int*)), DR_OUT);
}

// --- Pin-flag names ---

TEST(PinFlagNames, EveryNamedFlagReadsOnlyFromExactlyTrue)
{
    // Counted so that a table which lost rows can't pass by looping over fewer of them. The
    // expected 14 is the table's 15 rows less the unnamed one.
    int named = 0;
    for (const auto& row : IO_flagNames)
    {
        // The unnamed row must be left out because the two functions disagree on it:
        // isBooleanPinFlag("") is false, while PinFlagsFromXml("", "true") still returns its bit.
        if (*row.name == '\0')
            continue;
        ++named;
        EXPECT_TRUE(isBooleanPinFlag(row.name)) << row.name;
        EXPECT_EQ(CModuleFactory::PinFlagsFromXml(row.name, "true"), row.bit) << row.name;
        // The value is case-sensitive, so a module that writes "True" silently gets the flag
        // turned off.
        EXPECT_EQ(CModuleFactory::PinFlagsFromXml(row.name, "True"), 0) << row.name;
        EXPECT_EQ(CModuleFactory::PinFlagsFromXml(row.name, "false"), 0) << row.name;
        EXPECT_EQ(CModuleFactory::PinFlagsFromXml(row.name, ""), 0) << row.name;
    }
    EXPECT_EQ(named, 14);

    // Flag names are case-sensitive too, so "Private" is not "private". Empty and null names are
    // valid questions and simply answer false.
    EXPECT_FALSE(isBooleanPinFlag(""));
    EXPECT_FALSE(isBooleanPinFlag(nullptr));
    EXPECT_FALSE(isBooleanPinFlag("Private"));
    EXPECT_FALSE(isBooleanPinFlag("name"));
    // The unnamed row answers only an empty name.
    EXPECT_EQ(CModuleFactory::PinFlagsFromXml("", "true"), IO_POLYPHONIC_ACTIVE);
    EXPECT_EQ(CModuleFactory::PinFlagsFromXml(nullptr, "true"), 0);
    EXPECT_EQ(CModuleFactory::PinFlagsFromXml("colour", "true"), 0);
    EXPECT_EQ(CModuleFactory::PinFlagsFromXml("private", nullptr), 0);
}

// Rows are compared by position, so the order is fixed along with names and bits. The bits are
// written as literals because comparing against the IO_ constants would hide a change to those
// constants.
TEST(PinFlagNames, BitsAreTheStoredOnes)
{
    const PinFlagName expected[] = {
        {"", 0x1},
        {"ignorePatchChange", 0x2},
        {"autoRename", 0x4},
        {"autoDuplicate", 0x8},
        {"isFilename", 0x10},
        {"settableOutput", 0x20},
        {"isAdderInputPin", 0x80},
        {"private", 0x100},
        {"linearInput", 0x200},
        {"noAutomation", 0x2000},
        {"isMinimised", 0x40000},
        {"isContainerIoPlug", 0x80000},
        {"isPolyphonic", 0x400000},
        {"autoConfigureParameter", 0x2000000},
        {"redrawOnChange", 0x8000000},
    };
    // Stops on a length mismatch, since the loop below indexes both arrays with the same counter.
    ASSERT_EQ(std::size(IO_flagNames), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_STREQ(IO_flagNames[i].name, expected[i].name);
        EXPECT_EQ(IO_flagNames[i].bit, expected[i].bit) << expected[i].name;
    }
}

// --- Parameter fields ---

TEST(ParameterFields, DatatypeAndSizeOfEveryField)
{
    // Names the -1 of the datatype column to keep it apart from the -1 of the size column, which
    // is a separate answer and also appears beside real datatypes, as for field 1 with DT_TEXT.
    constexpr int32_t own = -1;
    struct Row
    {
        int32_t field;
        int32_t datatype;
        int32_t size;
    };
    // Size can't be worked out from the datatype alone: text fields give -1, but field 8 is
    // DT_TEXT with size 0. Integers and floats take 4 and booleans 1. Numbers just outside the two
    // runs, such as 18, 49 and 55, and the far-off 1000 must give -1 in both columns.
    const Row rows[] = {
        {-1, own, -1},         {0, own, -1},         {1, DT_TEXT, -1},   {2, DT_TEXT, -1},
        {3, DT_TEXT, -1},      {4, DT_INT, 4},       {5, own, -1},       {6, own, -1},
        {7, DT_TEXT, -1},      {8, DT_TEXT, 0},      {9, DT_BOOL, 1},    {10, DT_BOOL, 1},
        {11, DT_INT, 4},       {12, DT_TEXT, -1},    {13, own, -1},      {14, DT_BOOL, 1},
        {15, DT_FLOAT, 4},     {16, DT_BOOL, 1},     {17, DT_STRING_UTF8, -1}, {18, own, -1},
        {49, own, -1},         {50, DT_BOOL, 1},     {51, DT_INT, 4},    {52, DT_INT, 4},
        {53, DT_FLOAT, 4},     {54, DT_FLOAT, 4},    {55, own, -1},      {1000, own, -1},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(getFieldDatatype(row.field), row.datatype) << "field " << row.field;
        EXPECT_EQ(getFieldSize(row.field), row.size) << "field " << row.field;
    }
}
} // namespace
