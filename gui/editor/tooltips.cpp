/*
 * Looks up control hints by parameter handle in a map that the first lookup fills from the
 * embedded XML. Later lookups read only the map, which lives in a function-local static.
 */
#include "gui/editor/tooltips.h"

#include "bundle/bundle_info.h"

#include <tinyxml2.h>

#include <unordered_map>

namespace
{
struct TooltipCache
{
    std::unordered_map<int32_t, juce::String> hints;
    bool filled = false;
    int reads = 0;
};

TooltipCache& cache()
{
    static TooltipCache instance;
    return instance;
}

void fill(TooltipCache& c)
{
    // Set before parsing, so a description that fails to parse is not read again; lookups then
    // return empty strings.
    c.filled = true;
    ++c.reads;
    const std::string text = BundleInfo::instance().getResource("parameters.zv.xml");
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return;
    const auto* root = doc.FirstChildElement("Controller");
    const auto* manager = root != nullptr ? root->FirstChildElement() : nullptr;
    const auto* parameters = manager != nullptr ? manager->FirstChildElement("Parameters") : nullptr;
    if (parameters == nullptr)
        return;
    for (const auto* p = parameters->FirstChildElement("Parameter"); p != nullptr; p = p->NextSiblingElement())
    {
        // A parameter without a handle is filed under -1; a repeated handle keeps the last hint.
        const int32_t handle = p->IntAttribute("Handle", -1);
        const char* hint = p->Attribute("hint");
        c.hints[handle] = juce::String::fromUTF8(hint != nullptr ? hint : "").replace("|", "\n");
    }
}
} // namespace

juce::String getTooltip(int32_t handle)
{
    auto& c = cache();
    if (!c.filled)
        fill(c);
    // An unknown handle gets an empty entry here, which is also what the caller receives.
    return c.hints[handle];
}

namespace tooltips
{
int descriptionReads()
{
    return cache().reads;
}
} // namespace tooltips
