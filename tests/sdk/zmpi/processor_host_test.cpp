// The string a host fills in, and a module's file requests through its host.

#include "sdk/text/unicode_conversion.h"
#include "sdk/zmpi/mp_string.h"
#include "sdk/zmpi/processor_host.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

namespace
{
using namespace zmpi_test;

// Checks the string object that a host fills in, and the wrapper through which a module asks its
// host for files. File names go through embedded-file support when the fake host offers it and
// otherwise through the older wide-text resolver, whose result is converted to UTF-8. Opening a
// URI yields a file handle or null. Reference counts on the fakes are compared as well, so the
// wrapper and the handles have to give back what they took by the time they are destroyed.
struct StringCase
{
    const char* name;
    const char* data;
    int32_t size;
    std::string expected;
    friend void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }
};

class MpStringSetData : public ::testing::TestWithParam<StringCase> {};

TEST_P(MpStringSetData, CopiesSizeBytesOrClears)
{
    const auto& c = GetParam();
    zmpi_sdk::MpString s;
    // Old content gives the clearing cases their meaning: a call that did nothing would leave
    // eight characters behind.
    s.setData("previous", 8);
    EXPECT_EQ(s.setData(c.data, c.size), 0);
    EXPECT_EQ(s.getSize(), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(std::string(s.getData(), s.getSize()), c.expected);
    EXPECT_EQ(s.getData()[s.getSize()], '\0') << "terminated";
}

// The explicit length 3 keeps the inner zero; built from the literal alone, the expected string
// would end after "a".
INSTANTIATE_TEST_SUITE_P(Cases, MpStringSetData,
                         ::testing::Values(StringCase{"copies", "abcdef", 3, "abc"},
                                           StringCase{"keeps_inner_zero", "a\0b", 3, std::string("a\0b", 3)},
                                           StringCase{"zero_size_clears", "abc", 0, ""},
                                           StringCase{"negative_size_clears", "abc", -1, ""},
                                           StringCase{"null_data_clears", nullptr, 5, ""}),
                         caseName<StringCase>);

TEST(MpString, AnswersItsIdsWithoutCounting)
{
    zmpi_sdk::MpString s;
    void* out = nullptr;
    EXPECT_EQ(s.queryInterface(zmpi::MP_IID_RETURNSTRING, &out), 0);
    EXPECT_EQ(out, static_cast<zmpi::IString*>(&s));
    EXPECT_EQ(s.queryInterface(zmpi::MP_IID_UNKNOWN, &out), 0);
    // A refused id also replaces the pointer left by the query before it with null.
    EXPECT_EQ(s.queryInterface(zmpi::MP_IID_HOST, &out), -2);
    EXPECT_EQ(out, nullptr);
    // Both calls return 1, even after two successful queries: the object lives on the stack, so no
    // count may lead to its deletion.
    EXPECT_EQ(s.addRef(), 1);
    EXPECT_EQ(s.release(), 1);
}

// ---------------------------------------------------------------- ProcessorHost

TEST(ProcessorHost, ResolvesThroughEmbeddedFileSupportWhenOffered)
{
    FakeClassicHost host;
    host.embeddedFiles = true;
    host.resolvedUtf8 = "/res/\xC3\xA9t\xC3\xA9.wav";
    {
        // The inner scope destroys the wrapper first; only then must host.refs be back at 0.
        ZmpiSdk::ProcessorHost files(&host);
        EXPECT_EQ(files.resolveFilename(L"\u00E9t\u00E9.wav"), "/res/\xC3\xA9t\xC3\xA9.wav");
        EXPECT_EQ(host.resolvedUtf8Request, "\xC3\xA9t\xC3\xA9.wav") << "the name goes out as UTF-8";
        EXPECT_EQ(host.lastMaxChars, 0) << "the wide-text resolver is not asked";
    }
    EXPECT_EQ(host.refs, 0);
}

struct OldCase
{
    const char* name;
    std::wstring written;
    bool fillsBuffer;
    std::wstring expected;
    friend void PrintTo(const OldCase& c, std::ostream* os) { *os << c.name; }
};

class ProcessorHostOld : public ::testing::TestWithParam<OldCase> {};

TEST_P(ProcessorHostOld, UsesAFiveHundredCharacterBufferThatEndsTerminated)
{
    const auto& c = GetParam();
    FakeClassicHost host;
    host.resolvedWide = c.written;
    host.fillResultBuffer = c.fillsBuffer;
    ZmpiSdk::ProcessorHost files(&host);

    EXPECT_EQ(files.resolveFilename_old(L"a.wav"), c.expected);
    EXPECT_EQ(host.lastMaxChars, 500);
    EXPECT_EQ(files.resolveFilename(L"a.wav"), FastUnicode::WStringToUtf8(c.expected))
        << "without embedded-file support the wide result is converted";
}

// In the last case, 500 places minus one for the terminator leave 499 characters.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessorHostOld,
                         ::testing::Values(OldCase{"plain", L"/files/a.wav", false, L"/files/a.wav"},
                                           OldCase{"non_ascii", L"/f/\u00E9.wav", false, L"/f/\u00E9.wav"},
                                           OldCase{"empty", L"", false, L""},
                                           OldCase{"unterminated_result_cut", L"", true, std::wstring(499, L'x')}),
                         caseName<OldCase>);

// Counts references without deleting itself, so a test can keep it on the stack and still read
// refs after it reaches 0.
class Counted : public zmpi::IProtectedFile2
{
public:
    explicit Counted(bool isFile) : isFile_(isFile) {}
    int32_t refs = 1;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = nullptr;
        // With isFile_ false the object answers the unknown id alone, like an opened object that
        // is not a file.
        if (iid == zmpi::MP_IID_UNKNOWN || (isFile_ && iid == zmpi::MP_IID_PROTECTED_FILE2))
        {
            *out = static_cast<zmpi::IProtectedFile2*>(this);
            addRef();
            return zmpi::MP_OK;
        }
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }
    int32_t read(void*, int64_t, int64_t*) override { return zmpi::MP_OK; }
    int32_t seek(int64_t, int32_t, int64_t*) override { return zmpi::MP_OK; }
    int32_t getSize(int64_t* size) override
    {
        *size = 11;
        return zmpi::MP_OK;
    }

private:
    bool isFile_;
};

TEST(ProcessorHost, OpenUriGivesTheFileInterfaceOrNull)
{
    FakeClassicHost host;
    Counted file(true);
    Counted notAFile(false);

    {
        ZmpiSdk::ProcessorHost files(&host);
        host.openedObject = &file;
        EXPECT_FALSE(files.openUri("res://a.wav")) << "no embedded-file support";

        host.embeddedFiles = true;
        host.openedObject = nullptr;
        EXPECT_FALSE(files.openUri("res://missing.wav")) << "nothing opened";

        // refs starts at 1, standing for the reference that opening hands over; a failed query for
        // the file interface must still give it back.
        host.openedObject = &notAFile;
        EXPECT_FALSE(files.openUri("res://a.wav")) << "no file interface";
        EXPECT_EQ(notAFile.refs, 0) << "the opened object is released";

        file.refs = 1;
        host.openedObject = &file;
        {
            // The successful query takes the count from 1 to 2, and releasing the opened object
            // brings it back to 1; the handle's destructor then takes it to 0.
            auto opened = files.openUri("res://a.wav");
            ASSERT_TRUE(opened);
            int64_t size = 0;
            opened->getSize(&size);
            EXPECT_EQ(size, 11);
            EXPECT_EQ(file.refs, 1) << "only the returned reference is left";
        }
        EXPECT_EQ(file.refs, 0);
    }
    EXPECT_EQ(host.refs, 0);

    // Without a host, requests end in an empty string and a null file.
    ZmpiSdk::ProcessorHost none;
    EXPECT_EQ(none.resolveFilename(L"a"), "");
    EXPECT_FALSE(none.openUri("a"));
}
} // namespace
