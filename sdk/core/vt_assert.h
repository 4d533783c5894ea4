#pragma once
// VT_ASSERT(condition): a check of a precondition that the calling code must
// keep (an index within its list, a length within its buffer). A failed check
// names the condition and its place on stderr and aborts. Test builds keep
// the checks; a release build of the product compiles them out (CMake option
// VT_ASSERTS), and the condition is then not evaluated.
//
// Input from outside (files, hosts, the other side's messages) keeps its own
// safe fallback: an assert documents a caller's promise, it does not check
// data.

#ifndef VT_ASSERTS
#define VT_ASSERTS 0
#endif

namespace vt
{
// Reports the failed condition and aborts.
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line) noexcept;
} // namespace vt

#if VT_ASSERTS
#define VT_ASSERT(condition)                                                                                   \
    (static_cast<bool>(condition) ? static_cast<void>(0) : ::vt::assertionFailed(#condition, __FILE__, __LINE__))
#else
// Still parsed, so that a check cannot rot while it is off.
#define VT_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
