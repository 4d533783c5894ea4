/*
 * Checks how a controller parameter turns normalised values into raw bytes of its datatype and
 * back, and what its other fields read as. Each test describes its parameters in XML, initialises
 * a controller double from that text and then looks parameters up by handle, so Initialize has to
 * come first. The table test writes through the normalised field, while the other two mostly read
 * what the description alone produced.
 */
#include "controller_fixture.h"

#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

namespace
{
using namespace vt_test;

struct NormalisedCase
{
    const char* name;
    std::string parameter;  // handle 5
    float normalised;
    std::string raw;        // what is stored
    // Differs from the input where the datatype cannot hold it: 0.51 on a bool reads back as 1,
    // and a text reads back as 0.
    float readBack;         // getNormalized afterwards
    friend void PrintTo(const NormalisedCase& c, std::ostream* os) { *os << c.name; }
};

class NormalisedValues : public ControllerTest, public ::testing::WithParamInterface<NormalisedCase>
{
};

TEST_P(NormalisedValues, BecomeRawValuesOfTheDatatype)
{
    const NormalisedCase& c = GetParam();
    ControllerDouble controller;
    controller.Initialize(description(c.parameter));
    MpParameter& p = controller.parameter(5);
    // Writing through the normalised field makes the parameter scale by its range before it
    // stores: 0.25 over -12 to 0 gives -12 + 0.25 * 12 = -9.
    p.setParameterRaw(zmpi::Field::Normalized, sizeof(c.normalised), &c.normalised, 0);
    EXPECT_EQ(p.rawValues.front(), c.raw);
    EXPECT_FLOAT_EQ(p.getNormalized(), c.readBack);
}

// An item list scales by position, not by item value: 0.5 of the last position 2 is position 1,
// whose value 2 is stored. A missing RangeMinimum counts as 0, so the double at half of 4 stores
// 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisedValues,
    ::testing::Values(
        NormalisedCase{"float over -12 to 0", R"(<Parameter Handle="5" RangeMinimum="-12" RangeMaximum="0"/>)", 0.25f,
                       rawOf(-9.0f), 0.25f},
        NormalisedCase{"choice stores the item value", R"(<Parameter Handle="5" ValueType="8" MetaData="Off=0,2x=2,4x=4"/>)",
                       0.5f, rawOf(int32_t{2}), 0.5f},
        NormalisedCase{"int without items rounds in its range",
                       R"(<Parameter Handle="5" ValueType="8" RangeMinimum="1" RangeMaximum="1000"/>)", 1.0f,
                       rawOf(int32_t{1000}), 1.0f},
        NormalisedCase{"bool at one half is off", R"(<Parameter Handle="5" ValueType="4"/>)", 0.5f, bytes({0}), 0.0f},
        NormalisedCase{"bool above one half is on", R"(<Parameter Handle="5" ValueType="4"/>)", 0.51f, bytes({1}), 1.0f},
        NormalisedCase{"double", R"(<Parameter Handle="5" ValueType="3" Private="1" RangeMaximum="4"/>)", 0.5f,
                       rawOf(2.0), 0.5f},
        NormalisedCase{"text has no number", R"(<Parameter Handle="5" ValueType="12" val="x"/>)", 0.5f, "", 0.0f}),
    caseName<NormalisedCase>);

TEST_F(ControllerTest, RealValuesOfChoicesAreItemPositions)
{
    ControllerDouble controller;
    controller.Initialize(description(R"(<Parameter Handle="5" ValueType="8" MetaData="Off=0,2x=2,4x=4" val="4"/>)"
                                      R"(<Parameter Handle="6" ValueType="8" RangeMinimum="1" RangeMaximum="1000"/>)"
                                      R"(<Parameter Handle="7" RangeMinimum="10" RangeMaximum="0" val="10"/>)"));
    MpParameter& choice = controller.parameter(5);
    // The stored 4 belongs to the third item, so the real value is position 2 and the normalised
    // value 2 / 2 = 1.
    EXPECT_EQ(choice.getValueReal(), 2.0);
    EXPECT_EQ(choice.getNormalized(), 1.0f);
    EXPECT_EQ(choice.normalisedToReal(0.5), 1.0);

    MpParameter& number = controller.parameter(6);
    // Numbers outside 1 to 1000 clamp to the nearer end.
    EXPECT_EQ(number.RealToNormalized(2000.0), 1.0);
    EXPECT_EQ(number.RealToNormalized(-5.0), 0.0);

    // A downward range: the host sees the mirrored value.
    ASSERT_EQ(controller.native.size(), 3u);
    // The value 10 equals RangeMinimum, which is position 0 before mirroring and 1 - 0 = 1 after
    // it.
    EXPECT_EQ(controller.native[2]->hostValue(), 1.0f);
}

TEST_F(ControllerTest, FieldsReadAsTheirDatatypeSays)
{
    ControllerDouble controller;
    controller.Initialize(description(R"(<Parameter Name="B" Handle="5" ValueType="4"/>)"
                                      R"(<Parameter Name="F" Handle="6" RangeMinimum="-2" RangeMaximum="3"/>)"
                                      R"(<Parameter Name="T" Handle="7" ValueType="1"/>)"));
    auto field = [&](int handle, zmpi::Field f) { return controller.getParameterValue(handle, static_cast<int>(f), 0); };
    EXPECT_EQ(field(5, zmpi::Field::RangeMinimum), bytes({0}));
    EXPECT_EQ(field(5, zmpi::Field::RangeMaximum), bytes({1}));
    EXPECT_EQ(field(6, zmpi::Field::RangeMinimum), rawOf(-2.0f));
    EXPECT_EQ(field(6, zmpi::Field::RangeMaximum), rawOf(3.0f));
    EXPECT_EQ(field(7, zmpi::Field::RangeMaximum), rawOf(1.0f));
    EXPECT_EQ(field(6, zmpi::Field::ShortName), wideRaw(L"F"));
    EXPECT_EQ(field(6, zmpi::Field::MenuItems), wideRaw(L"Learn=1, UnLearn, Edit..."));
    EXPECT_EQ(field(7, zmpi::Field::MenuItems), "");
    EXPECT_EQ(field(6, zmpi::Field::MenuSelection), rawOf(int32_t{0}));
    EXPECT_EQ(field(6, zmpi::Field::Automation), rawOf(int32_t{-1}));
    EXPECT_EQ(field(6, static_cast<zmpi::Field>(16)), "");

    // A fixed-size value of the wrong size reads as zero.
    controller.parameter(6).rawValues.front() = "ab";
    // Two bytes cannot hold a float. The direct write to rawValues bypasses the setter, and the
    // fallback is 0 rather than the range minimum -2.
    EXPECT_EQ(field(6, zmpi::Field::Value), rawOf(0.0f));
    EXPECT_EQ(controller.parameter(6).getValueReal(), 0.0);
}
} // namespace
