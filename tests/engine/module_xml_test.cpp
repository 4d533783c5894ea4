// Reading Plugin elements: attributes, parameters, sections and the messages
// raised on the way.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/module_factory.h"
#include "engine/module_info.h"
#include "message_capture.h"
#include "module_xml_probe.h"
#include "tools/test_support/case_names.h"

namespace
{
// --- Switches of the Plugin element ---

struct SwitchCase
{
    std::string name;
    // Raw XML, pasted into the Plugin element after its id.
    const char* attributes;
    // Bits added to what the description started with, not the whole flag word.
    int32_t flags;         // module flags after reading
    int32_t instanceFlags; // of a plug-in description
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

class PluginSwitches : public ::testing::TestWithParam<SwitchCase>
{
};

// Reads one element into two kinds of description. Both take the module flags, while instance
// flags are kept by the plug-in description. No row may raise a message, not even the one with
// values that are not understood.
TEST_P(PluginSwitches, SetFlagsOnlyFromExactlyTrue)
{
    const SwitchCase& c = GetParam();
    const std::string text = std::string("<Plugin id=\"M\" ") + c.attributes + " />";

    // Set up before the XML is read, so that whatever reading raises is caught.
    MessageCapture messages;
    XmlText xml(text.c_str());
    ASSERT_TRUE(xml.parsed());

    Module_Info3_internal plugin(L"M");
    // A plug-in description starts with flags of its own, so the row's bits are compared on top of
    // them; the built-in one starts from 0 and is compared exactly.
    const int32_t initial = plugin.GetFlags();
    plugin.ScanXml(xml.plugin());
    EXPECT_EQ(plugin.GetFlags(), initial | c.flags);
    EXPECT_EQ(plugin.getInstanceFlags(), c.instanceFlags);

    // A built-in description has no instance flags to set.
    Module_Info builtIn(std::wstring(L"M"));
    builtIn.ScanXml(xml.plugin());
    EXPECT_EQ(builtIn.GetFlags(), c.flags);
    EXPECT_TRUE(messages.messages().empty());
}

// The polyphonicSource switch sets bits in both words, and its 0x24 already contains the 0x4 of
// polyphonic, so the values are joined with OR and not added: all switches together give
// 0x4100866. Values such as "True", "1" and "yes" count as not set.
const SwitchCase kSwitchCases[] = {
    {"none", "", 0, 0},
    {"polyphonicSource", "polyphonicSource=\"true\"", CF_POLYPHONIC_SOURCE, 0x24},
    {"alwaysExport", "alwaysExport=\"true\"", CF_ALWAYS_EXPORT, 0},
    {"shellPlugin", "shellPlugin=\"true\"", CF_SHELL_PLUGIN, 0},
    {"polyphonicAggregator", "polyphonicAggregator=\"true\"", 0, 0x40},
    {"polyphonic", "polyphonic=\"true\"", 0, 0x4},
    {"cloned", "cloned=\"true\"", 0, 0x4100000},
    {"voiceMonitorIgnore", "voiceMonitorIgnore=\"true\"", 0, 0x2},
    {"simdOverwritesBufferEnd", "simdOverwritesBufferEnd=\"true\"", 0, 0x800},
    {"capital_True_sets_nothing", "simdOverwritesBufferEnd=\"True\" polyphonic=\"1\" alwaysExport=\"yes\"", 0, 0},
    {"all_together",
     "polyphonicSource=\"true\" alwaysExport=\"true\" shellPlugin=\"true\" polyphonicAggregator=\"true\" "
     "polyphonic=\"true\" cloned=\"true\" voiceMonitorIgnore=\"true\" simdOverwritesBufferEnd=\"true\"",
     CF_POLYPHONIC_SOURCE | CF_ALWAYS_EXPORT | CF_SHELL_PLUGIN, 0x24 | 0x40 | 0x4 | 0x4100000 | 0x2 | 0x800},
};

INSTANTIATE_TEST_SUITE_P(Attributes, PluginSwitches, ::testing::ValuesIn(kSwitchCases), caseName<SwitchCase>);

TEST(PluginAttributes, FlagsReplaceWhenAnInteger)
{
    XmlText xml(R"(<Plugin id="M" flags="4096" alwaysExport="true" />)");
    Module_Info info(std::wstring(L"M"));
    // Bits set beforehand must vanish when a numeric flags attribute is read: the result has 4096
    // and no trace of 0x7.
    info.SetFlags(0x7);
    info.ScanXml(xml.plugin());
    // The switch survives the replacement, so flags has to be read before the switches are
    // applied.
    EXPECT_EQ(info.GetFlags(), 4096 | CF_ALWAYS_EXPORT);

    // Text that is not an integer leaves the flags alone, and the missing alwaysExport does not
    // clear the bit set by the earlier element.
    XmlText notANumber(R"(<Plugin id="M" flags="lots" />)");
    info.ScanXml(notANumber.plugin());
    EXPECT_EQ(info.GetFlags(), 4096 | CF_ALWAYS_EXPORT);
}

// Shows the fallbacks in turn: a missing id is replaced by a placeholder, and a missing name by
// the id, whatever that has become.
TEST(PluginAttributes, BlankIdAndNameAndReplacedTexts)
{
    XmlText blank("<Plugin />");
    Module_Info3_internal info(L"");
    info.ScanXml(blank.plugin());
    EXPECT_EQ(info.UniqueId(), L"<!!!BLANK-ID!!!>");
    EXPECT_EQ(info.GetName(), L"<!!!BLANK-ID!!!>");

    XmlText first(R"(<Plugin id="Delay" category="Modifiers" helpUrl="delay.htm" />)");
    info.ScanXml(first.plugin());
    EXPECT_EQ(info.UniqueId(), L"Delay");
    EXPECT_EQ(info.GetName(), L"Delay");
    EXPECT_EQ(info.GetGroupName(), L"Modifiers");
    EXPECT_EQ(info.GetHelpUrl(), L"delay.htm");

    // A second description of the same module replaces all four texts.
    XmlText second(R"(<Plugin id="Delay" name="Echo &amp; Delay" />)");
    info.ScanXml(second.plugin());
    EXPECT_EQ(info.GetName(), L"Echo & Delay");
    // The second element has no category or help address, so both become empty. Texts are replaced
    // as a set, unlike flags, which keep their value when the attribute is absent.
    EXPECT_EQ(info.GetGroupName(), L"");
    EXPECT_EQ(info.GetHelpUrl(), L"");
}

// The old attribute causes a plain message and nothing else: the HWND value is not applied and the
// window type stays 0.
TEST(PluginAttributes, ObsoleteWindowTypeIsMentioned)
{
    MessageCapture messages;
    XmlText xml(R"(<Plugin id="M" windowType="HWND" />)");
    Module_Info3_internal info(L"M");
    info.ScanXml(xml.plugin());
    const auto got = messages.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, L"XML: 'windowType' obsolete. Use 'graphicsApi'");
    EXPECT_EQ(got[0].caption, L"");
    EXPECT_EQ(got[0].type, MB_PLAIN);
    EXPECT_EQ(info.getWindowType(), 0);
}

// --- graphicsApi ---

struct GraphicsApiCase
{
    std::string name;
    const char* xml;
    // The value -1 marks rows in which the window type is not touched.
    int32_t windowType;
    bool reported;
    friend void PrintTo(const GraphicsApiCase& c, std::ostream* os) { *os << c.name; }
};

class GraphicsApi : public ::testing::TestWithParam<GraphicsApiCase>
{
};

// Each row uses a fresh description, so a name that selects nothing shows up as window type 0. The
// row also states whether an invalid name must be reported.
TEST_P(GraphicsApi, SelectsTheWindowType)
{
    const GraphicsApiCase& c = GetParam();
    MessageCapture messages;
    XmlText xml(c.xml);
    ASSERT_TRUE(xml.parsed());

    Module_Info3_internal info(L"M");
    info.ScanXml(xml.plugin());
    // -1: left as it was, 0 for a new description (kept values: below).
    EXPECT_EQ(info.getWindowType(), c.windowType == -1 ? 0 : c.windowType);
    // Window type 6 is the one for which the GUI object counts as visible; every other type tested
    // here answers non-visible.
    EXPECT_EQ(info.gui_object_non_visible(), info.getWindowType() != 6);

    const auto got = messages.messages();
    if (c.reported)
    {
        ASSERT_EQ(got.size(), 1u);
        // The message ends with the file name on its own line. Its list of legal names is shorter
        // than what is accepted: VSTGUI, for example, selects type 5 without a report.
        EXPECT_EQ(got[0].text, L"module XML - 'graphicsApi' invalid. Legal: {none, composited, HWND, ZmpiGui, "
                               L"WPF-internal}\nZorvane.exe");
        EXPECT_EQ(got[0].type, MB_ERROR);
    }
    else
    {
        EXPECT_TRUE(got.empty());
    }
}

// Names are compared with their case, so "zmpigui" is reported while "ZmpiGui" gives 6. A name on
// the Plugin element serves as a fallback for a GUI element that has none: HWND gives 1 there, but
// loses to a VSTGUI on the GUI element, which gives 5. Without a GUI element the name is not used
// at all.
const GraphicsApiCase kGraphicsApiCases[] = {
    {"empty", R"(<Plugin id="M"><GUI graphicsApi="" /></Plugin>)", 0, false},
    {"absent", R"(<Plugin id="M"><GUI /></Plugin>)", 0, false},
    {"none", R"(<Plugin id="M"><GUI graphicsApi="none" /></Plugin>)", 0, false},
    {"ZmpiUi", R"(<Plugin id="M"><GUI graphicsApi="ZmpiUi" /></Plugin>)", 6, false},
    {"ZmpiGui", R"(<Plugin id="M"><GUI graphicsApi="ZmpiGui" /></Plugin>)", 6, false},
    {"composited", R"(<Plugin id="M"><GUI graphicsApi="composited" /></Plugin>)", 2, false},
    {"HWND", R"(<Plugin id="M"><GUI graphicsApi="HWND" /></Plugin>)", 1, false},
    {"VSTGUI", R"(<Plugin id="M"><GUI graphicsApi="VSTGUI" /></Plugin>)", 5, false},
    {"WPF_internal", R"(<Plugin id="M"><GUI graphicsApi="WPF-internal" /></Plugin>)", 4, false},
    {"Brassel", R"(<Plugin id="M"><GUI graphicsApi="Brassel" /></Plugin>)", 7, false},
    {"wrong_case_reported", R"(<Plugin id="M"><GUI graphicsApi="zmpigui" /></Plugin>)", -1, true},
    {"plugin_level_name_when_gui_has_none", R"(<Plugin id="M" graphicsApi="HWND"><GUI /></Plugin>)", 1, false},
    {"gui_level_name_wins", R"(<Plugin id="M" graphicsApi="HWND"><GUI graphicsApi="VSTGUI" /></Plugin>)", 5,
     false},
    {"no_gui_element_leaves_it", R"(<Plugin id="M" graphicsApi="ZmpiGui" />)", -1, false},
};

INSTANTIATE_TEST_SUITE_P(Names, GraphicsApi, ::testing::ValuesIn(kGraphicsApiCases), caseName<GraphicsApiCase>);

// Reads three elements into the same description, so that type 6 from the first one can show
// whether a later one changes it.
TEST(GraphicsApiKeeps, AnEarlierWindowTypeOnAnUnknownNameOrNoGui)
{
    MessageCapture messages;
    Module_Info3_internal info(L"M");
    XmlText first(R"(<Plugin id="M"><GUI graphicsApi="ZmpiGui" /></Plugin>)");
    info.ScanXml(first.plugin());
    ASSERT_EQ(info.getWindowType(), 6);

    // Even "none" does not reset the type here, because without a GUI element the attribute is not
    // looked at.
    XmlText noGui(R"(<Plugin id="M" graphicsApi="none" />)");
    info.ScanXml(noGui.plugin());
    EXPECT_EQ(info.getWindowType(), 6);

    // A second GUI section is refused, but its name is still looked up.
    XmlText unknown(R"(<Plugin id="M"><GUI graphicsApi="Cocoa" /></Plugin>)");
    info.ScanXml(unknown.plugin());
    EXPECT_EQ(info.getWindowType(), 6);
    // Both messages come from the last element: one for the refused section, one for the unknown
    // name.
    EXPECT_EQ(messages.messages().size(), 2u);
}

// --- Parameters ---

struct ParameterCase
{
    std::string name;
    const char* attributes;
    // The type expected after reading, which for a refused name is the one a new parameter starts
    // with.
    uint8_t datatype;
    std::wstring metadata;
    int32_t flags;
    int32_t automation;
    // The complete list in the order raised; an empty one means that reading must be silent.
    std::vector<std::wstring> messages;
    friend void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.name; }
};

class ModuleParameters : public ::testing::TestWithParam<ParameterCase>
{
};

// Each row describes the attributes of one parameter, always with id 3. The module's name is set
// apart from its id because some messages quote the name and others the file.
TEST_P(ModuleParameters, ReadAttributes)
{
    const ParameterCase& c = GetParam();
    const std::string text =
        std::string("<Plugin id=\"M\" name=\"Mod\"><Parameters><Parameter id=\"3\" ") + c.attributes +
        " /></Parameters></Plugin>";
    MessageCapture messages;
    XmlText xml(text.c_str());
    ASSERT_TRUE(xml.parsed());

    Module_Info info(std::wstring(L"M"));
    info.ScanXml(xml.plugin());
    // The section counts as read even when an attribute in it was refused.
    EXPECT_TRUE(info.parametersSectionRead());
    const parameter_description* p = info.getParameterById(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, 3);
    EXPECT_EQ(p->datatype, c.datatype);
    EXPECT_EQ(p->metadata, c.metadata);
    EXPECT_EQ(p->flags, c.flags);
    EXPECT_EQ(p->automation, c.automation);
    EXPECT_EQ(messages.texts(), c.messages);
}

constexpr int32_t kPersistant = PARAM_PERSISTANT;

// A missing limit is filled in, so min -1 alone gives "-1,10" and max 5 alone gives "0,5", but a
// metadata attribute wins even when it is empty. Without a datatype the parameter becomes a float,
// whereas a refused datatype leaves the enum it was created with. Persistence is on unless the
// value is exactly "false". An unknown automation name gives 0xFF000000, not the -1 that stands
// for none. A polyphonic parameter without ignorePatchChange is reported but still gets its flag.
const ParameterCase kParameterCases[] = {
    {"defaults", "", DT_FLOAT, L"", kPersistant, -1, {}},
    {"min_only", "min=\"-1\"", DT_FLOAT, L"-1,10", kPersistant, -1, {}},
    {"max_only", "max=\"5\"", DT_FLOAT, L"0,5", kPersistant, -1, {}},
    {"min_and_max", "min=\"2\" max=\"3\"", DT_FLOAT, L"2,3", kPersistant, -1, {}},
    {"empty_metadata_wins", "metadata=\"\" min=\"1\"", DT_FLOAT, L"", kPersistant, -1, {}},
    {"metadata", "metadata=\"A=1,B=2\" datatype=\"enum\"", DT_ENUM, L"A=1,B=2", kPersistant, -1, {}},
    {"datatype_int", "datatype=\"int\"", DT_INT, L"", kPersistant, -1, {}},
    {"datatype_blob", "datatype=\"blob\"", DT_BLOB, L"", kPersistant, -1, {}},
    {"object_refused",
     "datatype=\"blob2\"",
     DT_ENUM,
     L"",
     kPersistant,
     -1,
     {L"err. module XML file (Zorvane.exe): parameter id 3 unknown datatype 'blob2'. Valid [float, int ,string, "
      L"blob, midi ,bool ,enum ,double]"}},
    {"struct_refused",
     "datatype=\"struct:Foo\"",
     DT_ENUM,
     L"",
     kPersistant,
     -1,
     {L"err. module XML file (Zorvane.exe): parameter id 3 unknown datatype 'struct:Foo'. Valid [float, int ,"
      L"string, blob, midi ,bool ,enum ,double]"}},
    {"switches",
     "private=\"true\" ignorePatchChange=\"true\" isFilename=\"true\" isPolyphonicGate=\"true\"",
     DT_FLOAT,
     L"",
     kPersistant | PARAM_PRIVATE | PARAM_IGNORE_PATCH_CHANGE | PARAM_FILENAME | PARAM_POLYPHONIC_GATE,
     -1,
     {}},
    {"not_persistant", "persistant=\"false\"", DT_FLOAT, L"", 0, -1, {}},
    {"persistant_other_value_keeps_it", "persistant=\"no\"", DT_FLOAT, L"", kPersistant, -1, {}},
    {"polyphonic_with_ignorePatchChange", "isPolyphonic=\"true\" ignorePatchChange=\"true\"", DT_FLOAT, L"",
     kPersistant | PARAM_POLYPHONIC | PARAM_IGNORE_PATCH_CHANGE, -1, {}},
    {"polyphonic_without_ignorePatchChange",
     "isPolyphonic=\"true\"",
     DT_FLOAT,
     L"",
     kPersistant | PARAM_POLYPHONIC,
     -1,
     {L"err. 'Mod' module XML file: pin id 3 - Polyphonic parameters need ignorePatchChange=true"}},
    {"known_automation", "automation=\"NRPN\"", DT_FLOAT, L"", kPersistant, 4, {}},
    {"unknown_automation",
     "automation=\"Breath\"",
     DT_FLOAT,
     L"",
     kPersistant,
     static_cast<int32_t>(0xFF000000u),
     {L"err. module XML file (Zorvane.exe): pin id 3 unknown automation type."}},
};

INSTANTIATE_TEST_SUITE_P(Attributes, ModuleParameters, ::testing::ValuesIn(kParameterCases),
                         caseName<ParameterCase>);

// A missing id and the unreadable id "x" are both taken as 0, so "Second" and "Third" clash with
// "First". Each is reported and dropped, and reading goes on with the next element, which is why
// "Fourth" is still filed.
TEST(ModuleParametersList, KeepsTheFirstOfARepeatedId)
{
    MessageCapture messages;
    XmlText xml(R"(<Plugin id="M"><Parameters>
<Parameter id="0" name="First" default="1" />
<Parameter name="Second" />
<Parameter id="x" name="Third" />
<Parameter id="2" name="Fourth" datatype="int" />
</Parameters></Plugin>)");
    Module_Info info(std::wstring(L"M"));
    info.ScanXml(xml.plugin());
    // Four elements leave two parameters, with ids 0 and 2.
    ASSERT_EQ(info.getParameters().size(), 2u);
    EXPECT_EQ(info.getParameterById(0)->name, L"First");
    EXPECT_EQ(info.getParameterById(0)->defaultValue, L"1");
    // Positions count the filed parameters, so id 2 is at position 1. A position outside the range
    // gives null.
    EXPECT_EQ(info.getParameterByPosition(1)->name, L"Fourth");
    EXPECT_EQ(info.getParameterByPosition(2), nullptr);
    EXPECT_EQ(info.getParameterByPosition(-1), nullptr);
    const std::vector<std::wstring> expected = {L"err. module XML file: parameter id 0 used twice.",
                                                L"err. module XML file: parameter id 0 used twice."};
    EXPECT_EQ(messages.texts(), expected);
}

// --- Sections ---

TEST(PinSections, AudioGuiAndControllerSections)
{
    MessageCapture messages;
    // None of the pins has an id. Numbering starts at 0 in every section, so the three pins do not
    // collide although they share index 0.
    XmlText xml(R"(<Plugin id="M">
<Audio latency="32"><Pin name="In" datatype="float" rate="audio" /></Audio>
<GUI><Pin name="Zoom" datatype="float" /></GUI>
<Controller><Pin name="Ctl" datatype="int" /></Controller>
<PatchPoints>
<PatchPoint pinId="1" center="10,20" radius="5" />
<PatchPoint pinId="2" center="30" />
<PatchPoint />
</PatchPoints>
</Plugin>)");
    Module_Info3_internal info(L"M");
    info.ScanXml(xml.plugin());

    EXPECT_EQ(info.getLatency(), 32);
    EXPECT_TRUE(info.audioSectionRead());
    EXPECT_TRUE(info.guiSectionRead());
    EXPECT_TRUE(info.dspPinsComplete());
    EXPECT_TRUE(info.guiPinsComplete());
    // The GUI section puts the module on the panel view as well as the structure view, since
    // neither display attribute is given.
    EXPECT_EQ(info.GetFlags() & (CF_PANEL_VIEW | CF_STRUCTURE_VIEW), CF_PANEL_VIEW | CF_STRUCTURE_VIEW);
    ASSERT_EQ(info.getDspPins().size(), 1u);
    ASSERT_EQ(info.getGuiPins().size(), 1u);
    ASSERT_EQ(info.getControllerPins().size(), 1u);
    EXPECT_FALSE(info.getPinDescriptionById(0)->isUiPlug());
    EXPECT_TRUE(info.getGuiPinDescriptionById(0)->isUiPlug());
    // Controller pins are GUI-side pins.
    EXPECT_TRUE(info.getControllerPins().at(0)->isUiPlug());

    // A patch point is filed even when it has no attributes at all.
    ASSERT_EQ(info.getPatchPoints().size(), 3u);
    auto point = info.getPatchPoints().begin();
    EXPECT_EQ((std::vector<int32_t>{point->pinId, point->centerX, point->centerY, point->radius}),
              (std::vector<int32_t>{1, 10, 20, 5}));
    ++point;
    // A center needs both numbers: "30" alone leaves 0,0 and not 30,0. The missing radius is 0 as
    // well.
    EXPECT_EQ((std::vector<int32_t>{point->pinId, point->centerX, point->centerY, point->radius}),
              (std::vector<int32_t>{2, 0, 0, 0}));
    EXPECT_TRUE(messages.messages().empty());
}

// The rule is kept per section and lasts as long as the description, so it also holds across
// separate ScanXml calls. A refused section is skipped as a whole: neither its latency nor its
// pins get through.
TEST(PinSections, SecondAudioOrGuiSectionIsRefused)
{
    MessageCapture messages;
    Module_Info3_internal info(L"M");
    XmlText first(R"(<Plugin id="M"><Audio latency="4"><Pin name="a" datatype="float" /></Audio>
<GUI><Pin name="g" datatype="float" /></GUI><Controller><Pin name="c" /></Controller></Plugin>)");
    info.ScanXml(first.plugin());
    ASSERT_TRUE(messages.messages().empty());

    // Differs from the first text in every value that could leak through. The controller pin has
    // id 1 because index 0 is already taken by the first text's pin and this section is read
    // again.
    XmlText second(R"(<Plugin id="M"><Audio latency="99"><Pin name="b" datatype="int" /><Pin name="c" /></Audio>
<GUI><Pin name="h" /></GUI><Controller><Pin id="1" name="d" /></Controller></Plugin>)");
    info.ScanXml(second.plugin());

    // Would be 99 if the refused section's attributes were still applied.
    EXPECT_EQ(info.getLatency(), 4);
    ASSERT_EQ(info.getDspPins().size(), 1u);
    EXPECT_EQ(info.getPinDescriptionById(0)->GetName(), L"a");
    EXPECT_EQ(info.getGuiPins().size(), 1u);
    // Controller pins are read again on every call.
    EXPECT_EQ(info.getControllerPins().size(), 2u);

    const auto got = messages.messages();
    // One message each for the Audio and the GUI section; the Controller section raises none.
    ASSERT_EQ(got.size(), 2u);
    for (const auto& m : got)
    {
        EXPECT_EQ(m.text, L"Module FOUND TWICE!, only one loaded\nZorvane.exe");
        EXPECT_EQ(m.type, MB_ERROR);
    }
}

TEST(PinSections, DisplayAttributesOfTheGuiSection)
{
    struct Row
    {
        const char* xml;
        int32_t views;
    };
    // Only the exact value "false" takes a view away, so "no" leaves both. The description starts
    // on the structure view, so DisplayOnStructure="false" has to clear a bit that is already set
    // and not merely avoid setting it.
    const Row rows[] = {
        {R"(<Plugin id="M"><GUI DisplayOnPanel="false" /></Plugin>)", CF_STRUCTURE_VIEW},
        {R"(<Plugin id="M"><GUI DisplayOnStructure="false" /></Plugin>)", CF_PANEL_VIEW},
        {R"(<Plugin id="M"><GUI DisplayOnPanel="no" /></Plugin>)", CF_PANEL_VIEW | CF_STRUCTURE_VIEW},
        // An Audio section puts the module on the structure view whatever the GUI says.
        {R"(<Plugin id="M"><Audio /><GUI DisplayOnStructure="false" /></Plugin>)", CF_PANEL_VIEW | CF_STRUCTURE_VIEW},
    };
    for (const auto& row : rows)
    {
        XmlText xml(row.xml);
        Module_Info3_internal info(L"M");
        info.ScanXml(xml.plugin());
        EXPECT_EQ(info.GetFlags() & (CF_PANEL_VIEW | CF_STRUCTURE_VIEW), row.views) << row.xml;
    }
}

// --- Showing pin diagnostics ---

TEST(PinDiagnosticsMessage, OneMessagePerPluginWithTheWorstSeverity)
{
    // A row holds the pins of one Audio section and the single message expected for them. Problems
    // are collected while the pins are read and shown together at the end, so that a faulty module
    // does not open a box for each pin.
    struct Row
    {
        const char* name;
        const char* pins;
        int32_t expectedType; // -1: nothing shown
        std::wstring expectedText;
    };
    const Row rows[] = {
        {"info_only", R"(<Pin name="g" hostConnect="Voice/Gate" datatype="float" rate="audio" />)", -1, L""},
        {"info_and_warning",
         R"(<Pin name="g" hostConnect="Voice/Gate" datatype="float" rate="audio" />
<Pin datatype="float" />)",
         MB_WARNING,
         L"Module XML problems in 'M'\n(Zorvane.exe)\n\n"
         L"  INFO (line 2): pin id 0: datatype 5 differs from parameter/host-control (expected 6).\n"
         L"  WARNING (line 3): pin id 1: missing 'name' attribute."},
        {"error_and_warning",
         R"(<Pin name="a" datatype="complex"
colour="blue" />)",
         MB_ERROR,
         L"Module XML problems in 'M'\n(Zorvane.exe)\n\n"
         L"  WARNING (line 3): pin id 0: unknown attribute 'colour' (ignored).\n"
         L"  ERROR (line 2): pin id 0: unknown datatype 'complex'. Valid [float, int, string, blob, midi, bool, "
         L"enum, double]."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        MessageCapture messages;
        const std::string text = std::string("<Plugin id=\"M\"><Audio>\n") + row.pins + "\n</Audio></Plugin>";
        XmlText xml(text.c_str());
        ASSERT_TRUE(xml.parsed());
        Module_Info info(std::wstring(L"M"));
        info.ScanXml(xml.plugin());
        // ScanXml shows and clears the collection itself. It is empty afterwards even when nothing
        // was shown, so notes cannot turn up in a later message.
        EXPECT_TRUE(info.pinXmlDiagnosticsPending().empty());

        const auto got = messages.messages();
        // Rows marked -1 must stay silent, and there is no message to compare further.
        if (row.expectedType < 0)
        {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, row.expectedText);
        EXPECT_EQ(got[0].caption, L"Zorvane module XML");
        EXPECT_EQ(got[0].type, row.expectedType);
    }
}

TEST(PinDiagnosticsMessage, LineOmittedWhenUnknown)
{
    MessageCapture messages;
    Module_Info info(std::wstring(L"M"));
    info.addPinXmlDiagnostic(Module_Info::PinXmlWarning, 0, L"first");
    info.addPinXmlDiagnostic(Module_Info::PinXmlInfo, -3, L"second");
    // Needed here because the entries were added directly and no ScanXml call follows to show
    // them.
    info.flushPinXmlDiagnostics();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, L"Module XML problems in 'M'\n(Zorvane.exe)\n\n  WARNING: first\n  INFO: second");
    EXPECT_TRUE(info.pinXmlDiagnosticsPending().empty());
}

// --- Compiled-in module XML ---

ZvModule* noModule()
{
    // No instance is needed: the pins come from the XML text, and the factory serves as an address
    // to pass in and compare.
    return nullptr;
}

// Errors in the text surface in the description's constructor or while it is being registered;
// either way the registry must refuse it and stay empty. The parser's error name goes into the
// message, followed by the line if there is one.
TEST(CompiledInXml, MalformedTextIsReportedWithItsLineAndDiscarded)
{
    struct Row
    {
        const char* name;
        const char* xml;
        std::wstring message; // empty: none
    };
    const Row rows[] = {
        {"mismatched_element", "<PluginList>\n<Plugin id=\"A\">\n</PluginList>",
         L"Module XML Error: [Zorvane.exe]XML_ERROR_MISMATCHED_ELEMENT. (line 2)"},
        {"unclosed_attribute", "<Plugin id=\"A\n", L"Module XML Error: [Zorvane.exe]XML_ERROR_PARSING_ATTRIBUTE. (line 1)"},
        {"empty_text", "", L"Module XML Error: [Zorvane.exe]XML_ERROR_EMPTY_DOCUMENT."},
        {"null_text", nullptr, L"Module XML Error: [Zorvane.exe]XML_ERROR_EMPTY_DOCUMENT."},
        {"no_plugin_element", "<PluginList><Module id=\"A\" /></PluginList>", L""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        MessageCapture messages;
        CModuleFactory registry;
        // The test keeps no pointer to the new description, so a refused one is left to the
        // registry.
        EXPECT_FALSE(registry.RegisterModule(new Module_Info(&noModule, row.xml)));
        EXPECT_TRUE(registry.moduleList().empty());
        if (row.message.empty())
        {
            EXPECT_TRUE(messages.messages().empty());
        }
        else
        {
            ASSERT_EQ(messages.messages().size(), 1u);
            EXPECT_EQ(messages.messages()[0].text, row.message);
            EXPECT_EQ(messages.messages()[0].type, MB_ERROR);
        }
    }
}

// The Plugin element may be the root or stand inside a PluginList. From a list the first entry is
// taken and the others are passed over without a message, so one text describes one module.
TEST(CompiledInXml, ReadsTheFirstPluginOfAListOrABarePlugin)
{
    MessageCapture messages;
    Module_Info listed(&noModule, R"(<PluginList>
<Plugin id="First"><Audio><Pin name="a" datatype="int" default="3" /></Audio></Plugin>
<Plugin id="Second" />
</PluginList>)");
    EXPECT_EQ(listed.UniqueId(), L"First");
    // The factory passed with the text is kept for building instances later, although it played no
    // part in finding the pins.
    EXPECT_EQ(listed.getDspFactory(), &noModule);
    ASSERT_NE(listed.getPinDescriptionById(0), nullptr);
    EXPECT_EQ(listed.getPinDescriptionById(0)->GetDefaultVal(), L"3");
    // Pins come from the XML, not from an instance.
    EXPECT_EQ(listed.GetFlags() & CF_LISTS_OWN_PINS, 0);

    // With the Plugin element as root and a name attribute present, the name no longer falls back
    // to the id.
    Module_Info bare(&noModule, R"(<Plugin id="Bare" name="Bare One" />)");
    EXPECT_EQ(bare.UniqueId(), L"Bare");
    EXPECT_EQ(bare.GetName(), L"Bare One");
    EXPECT_TRUE(messages.messages().empty());
}
} // namespace
