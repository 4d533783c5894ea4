#pragma once
// The patch description's text as the engine shell reads it. TinyXML's
// parser and the graph builder both recurse once per level of elements, so
// the nesting is bounded before the text is parsed: a patch cannot overflow
// a thread's stack. Main or rebuild thread; allocates.

#include <memory>
#include <string>
#include <string_view>

class TiXmlDocument;

// Far deeper than any patch nests (a few levels per container), far
// shallower than what a thread's stack holds.
inline constexpr int kMaxPatchNesting = 256;

// Parses the plain (descrambled) patch XML into `document`. Answers why it
// cannot be used, empty when it can: nesting beyond kMaxPatchNesting (the
// text is then not parsed at all) or TinyXML's error with its place. On an
// error the document is left empty.
std::string parsePatchXml(const std::string& xml, TiXmlDocument& document);

// The deepest nesting of elements the text may hold as TinyXML reads it,
// counted up to `limit` + 1. It may count more than there are (anything
// after '<' that is not a closing tag, comment, declaration or CDATA opens
// one, quoted attribute values skipped), never fewer.
int xmlElementNesting(std::string_view xml, int limit);

// The document of a patch text parsed once and shared: every instance of a
// process builds the same patch, so while one holds the document of a text,
// a further one takes it instead of parsing the text again. It is only read
// (the graph builder never writes to it), by any number of instances and
// their rebuild workers at once; nobody may change it. `error` is
// parsePatchXml's answer for the text. A text that differs from the shared
// one is parsed anew. Main or rebuild thread; allocates.
std::shared_ptr<TiXmlDocument> sharedPatchDocument(const std::string& xml, std::string& error);
