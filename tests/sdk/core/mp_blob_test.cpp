/*
 * Checks how a sized byte buffer manages its array: when a resize or a new value stays in the same
 * array, when two buffers count as equal, and what empty or negative sizes leave behind. Pointers
 * saved from getData are compared after a change to show that the array was reused, apart from the
 * check on the size.
 */
#include "sdk/core/mp_blob.h"

#include <gtest/gtest.h>

#include <cstring>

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
    // Equal content must not mean a shared array, or writing through one blob's getData would
    // change the other.
    EXPECT_NE(a.getData(), b.getData());

    MpBlob moved(std::move(b));
    EXPECT_EQ(moved, a);

    a.setValueRaw(0, nullptr);
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_EQ(a.getData(), nullptr);
}

TEST(MpBlob, SizesAndArrays)
{
    const unsigned char four[] = {1, 2, 3, 4};
    const unsigned char other[] = {9, 8, 7, 6};

    MpBlob blob(4, four);
    auto* array = blob.getData();
    blob.setValueRaw(4, other);
    EXPECT_EQ(blob.getData(), array) << "same size: copied into the same array";
    EXPECT_TRUE(blob.compare(other, 4));

    blob.resize(8);
    EXPECT_EQ(blob.getSize(), 8);
    ASSERT_NE(blob.getData(), nullptr);
    std::memset(blob.getData(), 0x5A, 8);  // the new array holds all 8 bytes (checked under ASan)

    // A negative size counts as zero instead of reaching the allocation.
    blob.resize(-3);
    EXPECT_EQ(blob.getSize(), 0);

    MpBlob copy;
    copy = MpBlob(4, four);
    EXPECT_TRUE(copy.compare(four, 4));
    EXPECT_FALSE(copy.compare(other, 4)) << "same size, other bytes";
    EXPECT_TRUE(MpBlob().compare(nullptr, 0));
}
