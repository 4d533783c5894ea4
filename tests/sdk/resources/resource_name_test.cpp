/*
 * Runs tables of inputs through two BinaryData functions, one that turns a resource file name into
 * an identifier and one that hashes text, and compares the results with fixed values.
 */
#include "sdk/resources/resource_name.h"

#include <gtest/gtest.h>

namespace
{
TEST(ResourceName, FileNamesBecomeTableNames)
{
    struct Case
    {
        const char* file;
        const char* name;
    };
    // Letters, digits and underscores stay, a space or point becomes an underscore, and a hyphen
    // vanishes: in "a--b. c" both hyphens go, while the point and the space give two underscores.
    const Case cases[] = {
        {"Figtree-Bold.ttf", "FigtreeBold_ttf"},
        {"Redo Icon_v2.svg", "Redo_Icon_v2_svg"},
        {"dsp.zv.xml", "dsp_zv_xml"},
        {"Full Reset.xmlpreset", "Full_Reset_xmlpreset"},
        {"default____fontMetrics.txt", "default____fontMetrics_txt"},
        {"a--b. c", "ab__c"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinaryData::resourceNameOf(c.file), c.name) << c.file;
}

TEST(ResourceName, HashIsThirtyOneTimesWithSignedBytesAndWrapAround)
{
    struct Case
    {
        const char* text;
        int32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"hello", 99162322},
        {"polygenelubricants", INT32_MIN},  // wraps exactly onto the smallest value
        {"\xC3", -61},                      // bytes above 0x7F count as negative
        {"\xC3\xA9", -61 * 31 - 87},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinaryData::resourceNameHash(c.text), c.hash) << c.text;

    // Equal hashes for different texts exist; the lookup must not trust them.
    EXPECT_EQ(BinaryData::resourceNameHash("Aa"), BinaryData::resourceNameHash("BB"));
    // Fails the build unless the hash stays usable in constant expressions.
    static_assert(BinaryData::resourceNameHash("hello") == 99162322);
}
} // namespace
