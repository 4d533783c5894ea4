#pragma once
// Counting replacements of the global allocation functions, for tests that a
// path allocates nothing. A replacement is one per program: include this from
// exactly one source file of a test program; other files use
// no_allocations.h. Counting is on only inside a NoAllocations scope.

#include <cstdlib>
#include <new>

#include "tools/test_support/no_allocations.h"

namespace vt_test
{
inline void* countedAllocate(std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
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
