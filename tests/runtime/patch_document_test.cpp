// The patch text's nesting counted as TinyXML would recurse over it, never
// less, and the parse that refuses what is too deep before TinyXML sees it.
#include "runtime/patch_document.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
std::string repeated(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The table runs with a limit of 100, far above its deepest case, so each result is the true depth
// and never a cut-off count.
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
        {"an empty element after a quoted value", "<a><b x='1'/><c y=\"2\"/></a>", 2},
        {"a '/' before a quoted value does not make it empty", "<a/'x'><b/></a>", 2},
        {"a quoted value right before the '>'", "<a x='/'><b/></a>", 2},
    };
    // Depth must not sink below zero on stray closing tags: in "</a></a><b><c/></b>" the two
    // closers leave it at 0, so b reaches 1 and c reaches 2. If they counted as -2, the result
    // would come out too low.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlElementNesting(c.xml, 100), c.depth);
    }
    // Eleven is the limit plus one, which is enough to tell text that is too deep from text that
    // sits exactly at 10.
    EXPECT_EQ(xmlElementNesting(repeated("<a>", 1000), 10), 11) << "counting stops past the limit";
}

TEST(PatchDocument, TheParseRefusesNestingBeyondTheBoundAndSaysWhereXmlBreaks)
{
    // One document serves all three parses, so the null roots below also show that a refused parse
    // does not leave the tree of an earlier success behind.
    TiXmlDocument document;
    const std::string atTheBound = repeated("<a>", kMaxPatchNesting) + repeated("</a>", kMaxPatchNesting);
    EXPECT_EQ(parsePatchXml(atTheBound, document), "");
    EXPECT_NE(document.RootElement(), nullptr);

    // The inner text already uses up the whole bound, so the single extra pair is what tips it
    // over.
    const std::string beyond = "<b>" + atTheBound + "</b>";
    EXPECT_EQ(parsePatchXml(beyond, document), "the patch nests its elements deeper than 256 levels");
    EXPECT_EQ(document.RootElement(), nullptr);

    // A tab counts four columns, as the parser counts them by default.
    const std::string broken = "<Document>\n\t<DSP>\n\t</Document>";
    const std::string reason = parsePatchXml(broken, document);
    EXPECT_EQ(reason, "the patch is not well-formed XML: Error reading end tag. (line 3, column 5)");
    EXPECT_EQ(document.RootElement(), nullptr) << "half a patch is no patch";
}

TEST(SharedPatchDocument, InstancesOfOneTextShareItsDocumentWhileOneHoldsIt)
{
    const std::string patch = "<Document><DSP><Module Type=\"A\"/></DSP></Document>";
    // A non-empty start value makes the check for "" prove that success clears the string.
    std::string error = "unset";
    const auto first = sharedPatchDocument(patch, error);
    EXPECT_EQ(error, "");
    ASSERT_NE(first->RootElement(), nullptr);
    EXPECT_STREQ(first->RootElement()->Value(), "Document");

    std::string again = "unset";
    // The argument is a fresh copy, so getting the same pointer back shows that texts are matched
    // by content and not by address.
    EXPECT_EQ(sharedPatchDocument(std::string(patch), again), first);
    EXPECT_EQ(again, "");

    // Another text is parsed anew; what an instance holds stays as it was.
    const std::string other = "<Document><DSP/></Document>";
    const auto second = sharedPatchDocument(other, error);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->RootElement()->FirstChildElement("DSP")->FirstChildElement(), nullptr);
    ASSERT_NE(first->RootElement()->FirstChildElement("DSP")->FirstChildElement("Module"), nullptr);
}

TEST(SharedPatchDocument, ATextThatDoesNotParseGivesItsReasonEachTime)
{
    const std::string broken = "<Document>\n  <DSP>\n</Document>";
    // The second pass guards against a failed text being remembered as an empty document without
    // its reason.
    for (int i = 0; i < 2; ++i)
    {
        std::string error;
        const auto document = sharedPatchDocument(broken, error);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test that leaves the parser's own detail open.
        EXPECT_EQ(error.rfind("the patch is not well-formed XML: ", 0), 0u) << i << ": " << error;
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->RootElement(), nullptr) << i;
    }
    std::string error;
    EXPECT_EQ(sharedPatchDocument("", error)->RootElement(), nullptr);
    EXPECT_EQ(error, "there is no patch");
}

TEST(SharedPatchDocument, InstancesMadeAtOnceOnSeveralThreadsAllGetTheWholePatch)
{
    const std::string patch = "<Document><DSP>" + repeated("<Module/>", 200) + "</DSP></Document>";
    // Both vectors get their full size before any thread starts, so each thread writes only its
    // own slot and nothing reallocates under it.
    std::vector<std::shared_ptr<TiXmlDocument>> documents(8);
    std::vector<std::string> errors(documents.size(), "unset");
    {
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it; the rest is by
        // reference and outlives the joins.
        for (size_t i = 0; i < documents.size(); ++i)
            threads.emplace_back([&, i] { documents[i] = sharedPatchDocument(patch, errors[i]); });
        // Destroying a thread that is still joinable ends the program, and joining also makes the
        // slots safe to read below.
        for (std::thread& t : threads)
            t.join();
    }
    for (size_t i = 0; i < documents.size(); ++i)
    {
        EXPECT_EQ(errors[i], "") << i;
        ASSERT_NE(documents[i]->RootElement(), nullptr) << i;
        // Counting all 200 modules would expose a document handed out while another thread was
        // still filling it.
        int modules = 0;
        for (const TiXmlElement* m = documents[i]->RootElement()->FirstChildElement("DSP")->FirstChildElement();
             m; m = m->NextSiblingElement())
            ++modules;
        EXPECT_EQ(modules, 200) << i;
    }
}
} // namespace
