/*
 * Checks that a count embedded in an object starts at one, returns the new total from each add and
 * release, and deletes its owner when it reaches zero.
 */
#include "sdk/core/reference_count.h"

#include <gtest/gtest.h>

namespace
{
class Counted
{
public:
    explicit Counted(int& deletions) : deletions_(deletions) {}
    ~Counted() { ++deletions_; }
    int32_t addRef() { return references_.add(); }
    int32_t release() { return references_.release(this); }

private:
    // Refers to a counter outside the object, which can still be read after the delete.
    int& deletions_;
    vt::ReferenceCount references_;
};

TEST(ReferenceCount, StartsWithTheCreatorsReferenceAndTheLastReleaseDeletesOnce)
{
    int deletions = 0;
    auto* object = new Counted(deletions);
    EXPECT_EQ(object->addRef(), 2);
    EXPECT_EQ(object->addRef(), 3);
    EXPECT_EQ(object->release(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(deletions, 1);
}
} // namespace
