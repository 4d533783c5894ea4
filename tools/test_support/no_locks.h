#pragma once
// The scope in which mutex locks are counted, for tests that a path takes no
// lock. Every test program links counting replacements of the pthread lock
// calls (counting_locks.cpp), which std::mutex, JUCE's CriticalSection and
// most other locks end in; they forward to glibc's own functions.
// ThreadSanitizer intercepts the same calls to learn the lock order, so its
// builds keep their own: there the checks are skipped, by
// SKIP_WITHOUT_LOCK_COUNTING() in a GoogleTest body.

#if defined(__SANITIZE_THREAD__)
#define VT_COUNT_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VT_COUNT_LOCKS 0
#endif
#endif
#ifndef VT_COUNT_LOCKS
#define VT_COUNT_LOCKS 1
#endif

namespace vt_test
{
inline thread_local bool countingLocks = false;
inline thread_local int lockCount = 0;

struct NoLocks
{
    NoLocks()
    {
        lockCount = 0;
        countingLocks = true;
    }
    ~NoLocks() { countingLocks = false; }
    NoLocks(const NoLocks&) = delete;
    NoLocks& operator=(const NoLocks&) = delete;
    int count() const { return lockCount; }
};
} // namespace vt_test

#define SKIP_WITHOUT_LOCK_COUNTING()                                                                            \
    if (!VT_COUNT_LOCKS)                                                                                       \
    GTEST_SKIP() << "locks are not counted under ThreadSanitizer"
