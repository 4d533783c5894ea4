#include "sdk/core/mp_blob.h"

#include <gtest/gtest.h>

TEST(MpBlob, ShrinkKeepsArrayGrowReallocates)
{
    MpBlob blob;
    blob.resize(8);
    auto* eight = blob.getData();
    ASSERT_NE(eight, nullptr);

    blob.resize(4);
    EXPECT_EQ(blob.getSize(), 4);
    EXPECT_EQ(blob.getData(), eight);

    blob.resize(8);
    EXPECT_EQ(blob.getSize(), 8);
    ASSERT_NE(blob.getData(), nullptr);
}

TEST(MpBlob, EqualityAndCopies)
{
    MpBlob a, b;
    EXPECT_EQ(a, b);  // two empty blobs

    const unsigned char bytes[] = {1, 2, 3};
    a.setValueRaw(3, bytes);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.compare(bytes, 3));
    EXPECT_FALSE(a.compare(bytes, 2));

    b = a;
    EXPECT_EQ(a, b);
    EXPECT_NE(a.getData(), b.getData());

    MpBlob moved(std::move(b));
    EXPECT_EQ(moved, a);

    a.setValueRaw(0, nullptr);
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.getData(), nullptr);
}
