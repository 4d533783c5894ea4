#pragma once
// Counting replacements of the global allocation functions, for tests that a
// path allocates nothing. A replacement is one per program: include this from
// exactly one source file of a test program. Counting is on only inside a
// NoAllocations scope. Sanitizer builds keep their own allocator (and its
// mismatch checks): there the checks are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VT_COUNT_ALLOCATIONS 0
#else
#define VT_COUNT_ALLOCATIONS 1
#endif

namespace vt_test
{
inline thread_local bool countingAllocations = false;
inline thread_local int allocationCount = 0;

inline void* countedAllocate(std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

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

#if VT_COUNT_ALLOCATIONS
void* operator new(std::size_t size)
{
    return vt_test::countedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return vt_test::countedAllocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

#define SKIP_WITHOUT_COUNTING()                                                                                 \
    if (!VT_COUNT_ALLOCATIONS)                                                                                 \
    GTEST_SKIP() << "allocations are not counted in sanitizer builds"
