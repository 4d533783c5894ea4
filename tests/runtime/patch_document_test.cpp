// The patch text's nesting counted as TinyXML would recurse over it, never
// less, and the parse that refuses what is too deep before TinyXML sees it.
#include "runtime/patch_document.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

namespace
{
std::string repeated(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

TEST(PatchDocument, NestingCountsWhatMayOpenAnElement)
{
    const struct
    {
        const char* name;
        std::string xml;
        int depth;
    } cases[] = {
        {"siblings", "<a><b/><c></c><d x='1'/></a>", 2},
        {"a chain", "<a><b><c/></b></a>", 3},
        {"comments, declarations and CDATA open nothing", "<?xml version='1.0'?><!-- <a><b> --><a><![CDATA[<b><c>]]></a>", 1},
        {"a quoted '>' does not end the tag", "<a x='>'><b/></a>", 2},
        {"a quoted '/>' does not make it empty", "<a x=\"/>\"><b><c/></b></a>", 3},
        {"a closing tag without its opening one", "</a></a><b><c/></b>", 2},
        {"a tag never closed", "<a><b x='", 2},
        {"text with a stray '<' counts", "<a>1 < 2</a>", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlElementNesting(c.xml, 100), c.depth);
    }
    EXPECT_EQ(xmlElementNesting(repeated("<a>", 1000), 10), 11) << "counting stops past the limit";
}

TEST(PatchDocument, TheParseRefusesNestingBeyondTheBoundAndSaysWhereXmlBreaks)
{
    TiXmlDocument document;
    const std::string atTheBound = repeated("<a>", kMaxPatchNesting) + repeated("</a>", kMaxPatchNesting);
    EXPECT_EQ(parsePatchXml(atTheBound, document), "");
    EXPECT_NE(document.RootElement(), nullptr);

    const std::string beyond = "<b>" + atTheBound + "</b>";
    EXPECT_EQ(parsePatchXml(beyond, document), "the patch nests its elements deeper than 256 levels");
    EXPECT_EQ(document.RootElement(), nullptr);

    const std::string broken = "<Document>\n  <DSP>\n</Document>";
    const std::string reason = parsePatchXml(broken, document);
    EXPECT_EQ(reason.rfind("the patch is not well-formed XML: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("(line "), std::string::npos) << reason;
    EXPECT_EQ(document.RootElement(), nullptr) << "half a patch is no patch";
}
} // namespace
