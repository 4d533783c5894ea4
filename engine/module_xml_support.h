#pragma once
// Small readers shared by the module description and registry code that
// walks module XML. Attribute texts are UTF-8; absent ones read as empty.

#include <cstdint>
#include <optional>
#include <string>

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace module_xml
{
// The id a Plugin element without one is filed under.
inline constexpr const wchar_t* kBlankId = L"<!!!BLANK-ID!!!>";

// The attribute's text widened from UTF-8; empty when absent.
std::wstring wideAttribute(const tinyxml2::XMLElement* element, const char* name);
// The attribute's UTF-8 text; empty when absent.
std::string attribute(const tinyxml2::XMLElement* element, const char* name);
// A switch counts only when its value is exactly "true".
bool isTrue(const tinyxml2::XMLElement* element, const char* name);

// The whole text as a decimal 32-bit integer (white space around it and a
// sign allowed); nothing for anything else.
std::optional<int32_t> parseInteger(const char* text);
// An integer attribute; nothing when absent or not an integer.
std::optional<int32_t> integerAttribute(const tinyxml2::XMLElement* element, const char* name);

// Parses module XML: entities processed, white space preserved.
bool parse(tinyxml2::XMLDocument& document, const char* text, size_t size);
// "Module XML Error: [Zorvane.exe]" with the parser's name for the failure,
// and the line of the failure when the parser knows it.
std::wstring parseErrorText(const tinyxml2::XMLDocument& document);
// The first Plugin element under the top-level PluginList, or at top level.
tinyxml2::XMLElement* firstPlugin(tinyxml2::XMLDocument& document);
} // namespace module_xml
