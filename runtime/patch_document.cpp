#include "runtime/patch_document.h"

#include <tinyxml.h>

#include <algorithm>
#include <mutex>

namespace
{
// The parser's own default, with which it counts a tab's columns.
constexpr int kTabSize = 4;

bool startsWith(std::string_view text, size_t at, std::string_view mark)
{
    return text.compare(at, mark.size(), mark) == 0;
}

// Where `mark` ends after `at`, or the end of the text.
size_t after(std::string_view text, size_t at, std::string_view mark)
{
    const size_t found = text.find(mark, at);
    return found == std::string_view::npos ? text.size() : found + mark.size();
}
} // namespace

int xmlElementNesting(std::string_view xml, int limit)
{
    int depth = 0;
    int deepest = 0;
    for (size_t i = 0; i < xml.size() && deepest <= limit;)
    {
        // Text between tags goes by at memchr's speed.
        i = xml.find('<', i);
        if (i == std::string_view::npos)
            break;
        if (startsWith(xml, i, "<!--"))
            i = after(xml, i + 4, "-->");
        else if (startsWith(xml, i, "<![CDATA["))
            i = after(xml, i + 9, "]]>");
        else if (startsWith(xml, i, "<?"))
            i = after(xml, i + 2, "?>");
        else if (startsWith(xml, i, "<!"))
            i = after(xml, i + 2, ">");
        else if (startsWith(xml, i, "</"))
        {
            depth = std::max(0, depth - 1);
            i = after(xml, i + 2, ">");
        }
        else
        {
            // A start tag: up to its '>', past quoted values; "/>" ends an
            // empty element.
            size_t j = i + 1;
            while (j < xml.size() && xml[j] != '>')
            {
                if (xml[j] == '"' || xml[j] == '\'')
                {
                    const size_t close = xml.find(xml[j], j + 1);
                    j = close == std::string_view::npos ? xml.size() : close + 1;
                    continue;
                }
                ++j;
            }
            // The '/' right before the '>' is never inside quotes: a quote
            // there would have been the one the value closes with.
            const bool empty = j < xml.size() && xml[j - 1] == '/';
            i = std::min(j + 1, xml.size());
            // An empty element is a level too, one that closes at once.
            deepest = std::max(deepest, depth + 1);
            if (!empty)
                ++depth;
        }
    }
    return std::min(deepest, limit + 1);
}

std::string parsePatchXml(const std::string& xml, TiXmlDocument& document)
{
    document.Clear();
    if (xml.empty())
        return "there is no patch";
    if (xmlElementNesting(xml, kMaxPatchNesting) > kMaxPatchNesting)
        return "the patch nests its elements deeper than " + std::to_string(kMaxPatchNesting) + " levels";
    // Without a tab size the parser keeps no line and column for each node,
    // a sixth of its work; nothing reads them but the error below, which a
    // second parse with them locates.
    document.SetTabSize(0);
    document.Parse(xml.c_str());
    if (document.Error())
    {
        document.Clear();
        document.SetTabSize(kTabSize);
        document.Parse(xml.c_str());
        std::string reason = "the patch is not well-formed XML: ";
        reason += document.ErrorDesc() ? document.ErrorDesc() : "unknown error";
        if (document.ErrorRow() > 0)
            reason += " (line " + std::to_string(document.ErrorRow()) + ", column " + std::to_string(document.ErrorCol()) + ")";
        // Half a patch is no patch: the build then finds nothing to build.
        document.Clear();
        return reason;
    }
    if (!document.RootElement())
        return "the patch holds no element";
    return {};
}

namespace
{
// What the shared document was parsed from; it lives as long as an instance
// holds the document.
struct ParsedPatch
{
    std::string text;
    std::string error;
    TiXmlDocument document;
};
} // namespace

std::shared_ptr<TiXmlDocument> sharedPatchDocument(const std::string& xml, std::string& error)
{
    static std::mutex lock;
    static std::weak_ptr<ParsedPatch> shared;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (const std::shared_ptr<ParsedPatch> held = shared.lock(); held && held->text == xml)
        {
            error = held->error;
            return {held, &held->document};
        }
    }
    auto parsed = std::make_shared<ParsedPatch>();
    parsed->text = xml;
    parsed->error = parsePatchXml(xml, parsed->document);
    error = parsed->error;
    std::lock_guard<std::mutex> hold(lock);
    shared = parsed;
    return {parsed, &parsed->document};
}
