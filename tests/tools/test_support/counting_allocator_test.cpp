// Every way a program can take memory from the heap is counted inside a
// NoAllocations scope, once per allocation; releasing counts nothing.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/no_allocations.h"

namespace
{
// Keeps the compiler from dropping an allocation it can see is unused.
void keep(void* p)
{
    // The empty assembly takes the pointer as input and claims to touch memory, so the compiler
    // must assume that the block is used.
    asm volatile("" : : "r"(p) : "memory");
}

bool alignedTo(const void* p, std::size_t alignment)
{
    // An alignment of 1 accepts any address; the forms that ask for no special alignment pass it.
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// 128 is above the usual default alignment of operator new, so creating a Wide goes through the
// overloads that take std::align_val_t.
struct alignas(128) Wide
{
    char bytes[256];
};

struct FormCase
{
    // A plain function pointer is enough because none of the lambdas below captures anything.
    const char* name;
    // Takes memory once and gives it back; false when the memory is not usable.
    bool (*allocateAndRelease)();
    friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }
};

class CountedForm : public testing::TestWithParam<FormCase>
{
};

TEST_P(CountedForm, CountsOneAllocationAndNothingForTheRelease)
{
    SKIP_WITHOUT_COUNTING();
    bool usable = false;
    int count = 0;
    {
        vt_test::NoAllocations scope;
        usable = GetParam().allocateAndRelease();
        // The count is read while the scope is open, and the expectations wait until it has
        // closed, since a failing one allocates memory for its message.
        count = scope.count();
    }
    EXPECT_TRUE(usable);
    // Exactly one also rules out double counting, for example when array new passes the request on
    // to plain new, or new to malloc.
    EXPECT_EQ(count, 1);
}

template <typename Release>
bool fill(void* p, std::size_t size, std::size_t alignment, Release release)
{
    keep(p);
    const bool usable = p != nullptr && alignedTo(p, alignment);
    // A failed allocation skips the write but still reaches release, which is fine because delete
    // and free accept null. Otherwise all the requested bytes are written, so the block has to be
    // as large as asked.
    if (p)
        std::memset(p, 0x5a, size);
    release(p);
    return usable;
}

// 40 is no multiple of 64, which aligned new, posix_memalign and memalign permit. aligned_alloc
// gets 128 bytes instead, because C11 first required the size to be a multiple of the alignment.
constexpr std::size_t kSize = 40;
constexpr auto kAlign = std::align_val_t{64};

// Each block goes back through the release function that belongs to its form, since mixing the
// families is undefined. The operators are mostly called directly, because a new expression may be
// optimized away.
INSTANTIATE_TEST_SUITE_P(
    Forms, CountedForm,
    testing::Values(
        FormCase{"new", [] { return fill(::operator new(kSize), kSize, 1, [](void* p) { ::operator delete(p); }); }},
        FormCase{"array new",
                 [] { return fill(::operator new[](kSize), kSize, 1, [](void* p) { ::operator delete[](p); }); }},
        FormCase{"new nothrow",
                 [] {
                     // A delete expression never picks the nothrow delete; the language uses it
                     // only when a constructor throws after a nothrow new. A direct call is
                     // therefore the way to cover it.
                     return fill(::operator new(kSize, std::nothrow), kSize, 1,
                                 [](void* p) { ::operator delete(p, std::nothrow); });
                 }},
        FormCase{"array new nothrow",
                 [] {
                     return fill(::operator new[](kSize, std::nothrow), kSize, 1,
                                 [](void* p) { ::operator delete[](p, std::nothrow); });
                 }},
        FormCase{"new released by sized delete",
                 [] { return fill(::operator new(kSize), kSize, 1, [](void* p) { ::operator delete(p, kSize); }); }},
        FormCase{"array new released by sized delete",
                 [] {
                     return fill(::operator new[](kSize), kSize, 1, [](void* p) { ::operator delete[](p, kSize); });
                 }},
        FormCase{"aligned new",
                 [] {
                     return fill(::operator new(kSize, kAlign), kSize, 64,
                                 [](void* p) { ::operator delete(p, kAlign); });
                 }},
        FormCase{"aligned array new",
                 [] {
                     return fill(::operator new[](kSize, kAlign), kSize, 64,
                                 [](void* p) { ::operator delete[](p, kAlign); });
                 }},
        FormCase{"aligned new nothrow",
                 [] {
                     return fill(::operator new(kSize, kAlign, std::nothrow), kSize, 64,
                                 [](void* p) { ::operator delete(p, kAlign, std::nothrow); });
                 }},
        FormCase{"aligned array new nothrow",
                 [] {
                     return fill(::operator new[](kSize, kAlign, std::nothrow), kSize, 64,
                                 [](void* p) { ::operator delete[](p, kAlign, std::nothrow); });
                 }},
        FormCase{"aligned new released by sized delete",
                 [] {
                     return fill(::operator new(kSize, kAlign), kSize, 64,
                                 [](void* p) { ::operator delete(p, kSize, kAlign); });
                 }},
        FormCase{"aligned array new released by sized delete",
                 [] {
                     return fill(::operator new[](kSize, kAlign), kSize, 64,
                                 [](void* p) { ::operator delete[](p, kSize, kAlign); });
                 }},
        FormCase{"an alignas type",
                 [] {
                     auto wide = std::make_unique<Wide>();
                     keep(wide.get());
                     return alignedTo(wide.get(), alignof(Wide));
                 }},
        FormCase{"a vector of an alignas type",
                 [] {
                     // The three elements share one block of 768 bytes, so a single allocation is
                     // expected.
                     std::vector<Wide> wide(3);
                     keep(wide.data());
                     return alignedTo(wide.data(), alignof(Wide));
                 }},
        FormCase{"a string beyond its small buffer",
                 [] {
                     // 100 characters exceed the buffer that common libraries keep inside the
                     // string object, so the text has to come from the heap.
                     std::string text(100, 'x');
                     keep(text.data());
                     return text.size() == 100;
                 }},
        FormCase{"malloc", [] { return fill(std::malloc(kSize), kSize, 1, [](void* p) { std::free(p); }); }},
        FormCase{"calloc",
                 [] {
                     auto* p = static_cast<unsigned char*>(std::calloc(kSize, 1));
                     // Placed before the reads, this stops the compiler from assuming the zeros
                     // that calloc promises, so the bytes are really looked at.
                     keep(p);
                     const bool zeroed = p && p[0] == 0 && p[kSize - 1] == 0;
                     std::free(p);
                     return zeroed;
                 }},
        FormCase{"realloc of nothing",
                 [] { return fill(std::realloc(nullptr, kSize), kSize, 1, [](void* p) { std::free(p); }); }},
        FormCase{"aligned_alloc",
                 [] { return fill(std::aligned_alloc(64, 128), 128, 64, [](void* p) { std::free(p); }); }},
        FormCase{"posix_memalign",
                 [] {
                     void* p = nullptr;
                     const int result = posix_memalign(&p, 64, kSize);
                     // posix_memalign reports failure through its result and not through the
                     // pointer, so the result is tested before the block is touched.
                     return result == 0 && fill(p, kSize, 64, [](void* q) { std::free(q); });
                 }},
        FormCase{"memalign", [] { return fill(memalign(64, kSize), kSize, 64, [](void* p) { std::free(p); }); }}),
    caseName<FormCase>);

TEST(CountedForm, ReallocOfAHeldBlockCountsAndKeepsItsBytes)
{
    SKIP_WITHOUT_COUNTING();
    // Allocated before the scope opens, so that only the realloc can be counted. The 8 bytes hold
    // seven letters and the terminating zero that the string comparison needs.
    auto* held = static_cast<char*>(std::malloc(8));
    ASSERT_NE(held, nullptr);
    std::memcpy(held, "abcdefg", 8);
    int count = 0;
    char* grown = nullptr;
    {
        vt_test::NoAllocations scope;
        // Growing from 8 to 4096 bytes may move the block, so held must not be used after this
        // line; the single free below goes through grown.
        grown = static_cast<char*>(std::realloc(held, 4096));
        keep(grown);
        count = scope.count();
    }
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abcdefg");
    std::free(grown);
    EXPECT_EQ(count, 1);
}

TEST(CountedForm, CountsNothingOutsideAScope)
{
    SKIP_WITHOUT_COUNTING();
    int inside = -1;
    {
        vt_test::NoAllocations scope;
        // Nothing is allocated in this scope, so a count other than 0 would come from the scope
        // itself or from something left over.
        inside = scope.count();
    }
    void* p = std::malloc(kSize);
    keep(p);
    std::free(p);
    // The malloc above and this operator new both run after the scope has closed. The string
    // object and its 200 characters take a block each, and neither may show in the counter.
    auto text = std::make_unique<std::string>(200, 'y');
    keep(text.get());
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(vt_test::allocationCount, 0) << "allocations after the scope closed were counted";
}
} // namespace
