/*
 * Checks the table of embedded resources from its lookup functions down to its bytes. Entries are
 * found by a hash of the name followed by a comparison of the text, so the tests construct
 * different names with equal hashes to show that the hash alone does not decide. One entry, the
 * patch, is stored scrambled and is restored here with the shared key before it is examined. The
 * last test compares the table with the resource files on disk and is skipped when the environment
 * does not say where they are.
 */
#include "sdk/resources/binary_data.h"
#include "sdk/resources/binary_data_named.h"
#include "sdk/resources/resource_name.h"
#include "sdk/text/scramble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

std::string tableBytes(const char* name)
{
    int size = -1;
    const char* data = BinaryData::getNamedResource(name, size);
    // An unknown name and an empty resource both come back as an empty string.
    return data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string descrambled(std::string text)
{
    // XOR with a fixed byte is its own inverse, so the same loop would also scramble.
    for (char& c : text)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kPatchScrambleKey);
    return text;
}

// Same hash, different text: raise one byte by one and lower the next by 31.
std::string collidingText(const std::string& name)
{
    // The hash multiplies by 31 per character, so one more in a place is offset by 31 less in the
    // next. For "dsp_zv_xml" the first pair works: d becomes e, s becomes T, giving "eTp_zv_xml".
    // The limits keep both characters printable, and an empty result means that no pair qualified.
    for (size_t i = 0; i + 1 < name.size(); ++i)
    {
        const int a = static_cast<unsigned char>(name[i]) + 1;
        const int b = static_cast<unsigned char>(name[i + 1]) - 31;
        if (a < 0x7f && b > 0x20)
        {
            std::string other = name;
            other[i] = static_cast<char>(a);
            other[i + 1] = static_cast<char>(b);
            return other;
        }
    }
    return {};
}

TEST(BinaryData, EveryEntryIsFoundByItsNameAndEndsInAZeroByte)
{
    ASSERT_GT(BinaryData::namedResourceListSize, 0);
    std::set<std::string> names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* name = BinaryData::namedResourceList[i];
        const char* original = BinaryData::originalFilenames[i];
        SCOPED_TRACE(original);
        // A second entry with the same name could not be told apart by a lookup.
        EXPECT_TRUE(names.insert(name).second) << "listed twice";
        EXPECT_EQ(BinaryData::resourceNameOf(original), name);

        int size = -1;
        const char* data = BinaryData::getNamedResource(name, size);
        ASSERT_NE(data, nullptr);
        ASSERT_GE(size, 0);
        // The size leaves out the closing zero byte, so data[size] is valid to read. The two
        // ASSERT lines above have to hold before this access.
        EXPECT_EQ(data[size], '\0');
        EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename(name), original);
    }
}

TEST(BinaryData, NamesWithTheSameHashOrNoEntryFindNothing)
{
    // Near misses of a real entry: the file name instead of the resource name, other case, a
    // trailing space and a missing last letter.
    std::vector<std::string> misses = {"", "no_such_resource", "dsp.zv.xml", "DSP_zv_xml", "dsp_zv_xml ",
                                       "dsp_zv_xm"};
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string name = BinaryData::namedResourceList[i];
        const std::string other = collidingText(name);
        ASSERT_FALSE(other.empty()) << name;
        ASSERT_NE(other, name);
        // Without equal hashes the lookup could fail for a simpler reason, and the text comparison
        // would go untested.
        ASSERT_EQ(BinaryData::resourceNameHash(other.c_str()), BinaryData::resourceNameHash(name.c_str()));
        misses.push_back(other);
    }

    for (const auto& miss : misses)
    {
        int size = 12345;
        EXPECT_EQ(BinaryData::getNamedResource(miss.c_str(), size), nullptr) << miss;
        // A miss leaves the size as the caller set it, so only the returned pointer tells whether
        // the entry exists.
        EXPECT_EQ(size, 12345) << miss;
        EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(miss.c_str()), nullptr) << miss;
    }
    int size = 12345;
    EXPECT_EQ(BinaryData::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 12345);
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(nullptr), nullptr);
}

TEST(BinaryData, NamedPointersAreTheLookedUpData)
{
    int size = -1;
    // Compares addresses, not text: the lookup returns the very array that the named symbol refers
    // to.
    EXPECT_EQ(BinaryData::getNamedResource("dsp_zv_xml", size), BinaryData::dsp_zv_xml);
    EXPECT_EQ(size, BinaryData::dsp_zv_xmlSize);
    EXPECT_EQ(BinaryData::getNamedResource("factory_zv_xml", size), BinaryData::factory_zv_xml);
    EXPECT_EQ(size, BinaryData::factory_zv_xmlSize);
}

TEST(BinaryData, PatchIsStoredScrambled)
{
    const std::string stored = tableBytes("dsp_zv_xml");
    ASSERT_FALSE(stored.empty());
    EXPECT_NE(stored.front(), '<');
    const std::string plain = descrambled(stored);
    EXPECT_EQ(plain.front(), '<');
    EXPECT_EQ(plain.find('\0'), std::string::npos);
    EXPECT_NE(plain.find("</Document>"), std::string::npos);
}

// The table holds exactly the files under resources/ (the patch scrambled).
TEST(BinaryData, BytesEqualTheFilesUnderResources)
{
    const char* testData = std::getenv("VT_TEST_DATA");
    if (testData == nullptr)
        GTEST_SKIP() << "VT_TEST_DATA is not set";
    // Goes up two levels from the data directory, so /w/tests/data leads to /w/resources. A
    // trailing slash in the variable would use up one of the levels.
    const fs::path root = fs::path(testData).parent_path().parent_path() / "resources";

    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            files[entry.path().filename().string()] = entry.path();
    EXPECT_EQ(files.size(), static_cast<size_t>(BinaryData::namedResourceListSize));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string original = BinaryData::originalFilenames[i];
        SCOPED_TRACE(original);
        // Stops before the lookup below, where operator[] would add an empty path for an unknown
        // name.
        ASSERT_TRUE(files.count(original));
        // Binary mode keeps line endings unchanged, which a comparison byte for byte depends on.
        std::ifstream in(files[original], std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string stored = tableBytes(BinaryData::namedResourceList[i]);
        EXPECT_EQ(original == "dsp.zv.xml" ? descrambled(stored) : stored, content.str());
    }
}
} // namespace
