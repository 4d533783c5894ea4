#pragma once
// The scope in which allocations are counted, for tests that a path allocates
// nothing. Any test file may use it; the counting allocation functions
// themselves are in counting_allocator.h, included by one file per program.
// Sanitizer builds keep their own allocator (and its mismatch checks): there
// the checks are skipped.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VT_COUNT_ALLOCATIONS 0
#else
#define VT_COUNT_ALLOCATIONS 1
#endif

namespace vt_test
{
inline thread_local bool countingAllocations = false;
inline thread_local int allocationCount = 0;

struct NoAllocations
{
    NoAllocations()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~NoAllocations() { countingAllocations = false; }
    NoAllocations(const NoAllocations&) = delete;
    NoAllocations& operator=(const NoAllocations&) = delete;
    int count() const { return allocationCount; }
};
} // namespace vt_test

#define SKIP_WITHOUT_COUNTING()                                                                                 \
    if (!VT_COUNT_ALLOCATIONS)                                                                                 \
    GTEST_SKIP() << "allocations are not counted in sanitizer builds"
