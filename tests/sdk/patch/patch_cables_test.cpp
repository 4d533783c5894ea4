/*
 * Checks the trip between XML text and ZV2::PatchCables in both directions. A table of texts goes
 * through parse() and is compared with the expected cables, then the result is serialised and
 * parsed again. Malformed text, another root or too deep nesting must give an empty list, not the
 * cables read so far. Separate tests cover a null view, extreme numbers, the argument order of
 * push_back and the exact layout.
 */
#include "sdk/patch/patch_cables.h"

#include <vector>

#include <gtest/gtest.h>

#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"

namespace
{
using Cable = ZV2::PatchCables::Cable;

// Passes the length explicitly, so a zero byte inside the text reaches the parser instead of
// ending the string here.
ZV2::PatchCables parse(const std::string& text)
{
    return ZV2::PatchCables(RawView(text.data(), text.size()));
}

struct ParseCase
{
    const char* name;
    std::string text;
    std::vector<Cable> expected;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

// Puts a valid cable ahead of the nesting, so an empty result means the whole document was
// refused, not that there was nothing to read.
std::string nested(int depth)
{
    std::string text = "<Cables><Cable fm=\"1\"/>";
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text + "</Cables>";
}

class PatchCablesParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PatchCablesParse, ReadsCablesAndRoundTrips)
{
    const auto& c = GetParam();
    const auto cables = parse(c.text);
    // Absent or unreadable attributes keep their defaults, -1 for modules and pins and 0 for the
    // colour. A number followed by other text counts up to the first bad character: 1.5x gives 1.
    EXPECT_EQ(cables.cables, c.expected);

    // Whatever was read writes back to a text that reads the same.
    EXPECT_EQ(parse(cables.Serialise()).cables, c.expected);
}

// Cable fields are in the order fromModule, toModule, fromPin, toPin, colour.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchCablesParse,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{"one_cable",
                  R"(<?xml version="1.0" encoding="UTF-8"?><Cables><Cable fm="12" tm="34" fp="0" tp="1" c="2"/></Cables>)",
                  {{12, 34, 0, 1, 2}}},
        ParseCase{"modules_only", R"(<Cables><Cable fm="5" tm="6"/></Cables>)", {{5, 6, -1, -1, 0}}},
        ParseCase{"in_document_order",
                  "<Cables>\n  <Cable fm=\"3\" tm=\"4\" fp=\"1\" tp=\"2\" c=\"7\"/>\n  <!-- note -->\n"
                  "  <Cable fm=\"-20\" tm=\"-4\" fp=\"0\" tp=\"0\"/>\n</Cables>\n",
                  {{3, 4, 1, 2, 7}, {-20, -4, 0, 0, 0}}},
        ParseCase{"others_before_first_cable_ignored_after_it_read",
                  R"(<Cables><Note fm="9"/><Cable fm="1" tm="2"/><Other tp="8"/></Cables>)",
                  {{1, 2, -1, -1, 0}, {-1, -1, -1, 8, 0}}},
        ParseCase{"invalid_attributes_keep_defaults",
                  R"(<Cables><Cable fm="abc" tm="" fp="1.5x" tp="3" c="red"/></Cables>)", {{-1, -1, 1, 3, 0}}},
        ParseCase{"no_cable_child", R"(<Cables><Other fm="1"/></Cables>)", {}},
        ParseCase{"wrong_root", R"(<Wires><Cable fm="1" tm="2"/></Wires>)", {}},
        ParseCase{"unclosed", R"(<Cables><Cable fm="1" tm="2"/>)", {}},
        ParseCase{"mismatched_tags", R"(<Cables><Cable fm="1"></Wire></Cables>)", {}},
        ParseCase{"bad_attribute_quoting", R"(<Cables><Cable fm=1 tm="2"/></Cables>)", {}},
        ParseCase{"not_xml", "\xff\xfe\x01\x02 cables", {}},
        ParseCase{"text_after_zero_byte_ignored",
                  std::string(R"(<Cables><Cable fm="1" tm="2"/></Cables>)") + bytes({0}) + "<garbage",
                  {{1, 2, -1, -1, 0}}},
        ParseCase{"zero_byte_cuts_document", std::string(R"(<Cables><Cable fm="1")") + bytes({0}) + "/></Cables>",
                  {}},
        ParseCase{"deep_nesting_rejected", nested(5000), {}}),
    caseName<ParseCase>);

TEST(PatchCables, NullRawValueGivesEmptyList)
{
    EXPECT_TRUE(ZV2::PatchCables(RawView()).cables.empty());
}

TEST(PatchCables, HugeAttributeValuesAreJustIntegers)
{
    // fm and tm lie far outside the range of int and no value is asserted for them; they must just
    // not cost the cable or disturb its other fields.
    const auto cables = parse(R"(<Cables><Cable fm="99999999999999999999999" tm="-99999999999999999999" )"
                              R"(fp="2147483647" tp="-2147483648" c="1"/></Cables>)");
    ASSERT_EQ(cables.cables.size(), 1u);
    EXPECT_EQ(cables.cables[0].fromPin, 2147483647);
    EXPECT_EQ(cables.cables[0].toPin, -2147483647 - 1);
    EXPECT_EQ(cables.cables[0].colour, 1);
}

TEST(PatchCables, PushBackTakesEachPinAfterItsModule)
{
    ZV2::PatchCables cables;
    // Arguments run module, pin, module, pin, whereas Cable holds both modules first: here 2 is
    // the source pin and 3 the target module.
    cables.push_back(1, 2, 3, 4, 5);
    ASSERT_EQ(cables.cables.size(), 1u);
    EXPECT_EQ(cables.cables[0], (Cable{1, 3, 2, 4, 5}));
    EXPECT_NE(cables.Serialise().find(R"(<Cable fm="1" tm="3" fp="2" tp="4" c="5"/>)"), std::string::npos);
}

TEST(PatchCables, SerialiseLayout)
{
    ZV2::PatchCables cables;
    EXPECT_EQ(cables.Serialise(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Cables/>\n");

    cables.push_back(12, 0, 34, 1, 2);
    // This cable holds nothing but default values, yet its five attributes must all appear in the
    // output.
    cables.push_back(-1, -1, -1, -1, 0);
    EXPECT_EQ(cables.Serialise(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<Cables>\n"
                                  "    <Cable fm=\"12\" tm=\"34\" fp=\"0\" tp=\"1\" c=\"2\"/>\n"
                                  "    <Cable fm=\"-1\" tm=\"-1\" fp=\"-1\" tp=\"-1\" c=\"0\"/>\n"
                                  "</Cables>\n");
}
} // namespace
