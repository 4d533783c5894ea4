/*
 * Reads the parameter description from XML into typed fields and raw byte strings, one string per
 * voice. readParameterDescription takes one "Parameter" element, starting from the struct's
 * defaults and letting each attribute that reads replace one; fileTableEntry then turns the
 * persistent ones into table entries by handle. Both init and readDescriptionText go through these
 * two, so a table comes out alike either way. sharedParameterDescription keeps the last text with
 * its result in statics under a mutex and hands that result out as const.
 */
#include "plugin_state/preset/parameter_description.h"

#include "engine/host_controls.h"
#include "sdk/core/plug_data_type.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

// Returns tinyxml2's result codes. The callers below ignore them and rely on the default they put
// in *value beforehand.
int queryIntAttribute(const tinyxml2::XMLElement& element, const char* name, int* value)
{
    const char* text = element.Attribute(name);
    if (!text)
        return tinyxml2::XML_NO_ATTRIBUTE;
    // Up to nine digits after an optional minus: always within an int, and
    // read by sscanf's "%d" to the same value. Anything else goes to tinyxml2.
    const size_t length = std::strlen(text);
    // The sign is counted apart so that the limit holds for the digits alone: "-12" has length 3,
    // sign 1 and two digits. Empty text and a lone "-" fail length > sign and go to tinyxml2.
    const size_t sign = text[0] == '-' ? 1 : 0;
    const bool plain = length > sign && length - sign <= 9 &&
                       std::all_of(text + sign, text + length, [](char c) { return c >= '0' && c <= '9'; });
    if (!plain)
        return element.QueryIntAttribute(name, value);
    std::from_chars(text, text + length, *value);
    return tinyxml2::XML_SUCCESS;
}

namespace
{
std::string textOf(const tinyxml2::XMLElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    return text ? std::string(text) : std::string();
}

// The values of one "patch-list" element: its "s" children, each repeated,
// else the items of its own text.
void appendPatchListValues(const tinyxml2::XMLElement& list, int datatype, std::vector<std::string>& values)
{
    // Set only when a value really went in: with every "s" repeated zero times or fewer, the
    // element's own text is tried after all.
    bool appended = false;
    for (const auto* s = list.FirstChildElement("s"); s; s = s->NextSiblingElement("s"))
    {
        int repeat = 1;
        queryIntAttribute(*s, "repeat", &repeat);
        const char* text = s->GetText();
        // Converted once per "s" element, then copied for each repeat. The size test also bounds a
        // huge repeat: with 100 values present, repeat 50 adds 28 and stops at 128.
        const std::string raw = rawFromXmlText(datatype, std::string(text ? text : ""));
        for (int i = 0; i < repeat && values.size() < kMaxVoiceValues; ++i)
        {
            values.push_back(raw);
            appended = true;
        }
    }
    if (appended)
        return;
    std::vector<std::string> items;
    XmlSplitString(list.GetText(), items);
    for (const auto& item : items)
    {
        if (values.size() >= kMaxVoiceValues)
            break;
        values.push_back(rawFromXmlText(datatype, item));
    }
}
} // namespace

void readParameterValues(const tinyxml2::XMLElement& parameter, int datatype, std::vector<std::string>& values)
{
    if (const auto* list = parameter.FirstChildElement("patch-list"))
    {
        // Starts at the first "patch-list" and goes on through its later siblings whatever their
        // names. The limit counts what values already held. With a "patch-list" present, "val" is
        // not looked at, even if the lists give nothing.
        for (const auto* x = list; x && values.size() < kMaxVoiceValues; x = x->NextSiblingElement())
            appendPatchListValues(*x, datatype, values);
    }
    else if (const char* val = parameter.Attribute("val"); val && values.size() < kMaxVoiceValues)
    {
        values.push_back(rawFromXmlText(datatype, std::string(val)));
    }
}

std::string rawFromXmlText(int datatype, const std::string& text)
{
    if (datatype != DT_TEXT)
        return ParseToRaw(datatype, text);
    const std::wstring wide = wideFromXmlText(text.c_str());
    // The raw form is the bytes of the wide characters with no terminator, so "Init" takes 4 *
    // sizeof(wchar_t) bytes and empty text takes none.
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

std::wstring wideFromXmlText(const char* text)
{
    std::wstring wide = Utf8ToWstring(text);
    // Only text with a code unit in the surrogate range pays for the second conversion.
    if (std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }))
        wide = Utf8ToWstring(WStringToUtf8(wide));
    std::erase(wide, L'\0');
    return wide;
}

bool isVariableSizeDatatype(int datatype)
{
    return datatype == DT_TEXT || datatype == DT_BLOB || datatype == DT_STRING_UTF8;
}

std::string zeroRawValue(int datatype)
{
    switch (datatype)
    {
    case DT_ENUM:
    case DT_FLOAT:
    case DT_INT:
        return std::string(4, '\0');
    case DT_DOUBLE:
    case DT_INT64:
        return std::string(8, '\0');
    case DT_BOOL:
        return std::string(1, '\0');
    default:
        return {};
    }
}

ParameterDescription readParameterDescription(const tinyxml2::XMLElement& parameter)
{
    ParameterDescription d;
    d.name = Utf8ToWstring(parameter.Attribute("Name"));
    d.hint = textOf(parameter, "hint");
    // Read before the lines that depend on it: privacy, the "MetaData" text and the conversion of
    // the values all go by the datatype.
    queryIntAttribute(parameter, "ValueType", &d.datatype);
    queryIntAttribute(parameter, "Index", &d.index);
    queryIntAttribute(parameter, "Handle", &d.handle);
    int flag = 0;
    queryIntAttribute(parameter, "Private", &flag);
    d.isPrivate = flag != 0 || d.datatype == DT_TEXT || d.datatype == DT_BLOB || d.datatype == DT_STRING_UTF8 ||
                  d.datatype == DT_OBJECT;
    // The shared flag is set anew before each query, since a failed query leaves it as it was; 1
    // here makes a parameter without the attribute persistent.
    flag = 1;
    queryIntAttribute(parameter, "persistant", &flag);
    d.persistent = flag != 0;
    queryIntAttribute(parameter, "HostControl", &d.hostControl);
    flag = 0;
    queryIntAttribute(parameter, "ignoreProgramChange", &flag);
    d.ignoreProgramChange = flag != 0;
    parameter.QueryDoubleAttribute("RangeMinimum", &d.rangeMinimum);
    parameter.QueryDoubleAttribute("RangeMaximum", &d.rangeMaximum);
    queryIntAttribute(parameter, "Module", &d.moduleHandle);
    queryIntAttribute(parameter, "ModuleParamId", &d.moduleParamId);
    parameter.QueryBoolAttribute("isPolyphonic", &d.polyphonic);
    if (d.datatype == DT_INT || d.datatype == DT_TEXT)
        d.enumList = Utf8ToWstring(parameter.Attribute("MetaData"));
    queryIntAttribute(parameter, "MIDI", &d.midiController);
    if (d.midiController != -1)
        d.midiSysex = wideFromXmlText(parameter.Attribute("MIDI_SYSEX"));

    readParameterValues(parameter, d.datatype, d.values);
    // Filling in here keeps the rule that values holds at least one entry, so voice 0 can be read
    // without a test.
    if (d.values.empty())
    {
        // The per-key pitches are floats: a description giving the voice
        // pitch another datatype gets that datatype's zero instead.
        if (d.hostControl == HC_VOICE_PITCH && d.datatype == DT_FLOAT)
        {
            // One pitch per MIDI key, 1/12 volt per semitone; key 69 is 5 V.
            const float semitone = 1.0f / 12.0f;
            for (int key = 0; key < 128; ++key)
            {
                // The 0.75 is 69 / 12 - 5, which puts key 69 at 5.75 - 0.75 = 5 V; key 0 gives
                // -0.75 V and key 127 about 9.83 V.
                const float volts = static_cast<float>(key) * semitone - 0.75f;
                d.values.emplace_back(reinterpret_cast<const char*>(&volts), sizeof(volts));
            }
        }
        else
        {
            d.values.push_back(zeroRawValue(d.datatype));
        }
    }
    return d;
}

const tinyxml2::XMLElement* describedParameters(const tinyxml2::XMLNode& document)
{
    const auto* root = document.FirstChildElement("Controller");
    const auto* first = root ? root->FirstChildElement() : nullptr;
    return first ? first->FirstChildElement("Parameters") : nullptr;
}

namespace
{
// Files the entry of one persistent parameter, read from `parameter`, in
// the table; a parameter without a handle or not persistent is not filed.
void fileTableEntry(std::map<int, paramInfo>& table, ParameterDescription d, const tinyxml2::XMLElement& parameter)
{
    // d is taken by value: the caller's description keeps its own datatype and values while this
    // copy is changed and moved from.
    if (d.handle == -1 || !d.persistent)
        return;
    if (d.datatype == DT_ENUM)
    {
        // The state keeps such values as int: read the defaults as int too.
        d.datatype = DT_INT;
        // readParameterValues appends, so without the clear the values read as enum would stay in
        // front, and voice 0 would take one of them.
        d.values.clear();
        readParameterValues(parameter, DT_INT, d.values);
        if (d.values.empty())
            d.values.push_back(zeroRawValue(DT_INT));
    }
    paramInfo info;
    info.defaultRaw = std::move(d.values);
    info.ValueType = d.datatype;
    info.RangeMinimum = d.rangeMinimum;
    info.RangeMaximum = d.rangeMaximum;
    info.metaData = std::move(d.enumList);
    info.isPrivate = d.isPrivate;
    info.ignoreProgramChange = d.ignoreProgramChange;
    info.HostControl = d.hostControl;
    info.index = d.index;
    info.MIDI = d.midiController;
    info.MIDI_SYSEX = std::move(d.midiSysex);
    table[d.handle] = std::move(info);
}
} // namespace

void init(std::map<int, paramInfo>& table, const tinyxml2::XMLNode* parameters)
{
    if (!parameters)
        return;
    for (const auto* p = parameters->FirstChildElement("Parameter"); p; p = p->NextSiblingElement("Parameter"))
        fileTableEntry(table, readParameterDescription(*p), *p);
}

namespace
{
std::shared_ptr<const ReadParameterDescription> readDescriptionText(const std::string& text)
{
    auto read = std::make_shared<ReadParameterDescription>();
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return read;
    // Each entry is read once, for the list and the table both.
    const tinyxml2::XMLElement* described = describedParameters(document);
    for (const auto* element = described ? described->FirstChildElement("Parameter") : nullptr; element;
         element = element->NextSiblingElement("Parameter"))
    {
        read->parameters.push_back(readParameterDescription(*element));
        // The list entry keeps datatype enum where the table entry has int, because fileTableEntry
        // works on a copy.
        fileTableEntry(read->table, read->parameters.back(), *element);
    }

    const tinyxml2::XMLElement* root = document.FirstChildElement("Controller");
    const tinyxml2::XMLElement* children = root ? root->FirstChildElement("ChildControllers") : nullptr;
    for (const auto* child = children ? children->FirstChildElement("ChildController") : nullptr; child;
         child = child->NextSiblingElement("ChildController"))
    {
        DescribedChildController& described = read->childControllers.emplace_back();
        described.type = textOf(*child, "Type");
        queryIntAttribute(*child, "Handle", &described.handle);
        const tinyxml2::XMLElement* pins = child->FirstChildElement("Pins");
        // Starts at -1 so that a first pin without "idx" becomes 0. A pin with "idx" 5 followed by
        // one without gives 5 and 6.
        int index = -1;
        for (const auto* pin = pins ? pins->FirstChildElement() : nullptr; pin; pin = pin->NextSiblingElement())
        {
            // A pin without "idx" follows the one before it.
            ++index;
            queryIntAttribute(*pin, "idx", &index);
            DescribedChildController::Pin& entry = described.pins.emplace_back();
            entry.index = index;
            queryIntAttribute(*pin, "type", &entry.type);
            entry.defaultText = textOf(*pin, "default");
        }
    }
    return read;
}
} // namespace

std::shared_ptr<const ReadParameterDescription> sharedParameterDescription(const std::string& text)
{
    static std::mutex lock;
    static std::string sharedText;
    static std::shared_ptr<const ReadParameterDescription> shared;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (shared && sharedText == text)
            return shared;
    }
    // Parsed with the mutex free, so other callers do not wait for it. Two threads that miss at
    // once both parse, and the later one's result stays shared; each returns its own complete one.
    auto read = readDescriptionText(text);
    std::lock_guard<std::mutex> hold(lock);
    sharedText = text;
    shared = read;
    return read;
}
