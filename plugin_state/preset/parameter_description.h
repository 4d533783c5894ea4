#pragma once
// One "Parameter" entry of the parameter description "parameters.zv.xml", as
// both the controller and the plug-in state read it, and the table of the
// persistent ones by handle that presets are read against.
//
// Layout: root "Controller"; its first child element (of any name) holds
// "Parameters", whose "Parameter" children are read in document order.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLElement;
class XMLNode;
} // namespace tinyxml2

struct ParameterDescription
{
    std::wstring name;
    std::string hint;             // a title, '|' and a description
    int datatype = 6;             // EPlugDataType number
    int index = -1;               // position among the host parameters
    int handle = -1;
    bool isPrivate = false;       // wide text, blob, UTF-8 text and object always are
    bool persistent = true;       // attribute "persistant"
    int hostControl = -1;
    bool ignoreProgramChange = false;
    double rangeMinimum = 0.0;
    double rangeMaximum = 10.0;
    int moduleHandle = -1;
    int moduleParamId = 0;
    bool polyphonic = false;
    std::wstring enumList;        // "MetaData", read for int and wide-text parameters only
    int midiController = -1;
    std::wstring midiSysex;       // read only when "MIDI" is set
    std::vector<std::string> values;  // raw value per voice; never empty
};

// The attributes and values of one "Parameter" element. An attribute that
// does not read keeps its default. Values come from the "patch-list"
// elements, else from "val"; an element that gives none holds one zero value
// of its datatype (128 pitches for the "Voice/Pitch" host control).
ParameterDescription readParameterDescription(const tinyxml2::XMLElement& parameter);

// An int attribute as tinyxml2's QueryIntAttribute reads it, value and
// result alike (the value is left as it was when the attribute is absent or
// does not read). Plain decimal text, what every stored file holds, is read
// without the sscanf tinyxml2 runs for each: presets and the description
// hold hundreds of them.
int queryIntAttribute(const tinyxml2::XMLElement& element, const char* name, int* value);

// The most values one parameter holds (one per voice); outside text asking
// for more is cut there.
constexpr size_t kMaxVoiceValues = 128;

// Appends the values an element gives: those of its "patch-list" element
// and the siblings after it, else its "val". Appends nothing when there are none.
void readParameterValues(const tinyxml2::XMLElement& parameter, int datatype, std::vector<std::string>& values);

// A raw value of that datatype from the text of an XML attribute or element.
// Wide text is read as the writer gives it back: UTF-16 surrogate halves
// (from malformed UTF-8), which the writer pairs or drops, as they would be
// written, and no U+0000 (the decoder's stand-in for a stray byte), which XML
// cannot carry and so would cut the written text there.
std::string rawFromXmlText(int datatype, const std::string& text);

// Wide text from the UTF-8 of an XML attribute, read as above; null gives
// empty text.
std::wstring wideFromXmlText(const char* text);

// The raw bytes of a zero value of that datatype; empty for variable-size ones.
std::string zeroRawValue(int datatype);

// Whether values of that datatype carry their own size (wide text, blob, UTF-8 text).
bool isVariableSizeDatatype(int datatype);

// The "Parameters" element of a parameter description, or null.
const tinyxml2::XMLElement* describedParameters(const tinyxml2::XMLNode& document);

// One persistent parameter of the description, as presets are read against it.
struct paramInfo
{
    std::vector<std::string> defaultRaw;  // voice 0 first
    int ValueType = 6;
    double RangeMinimum = 0.0;
    double RangeMaximum = 10.0;
    std::wstring metaData;
    bool isPrivate = false;
    bool ignoreProgramChange = false;
    int HostControl = -1;
    int index = -1;
    int MIDI = -1;
    std::wstring MIDI_SYSEX;

    bool operator==(const paramInfo&) const = default;
};

// Fills table with every persistent "Parameter" child of `parameters` whose
// handle is not -1; a later entry of a handle replaces the earlier one, and
// ValueType 0 is kept as int (8). Null adds nothing.
void init(std::map<int, paramInfo>& table, const tinyxml2::XMLNode* parameters);

// A "ChildController" entry of the description: the module type that makes
// the controller, its handle, and its pins' defaults in document order.
struct DescribedChildController
{
    struct Pin
    {
        int index = -1;
        int type = 0;
        std::string defaultText;
    };
    std::string type;
    int handle = 0;
    std::vector<Pin> pins;
};

// A parameter description's text as read: every "Parameter" entry in
// document order, the table of the persistent ones (as init() makes it) and
// the child controllers. Text that is not well-formed XML reads as empty.
struct ReadParameterDescription
{
    std::vector<ParameterDescription> parameters;
    std::map<int, paramInfo> table;
    std::vector<DescribedChildController> childControllers;
};

// The text read once per process and shared: every instance reads the same
// embedded description, so a further one (and the state manager after the
// controller of the same instance) takes what the first read. Another text
// is read anew and replaces the shared one. The result is never written to.
// Any thread; allocates.
std::shared_ptr<const ReadParameterDescription> sharedParameterDescription(const std::string& text);
