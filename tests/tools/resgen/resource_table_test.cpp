/*
 * Checks how files become C++ source: their bytes are written as string literals, and their names
 * become identifiers in a sorted table. The literals are proved by decoding them again rather than
 * by comparing fixed text, which leaves the writer free in its choice of escapes. makeTable
 * answers with a string, where empty means that the table was filled and anything else is the
 * refusal. The parameterized suite feeds it paths whose names collide or cannot be identifiers.
 */
#include "tools/resgen/resource_table.h"

#include "sdk/resources/resource_name.h"
#include "sdk/text/scramble.h"

#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Reads back adjacent C++ string literals the way the compiler does: octal
// escapes take up to three digits, hexadecimal ones every hex digit.
std::string decodeLiterals(const std::string& source)
{
    std::string bytes;
    size_t i = 0;
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    // Whatever stands between two literals, such as line breaks, is skipped, which joins adjacent
    // literals as C++ does.
    while ((i = source.find('"', i)) != std::string::npos)
    {
        ++i;
        while (i < source.size() && source[i] != '"')
        {
            char c = source[i++];
            if (c != '\\')
            {
                bytes += c;
                continue;
            }
            c = source[i++];
            switch (c)
            {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '"': case '\\': case '?': case '\'': bytes += c; break;
            case 'x':
            {
                // The escape has no length limit: \x01 followed by a plain 7 reads as 0x17, so a
                // writer that let a digit follow would fail the round trip.
                int v = 0;
                while (i < source.size() && isxdigit(static_cast<unsigned char>(source[i])))
                    v = v * 16 + std::stoi(std::string(1, source[i++]), nullptr, 16);
                bytes += static_cast<char>(v);
                break;
            }
            default:
            {
                // The first digit is already consumed, so at most two more belong to the escape:
                // \0012 is byte 1 followed by the character 2.
                int v = c - '0';
                for (int n = 1; n < 3 && i < source.size() && octal(source[i]); ++n)
                    v = v * 8 + (source[i++] - '0');
                bytes += static_cast<char>(v);
            }
            }
        }
        // Steps past the closing quote, which would otherwise be taken for the next opening one.
        ++i;
    }
    return bytes;
}

TEST(ResourceLiteral, EveryByteSurvivesTheRoundTrip)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The second case is split into pieces so that this compiler does not pull the digits into the
    // escapes. Its explicit length of 8 keeps what follows the zero byte.
    const Case cases[] = {
        {"every byte value", allBytes},
        {"escapes followed by digits", std::string("\x01" "7\x7f" "0\0" "1\n2", 8)},
        {"trigraph and quotes", "?\?=?\?/\"'\\"},
        {"empty", ""},
        {"long text over many lines", std::string(5000, 'x') + allBytes + allBytes},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string source;
        resgen::appendStringLiteral(source, c.bytes);
        EXPECT_EQ(decodeLiterals(source), c.bytes);

        std::istringstream lines(source);
        for (std::string line; std::getline(lines, line);)
        {
            EXPECT_LE(line.size(), 130u);
            // Two question marks can begin a trigraph, which older C++ standards replace even
            // inside a literal.
            EXPECT_EQ(line.find("??"), std::string::npos);
        }
    }
}

TEST(ResourceTable, SortedByFileNameWithThePatchScrambled)
{
    // The order is by bytes of the file name without its folder: F, Z, then d, since capitals sort
    // before small letters.
    const std::vector<std::string> paths = {"res/presets/Zed.xmlpreset", "res/dsp.zv.xml", "res/Figtree-Bold.ttf"};
    const std::vector<std::string> contents = {"<Preset/>", "<Document/>", std::string("\0\1", 2)};
    std::vector<resgen::Resource> table;
    ASSERT_EQ(resgen::makeTable(paths, contents, table), "");
    ASSERT_EQ(table.size(), 3u);

    EXPECT_EQ(table[0].originalName, "Figtree-Bold.ttf");
    // The hyphen is dropped and the dot becomes an underscore, which is how different files can
    // end up with one name.
    EXPECT_EQ(table[0].name, "FigtreeBold_ttf");
    EXPECT_EQ(table[0].bytes, std::string("\0\1", 2));
    EXPECT_EQ(table[1].originalName, "Zed.xmlpreset");
    EXPECT_EQ(table[1].bytes, "<Preset/>");
    EXPECT_EQ(table[2].name, "dsp_zv_xml");
    EXPECT_EQ(table[2].hash, BinaryData::resourceNameHash("dsp_zv_xml"));
    ASSERT_EQ(table[2].bytes.size(), 11u);
    // Only the patch is XORed with the key; the other two keep their bytes. The casts compare
    // values from 0 to 255, as a plain char may be negative.
    for (size_t i = 0; i < table[2].bytes.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(table[2].bytes[i]),
                  static_cast<unsigned char>(contents[1][i]) ^ kPatchScrambleKey);
}

struct RefusalCase
{
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> mentions;  // every one appears in the message
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ResourceTableRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ResourceTableRefuses, WithAMessageNamingTheFiles)
{
    const auto& c = GetParam();
    std::vector<resgen::Resource> table;
    // Every file gets empty contents, so the refusals rest on the paths alone.
    const std::string error = resgen::makeTable(c.paths, std::vector<std::string>(c.paths.size()), table);
    ASSERT_FALSE(error.empty());
    for (const auto& mention : c.mentions)
        EXPECT_NE(error.find(mention), std::string::npos) << error;
}

// "Aa" and "BB" are a known collision for hashes that multiply by 31: 65 * 31 + 97 and 66 * 31 +
// 66 are both 2112, and the equal endings keep them equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceTableRefuses,
    ::testing::Values(
        RefusalCase{"equal hash", {"r/Aa.txt", "r/BB.txt"}, {"share the hash", "Aa_txt", "BB_txt"}},
        RefusalCase{"equal name by hyphen", {"r/a-b.txt", "r/ab.txt"}, {"r/a-b.txt", "r/ab.txt", "\"ab_txt\""}},
        RefusalCase{"equal name by blank", {"r/a b.txt", "r/a.b.txt"}, {"\"a_b_txt\""}},
        RefusalCase{"same file name in two folders", {"r/x/a.txt", "r/y/a.txt"}, {"r/x/a.txt", "r/y/a.txt"}},
        RefusalCase{"leading digit", {"r/1st.png"}, {"\"1st_png\"", "no C++ identifier"}},
        RefusalCase{"non-ASCII", {"r/caf\xC3\xA9.txt"}, {"no C++ identifier"}},
        RefusalCase{"clash with a size constant", {"r/a", "r/aSize"}, {"\"aSize\""}},
        RefusalCase{"clash with the table's own list", {"r/namedResourceList"}, {"\"namedResourceList\""}}),
    caseName<RefusalCase>);
} // namespace
