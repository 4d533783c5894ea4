#pragma once
// Attribute reads on TinyXML elements that keep the caller's default when the
// attribute is absent or not a number. Numbers are read in the "C"
// convention whatever the process locale.

class TiXmlElement;

namespace xml_attributes
{
// Leading white space and a sign allowed, digits required; trailing text is
// ignored. True when a value was read.
bool queryInt(const TiXmlElement* element, const char* name, int& value);
bool queryDouble(const TiXmlElement* element, const char* name, double& value);
// "true", "yes", "1" and "false", "no", "0", in any case; other text leaves
// the default.
bool queryBool(const TiXmlElement* element, const char* name, bool& value);
} // namespace xml_attributes
