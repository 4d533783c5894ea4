// The locks a path can take are counted inside a NoLocks scope, on the
// scope's thread, once per lock taken.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <thread>

#include "tools/test_support/case_names.h"
#include "tools/test_support/no_locks.h"

namespace
{
// Each case's lockOnce takes one lock a single time, as a captureless lambda turned into a plain
// function pointer. PrintTo makes GoogleTest show a failing case by its name instead of its raw
// bytes.
struct LockCase
{
    const char* name;
    void (*lockOnce)();
    friend void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }
};

class CountedLock : public testing::TestWithParam<LockCase>
{
};

TEST_P(CountedLock, CountsOneLockTaken)
{
    SKIP_WITHOUT_LOCK_COUNTING();
    int count = 0;
    {
        vt_test::NoLocks scope;
        GetParam().lockOnce();
        // Copied out while the scope is alive and checked after it has ended, so that nothing the
        // assertion does can enter the count.
        count = scope.count();
    }
    EXPECT_EQ(count, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CountedLock,
                         testing::Values(LockCase{"std::mutex",
                                                  [] {
                                                      static std::mutex m;
                                                      const std::lock_guard lock(m);
                                                  }},
                                         LockCase{"std::mutex try_lock",
                                                  [] {
                                                      static std::mutex m;
                                                      // The standard lets try_lock fail even on a free
                                                      // mutex, and unlocking a mutex that is not held is
                                                      // undefined, so the unlock hangs on the result.
                                                      if (m.try_lock())
                                                          m.unlock();
                                                  }},
                                         LockCase{"std::recursive_mutex",
                                                  [] {
                                                      static std::recursive_mutex m;
                                                      const std::lock_guard lock(m);
                                                  }},
                                         LockCase{"std::shared_mutex shared",
                                                  [] {
                                                      static std::shared_mutex m;
                                                      // shared_lock goes through lock_shared, a different
                                                      // call from the exclusive lock of the next case, so
                                                      // each needs its own case.
                                                      const std::shared_lock lock(m);
                                                  }},
                                         LockCase{"std::shared_mutex exclusive",
                                                  [] {
                                                      static std::shared_mutex m;
                                                      const std::unique_lock lock(m);
                                                  }}),
                         caseName<LockCase>);

TEST(CountedLock, AtomicsAndOtherThreadsLocksCountNothing)
{
    SKIP_WITHOUT_LOCK_COUNTING();
    std::mutex m;
    std::atomic<int> value{0};
    // Starts at -1 so that a count that was never read cannot pass for the expected 0.
    int count = -1;
    {
        vt_test::NoLocks scope;
        value.fetch_add(1);
        // This lock falls within the scope's lifetime but on another thread, so the thread alone
        // decides that it is left out.
        std::thread other([&] {
            const std::lock_guard lock(m);
            value.fetch_add(1);
        });
        // The join has to come before the count is read: by then the other thread has surely taken
        // its lock, and m is free again for the lock below.
        other.join();
        count = scope.count();
    }
    // One add per thread makes 2, which shows that the other thread did pass through its locked
    // section; without that, a count of 0 would prove little.
    EXPECT_EQ(value.load(), 2);
    // Starting and joining a thread takes none of the counted locks here.
    EXPECT_EQ(count, 0);

    const std::lock_guard outside(m);
    EXPECT_EQ(vt_test::lockCount, 0) << "nothing is counted outside a scope";
}
} // namespace
