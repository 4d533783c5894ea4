/*
 * Checks that a parameter description is read correctly, and read once for equal texts.
 * sharedParameterDescription() returns a shared result with the parameters in document order, the
 * table by handle and the child controllers; the table is compared with one built directly from
 * the same text, past the sharing. The last test holds queryIntAttribute() to tinyxml2's own
 * results, using tinyxml2 as the reference.
 */
#include "plugin_state/preset/parameter_description.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace
{
// Handle 101 appears twice and 102 is not persistent, so the list of parameters and the table
// differ in size. The second child controller has neither a handle nor pins.
const std::string kDescription = R"(<Controller><Patch><Parameters>
<Parameter Handle="100" Name="Gain" ValueType="6" val="0.5"/>
<Parameter Handle="101" Name="Mode" ValueType="3" val="2" MetaData="A,B,C"/>
<Parameter Handle="102" Name="Scratch" ValueType="6" val="1" persistant="0"/>
<Parameter Handle="101" Name="Mode" ValueType="8" val="7"/>
</Parameters></Patch>
<ChildControllers>
<ChildController Type="SomeController" Handle="7"><Pins>
<Pin idx="2" type="6" default="0.25"/><Pin type="1"/><Pin idx="9" type="8" default="3"/>
</Pins></ChildController>
<ChildController Type="Other"/>
</ChildControllers></Controller>)";

// The reference for the table: parses the text afresh on each call, so it cannot return an earlier
// result.
std::map<int, paramInfo> tableReadDirectly(const std::string& text)
{
    tinyxml2::XMLDocument document;
    document.Parse(text.data(), text.size());
    std::map<int, paramInfo> table;
    init(table, describedParameters(document));
    return table;
}
} // namespace

TEST(SharedParameterDescription, ReadsWhatTheDescriptionSaysInDocumentOrder)
{
    const auto read = sharedParameterDescription(kDescription);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->table, tableReadDirectly(kDescription));
    // Four elements leave two entries: 102 is not persistent, and both elements with handle 101
    // share one key.
    EXPECT_EQ(read->table.size(), 2u);

    ASSERT_EQ(read->parameters.size(), 4u);
    const int handles[] = {100, 101, 102, 101};
    for (size_t i = 0; i < read->parameters.size(); ++i)
        EXPECT_EQ(read->parameters[i].handle, handles[i]) << i;
    EXPECT_EQ(read->parameters[0].name, L"Gain");
    EXPECT_FALSE(read->parameters[2].persistent);

    ASSERT_EQ(read->childControllers.size(), 2u);
    const DescribedChildController& first = read->childControllers[0];
    EXPECT_EQ(first.type, "SomeController");
    EXPECT_EQ(first.handle, 7);
    // A pin without "idx" follows the one before it.
    struct PinCase
    {
        int index;
        int type;
        const char* defaultText;
    };
    // The second pin has no index and gets 2 + 1 = 3; the third states 9, which overrides the
    // counting. A missing default reads as empty text.
    const PinCase pins[] = {{2, 6, "0.25"}, {3, 1, ""}, {9, 8, "3"}};
    ASSERT_EQ(first.pins.size(), std::size(pins));
    for (size_t i = 0; i < first.pins.size(); ++i)
    {
        EXPECT_EQ(first.pins[i].index, pins[i].index) << i;
        EXPECT_EQ(first.pins[i].type, pins[i].type) << i;
        EXPECT_EQ(first.pins[i].defaultText, pins[i].defaultText) << i;
    }
    EXPECT_EQ(read->childControllers[1].type, "Other");
    EXPECT_TRUE(read->childControllers[1].pins.empty());
}

TEST(SharedParameterDescription, TheSameTextIsReadOnceAnotherTextAnew)
{
    const auto first = sharedParameterDescription(kDescription);
    // A copy at another address gives the same object, so texts are matched by content.
    EXPECT_EQ(sharedParameterDescription(std::string(kDescription)), first);

    std::string other = kDescription;
    // Replaces the nine characters of the first match, which is the gain's value. If the
    // description no longer contained them, find() would return npos and replace() would throw.
    other.replace(other.find("val=\"0.5\""), 9, "val=\"0.75\"");
    const auto changed = sharedParameterDescription(other);
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed->table, tableReadDirectly(other));
    EXPECT_NE(changed->table, first->table);
    // What an instance holds stays as it was read.
    EXPECT_EQ(first->table, tableReadDirectly(kDescription));
    // Compares the tables and not the pointers, so the test does not require the first text to be
    // still remembered after another one was read.
    EXPECT_EQ(sharedParameterDescription(kDescription)->table, first->table);
}

TEST(SharedParameterDescription, TextThatDoesNotReadGivesAnEmptyDescription)
{
    for (const std::string text : {std::string(), std::string("<Controller><Patch>"), std::string("not xml at all")})
    {
        const auto read = sharedParameterDescription(text);
        // The result is never null, even for text that cannot be parsed, so it can be used without
        // a check.
        ASSERT_TRUE(read) << text;
        EXPECT_TRUE(read->parameters.empty()) << text;
        EXPECT_TRUE(read->table.empty()) << text;
        EXPECT_TRUE(read->childControllers.empty()) << text;
    }
}

namespace
{
// The quick path for plain decimal text must read every text as tinyxml2
// does: the same value, the same result, the value untouched where it fails.
TEST(QueryIntAttribute, ReadsEveryTextAsTinyxml2Does)
{
    // Around the edges of plain decimal: leading zeros, nine and ten digits, both int limits and
    // one past the upper, then signs, spaces, hexadecimal, and digits followed by other
    // characters.
    const char* texts[] = {"0",          "7",           "-7",        "007",         "-0",        "123456789",
                           "-123456789", "1234567890",  "2147483647", "-2147483648", "2147483648", "99999999999",
                           "",           "-",           "+5",        " 5",          "5 ",        "12abc",
                           "0x1F",       "0X10",        "1.5",       "abc",         "--3",       "1e3"};
    for (const char* text : texts)
    {
        tinyxml2::XMLDocument document;
        // The document owns the element although it is never inserted, and frees it at the end of
        // the round.
        tinyxml2::XMLElement* element = document.NewElement("P");
        element->SetAttribute("v", text);
        // None of the texts reads as -31, so a value left untouched by a failed read can be told
        // from one that was written.
        int expected = -31;
        const int expectedResult = element->QueryIntAttribute("v", &expected);
        int read = -31;
        EXPECT_EQ(queryIntAttribute(*element, "v", &read), expectedResult) << '"' << text << '"';
        EXPECT_EQ(read, expected) << '"' << text << '"';
    }
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = document.NewElement("P");
    int untouched = -31;
    EXPECT_EQ(queryIntAttribute(*element, "v", &untouched), tinyxml2::XML_NO_ATTRIBUTE);
    EXPECT_EQ(untouched, -31);
}
} // namespace
