/*
 * Starts a watcher twice and follows the lifetime of the callbacks through the reference counts of
 * shared pointers they capture.
 */
#include "sdk/files/file_watcher.h"

#include <memory>

#include <gtest/gtest.h>

namespace
{
TEST(FileWatcher, KeepsOnlyTheLastCallbackAndNeverCallsIt)
{
    auto firstCalls = std::make_shared<int>(0);
    auto secondCalls = std::make_shared<int>(0);
    {
        file_watcher::FileWatcher watcher;
        watcher.Start("/tmp/first.xml", [firstCalls] { ++*firstCalls; });
        // One reference is held here and one by the lambda inside the watcher, so a drop to 1
        // means the callback is gone.
        EXPECT_EQ(firstCalls.use_count(), 2);

        watcher.Start("/tmp/second.xml", [secondCalls] { ++*secondCalls; });
        EXPECT_EQ(firstCalls.use_count(), 1) << "the first callback is released";
        EXPECT_EQ(secondCalls.use_count(), 2) << "the second callback is kept";
    }
    EXPECT_EQ(secondCalls.use_count(), 1) << "the watcher releases its callback";
    EXPECT_EQ(*firstCalls, 0);
    EXPECT_EQ(*secondCalls, 0);
}
} // namespace
