// The user guide's PDF writer: a file readers can index (every cross
// reference points at its object), wrapping, escaping, and page breaks.
#include "tools/userguide/text_to_pdf.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
using vt_userguide::textToPdf;
using vt_userguide::wrap;

// Checks the cross-reference table against the objects; answers the number
// of pages the page tree counts.
int checkStructure(const std::string& pdf)
{
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    const auto start = pdf.rfind("startxref\n");
    EXPECT_NE(start, std::string::npos);
    // "startxref\n" is 10 characters long, so the table's offset begins 10 past the match.
    const size_t xref = std::stoul(pdf.substr(start + 10));
    EXPECT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    std::smatch m;
    const std::string table = pdf.substr(xref);
    // The match keeps iterators into table, so table must stay alive and unchanged for as long as
    // m is read.
    EXPECT_TRUE(std::regex_search(table, m, std::regex("xref\n0 (\\d+)\n")));
    const int count = std::stoi(m[1]);
    // count includes entry 0, which heads the list of free objects and has no object to point at,
    // so the check starts at 1.
    for (int i = 1; i < count; ++i)
    {
        // Entries are 20 bytes long and start with a 10-digit offset. After the 9-character header
        // "xref\n0 6\n", the offset of object 2 is read at 9 + 20 * 2 = 49.
        const size_t offset = std::stoul(table.substr(m.length(0) + 20 * static_cast<size_t>(i), 10));
        EXPECT_EQ(pdf.compare(offset, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << "object " << i;
    }
    // Each stream's length is its byte count.
    const std::regex streamStart("/Length (\\d+) >>\nstream\n");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), streamStart); it != std::sregex_iterator(); ++it)
    {
        // The first byte after "stream\n". Adding the declared length must land exactly on
        // endstream, so a length wrong by one byte fails.
        const size_t body = static_cast<size_t>(it->position(0) + it->length(0));
        EXPECT_EQ(pdf.compare(body + std::stoul((*it)[1]), 9, "endstream"), 0);
    }
    EXPECT_TRUE(std::regex_search(pdf, m, std::regex("/Count (\\d+)")));
    return std::stoi(m[1]);
}

TEST(UserGuidePdf, ObjectsStreamsAndPagesAreIndexedRight)
{
    EXPECT_EQ(checkStructure(textToPdf("# Title\n\nOne paragraph.\n")), 1);
    EXPECT_EQ(checkStructure(textToPdf("")), 1) << "an empty text is one blank page";

    std::string longText;
    for (int i = 0; i < 150; ++i)
        longText += "Line " + std::to_string(i) + "\n";
    // 150 lines fill two pages of 56 and leave 38 for a third.
    EXPECT_EQ(checkStructure(textToPdf(longText)), 3) << "56 lines to a page";
}

TEST(UserGuidePdf, TextIsEscapedAndKeptToAscii)
{
    const auto pdf = textToPdf("CLIP (a) <--> LIMIT \\ caf\xc3\xa9\n");
    EXPECT_NE(pdf.find("(CLIP \\(a\\) <--> LIMIT \\\\ caf?" "?) Tj"), std::string::npos);
    EXPECT_NE(textToPdf("# Heading\n").find("/F2 14 Tf"), std::string::npos);
}

TEST(UserGuidePdf, WrapsAtWordsWithinTheColumns)
{
    // Seven columns hold "one two" exactly, and 13 hold the whole text. Runs of spaces shrink to
    // one and outer ones vanish, a word longer than the line stays whole on its own line, and an
    // empty text gives no lines at all.
    struct
    {
        const char* text;
        size_t columns;
        std::vector<std::string> lines;
    } const cases[] = {
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 13, {"one two three"}},
        {"  spaced   out  ", 20, {"spaced out"}},
        {"unbreakable word", 5, {"unbreakable", "word"}},
        {"", 10, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap(c.text, c.columns), c.lines) << c.text;
}
} // namespace
