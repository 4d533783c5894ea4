/*
 * Checks that a hit returns the resource table's own pointer and size, while null, empty, dotted
 * or unknown names give null and overwrite the size with 0.
 */
#include "bundle/named_resource.h"

#include "sdk/resources/binary_data_named.h"

#include <gtest/gtest.h>

namespace
{
TEST(NamedResource, MissSetsSizeToZeroHitGivesTheTableData)
{
    for (const char* miss : {static_cast<const char*>(nullptr), "", "factory.zv.xml", "no_such_resource"})
    {
        int size = 77;
        EXPECT_EQ(zv2juce_getNamedResource(miss, size), nullptr);
        EXPECT_EQ(size, 0);
    }

    int size = 77;
    EXPECT_EQ(zv2juce_getNamedResource("factory_zv_xml", size), BinaryData::factory_zv_xml);
    EXPECT_EQ(size, BinaryData::factory_zv_xmlSize);
}
} // namespace
