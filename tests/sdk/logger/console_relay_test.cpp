// The console relay: lines posted from several threads come out whole and
// in posting order per thread; a full ring drops; a long line is cut.

#include "sdk/logger/console_relay.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using zv_logger::ConsoleLine;
using zv_logger::ConsoleRelay;

TEST(ConsoleLine, EncodesWideTextAsUtf8AndCutsAtItsCapacity)
{
    ConsoleLine line;
    line << "a " << std::wstring_view(L"\u00e9\u20ac\U0001F600") << " z";
    EXPECT_EQ(line.view(), "a \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 z");

    line.clear();
    // Ten characters too many: the line keeps the first kCapacity bytes and drops the rest.
    line << std::string(ConsoleLine::kCapacity + 10, 'x');
    EXPECT_EQ(line.view().size(), ConsoleLine::kCapacity);
}

TEST(ConsoleRelay, LinesFromSeveralThreadsArriveWholeAndInOrderPerThread)
{
    ConsoleRelay& relay = ConsoleRelay::instance();
    // Writes out what earlier code may have posted, so that it does not end up in the captured
    // text.
    relay.flush();
    testing::internal::CaptureStdout();
    constexpr int kPerThread = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
        threads.emplace_back([&relay, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                const std::string line = "t" + std::to_string(t) + " " + std::to_string(i) + "\n";
                // post() returns false when the line was not taken. Retrying the same line before
                // going on to the next keeps the order within the thread and loses nothing.
                while (!relay.post(line))
                    std::this_thread::yield();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Has to come before the capture ends, or lines still waiting in the relay would be missing.
    relay.flush();
    std::istringstream out(testing::internal::GetCapturedStdout());
    int next[2] = {0, 0};
    std::string word;
    int n = 0;
    while (out >> word >> n)
    {
        ASSERT_TRUE(word == "t0" || word == "t1") << word;
        // The digit in the word selects the counter of that thread. A lost, repeated or swapped
        // line breaks the match with the expected number.
        EXPECT_EQ(n, next[word[1] - '0']++);
    }
    // A torn line could end the parsing early without a failed check, so the totals are needed as
    // well.
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

TEST(ConsoleRelay, PostingAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    ConsoleRelay& relay = ConsoleRelay::instance();
    relay.flush();
    testing::internal::CaptureStdout();
    {
        vt_test::NoAllocations none;
        relay.post("counted\n");
        EXPECT_EQ(none.count(), 0);
    }
    relay.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "counted\n");
}
} // namespace
