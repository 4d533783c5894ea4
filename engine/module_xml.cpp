// Reading module description XML into a module description.

#include <cstring>
#include <limits>
#include <sstream>

#include <tinyxml2.h>

#include "engine/host_controls.h"
#include "engine/message_box.h"
#include "engine/module_factory.h"
#include "engine/module_info.h"
#include "engine/module_xml_support.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/conversion.h"

using module_xml::attribute;
using module_xml::integerAttribute;
using module_xml::isTrue;
using module_xml::kBlankId;
using module_xml::wideAttribute;

namespace
{
// A Pin element's attributes other than the pin flags, the first of each
// name, gathered in one pass instead of a search of the element per name.
struct PinAttributes
{
    // Null means the attribute is absent, while an attribute written as "" gives a pointer to an
    // empty string; RegisterPin tells the two apart for isParameter. The pointers are into the XML
    // document's own text, so a PinAttributes must not outlive the document.
    const char* id = nullptr;
    const char* name = nullptr;
    const char* direction = nullptr;
    const char* datatype = nullptr;
    const char* rate = nullptr;
    const char* defaultValue = nullptr;
    const char* parameterId = nullptr;
    const char* parameterField = nullptr;
    const char* hostConnect = nullptr;
    const char* metadata = nullptr;
    const char* notes = nullptr;
    // This one and automation are gathered so that RegisterPin can report them as not allowed;
    // their values are not stored in the pin.
    const char* isParameter = nullptr;
    const char* automation = nullptr;
};

// Pairs an attribute's XML spelling with the PinAttributes member that receives its value, so
// readPinAttributes can fill the struct without a branch per name.
struct PinAttributeName
{
    const char* name;
    const char* PinAttributes::*value;
};

// The table serves twice: readPinAttributes fills the members through it, and RegisterPin uses it
// to leave these names out of its pin flag pass. An attribute that is neither here nor in
// IO_flagNames is reported as unknown and ignored.
constexpr PinAttributeName kPinAttributes[] = {
    {"id", &PinAttributes::id},
    {"name", &PinAttributes::name},
    {"direction", &PinAttributes::direction},
    {"datatype", &PinAttributes::datatype},
    {"rate", &PinAttributes::rate},
    {"default", &PinAttributes::defaultValue},
    {"parameterId", &PinAttributes::parameterId},
    {"parameterField", &PinAttributes::parameterField},
    {"hostConnect", &PinAttributes::hostConnect},
    {"metadata", &PinAttributes::metadata},
    {"notes", &PinAttributes::notes},
    {"isParameter", &PinAttributes::isParameter},
    {"automation", &PinAttributes::automation},
};

// Comparing the first character settles most mismatches without a call to strcmp. Reading a[0] is
// valid for an empty string too, but neither pointer may be null.
bool sameName(const char* a, const char* b)
{
    return a[0] == b[0] && std::strcmp(a, b) == 0;
}

const PinAttributeName* findPinAttribute(const char* name)
{
    for (const auto& known : kPinAttributes)
    {
        if (sameName(known.name, name))
            return &known;
    }
    return nullptr;
}

// The named row of the pin flags, or null.
const PinFlagName* findPinFlag(const char* name)
{
    // Two empty names compare equal in sameName, so without this test an empty attribute name
    // could match a table row whose name is empty.
    if (*name == '\0')
        return nullptr;
    for (const auto& row : IO_flagNames)
    {
        if (sameName(row.name, name))
            return &row;
    }
    return nullptr;
}

PinAttributes readPinAttributes(const tinyxml2::XMLElement* element)
{
    PinAttributes found;
    for (const auto* attr = element->FirstAttribute(); attr; attr = attr->Next())
    {
        const PinAttributeName* known = findPinAttribute(attr->Name());
        // Filling a member only while it is null makes the first of several attributes with the
        // same name win.
        if (known != nullptr && found.*(known->value) == nullptr)
            found.*(known->value) = attr->Value();
    }
    return found;
}

std::string text(const char* value)
{
    // Constructing a std::string from a null pointer is undefined, so an absent attribute becomes
    // an empty string here. Callers that must tell absent from empty test the pointer itself.
    return value ? std::string(value) : std::string();
}

// Modules whose GUI side edits their own parameter through an output pin.
bool mayHaveGuiParameterOutput(const std::wstring& moduleId, const std::wstring& category)
{
    // Exact, case-sensitive matches. The id and category must already be set when pins are
    // registered, which ScanXml ensures by reading them before any section.
    return moduleId == L"Slider" || moduleId == L"List Entry" || moduleId == L"Text Entry" || category == L"Debug";
}

std::wstring number(int32_t value)
{
    return IntToString(value);
}

// An Audio or GUI section is read once per description.
void reportSectionTwice(const std::wstring& filename)
{
    std::wostringstream message;
    message << L"Module FOUND TWICE!, only one loaded\n" << filename;
    Messagebox(message);
}
} // namespace

// --- The Plugin element ---

void Module_Info::ScanXml(tinyxml2::XMLElement* plugin)
{
    // Done before the null test, so even a call without an element drops diagnostics left from
    // earlier work and the closing flush reports this scan alone.
    pinXmlDiagnostics.clear();
    if (plugin == nullptr)
        return;

    // The fallbacks chain: a missing id becomes kBlankId, and a missing name becomes the id. A
    // plug-in with id "Slider" and no name is therefore named "Slider".
    id = wideAttribute(plugin, "id");
    if (id.empty())
        id = kBlankId;
    name = wideAttribute(plugin, "name");
    if (name.empty())
        name = id;
    category = wideAttribute(plugin, "category");
    helpUrl = wideAttribute(plugin, "helpUrl");

    // The old attribute is reported but its value is not used; the window type comes from
    // graphicsApi in Module_Info3_base::ScanXml.
    if (!attribute(plugin, "windowType").empty())
        SafeMessagebox(nullptr, L"XML: 'windowType' obsolete. Use 'graphicsApi'", L"", MB_PLAIN);

    // A valid flags attribute replaces the whole flag word, including bits set at registration. It
    // has to come before the steps below, which add or clear single bits and would otherwise be
    // overwritten.
    if (const auto value = integerAttribute(plugin, "flags"))
        flags = *value;
    if (isTrue(plugin, "polyphonicSource"))
        flags |= CF_POLYPHONIC_SOURCE;
    if (isTrue(plugin, "alwaysExport"))
        flags |= CF_ALWAYS_EXPORT;
    if (isTrue(plugin, "shellPlugin"))
        flags |= CF_SHELL_PLUGIN;

    // Parameters first, so that pins can refer to them.
    if (auto* parameterSection = plugin->FirstChildElement("Parameters"))
        RegisterParameters(parameterSection);

    if (auto* audio = plugin->FirstChildElement("Audio"))
    {
        // Set by RegisterPins when an Audio section is read, so this is true when an earlier scan
        // of the same description already had one. The later section is reported and skipped
        // whole, its latency included.
        if (audioXmlRead)
        {
            reportSectionTwice(Filename());
        }
        else
        {
            if (const auto value = integerAttribute(audio, "latency"))
                latency = *value;
            RegisterPins(audio, PIN_SECTION_AUDIO);
        }
    }

    if (auto* gui = plugin->FirstChildElement("GUI"))
    {
        if (guiXmlRead)
        {
            reportSectionTwice(Filename());
        }
        else
        {
            // RegisterPins turns CF_PANEL_VIEW on for a GUI section, so DisplayOnPanel="false" can
            // take effect only after this call.
            RegisterPins(gui, PIN_SECTION_GUI);
            if (attribute(gui, "DisplayOnPanel") == "false")
                flags &= ~CF_PANEL_VIEW;
            // This lasts only while no Audio section has been read for the description; once one
            // has, the step further down sets CF_STRUCTURE_VIEW again.
            if (attribute(gui, "DisplayOnStructure") == "false")
                flags &= ~CF_STRUCTURE_VIEW;
        }
    }

    // Controller sections have no read-once test. A second scan that repeats the same pin ids gets
    // each of them reported as used twice, and the pins filed first stay.
    if (auto* controller = plugin->FirstChildElement("Controller"))
        RegisterPins(controller, PIN_SECTION_CONTROLLER);

    // These test the members and not this element's sections, so a section read by an earlier scan
    // counts as well. A description can thus be completed by several Plugin elements.
    if (guiXmlRead)
        guiPinsRegistered = true;
    if (audioXmlRead)
    {
        dspPinsRegistered = true;
        flags |= CF_STRUCTURE_VIEW;
    }

    if (auto* points = plugin->FirstChildElement("PatchPoints"))
    {
        for (auto* point = points->FirstChildElement("PatchPoint"); point;
             point = point->NextSiblingElement("PatchPoint"))
        {
            patchpoint_description description;
            description.pinId = integerAttribute(point, "pinId").value_or(0);
            const std::string center = attribute(point, "center");
            const auto comma = center.find(',');
            // A center of "40,25" has its comma at index 2, giving centerX 40 from the text before
            // it and centerY 25 from the text after it. Without a comma both stay 0, and the point
            // is still added.
            if (comma != std::string::npos)
            {
                description.centerX = static_cast<int32_t>(c_number_text::parseLong(center.substr(0, comma).c_str(), 10));
                description.centerY = static_cast<int32_t>(c_number_text::parseLong(center.c_str() + comma + 1, 10));
            }
            description.radius = integerAttribute(point, "radius").value_or(0);
            patchPoints.push_back(description);
        }
    }

    // Pin problems from all sections are gathered first and shown here in one message, after the
    // id and name that identify the module are known.
    flushPinXmlDiagnostics();
}

void Module_Info3_base::ScanXml(tinyxml2::XMLElement* plugin)
{
    // The base reading comes first and fills the pins, parameters and module flags; what follows
    // adds the parts specific to plug-ins. The base returns quietly on null, so the null test has
    // to be repeated here.
    Module_Info::ScanXml(plugin);
    if (plugin == nullptr)
        return;

    // The base has already turned this attribute into CF_POLYPHONIC_SOURCE in the module flags;
    // here it sets the bits that go to instances. The steps in this group only add bits, so a
    // value of "false" does not remove one set by an earlier scan.
    if (isTrue(plugin, "polyphonicSource"))
        instanceFlags |= UGF_POLYPHONIC | UGF_POLYPHONIC_SOURCE;
    if (isTrue(plugin, "polyphonicAggregator"))
        instanceFlags |= UGF_POLYPHONIC_AGREGATOR;
    if (isTrue(plugin, "polyphonic"))
        instanceFlags |= UGF_POLYPHONIC;
    if (isTrue(plugin, "cloned"))
        instanceFlags |= UGF_CLONED;
    if (isTrue(plugin, "voiceMonitorIgnore"))
        instanceFlags |= UGF_VOICE_MON_IGNORE;
    if (isTrue(plugin, "simdOverwritesBufferEnd"))
        instanceFlags |= UGF_SSE_OVERWRITES_BUFFER_END;

    if (auto* gui = plugin->FirstChildElement("GUI"))
    {
        // The GUI element's own graphicsApi wins over the one on the Plugin element. If both are
        // missing, the empty string matches the first row of guiTypes and selects window type 0,
        // so no error is shown.
        std::string api = attribute(gui, "graphicsApi");
        if (api.empty())
            api = attribute(plugin, "graphicsApi");

        bool found = false;
        for (const auto& row : guiTypes)
        {
            if (api == row.name)
            {
                windowType = row.windowType;
                found = true;
                break;
            }
        }
        // An unknown name leaves windowType as it was. Matching is case-sensitive, so "hwnd" ends
        // up here while "HWND" selects type 1.
        if (!found)
        {
            SafeMessagebox(nullptr,
                           L"module XML - 'graphicsApi' invalid. Legal: {none, composited, HWND, ZmpiGui, "
                           L"WPF-internal}\n" +
                               Filename(),
                           L"", MB_ERROR);
        }
    }
}

// --- Parameters ---

void Module_Info::RegisterParameters(tinyxml2::XMLElement* parameterSection)
{
    if (parameterSection == nullptr)
        return;

    for (auto* element = parameterSection->FirstChildElement("Parameter"); element;
         element = element->NextSiblingElement("Parameter"))
    {
        // Owned by this loop until the end of its body, where it is either handed to the
        // parameters map or deleted as a duplicate. An early exit added in between would have to
        // delete it.
        auto* parameter = new parameter_description;
        parameter->id = integerAttribute(element, "id").value_or(0);
        parameter->name = wideAttribute(element, "name");
        // Explicit metadata takes precedence and min and max are then ignored. Otherwise one bound
        // is enough, the other defaulting to 0 or 10: max="5" alone gives "0,5" and min="2" alone
        // gives "2,10". With none of the three the metadata stays empty.
        if (element->Attribute("metadata") != nullptr)
        {
            parameter->metadata = wideAttribute(element, "metadata");
        }
        else if (element->Attribute("min") != nullptr || element->Attribute("max") != nullptr)
        {
            const std::wstring minimum = element->Attribute("min") ? wideAttribute(element, "min") : L"0";
            const std::wstring maximum = element->Attribute("max") ? wideAttribute(element, "max") : L"10";
            parameter->metadata = minimum + L"," + maximum;
        }
        parameter->defaultValue = wideAttribute(element, "default");

        int32_t controller = -1;
        // An unknown automation type is reported but does not reject the parameter, which is still
        // filed with the marker value below.
        if (XmlStringToController(attribute(element, "automation"), controller))
        {
            parameter->automation = controller;
        }
        else
        {
            // No controller type known: the type byte all ones.
            parameter->automation = static_cast<int32_t>(0xFF000000u);
            std::wostringstream message;
            message << L"err. module XML file (" << Filename() << L"): pin id " << number(parameter->id)
                    << L" unknown automation type.";
            Messagebox(message);
        }

        const std::string datatypeName = attribute(element, "datatype");
        int32_t datatype = DT_FLOAT;
        // Struct and object are valid type names for pins but not for parameters, so they take the
        // error path with the unknown names and the parameter becomes an enum.
        if (XmlStringToDatatype(datatypeName, datatype) && datatype != DT_STRUCT && datatype != DT_OBJECT)
        {
            parameter->datatype = static_cast<uint8_t>(datatype);
        }
        else
        {
            parameter->datatype = DT_ENUM;
            std::wostringstream message;
            message << L"err. module XML file (" << Filename() << L"): parameter id " << number(parameter->id)
                    << L" unknown datatype '" << Utf8ToWstring(datatypeName)
                    << L"'. Valid [float, int ,string, blob, midi ,bool ,enum ,double]";
            Messagebox(message);
        }

        if (isTrue(element, "private"))
            parameter->flags |= PARAM_PRIVATE;
        if (isTrue(element, "ignorePatchChange"))
            parameter->flags |= PARAM_IGNORE_PATCH_CHANGE;
        if (isTrue(element, "isFilename"))
            parameter->flags |= PARAM_FILENAME;
        if (isTrue(element, "isPolyphonic"))
            parameter->flags |= PARAM_POLYPHONIC;
        if (isTrue(element, "isPolyphonicGate"))
            parameter->flags |= PARAM_POLYPHONIC_GATE;
        // PARAM_PERSISTANT is set by default, unlike the flags above, so it takes an exact "false"
        // to clear it; a missing attribute or other text leaves the parameter persistent.
        if (attribute(element, "persistant") == "false")
            parameter->flags &= ~PARAM_PERSISTANT;

        // This combination is reported only; neither flag is changed and the parameter is still
        // filed.
        if ((parameter->flags & PARAM_POLYPHONIC) != 0 && (parameter->flags & PARAM_IGNORE_PATCH_CHANGE) == 0)
        {
            std::wostringstream message;
            message << L"err. '" << name << L"' module XML file: pin id " << number(parameter->id)
                    << L" - Polyphonic parameters need ignorePatchChange=true";
            Messagebox(message);
        }

        // The first parameter with an id stays, since pins are resolved by id and the map holds
        // one entry per id. The test comes last, so faults in a duplicate's other attributes are
        // reported too.
        if (parameters.count(parameter->id) != 0)
        {
            std::wostringstream message;
            message << L"err. module XML file: parameter id " << number(parameter->id) << L" used twice.";
            Messagebox(message);
            delete parameter;
        }
        else
        {
            parameters[parameter->id] = parameter;
        }
    }
    // Set even if the section holds no Parameter elements: it records that the section was
    // present, not that it had content.
    parametersRead = true;
}

// --- Pin sections ---

void Module_Info::RegisterPins(tinyxml2::XMLElement* section, int32_t kind)
{
    // Chooses the map for the section's pins and marks the section as read before scanning it, so
    // an empty Audio or GUI section counts as read too. Both GUI kinds share guiPins. An unknown
    // kind passes a null map: its pins are checked and reported, then deleted.
    switch (kind)
    {
    case PIN_SECTION_AUDIO:
        audioXmlRead = true;
        ScanPinXml(section, &dspPins, kind);
        break;
    case PIN_SECTION_GUI:
    case PIN_SECTION_GUI2:
        guiXmlRead = true;
        flags |= CF_PANEL_VIEW;
        ScanPinXml(section, &guiPins, kind);
        break;
    case PIN_SECTION_CONTROLLER:
        ScanPinXml(section, &controllerPins, kind);
        break;
    default:
        ScanPinXml(section, nullptr, kind);
        break;
    }
}

// Walks the children in document order and recurses into groups, which file into the same map. The
// running index numbers pins without an id, and RegisterPin moves it when an id is given: a pin
// without id, one with id 5 and another without get 0, 5 and 6. A group restarts at 0, so its pins
// need explicit ids wherever the low numbers are already taken. Elements other than Pin and Group
// are skipped silently.
void Module_Info::ScanPinXml(tinyxml2::XMLElement* section, PinMap* pins, int32_t kind)
{
    if (section == nullptr)
        return;

    int32_t pinIndex = 0;
    for (auto* child = section->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const char* elementName = child->Name();
        if (std::strcmp(elementName, "Pin") == 0)
        {
            RegisterPin(child, pins, kind, pinIndex);
            // An id at the top of the range leaves no next index.
            if (pinIndex < std::numeric_limits<int32_t>::max())
                ++pinIndex;
        }
        else if (std::strcmp(elementName, "Group") == 0)
        {
            // A group numbers its pins from 0 of its own.
            ScanPinXml(child, pins, kind);
        }
    }
}

// Builds a pin_description2 from the attributes, works out the datatype expected by the parameter
// or host control, then creates the pin and makes the checks that need its final flags. Problems
// become diagnostics and the pin is still filed with a fallback value; the exception is an id
// already in the map, which drops the pin. pinIndex brings in the running number and returns the
// one used. The guiSide argument is the section kind.
void Module_Info::RegisterPin(tinyxml2::XMLElement* element, PinMap* pins, int32_t guiSide, int32_t& pinIndex)
{
    const int32_t line = element->GetLineNum();
    const PinAttributes attributes = readPinAttributes(element);

    if (const char* idText = attributes.id)
    {
        if (const auto value = module_xml::parseInteger(idText))
        {
            // The explicit id also moves the caller's running index, so the following pins count
            // on from it. An invalid id leaves the running number in place and the pin takes that.
            pinIndex = *value;
        }
        else
        {
            addPinXmlDiagnostic(PinXmlError, line,
                                L"pin 'id' is not a valid integer ('" + Utf8ToWstring(idText) + L"').");
        }
    }
    // Made only for a diagnostic: most pins have none.
    const auto prefix = [&pinIndex] { return L"pin id " + number(pinIndex); };

    pin_description2 record;
    record.name = Utf8ToWstring(attributes.name);
    record.defaultValue = Utf8ToWstring(attributes.defaultValue);

    const std::string direction = text(attributes.direction);
    if (direction == "out")
    {
        // An output's default is reported but kept in the record.
        record.direction = DR_OUT;
        if (!record.defaultValue.empty())
            addPinXmlDiagnostic(PinXmlWarning, line, prefix() + L": 'default' not supported on output pin.");
    }
    else
    {
        record.direction = DR_IN;
        if (!direction.empty() && direction != "in")
        {
            addPinXmlDiagnostic(PinXmlWarning, line,
                                prefix() + L": unrecognised direction '" + Utf8ToWstring(direction) +
                                    L"' (expected \"in\" or \"out\"; treated as input).");
        }
    }

    // Any kind but PIN_SECTION_AUDIO, which is 0, marks the pin as a GUI-side one, controller pins
    // included.
    record.flags = guiSide != 0 ? IO_UI_COMMUNICATION : 0;
    for (const auto* attr = element->FirstAttribute(); attr; attr = attr->Next())
    {
        const char* attrName = attr->Name();
        const char* value = attr->Value() ? attr->Value() : "";
        // Names in kPinAttributes are dealt with elsewhere in this method, so this pass sees just
        // pin flags and unknown names.
        if (findPinAttribute(attrName) != nullptr)
            continue;
        if (const PinFlagName* flag = findPinFlag(attrName))
        {
            // Only the exact text "true" sets a bit and only "false" is accepted silently as off.
            // A value such as "1" or "True" draws a warning and counts as false.
            if (std::strcmp(value, "true") == 0)
                record.flags |= flag->bit;
            else if (std::strcmp(value, "false") != 0)
            {
                addPinXmlDiagnostic(PinXmlWarning, attr->GetLineNum(),
                                    prefix() + L": attribute '" + Utf8ToWstring(attrName) +
                                        L"' should be \"true\" or \"false\", got '" + Utf8ToWstring(value) +
                                        L"' (treated as false).");
            }
        }
        else
        {
            addPinXmlDiagnostic(PinXmlWarning, attr->GetLineNum(),
                                prefix() + L": unknown attribute '" + Utf8ToWstring(attrName) + L"' (ignored).");
        }
    }

    // The mere presence of isParameter is an error, even when empty, whereas an empty automation
    // attribute is tolerated.
    if (attributes.isParameter != nullptr)
        addPinXmlDiagnostic(PinXmlError, line, prefix() + L": 'isParameter' not allowed in pin XML.");
    if (attributes.automation != nullptr && *attributes.automation != '\0')
        addPinXmlDiagnostic(PinXmlError, line, prefix() + L": 'automation' not allowed in pin XML.");

    int32_t parameterId = -1;
    const std::string parameterIdText = text(attributes.parameterId);
    if (!parameterIdText.empty())
    {
        // The strict parse serves only to report bad text. The value comes from parseLong below,
        // and the pin is treated as a parameter pin either way, so the later parameter checks
        // still run.
        if (!module_xml::parseInteger(parameterIdText.c_str()))
        {
            addPinXmlDiagnostic(PinXmlError, line,
                                prefix() + L": 'parameterId' is not a valid integer ('" +
                                    Utf8ToWstring(parameterIdText) + L"').");
        }
        parameterId = static_cast<int32_t>(c_number_text::parseLong(parameterIdText.c_str(), 10));
        record.flags |= IO_PATCH_STORE | IO_PRIVATE;
    }

    record.hostConnect = Utf8ToWstring(attributes.hostConnect);
    int32_t parameterField = 0;
    int32_t expectedDatatype = -1;
    // parameterField has a meaning only for a pin tied to a parameter or host control; on other
    // pins it is not read, and the field and expected datatype keep their neutral values 0 and -1.
    if (!record.hostConnect.empty() || !parameterIdText.empty())
    {
        const std::string fieldText = text(attributes.parameterField);
        if (!fieldText.empty())
        {
            // A leading digit selects the numeric form; anything else, including a minus sign, is
            // looked up as a field name.
            if (fieldText[0] >= '0' && fieldText[0] <= '9')
            {
                parameterField = static_cast<int32_t>(c_number_text::parseLong(fieldText.c_str(), 10));
            }
            else if (!XmlStringToParameterField(fieldText, parameterField))
            {
                addPinXmlDiagnostic(PinXmlError, line,
                                    prefix() + L": unknown parameterField '" + Utf8ToWstring(fieldText) + L"'.");
                parameterField = 0;
            }
        }

        // parameterId takes precedence: with both attributes present the hostConnect text stays in
        // the record, but the pin does not become a host control pin.
        if (parameterIdText.empty())
        {
            record.flags |= IO_HOST_CONTROL | IO_PRIVATE;
            // hostControl is used in a range test below, so HC_USER_INT0 to HC_USER_INT4 must stay
            // consecutive in the enumeration.
            const HostControls hostControl = StringToHostControl(record.hostConnect);
            if (hostControl == HC_NONE)
            {
                addPinXmlDiagnostic(PinXmlError, line,
                                    prefix() + L": unknown hostConnect '" + record.hostConnect + L"'.");
            }
            // Outputs may only feed the user-settable host controls.
            if (record.direction == DR_OUT && (hostControl < HC_USER_INT0 || hostControl > HC_USER_INT4))
            {
                addPinXmlDiagnostic(PinXmlError, line,
                                    prefix() + L": hostConnect pin wrong direction (expected direction=\"in\").");
            }
            expectedDatatype = GetHostControlDatatype(hostControl);
        }
        else
        {
            record.flags |= IO_PATCH_STORE | IO_PRIVATE;
            // Needs the Parameters section to have been read already. If the parameter is not
            // found, the expected datatype stays -1, which turns off the type comparison, and the
            // missing definition is reported near the end.
            if (const auto* parameter = getParameterById(parameterId))
            {
                // A result of -1 means the field has no fixed type of its own and takes the
                // parameter's.
                expectedDatatype = getFieldDatatype(parameterField);
                if (expectedDatatype == -1)
                    expectedDatatype = parameter->datatype;
            }
        }

        // Plug-in modules carry enum values as int.
        if (expectedDatatype == DT_ENUM && ModuleTechnology() >= 2)
            expectedDatatype = DT_INT;
    }

    // An explicit datatype is used even when it differs from the expected one, and the difference
    // is merely reported. Without the attribute the expected type is taken, and with neither the
    // record keeps its initial type.
    if (const char* datatypeText = attributes.datatype)
    {
        int32_t datatype = DT_FLOAT;
        const std::string rate = text(attributes.rate);
        if (XmlStringToDatatype(datatypeText, datatype))
        {
            record.datatype = static_cast<uint8_t>(datatype);
            if (rate == "audio")
            {
                // There is no separate name for audio: it is a float with rate="audio". The
                // default is rescaled with it, so 0.5 is stored as 5 volts. On any other datatype
                // the rate is reported and the type stays as named.
                if (datatype == DT_FLOAT)
                {
                    record.datatype = DT_AUDIO;
                    // Audio signals are held in volts: ten times the value.
                    if (!record.defaultValue.empty())
                        record.defaultValue = DoubleToString(StringToDouble(record.defaultValue) * 10.0);
                }
                else
                {
                    addPinXmlDiagnostic(PinXmlError, line,
                                        prefix() + L": rate=\"audio\" only supported on float datatype.");
                }
            }
            // The first 7 characters are the keyword and its separator, so "struct:Foo" gives the
            // type name "Foo". The minimum length of 8 ensures that at least one character follows
            // them.
            if ((datatype == DT_STRUCT || datatype == DT_OBJECT) && std::strlen(datatypeText) >= 8)
                record.typeName = datatypeText + 7;
        }
        else
        {
            record.datatype = DT_AUDIO;
            addPinXmlDiagnostic(PinXmlError, line,
                                prefix() + L": unknown datatype '" + Utf8ToWstring(datatypeText) +
                                    L"'. Valid [float, int, string, blob, midi, bool, enum, double].");
        }

        // Only field 0, the default, is compared; a pin on another field may declare its own type.
        // Audio where float is expected is rated as information, which alone opens no message box.
        if (expectedDatatype != -1 && parameterField == 0 && record.datatype != expectedDatatype)
        {
            const bool audioForFloat = expectedDatatype == DT_FLOAT && record.datatype == DT_AUDIO;
            addPinXmlDiagnostic(audioForFloat ? PinXmlInfo : PinXmlError, line,
                                prefix() + L": datatype " + number(record.datatype) +
                                    L" differs from parameter/host-control (expected " + number(expectedDatatype) +
                                    L").");
        }
    }
    else if (expectedDatatype != -1)
    {
        record.datatype = static_cast<uint8_t>(expectedDatatype);
    }

    record.metadata = Utf8ToWstring(attributes.metadata);
    record.notes = Utf8ToWstring(attributes.notes);

    // Tested before the pin is created, so there is nothing to free on return. The pin filed first
    // stays, and the caller still advances its index past this one.
    if (pins != nullptr && pins->count(pinIndex) != 0)
    {
        addPinXmlDiagnostic(PinXmlError, line, prefix() + L" used twice.");
        return;
    }

    InterfaceObject* pin = new_InterfaceObjectC(pinIndex, record);
    pin->setParameterId(parameterId);
    pin->setParameterFieldId(parameterField);

    // The remaining checks use the flags the finished pin reports rather than those put in the
    // record.
    const int32_t pinFlags = pin->GetFlags();
    const bool parameterPin = (pinFlags & IO_PATCH_STORE) != 0;
    const bool guiPin = (pinFlags & IO_UI_COMMUNICATION) != 0;

    // Private pins may go without a name. Pins with a parameterId or hostConnect were made private
    // above, so this concerns ordinary pins.
    if (record.name.empty() && (pinFlags & IO_PRIVATE) == 0)
        addPinXmlDiagnostic(PinXmlWarning, line, prefix() + L": missing 'name' attribute.");
    if (record.direction == DR_OUT && parameterPin && guiPin && !mayHaveGuiParameterOutput(id, category))
    {
        addPinXmlDiagnostic(PinXmlError, line,
                            prefix() + L": can't have isParameter (parameterId) on output GUI pin.");
    }
    if (parameterField != 0 && parameterPin && !guiPin)
        addPinXmlDiagnostic(PinXmlError, line, prefix() + L": parameterField not supported on Audio (DSP) pins.");
    // Looks in the map directly, so a pin whose parameter is declared in a later scan is reported
    // too. The pin is filed all the same and keeps the parameter id.
    if (parameterPin && parameters.count(parameterId) == 0)
    {
        addPinXmlDiagnostic(PinXmlError, line,
                            prefix() + L": references parameter " + number(parameterId) +
                                L" which is not defined in the <Parameters> section.");
    }
    if (parameterPin && (pinFlags & IO_AUTODUPLICATE) != 0)
        addPinXmlDiagnostic(PinXmlError, line, prefix() + L": can't have both 'autoDuplicate' and 'parameterId'.");

    // The map takes ownership of the pin. With a null map the pin existed only for the checks
    // above and is deleted.
    if (pins != nullptr)
        (*pins)[pinIndex] = pin;
    else
        delete pin;
}

// --- Diagnostics ---

void Module_Info::addPinXmlDiagnostic(PinXmlSeverity severity, int32_t line, std::wstring text)
{
    // Only stores the problem; nothing is shown until flushPinXmlDiagnostics runs, and the next
    // ScanXml clears whatever is still stored.
    pinXmlDiagnostics.push_back({severity, line, std::move(text)});
}

// Joins the stored diagnostics into one text in the order they were found, each as severity,
// position if known, and message. The worst severity present decides the kind of box: one error
// among several warnings makes it an error box.
void Module_Info::flushPinXmlDiagnostics()
{
    if (pinXmlDiagnostics.empty())
        return;

    std::wstring text = L"Module XML problems in '" + id + L"'\n(" + Filename() + L")\n";
    bool anyError = false;
    bool anyWarning = false;
    for (const auto& diagnostic : pinXmlDiagnostics)
    {
        text += L"\n  ";
        switch (diagnostic.severity)
        {
        case PinXmlError:
            text += L"ERROR";
            anyError = true;
            break;
        case PinXmlWarning:
            text += L"WARNING";
            anyWarning = true;
            break;
        default:
            text += L"INFO";
            break;
        }
        if (diagnostic.line > 0)
            text += L" (line " + number(diagnostic.line) + L")";
        text += L": " + diagnostic.text;
    }
    // Emptied before the box opens and whether or not one does, so a list holding nothing but
    // information entries is dropped here without being shown.
    pinXmlDiagnostics.clear();

    if (anyError)
        SafeMessagebox(nullptr, text, L"Zorvane module XML", MB_ERROR);
    else if (anyWarning)
        SafeMessagebox(nullptr, text, L"Zorvane module XML", MB_WARNING);
}
