/*
 * Reads typed attributes so that the output is written only after a successful parse; a null
 * element, a missing attribute or unusable text returns false and leaves the caller's value as it
 * was. Both number readers share one template built on std::from_chars.
 */
#include "engine/xml_attributes.h"

#include <tinyxml.h>

#include <charconv>
#include <cstring>
#include <strings.h>

namespace xml_attributes
{
namespace
{
const char* skipSpace(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    return text;
}

template <typename Number>
bool queryNumber(const TiXmlElement* element, const char* name, Number& value)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    // std::from_chars accepts neither leading white space nor a plus sign, so both are stepped
    // over first: " +12px" reads as 12.
    text = skipSpace(text);
    if (*text == '+')
        ++text;
    Number parsed{};
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), parsed);
    // A number too large for the type also ends here, with the default kept.
    if (error != std::errc{} || end == text)
        return false;
    value = parsed;
    return true;
}
} // namespace

bool queryInt(const TiXmlElement* element, const char* name, int& value)
{
    return queryNumber(element, name, value);
}

bool queryDouble(const TiXmlElement* element, const char* name, double& value)
{
    return queryNumber(element, name, value);
}

bool queryBool(const TiXmlElement* element, const char* name, bool& value)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    for (const char* yes : {"true", "yes", "1"})
    {
        // The whole text must match, so "true " with a trailing space is not accepted.
        if (strcasecmp(text, yes) == 0)
        {
            value = true;
            return true;
        }
    }
    for (const char* no : {"false", "no", "0"})
    {
        if (strcasecmp(text, no) == 0)
        {
            value = false;
            return true;
        }
    }
    return false;
}
} // namespace xml_attributes
