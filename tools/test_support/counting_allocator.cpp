// Counting replacements of every global allocation function and of the C
// allocator, linked into each test program once (vt_counting_allocator).
// Allocations are counted only inside a NoAllocations scope, on its thread.
// The C allocator is glibc's own under its internal names, so memory from
// any form may be released by any matching form, as without the counting.
// Sanitizer builds keep the sanitizer's allocator: nothing is replaced, and
// its malloc hook, which every form reaches, does the counting.

#include "tools/test_support/no_allocations.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime brings its own malloc, so defining this leaves out all the replacements
// below and keeps only the hook.
#define VT_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature test sits in its own nested #if because a compiler without that macro could
// not parse the expression, even behind a defined() check on the same line.
#define VT_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(VT_SANITIZER_ALLOCATOR)

#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
void onMalloc(const volatile void*, std::size_t)
{
    // The hook sees allocations from the whole program, so the flag is what limits the count to a
    // scope.
    if (vt_test::countingAllocations)
        ++vt_test::allocationCount;
}
// The hooks are installed as a pair; releases are not counted, so this one does nothing.
void onFree(const volatile void*) {}

// Initialising this constant is what installs the hooks, during static initialisation; the value
// itself is not read.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace

#else

#include <cerrno>
#include <cstddef>
#include <new>

// Calling these names instead of malloc and its relatives keeps the replacements below from
// calling themselves.
extern "C"
{
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace
{
inline void countOne()
{
    if (vt_test::countingAllocations)
        ++vt_test::allocationCount;
}

// Returns null on failure, so the nothrow forms can use it directly and the throwing forms wrap it
// in orThrow. It goes straight to glibc, so one new counts once, not again in malloc.
void* allocate(std::size_t size) noexcept
{
    countOne();
    // operator new must give a non-null pointer even for zero bytes, so a request for 0 becomes 1.
    return __libc_malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    countOne();
    return __libc_memalign(static_cast<std::size_t>(alignment), size ? size : 1);
}

void* orThrow(void* p)
{
    // Null can only mean failure here, because both helpers raise a size of zero to 1.
    if (!p)
        throw std::bad_alloc();
    return p;
}

bool isPowerOfTwo(std::size_t n)
{
    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 8 & 7 is 0, but 12
    // & 11 is 8. Zero would pass that test and is excluded first.
    return n != 0 && (n & (n - 1)) == 0;
}
} // namespace

// The C allocator.
extern "C"
{
void* malloc(std::size_t size)
{
    countOne();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    countOne();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    // Each call counts as one, whether the block moves, shrinks or stays in place.
    countOne();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    countOne();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    // The alignment is checked before counting, so a rejected call leaves the count unchanged.
    if (!isPowerOfTwo(alignment))
    {
        errno = EINVAL;
        return nullptr;
    }
    countOne();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    // The alignment must also be a multiple of the pointer size: with 8-byte pointers, 4 is
    // refused and 16 accepted. Errors are returned rather than put in errno, and *out is written
    // only on success.
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    countOne();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

// Plain forms.
void* operator new(std::size_t size)
{
    return orThrow(allocate(size));
}
void* operator new[](std::size_t size)
{
    return orThrow(allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}

// Aligned forms: alignas types wider than the default alignment.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return orThrow(allocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return orThrow(allocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
// Blocks from __libc_memalign are released by the same __libc_free, so the alignment is not
// needed.
void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free(p);
}

#endif
