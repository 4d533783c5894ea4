// A file a module opened through its host, read through both faces.

#include "bundle/protected_file2.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/test_support/scoped_environment.h"

namespace
{
class ProtectedFile2Test : public testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of this process alone: the same test runs at the same
        // time in other builds, where `this` may well have the same value.
        folder_ = temporary_.path();
        path_ = (folder_ / "data.bin").string();
        // The temporary stream closes at the end of the statement, so all ten bytes are in the
        // file before a test opens it. Each digit equals its offset, which makes the expected
        // reads easy to verify.
        std::ofstream(path_, std::ios::binary) << "0123456789";
    }
    vt_test::TemporaryFolder temporary_;
    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(ProtectedFile2Test, OpensOnlyRegularFiles)
{
    // A plain blocking open for reading would wait here for a writer, so a mistake shows as a
    // hanging test and not as a failed check.
    const std::string fifo = (folder_ / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        const char* name;
        std::string path;
        bool opens;
    } cases[] = {
        {"file", path_, true},
        {"missing", (folder_ / "missing.bin").string(), false},
        {"folder", folder_.string(), false},
        {"pipe without a writer", fifo, false},
        {"empty name", "", false},
    };
    for (const auto& c : cases)
    {
        ProtectedFile2* file = ProtectedFile2::open(c.path);
        EXPECT_EQ(file != nullptr, c.opens) << c.name;
        if (file)
        {
            EXPECT_EQ(file->path(), c.path) << c.name;
            EXPECT_EQ(file->release(), 0) << c.name << ": one reference at creation";
        }
    }
}

TEST_F(ProtectedFile2Test, NewerFaceReadsSeeksAndSizes)
{
    ProtectedFile2* file = ProtectedFile2::open(path_);
    ASSERT_NE(file, nullptr);
    zmpi::IProtectedFile2* newer = file;

    int64_t size = 0;
    EXPECT_EQ(newer->getSize(&size), 0);
    EXPECT_EQ(size, 10);

    // The steps share one file position. After "234" it is 5, so one further is 6; reading "67"
    // leaves 8; three before the end of 10 is 7. The short read ends at 10, and the refused seek
    // must leave it there, so the last read succeeds with no bytes. Reordering the steps changes
    // the expected values.
    const struct
    {
        const char* name;
        int64_t position;
        int32_t origin;
        int32_t seekResult;
        int64_t reached;
        int64_t ask;
        std::string read;
    } steps[] = {
        {"from the start", 2, 0, 0, 2, 3, "234"},
        {"from here", 1, 1, 0, 6, 2, "67"},
        {"from the end", -3, 2, 0, 7, 2, "78"},
        {"past the end reads short", 8, 0, 0, 8, 5, "89"},
        {"bad origin", 0, 3, -1, 10, 1, ""},
    };
    for (const auto& s : steps)
    {
        int64_t reached = -1;
        EXPECT_EQ(newer->seek(s.position, s.origin, &reached), s.seekResult) << s.name;
        if (s.seekResult == 0)
        {
            EXPECT_EQ(reached, s.reached) << s.name;
        }
        std::string buffer(static_cast<size_t>(s.ask), '\0');
        int64_t count = -1;
        // A short read still returns 0; only the count tells how many bytes arrived.
        EXPECT_EQ(newer->read(buffer.data(), s.ask, &count), 0) << s.name;
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(count)), s.read) << s.name;
    }
    int64_t count = -1;
    EXPECT_EQ(newer->read(nullptr, -1, &count), -1) << "negative size";
    EXPECT_EQ(count, 0);

    void* face = nullptr;
    EXPECT_EQ(newer->queryInterface(zmpi::MP_IID_PROTECTED_FILE2, &face), 0);
    EXPECT_EQ(face, newer);
    EXPECT_EQ(newer->queryInterface(zmpi::MP_IID_UNKNOWN, &face), 0);
    // The face still holds a pointer from the query before, so the check for null shows that a
    // refused query clears it.
    EXPECT_EQ(newer->queryInterface(zmpi::MP_IID_HOST, &face), -2);
    EXPECT_EQ(face, nullptr);
    // Each of the two successful queries added a reference to the one from creation, so three
    // releases are needed.
    EXPECT_EQ(newer->release(), 2);
    EXPECT_EQ(newer->release(), 1);
    EXPECT_EQ(newer->release(), 0);
}

TEST_F(ProtectedFile2Test, LegacyFaceReadsWholeRequestsAndClosesWithItsReference)
{
    ProtectedFile2* file = ProtectedFile2::open(path_);
    ASSERT_NE(file, nullptr);
    zmpi::IProtectedFile* legacy = file;

    int32_t size = 0;
    EXPECT_EQ(legacy->getSize32(size), 0);
    EXPECT_EQ(size, 10);
    char bytes[8] = {};
    EXPECT_EQ(legacy->read(bytes, 4), 0);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    // This face has no way to report a short count, so a request that cannot be met in full fails.
    EXPECT_EQ(legacy->read(bytes, 8), -1) << "only six bytes are left";
    // Closing gives up the creation reference, so no release follows and the pointers must not be
    // used again.
    EXPECT_EQ(legacy->close(), 0);
}
} // namespace
