/*
 * Tests a logger that collects text in a fixed memory buffer and writes it to its file once, when
 * it is destroyed. Without a file name it keeps nothing. The parameterised tests look at the
 * buffer directly, through its write position and contents, to show that a text is stored whole or
 * dropped whole, with one writer and with several at once.
 */
#include "sdk/logger/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/scoped_environment.h"

using zv_logger::Logger;

namespace
{
namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoggerTest : public testing::Test
{
protected:
    // A folder of this process alone: test processes of other builds run
    // the same test at the same time.
    void SetUp() override { dir = folder_.path(); }

    // Big buffer: kept off the stack.
    std::unique_ptr<Logger> enabledLogger(const fs::path& file)
    {
        auto logger = std::make_unique<Logger>();
        // Setting the file name is what switches logging on, so texts logged before this would be
        // dropped.
        logger->setLogFilename(file.string());
        return logger;
    }
    vt_test::TemporaryFolder folder_;
    fs::path dir;
};

TEST_F(LoggerTest, WithoutFileNameNothingIsKeptOrWritten)
{
    // Relies on no other code in this process having given the shared logger a file name.
    EXPECT_FALSE(zv_logger::is_log_enabled());
    zv_logger::log("ignored\n");
    EXPECT_EQ(Logger::getInstance().writePosition(), 0u);

    auto logger = std::make_unique<Logger>();
    logger->log("ignored\n");
    EXPECT_EQ(logger->writePosition(), 0u);
    logger.reset();
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(LoggerTest, BufferIsWrittenOnceAtDestruction)
{
    const fs::path file = dir / "trace.log";
    {
        // The inner scope closes the file, so the old content is on disk before the logger gets
        // its name.
        std::ofstream(file) << "an older, longer content that must disappear";
    }
    auto logger = enabledLogger(file);
    EXPECT_TRUE(logger->isLogEnabled());
    logger->log("first line\n");
    logger->log("second line\n");
    EXPECT_EQ(readFile(file), "an older, longer content that must disappear") << "nothing before exit";

    // Destroying the logger writes the buffer. The old content, longer than the new, must be gone
    // completely, so the file is truncated and not just overwritten from the start.
    logger.reset();
    EXPECT_EQ(readFile(file), "first line\nsecond line\n");

    // A file that cannot be opened is silently skipped.
    auto unwritable = enabledLogger(dir / "missing" / "folder" / "trace.log");
    unwritable->log("lost\n");
    EXPECT_NO_THROW(unwritable.reset());
}

// lengths and kept run in parallel: kept[i] tells whether the text of lengths[i] should be stored.
struct CapacityCase
{
    std::string name;
    std::vector<std::size_t> lengths;
    std::vector<bool> kept;
    friend void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }
};

class LoggerCapacity : public LoggerTest, public testing::WithParamInterface<CapacityCase>
{
};

TEST_P(LoggerCapacity, TextsAreKeptOrDroppedWhole)
{
    const CapacityCase& c = GetParam();
    auto logger = enabledLogger(dir / "capacity.log");
    std::string expected;
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
    {
        // Each text repeats its own letter, so a piece of a dropped text would be visible in the
        // contents.
        const std::string text(c.lengths[i], static_cast<char>('a' + i));
        logger->log(text);
        if (c.kept[i])
            expected += text;
    }
    EXPECT_EQ(logger->writePosition(), expected.size());
    EXPECT_TRUE(logger->contents() == expected);
}

// The buffer holds 500000 bytes. In the second case 499990 + 20 does not fit and is dropped, the
// 10 bytes after it fill the buffer exactly, and the last byte is refused. A dropped text thus
// does not close the buffer to shorter ones.
const CapacityCase kCapacityCases[] = {
    {"ExactFillThenOneByteDropped", {250000, 250000, 1}, {true, true, false}},
    {"TooLongDroppedShorterKept", {499990, 20, 10, 1}, {true, false, true, false}},
    {"EmptyTextChangesNothing", {0, 5, 0}, {true, true, true}},
    {"OverCapacityAloneDropped", {500001, 500000}, {false, true}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, LoggerCapacity, testing::ValuesIn(kCapacityCases),
                         caseName<CapacityCase>);

// Each record is "T<thread>-<sequence>" padded with 0 to 6 dots and a line feed.
std::string record(int thread, int seq)
{
    return "T" + std::to_string(thread) + "-" + std::to_string(seq) + std::string(seq % 7, '.') + "\n";
}

struct ThreadsCase
{
    std::string name;
    int threads;
    int recordsPerThread;
    bool overflows;
    friend void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }
};

class LoggerThreads : public LoggerTest, public testing::WithParamInterface<ThreadsCase>
{
};

TEST_P(LoggerThreads, TextsOfConcurrentWritersStayWholeAndInOrder)
{
    const ThreadsCase& c = GetParam();
    auto logger = enabledLogger(dir / "threads.log");
    {
        // The threads join when this vector goes out of scope, so the contents are read only after
        // the last writer has finished.
        std::vector<std::jthread> writers;
        for (int t = 0; t < c.threads; ++t)
            writers.emplace_back([&, t] {
                for (int seq = 0; seq < c.recordsPerThread; ++seq)
                    logger->log(record(t, seq));
            });
    }

    const std::string_view all = logger->contents();
    ASSERT_LE(all.size(), Logger::kCapacity);
    ASSERT_TRUE(all.empty() || all.back() == '\n');

    std::vector<int> lastSeq(c.threads, -1);
    std::size_t total = 0;
    std::istringstream lines{std::string(all)};
    for (std::string line; std::getline(lines, line);)
    {
        int t = -1, seq = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "T%d-%d", &t, &seq), 2) << line;
        ASSERT_TRUE(t >= 0 && t < c.threads) << line;
        // Rebuilds the record from the two numbers just read. Its length depends on the sequence
        // number, so missing or foreign characters show up.
        ASSERT_EQ(line + "\n", record(t, seq)) << "a text was cut or interleaved";
        // Greater, not greater by one: in the overflowing case records may be dropped in between.
        ASSERT_GT(seq, lastSeq[t]) << "one thread's texts keep their order";
        lastSeq[t] = seq;
        ++total;
    }
    if (c.overflows)
    {
        EXPECT_LT(total, static_cast<std::size_t>(c.threads) * c.recordsPerThread);
        // The longest record, such as T7-9995 with its dots and line feed, is at most 14 bytes.
        // Once one has been refused, fewer than 14 bytes are free, so 20 leaves a margin.
        EXPECT_GT(all.size(), Logger::kCapacity - 20) << "the buffer was used up to the last record that fit";
    }
    else
    {
        // The right total, together with strictly rising numbers that end at the last one, means
        // that no record is missing.
        EXPECT_EQ(total, static_cast<std::size_t>(c.threads) * c.recordsPerThread);
        for (int last : lastSeq)
            EXPECT_EQ(last, c.recordsPerThread - 1);
    }
}

// Up to 14 bytes for each of 16000 records is at most 224000 bytes, which fits. 80000 records at
// about 11 bytes on average come to some 870000, well over the capacity.
const ThreadsCase kThreadsCases[] = {
    {"AllFit", 8, 2000, false},
    {"Overflow", 8, 10000, true},
};

INSTANTIATE_TEST_SUITE_P(Writers, LoggerThreads, testing::ValuesIn(kThreadsCases),
                         caseName<ThreadsCase>);
} // namespace
