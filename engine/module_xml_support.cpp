/*
 * Reads typed values out of module XML through tinyxml2. A caller parses text into a document,
 * then asks for the first Plugin element on success or for the error text on failure, and pulls
 * attributes off the elements it walks. The attribute readers take a null element as they take a
 * missing attribute, so the result of a failed lookup can be passed straight in.
 */
#include "engine/module_xml_support.h"

#include <charconv>
#include <cstring>

#include <tinyxml2.h>

#include "sdk/text/conversion.h"

namespace module_xml
{
std::wstring wideAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    return Utf8ToWstring(element ? element->Attribute(name) : nullptr);
}

std::string attribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? std::string(text) : std::string();
}

bool isTrue(const tinyxml2::XMLElement* element, const char* name)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    return text != nullptr && std::strcmp(text, "true") == 0;
}

std::optional<int32_t> parseInteger(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && isSpace(*begin))
        ++begin;
    while (end > begin && isSpace(end[-1]))
        --end;
    // std::from_chars takes a minus sign but no plus, so a plus is skipped by hand; the second
    // test keeps "+-5" from being read as -5.
    if (begin < end && *begin == '+')
    {
        ++begin;
        if (begin < end && *begin == '-')
            return std::nullopt;
    }

    int32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, 10);
    // Text left after the digits ("12a"), no digits at all, or a value beyond 32 bits such as
    // 2147483648 gives nothing.
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

std::optional<int32_t> integerAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    return parseInteger(element ? element->Attribute(name) : nullptr);
}

bool parse(tinyxml2::XMLDocument& document, const char* text, size_t size)
{
    if (text == nullptr)
    {
        text = "";
        size = 0;
    }
    return document.Parse(text, size) == tinyxml2::XML_SUCCESS;
}

std::wstring parseErrorText(const tinyxml2::XMLDocument& document)
{
    std::wstring text = L"Module XML Error: [Zorvane.exe]";
    text += Utf8ToWstring(tinyxml2::XMLDocument::ErrorIDToName(document.ErrorID()));
    text += L".";
    if (document.ErrorLineNum() > 0)
        text += L" (line " + IntToString(document.ErrorLineNum()) + L")";
    return text;
}

tinyxml2::XMLElement* firstPlugin(tinyxml2::XMLDocument& document)
{
    // The document itself is searched only when PluginList is absent; a list without a Plugin
    // gives null even if one stands at top level.
    tinyxml2::XMLNode* scope = document.FirstChildElement("PluginList");
    if (scope == nullptr)
        scope = &document;
    return scope->FirstChildElement("Plugin");
}
} // namespace module_xml
