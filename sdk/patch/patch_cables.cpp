/*
 * Converts the cable list to and from XML: the constructor appends one entry per element, and
 * Serialise writes the same five attributes back in list order. A failed parse or a missing root
 * leaves the list empty.
 */
#include "sdk/patch/patch_cables.h"

#include <tinyxml2.h>

namespace ZV2
{
PatchCables::PatchCables(RawView raw)
{
    // The host hands over arbitrary bytes; the parser stops at the first zero.
    const std::string text = raw;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return;

    const tinyxml2::XMLElement* root = doc.FirstChildElement("Cables");
    if (!root)
        return;

    // After the first "Cable", every sibling element counts, whatever its name.
    for (const auto* e = root->FirstChildElement("Cable"); e; e = e->NextSiblingElement())
    {
        // A fresh Cable per element matters: QueryIntAttribute leaves its target unchanged on
        // failure, so a missing or non-numeric attribute keeps the default, -1 or 0 for the
        // colour, and the cable is still added.
        Cable c;
        e->QueryIntAttribute("fm", &c.fromModule);
        e->QueryIntAttribute("tm", &c.toModule);
        e->QueryIntAttribute("fp", &c.fromPin);
        e->QueryIntAttribute("tp", &c.toPin);
        e->QueryIntAttribute("c", &c.colour);
        push_back(c.fromModule, c.fromPin, c.toModule, c.toPin, c.colour);
    }
}

void PatchCables::push_back(int32_t fromModule, int32_t fromPin, int32_t toModule, int32_t toPin,
                            int32_t colour)
{
    // Cable declares both modules before both pins, so the middle two arguments swap places here.
    cables.push_back(Cable{fromModule, toModule, fromPin, toPin, colour});
}

std::string PatchCables::Serialise() const
{
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    auto* root = doc.NewElement("Cables");
    doc.InsertEndChild(root);

    for (const auto& c : cables)
    {
        auto* e = doc.NewElement("Cable");
        e->SetAttribute("fm", c.fromModule);
        e->SetAttribute("tm", c.toModule);
        e->SetAttribute("fp", c.fromPin);
        e->SetAttribute("tp", c.toPin);
        e->SetAttribute("c", c.colour);
        root->InsertEndChild(e);
    }

    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}
} // namespace ZV2
