// Normalised values: automation mapped into each type's range and values
// read back clamped to the unit range.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;

namespace
{
struct NormalisedCase
{
    const char* name;
    std::string xml;
    float normalised;
    // A value of 0 or more goes to vst_automate unchanged; the case names call 0 host and 1 MIDI.
    int flags;          // -1: setValueNormalised
    std::string value;  // GetValueAsXml afterwards
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the
    // object's bytes.
    friend void PrintTo(const NormalisedCase& c, std::ostream* os) { *os << c.name; }
};

class NormalisedAutomation : public testing::TestWithParam<NormalisedCase>
{
};

// Each case gets a rig of its own and writes one value. The result is compared as XML text, so a
// float 5 has to read "5" and not "5.0".
TEST_P(NormalisedAutomation, MapsByType)
{
    const NormalisedCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.xml);
    ASSERT_NE(p, nullptr);
    if (c.flags < 0)
        p->setValueNormalised(c.normalised);
    else
        p->vst_automate(0, 0, c.normalised, c.flags);
    EXPECT_EQ(p->GetValueAsXml(0), c.value);
}

const std::string kFloat010 = R"(<P DataType="22" RangeMinimum="0" RangeMaximum="10"/>)";
// A minimum above the maximum makes an inverted range, which host automation treats differently
// from MIDI and direct sets.
const std::string kFloat100 = R"(<P DataType="22" RangeMinimum="10" RangeMaximum="0"/>)";
const std::string kInt010 = R"(<P DataType="24" RangeMinimum="0" RangeMaximum="10"/>)";
const std::string kInt100 = R"(<P DataType="24" RangeMinimum="10" RangeMaximum="0"/>)";
const std::string kInt55 = R"(<P DataType="24" RangeMinimum="5" RangeMaximum="5"/>)";
const std::string kIntNeg = R"(<P DataType="24" RangeMinimum="0" RangeMaximum="-1"/>)";

// The inverted range 10 to 0 has a span of -10. MIDI and direct sets give 10 + 0.25 * -10 = 7.5,
// while host automation counts from the lower end, so 0.25 acts like 0.75 and gives 2.5. For
// integers the offset is rounded before the minimum is added: -7.5 becomes -8 and 10 - 8 = 2,
// where rounding the sum 2.5 away from zero would give 3. Input beyond the int range ends at the
// largest int instead of overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisedAutomation,
    testing::Values(
        NormalisedCase{"float host 0.25", kFloat010, 0.25f, 0, "2.5"},
        NormalisedCase{"float inverted host 0.25 runs from the lower end", kFloat100, 0.25f, 0, "2.5"},
        NormalisedCase{"float inverted MIDI 0.25", kFloat100, 0.25f, 1, "7.5"},
        NormalisedCase{"float inverted direct set 0.25", kFloat100, 0.25f, -1, "7.5"},
        NormalisedCase{"float direct set", kFloat010, 0.5f, -1, "5"},
        NormalisedCase{"int 0.25 rounds half away from zero", kInt010, 0.25f, 0, "3"},
        NormalisedCase{"int 0.24", kInt010, 0.24f, 0, "2"},
        NormalisedCase{"int 0.05 gives half, rounds up", kInt010, 0.05f, 0, "1"},
        // Span -10: -7.5 and -2.5 round away from zero.
        NormalisedCase{"int inverted host 0.25", kInt100, 0.25f, 0, "2"},
        NormalisedCase{"int inverted MIDI 0.25", kInt100, 0.25f, 1, "7"},
        NormalisedCase{"int empty range host", kInt55, 0.8f, 0, "5"},
        NormalisedCase{"int negative half rounds away from zero", kIntNeg, 0.5f, 1, "-1"},
        NormalisedCase{"int direct set", kInt010, 0.25f, -1, "3"},
        NormalisedCase{"int out-of-range normalised saturates", kInt010, 1e30f, 1, "2147483647"},
        NormalisedCase{"int not-a-number gives the minimum", kInt010, std::nanf(""), 1, "0"},
        NormalisedCase{"bool 0.49", R"(<P DataType="23"/>)", 0.49f, 0, "0"},
        NormalisedCase{"bool 0.5", R"(<P DataType="23"/>)", 0.5f, 0, "1"},
        NormalisedCase{"bool direct set", R"(<P DataType="23"/>)", 0.9f, -1, "1"},
        NormalisedCase{"enum position", R"(<P DataType="21" MetaData="Off=0,2x=2,4x=4"/>)", 0.5f, 0, "2"},
        NormalisedCase{"enum is never inverted", R"(<P DataType="21" MetaData="Off=0,2x=2,4x=4"/>)", 1.0f, 0,
                       "4"},
        NormalisedCase{"enum empty list", R"(<P DataType="21"/>)", 0.7f, 0, "0"},
        NormalisedCase{"text ignores automation",
                       R"(<P DataType="30"><patch-list><s>keep</s></patch-list></P>)", 0.7f, 0, "keep"},
        NormalisedCase{"blob ignores a direct set",
                       R"(<P DataType="28"><patch-list><s>AQID</s></patch-list></P>)", 0.7f, -1, "AQID"}),
    caseName<NormalisedCase>);

struct ReadBackCase
{
    const char* name;
    // The XML carries both the range and the stored value, so nothing is set after creation.
    std::string xml;
    float expected;
    friend void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }
};

class NormalisedReadBack : public testing::TestWithParam<ReadBackCase>
{
};

TEST_P(NormalisedReadBack, ClampsToTheUnitRange)
{
    const ReadBackCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.xml);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->GetValueNormalised(0), c.expected);
}

// The range argument is pasted in as finished attributes and may be empty. The value goes into the
// element unescaped, so it must hold no XML special characters.
std::string withValue(const std::string& type, const std::string& range, const std::string& value)
{
    return "<P DataType=\"" + type + "\" " + range + "><patch-list><s>" + value + "</s></patch-list></P>";
}

// Numeric types read back as (value - minimum) / (maximum - minimum): 2.5 of 10 is 0.25, and 12 of
// 10 is 1.2, cut to 1. The same formula suits an inverted range, where (0 - 10) / (0 - 10) is 1.
// An empty range would divide zero by zero, so 0 is expected instead. An enum reads back by entry
// position: 5 is index 1 of 0 to 2 and gives 0.5, and a value missing from the list gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisedReadBack,
    testing::Values(
        ReadBackCase{"float inside", withValue("22", R"(RangeMaximum="10")", "2.5"), 0.25f},
        ReadBackCase{"float above the range", withValue("22", R"(RangeMaximum="10")", "12"), 1.0f},
        ReadBackCase{"float below the range", withValue("22", R"(RangeMaximum="10")", "-1"), 0.0f},
        ReadBackCase{"float inverted at its minimum", withValue("22", R"(RangeMinimum="10" RangeMaximum="0")", "10"),
                     0.0f},
        ReadBackCase{"float inverted at its maximum", withValue("22", R"(RangeMinimum="10" RangeMaximum="0")", "0"),
                     1.0f},
        ReadBackCase{"float empty range", withValue("22", R"(RangeMinimum="3" RangeMaximum="3")", "3"), 0.0f},
        ReadBackCase{"int inside", withValue("24", R"(RangeMaximum="4")", "1"), 0.25f},
        ReadBackCase{"int above", withValue("24", R"(RangeMaximum="4")", "9"), 1.0f},
        ReadBackCase{"int empty range", withValue("24", R"(RangeMinimum="5" RangeMaximum="5")", "5"), 0.0f},
        ReadBackCase{"enum", withValue("21", R"(MetaData="a=0,b=5,c=9")", "5"), 0.5f},
        ReadBackCase{"enum value not listed", withValue("21", R"(MetaData="a=0,b=5")", "3"), 0.0f},
        ReadBackCase{"bool true", withValue("23", "", "1"), 1.0f},
        ReadBackCase{"text", withValue("30", "", "abc"), 0.0f},
        ReadBackCase{"blob", withValue("28", "", "AQID"), 0.0f}),
    caseName<ReadBackCase>);
} // namespace
