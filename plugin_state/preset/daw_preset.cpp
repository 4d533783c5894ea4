#include "plugin_state/preset/daw_preset.h"

#include "sdk/core/raw_conversions.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
paramValue& entryFor(std::map<int32_t, paramValue>& params, int handle, int datatype)
{
    paramValue& value = params[handle];
    value.dataType = datatype;
    return value;
}

// Hexadecimal text, all of it, within 32 bits.
std::optional<uint32_t> hexadecimal(const char* text)
{
    if (!text || !*text || std::strlen(text) > 8)
        return std::nullopt;
    uint32_t value = 0;
    const auto end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, value, 16);
    if (error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

void readCurrentForm(const tinyxml2::XMLElement& element, const std::map<int, paramInfo>& table, DawPreset& preset)
{
    const bool hasPluginId = element.Attribute("pluginId") != nullptr;
    preset.readPluginId = hexadecimal(element.Attribute("pluginId"));
    if (const char* category = element.Attribute("category"))
        preset.category = category;
    if (const char* name = element.Attribute("name"))
        preset.name = name;

    for (const auto* p = element.FirstChildElement("Param"); p; p = p->NextSiblingElement("Param"))
    {
        int handle = -1;
        queryIntAttribute(*p, "id", &handle);
        const auto info = table.find(handle);
        const char* val = p->Attribute("val");
        // Without a value there is nothing to set: the parameter is left to
        // the defaults, as when it is not named at all.
        if (info == table.end() || !val)
            continue;
        paramValue& value = entryFor(preset.params, handle, info->second.ValueType);
        if (value.rawValues.size() < kMaxVoiceValues)
            value.rawValues.push_back(rawFromXmlText(value.dataType, std::string(val)));
        // MIDI bindings are trusted only from files this plug-in wrote.
        if (hasPluginId)
        {
            queryIntAttribute(*p, "MIDI", &value.MIDI);
            value.MIDI_SYSEX = wideFromXmlText(p->Attribute("MIDI_SYSEX"));
        }
    }
}

void readLegacyForm(const tinyxml2::XMLElement& parameters, const std::map<int, paramInfo>& table, DawPreset& preset)
{
    for (const auto* p = parameters.FirstChildElement("Parameter"); p; p = p->NextSiblingElement("Parameter"))
    {
        int handle = -1;
        queryIntAttribute(*p, "Handle", &handle);
        const auto info = table.find(handle);
        if (info == table.end() || info->second.ignoreProgramChange)
            continue;
        std::vector<std::string> values;
        readParameterValues(*p, info->second.ValueType, values);
        // As in the current form: an element without a value sets nothing,
        // and the default fills it, instead of an entry no value can be saved from.
        if (values.empty())
            continue;
        paramValue& value = entryFor(preset.params, handle, info->second.ValueType);
        for (auto& raw : values)
            if (value.rawValues.size() < kMaxVoiceValues)
                value.rawValues.push_back(std::move(raw));
    }
}
} // namespace

DawPreset::DawPreset(const std::map<int, paramInfo>& table, const std::string& xml, int presetIndex)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        document.Clear();

    const tinyxml2::XMLElement* root = document.RootElement();
    const std::string rootName = root ? root->Name() : "";
    if (rootName == "Presets" && root->FirstChildElement("Preset"))
    {
        const tinyxml2::XMLElement* chosen = root->FirstChildElement("Preset");
        for (int i = 0; i < presetIndex; ++i)
        {
            const auto* next = chosen->NextSiblingElement();
            if (!next)
                break;
            chosen = next;
        }
        readCurrentForm(*chosen, table, *this);
    }
    else if (rootName == "Parameters" || rootName == "Preset")
    {
        readCurrentForm(*root, table, *this);
    }
    else if (rootName == "Controller")
    {
        const auto* parameters = describedParameters(document);
        if (!parameters)
            return;
        if (parameters->FirstChildElement("Param"))
            readCurrentForm(*parameters, table, *this);
        else
            readLegacyForm(*parameters, table, *this);
    }
    else
    {
        return;
    }

    // Parameters the text does not name take their description default; host
    // controls are left to whoever applies the preset.
    for (const auto& [handle, info] : table)
    {
        if (info.HostControl != -1 || params.count(handle))
            continue;
        paramValue& value = params[handle];
        value.dataType = info.ValueType;
        value.rawValues = info.defaultRaw;
    }
    calcHash();
}

namespace
{
// An attribute as tinyxml2's printer writes it: the value up to its first
// NUL (a C string), the five XML entities escaped and nothing else.
void appendAttribute(std::string& out, const char* name, const char* value)
{
    out += ' ';
    out += name;
    out += "=\"";
    for (const char* c = value; *c; ++c)
    {
        switch (*c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += *c; break;
        }
    }
    out += '"';
}

void appendAttribute(std::string& out, const char* name, int value)
{
    appendAttribute(out, name, std::to_string(value).c_str());
}
} // namespace

// Written directly, without building a document: the bytes are those
// tinyxml2's printer gives the same document (the hash, stored states and
// preset files depend on them), at a fraction of the cost, which every
// preset listed pays.
std::string DawPreset::toString(int pluginId, const std::string& nameOverride, int version) const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset";
    out.reserve(64 + 48 * params.size());
    if (version > 0)
        appendAttribute(out, "version", version);
    char id[16];
    std::snprintf(id, sizeof(id), "%08x", static_cast<unsigned>(pluginId));
    appendAttribute(out, "pluginId", id);
    const std::string& shownName = nameOverride.empty() ? name : nameOverride;
    if (!shownName.empty())
        appendAttribute(out, "name", shownName.c_str());
    if (!category.empty())
        appendAttribute(out, "category", category.c_str());
    if (params.empty())
        return out + "/>\n";
    out += ">\n";

    for (const auto& [handle, value] : params)
    {
        out += "    <Param";
        appendAttribute(out, "id", handle);
        const std::string& raw = value.rawValues.empty() ? std::string() : value.rawValues.front();
        appendAttribute(out, "val", RawToUtf8B(value.dataType, raw.data(), raw.size()).c_str());
        if (value.MIDI != -1)
        {
            appendAttribute(out, "MIDI", value.MIDI);
            if (!value.MIDI_SYSEX.empty())
                appendAttribute(out, "MIDI_SYSEX", WStringToUtf8(value.MIDI_SYSEX).c_str());
        }
        out += "/>\n";
    }
    out += "</Preset>\n";
    return out;
}

void DawPreset::calcHash()
{
    hash = std::hash<std::string>{}(toString(0));
}
