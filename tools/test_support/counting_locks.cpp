// Counting replacements of the pthread lock calls, linked into each test
// program once (vt_counting_allocator). A lock is counted only inside a
// NoLocks scope, on its thread; every call then goes on to the next
// definition, the C library's, found once through the dynamic linker.

#include "tools/test_support/no_locks.h"

#if VT_COUNT_LOCKS

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace
{
template <typename Lock>
using LockFunction = int (*)(Lock*);

inline void countOne()
{
    if (vt_test::countingLocks)
        ++vt_test::lockCount;
}

// Resolved on first use; two threads that race here both find the same one.
template <typename Lock>
int forward(std::atomic<LockFunction<Lock>>& next, const char* name, Lock* lock)
{
    LockFunction<Lock> f = next.load(std::memory_order_acquire);
    if (!f)
    {
        f = reinterpret_cast<LockFunction<Lock>>(dlsym(RTLD_NEXT, name));
        next.store(f, std::memory_order_release);
    }
    return f(lock);
}

std::atomic<LockFunction<pthread_mutex_t>> nextMutexLock{nullptr};
std::atomic<LockFunction<pthread_mutex_t>> nextMutexTrylock{nullptr};
std::atomic<LockFunction<pthread_rwlock_t>> nextReadLock{nullptr};
std::atomic<LockFunction<pthread_rwlock_t>> nextWriteLock{nullptr};
} // namespace

extern "C"
{
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    countOne();
    return forward(nextMutexLock, "pthread_mutex_lock", mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    countOne();
    return forward(nextMutexTrylock, "pthread_mutex_trylock", mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
{
    countOne();
    return forward(nextReadLock, "pthread_rwlock_rdlock", lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
{
    countOne();
    return forward(nextWriteLock, "pthread_rwlock_wrlock", lock);
}
}

#endif
