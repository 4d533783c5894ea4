#pragma once
// The scope in which allocations are counted, for tests that a path allocates
// nothing. Every test program links the counting replacements of all global
// allocation functions and of the C allocator (counting_allocator.cpp), so
// plain, aligned and nothrow new and the malloc family are all seen.
// Sanitizer builds keep their own allocator (and its mismatch checks) and
// count through the allocator's hooks instead, which see the same calls.

// The macro stays for tests that read it: counting works in every build.
#define VT_COUNT_ALLOCATIONS 1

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
    GTEST_SKIP() << "allocations are not counted in this build"
