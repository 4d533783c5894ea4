// Reading Pin elements of module XML: the checks and their diagnostics, and
// the pin descriptions that come out.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/host_controls.h"
#include "engine/module_info.h"
#include "module_xml_probe.h"
#include "tools/test_support/case_names.h"

namespace
{
using Severity = Module_Info::PinXmlSeverity;
constexpr Severity E = Module_Info::PinXmlError;
constexpr Severity W = Module_Info::PinXmlWarning;
constexpr Severity I = Module_Info::PinXmlInfo;

// One message that must come out, compared member by member with what the module info collected.
struct Expected
{
    // The same mismatch can differ in severity: an audio pin on a float host control is
    // information, while a bool pin on it is an error.
    Severity severity;
    // Counts from 1 at the first line of the XML string. A bad flag value or an unknown attribute
    // is reported on the attribute's own line, which may lie below the start of its Pin element.
    int32_t line;
    std::wstring text;
};

struct PinsAt
{
    int32_t index;
    std::wstring name;
};

// The members with defaults may be left out at the end of a row, which then means no pin check,
// the module id M and no category.
struct DiagnosticCase
{
    std::string name;
    const char* xml; // a Plugin element; its first line is line 1
    // Listed in the order in which they are reported. One pin can give several: an unknown
    // hostConnect on an output is reported as unknown and again for its direction, and an unknown
    // datatype falls back to audio, so that it is then compared with the host control as datatype
    // 5.
    std::vector<Expected> diagnostics;
    // Empty means that the pins are not checked, not that none are expected.
    std::vector<PinsAt> audioPins = {};
    // The id and the category are passed to read apart from the XML, and one check depends on
    // them: a parameter-bound output pin on the GUI side is an error for module M, but not for the
    // id Slider or the category Debug.
    std::wstring moduleId = L"M";
    std::wstring category = L"";
    // gtest finds this through argument-dependent lookup and prints the case name in its output
    // instead of the raw bytes.
    friend void PrintTo(const DiagnosticCase& c, std::ostream* os) { *os << c.name; }
};

class RegisterPinDiagnostics : public ::testing::TestWithParam<DiagnosticCase>
{
};

// Reads the pins of one XML fragment and compares the pending diagnostics in number, order and
// content. Where a row lists pins, their number must match too, so a pin that was wrongly kept or
// dropped shows.
TEST_P(RegisterPinDiagnostics, ReportsEachProblemWithItsSeverityLineAndText)
{
    const DiagnosticCase& c = GetParam();
    XmlText xml(c.xml);
    // Stops on a row with broken XML, which could otherwise pass for a module without problems.
    ASSERT_TRUE(xml.parsed());

    // The module id of the case goes to read below and not to this constructor.
    PinProbe<Module_Info> info(std::wstring(L"unused"));
    info.read(xml.plugin(), c.moduleId, c.category);

    const auto& got = info.pinXmlDiagnosticsPending();
    // Must end the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(got.size(), c.diagnostics.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].severity, c.diagnostics[i].severity) << i;
        EXPECT_EQ(got[i].line, c.diagnostics[i].line) << i;
        EXPECT_EQ(got[i].text, c.diagnostics[i].text) << i;
    }

    if (!c.audioPins.empty())
    {
        ASSERT_EQ(info.getDspPins().size(), c.audioPins.size());
        for (const auto& pin : c.audioPins)
        {
            // Looked up by index and not by position, since explicit ids can leave gaps.
            const InterfaceObject* d = info.getPinDescriptionById(pin.index);
            ASSERT_NE(d, nullptr) << pin.index;
            EXPECT_EQ(d->GetName(), pin.name);
            // The description carries its index as well, and it has to agree with the key under
            // which the pin is filed.
            EXPECT_EQ(d->getPlugDescID(), pin.index);
        }
    }
}

const DiagnosticCase kDiagnosticCases[] = {
    {"clean_pins",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" datatype="float" name="Level" /></Parameters>
<Audio>
<Pin name="Level" datatype="float" parameterId="0" />
<Pin name="Gate" hostConnect="Voice/Gate" />
<Pin name="In" datatype="float" rate="audio" linearInput="true" />
<Pin name="Out" datatype="float" rate="audio" direction="out" />
</Audio>
</Plugin>)",
     {},
     {{0, L"Level"}, {1, L"Gate"}, {2, L"In"}, {3, L"Out"}}},
    {"id_not_integer_keeps_running_index",
     R"(<Plugin id="M"><Audio>
<Pin name="a" />
<Pin id="abc" name="b" />
<Pin id="7x" name="c" />
</Audio></Plugin>)",
     {{E, 3, L"pin 'id' is not a valid integer ('abc')."}, {E, 4, L"pin 'id' is not a valid integer ('7x')."}},
     {{0, L"a"}, {1, L"b"}, {2, L"c"}}},
    {"output_with_default",
     R"(<Plugin id="M"><Audio>
<Pin name="o" datatype="float" direction="out" default="1" />
</Audio></Plugin>)",
     {{W, 2, L"pin id 0: 'default' not supported on output pin."}}},
    {"unrecognised_direction",
     R"(<Plugin id="M"><Audio>
<Pin name="s" datatype="float" direction="sideways" />
</Audio></Plugin>)",
     {{W, 2, L"pin id 0: unrecognised direction 'sideways' (expected \"in\" or \"out\"; treated as input)."}}},
    {"flag_not_true_or_false_on_attribute_line",
     R"(<Plugin id="M"><Audio>
<Pin name="p" datatype="float"
     private="yes"
     linearInput="" />
</Audio></Plugin>)",
     {{W, 3, L"pin id 0: attribute 'private' should be \"true\" or \"false\", got 'yes' (treated as false)."},
      {W, 4, L"pin id 0: attribute 'linearInput' should be \"true\" or \"false\", got '' (treated as false)."}}},
    {"unknown_attribute_on_attribute_line",
     R"(<Plugin id="M"><Audio>
<Pin name="p"
     colour="red" datatype="float" />
</Audio></Plugin>)",
     {{W, 3, L"pin id 0: unknown attribute 'colour' (ignored)."}}},
    {"isParameter_and_automation",
     R"(<Plugin id="M"><Audio>
<Pin name="p" datatype="float" isParameter="false" />
<Pin name="q" datatype="float" automation="CC" />
<Pin name="r" datatype="float" automation="" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: 'isParameter' not allowed in pin XML."},
      {E, 3, L"pin id 1: 'automation' not allowed in pin XML."}}},
    {"parameterId_not_integer",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<Audio>
<Pin name="p" parameterId="0x" />
</Audio></Plugin>)",
     {{E, 4, L"pin id 0: 'parameterId' is not a valid integer ('0x')."}}},
    {"unknown_parameterField",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<GUI>
<Pin name="p" parameterId="0" parameterField="Colour" />
</GUI></Plugin>)",
     {{E, 4, L"pin id 0: unknown parameterField 'Colour'."}}},
    {"unknown_hostConnect",
     R"(<Plugin id="M"><Audio>
<Pin name="p" hostConnect="Voice/Nothing" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: unknown hostConnect 'Voice/Nothing'."}}},
    {"hostConnect_on_output",
     R"(<Plugin id="M"><Audio>
<Pin name="g" hostConnect="Voice/Gate" direction="out" />
<Pin name="u" hostConnect="User/Int0" direction="out" />
<Pin name="v" hostConnect="User/Int4" direction="out" />
<Pin name="x" hostConnect="Nowhere" direction="out" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: hostConnect pin wrong direction (expected direction=\"in\")."},
      {E, 5, L"pin id 3: unknown hostConnect 'Nowhere'."},
      {E, 5, L"pin id 3: hostConnect pin wrong direction (expected direction=\"in\")."}}},
    {"audio_rate_on_int",
     R"(<Plugin id="M"><Audio>
<Pin name="i" datatype="int" rate="audio" />
<Pin name="c" datatype="float" rate="control" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: rate=\"audio\" only supported on float datatype."}}},
    {"unknown_datatype",
     R"(<Plugin id="M"><Audio>
<Pin name="q" datatype="quaternion" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: unknown datatype 'quaternion'. Valid [float, int, string, blob, midi, bool, enum, double]."}}},
    {"datatype_differs_from_parameter",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" datatype="float" name="Level" /></Parameters>
<Audio>
<Pin name="p" datatype="int" parameterId="0" parameterField="Value" />
</Audio></Plugin>)",
     {{E, 4, L"pin id 0: datatype 8 differs from parameter/host-control (expected 6)."}}},
    {"audio_pin_for_float_host_control_is_information",
     R"(<Plugin id="M"><Audio>
<Pin name="g" hostConnect="Voice/Gate" datatype="float" rate="audio" />
<Pin name="b" hostConnect="Voice/Gate" datatype="bool" />
</Audio></Plugin>)",
     {{I, 2, L"pin id 0: datatype 5 differs from parameter/host-control (expected 6)."},
      {E, 3, L"pin id 1: datatype 4 differs from parameter/host-control (expected 6)."}}},
    {"unknown_datatype_compared_as_audio",
     R"(<Plugin id="M"><Audio>
<Pin name="g" hostConnect="Voice/Gate" datatype="vector" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: unknown datatype 'vector'. Valid [float, int, string, blob, midi, bool, enum, double]."},
      {I, 2, L"pin id 0: datatype 5 differs from parameter/host-control (expected 6)."}}},
    {"index_used_twice_keeps_the_first",
     R"(<Plugin id="M"><Audio>
<Pin id="1" name="a" datatype="float" />
<Pin id="1" name="b" datatype="int" default="abc" />
</Audio></Plugin>)",
     {{E, 3, L"pin id 1 used twice."}},
     {{1, L"a"}}},
    {"missing_name",
     R"(<Plugin id="M"><Audio>
<Pin datatype="float" />
<Pin datatype="float" private="true" />
</Audio></Plugin>)",
     {{W, 2, L"pin id 0: missing 'name' attribute."}}},
    {"parameter_output_on_gui_side",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<GUI>
<Pin name="v" datatype="float" direction="out" parameterId="0" />
<Pin name="w" datatype="float" parameterId="0" />
</GUI></Plugin>)",
     {{E, 4, L"pin id 0: can't have isParameter (parameterId) on output GUI pin."}}},
    {"parameter_output_on_gui_side_of_a_slider",
     R"(<Plugin id="Slider">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<GUI><Pin name="v" datatype="float" direction="out" parameterId="0" /></GUI></Plugin>)",
     {},
     {},
     L"Slider"},
    {"parameter_output_on_gui_side_of_a_debug_module",
     R"(<Plugin id="Probe">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<GUI><Pin name="v" datatype="float" direction="out" parameterId="0" /></GUI></Plugin>)",
     {},
     {},
     L"Probe",
     L"Debug"},
    {"parameterField_on_processing_side",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<Audio>
<Pin name="n" parameterId="0" parameterField="ShortName" />
</Audio>
<GUI>
<Pin name="n" parameterId="0" parameterField="ShortName" />
<Pin name="m" parameterId="0" parameterField="3" />
</GUI></Plugin>)",
     {{E, 4, L"pin id 0: parameterField not supported on Audio (DSP) pins."}}},
    {"parameter_not_defined",
     R"(<Plugin id="M"><Audio>
<Pin name="p" datatype="float" parameterId="3" />
</Audio></Plugin>)",
     {{E, 2, L"pin id 0: references parameter 3 which is not defined in the <Parameters> section."}}},
    {"parameter_with_autoDuplicate",
     R"(<Plugin id="M">
<Parameters><Parameter id="0" name="Level" /></Parameters>
<Audio>
<Pin name="p" datatype="float" parameterId="0" autoDuplicate="true" />
</Audio></Plugin>)",
     {{E, 4, L"pin id 0: can't have both 'autoDuplicate' and 'parameterId'."}}},
    {"several_problems_in_order",
     R"(<Plugin id="M"><Audio>
<Pin id="2" direction="out" default="3" datatype="int" rate="audio" parameterId="9" isParameter="true" />
</Audio></Plugin>)",
     {{W, 2, L"pin id 2: 'default' not supported on output pin."},
      {E, 2, L"pin id 2: 'isParameter' not allowed in pin XML."},
      {E, 2, L"pin id 2: rate=\"audio\" only supported on float datatype."},
      {E, 2, L"pin id 2: references parameter 9 which is not defined in the <Parameters> section."}}},
};

// The case names become part of the gtest names, so they must differ within the table and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pins, RegisterPinDiagnostics, ::testing::ValuesIn(kDiagnosticCases),
                         caseName<DiagnosticCase>);

// --- What a Pin element becomes ---

struct OutcomeCase
{
    std::string name;
    const char* xml; // a Plugin element whose first pin of its first section is checked
    // true reads the XML through Module_Info3_internal, false through plain Module_Info. The same
    // enum parameter gives DT_INT with the first and DT_ENUM with the second.
    bool pluginModule;
    EDirection direction;
    // What the pin ends up as. Without a datatype in the XML it comes from the bound parameter or
    // host control, and failing that it is DT_AUDIO. Float at audio rate becomes DT_AUDIO too,
    // while int at audio rate stays DT_INT.
    EPlugDataType datatype;
    // The complete flag word, compared for equality, so an extra flag fails the case just as a
    // missing one does.
    int32_t flags;
    // The default as stored, which can differ from the XML: 0.5 at audio rate is kept as 0.5 * 10
    // = 5, 2.50 as 2.5, and 0 on an audio or int pin as empty text. A midi pin drops its default.
    std::wstring defaultValue = L"";
    // -1 means no host control. An unknown hostConnect name ends as -1 too, although the pin still
    // gets the host-bound flags.
    int32_t hostControl = -1;
    // -1 means that no parameter is bound, since 0 is a real parameter id.
    int32_t parameterId = -1;
    // 0 when the pin names no field. ShortName gives 1, and a number such as 15 is taken as it
    // stands.
    int32_t parameterField = 0;
    // The part after the colon in struct:Timing or object:Image. It is empty for the other rows,
    // blob2 included.
    std::string typeName = "";
    friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class RegisterPinOutcome : public ::testing::TestWithParam<OutcomeCase>
{
};

// Compares one finished pin description member by member. Diagnostics are not looked at here, so a
// row may hold an unknown host control or a flag set to "yes" and still describe a valid outcome.
TEST_P(RegisterPinOutcome, MakesThePinDescription)
{
    const OutcomeCase& c = GetParam();
    XmlText xml(c.xml);
    ASSERT_TRUE(xml.parsed());

    // Holds either probe through the common base, whose interface is enough for the checks below.
    std::unique_ptr<Module_Info> info;
    if (c.pluginModule)
    {
        auto probe = std::make_unique<PinProbe<Module_Info3_internal>>(L"M");
        probe->read(xml.plugin(), L"M", L"");
        // Ownership moves to info, because the probe variable ends with this block while its pins
        // are still to be read.
        info = std::move(probe);
    }
    else
    {
        auto probe = std::make_unique<PinProbe<Module_Info>>(std::wstring(L"M"));
        probe->read(xml.plugin(), L"M", L"");
        info = std::move(probe);
    }

    // A row does not say which section it uses, so the processing side is tried first and the GUI
    // side when that gives null.
    const InterfaceObject* pin = info->getPinDescriptionByPosition(0);
    if (pin == nullptr)
        pin = info->getGuiPinDescriptionByPosition(0);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->GetDirection(), c.direction);
    EXPECT_EQ(pin->GetDatatype(), c.datatype);
    EXPECT_EQ(pin->GetFlags(), c.flags);
    EXPECT_EQ(pin->GetDefaultVal(), c.defaultValue);
    // A pin with both attributes still reports its host control, although the parameter supplies
    // its datatype and flags.
    EXPECT_EQ(pin->getHostConnect(), c.hostControl);
    EXPECT_EQ(pin->getParameterId(), c.parameterId);
    EXPECT_EQ(pin->getParameterFieldId(), c.parameterField);
    EXPECT_EQ(pin->GetTypeName(), c.typeName);
}

// A bound pin is private in both forms. The two sets differ in the flag that tells a host control
// from a parameter, and a pin with both bindings gets the parameter set.
constexpr int32_t kHostBound = IO_HOST_CONTROL | IO_PRIVATE;
constexpr int32_t kParameterBound = IO_PATCH_STORE | IO_PRIVATE;

// An audio input on the processing side gets IO_POLYPHONIC_ACTIVE unless linearInput is set; audio
// outputs and the other datatypes do not. GUI pins carry IO_UI_COMMUNICATION on top of their
// binding flags. A flag attribute counts when it is "true", and "yes" leaves the bit clear. The
// last row sets fourteen flag attributes and its number has fourteen bits set, so another
// attribute there needs its bit in the number as well.
const OutcomeCase kOutcomeCases[] = {
    {"no_datatype_is_audio", R"(<Plugin><Audio><Pin name="a" /></Audio></Plugin>)", false, DR_IN, DT_AUDIO,
     IO_POLYPHONIC_ACTIVE},
    {"float_at_audio_rate_holds_ten_times_the_default",
     R"(<Plugin><Audio><Pin name="a" datatype="float" rate="audio" default="0.5" /></Audio></Plugin>)", false,
     DR_IN, DT_AUDIO, IO_POLYPHONIC_ACTIVE, L"5"},
    {"audio_rate_default_of_zero_is_empty",
     R"(<Plugin><Audio><Pin name="a" datatype="float" rate="audio" default="0" /></Audio></Plugin>)", false, DR_IN,
     DT_AUDIO, IO_POLYPHONIC_ACTIVE},
    {"int_at_audio_rate_stays_int",
     R"(<Plugin><Audio><Pin name="a" datatype="int" rate="audio" default="5" /></Audio></Plugin>)", false, DR_IN,
     DT_INT, 0, L"5"},
    {"float_default_written_to_keep_its_value",
     R"(<Plugin><Audio><Pin name="a" datatype="float" default="2.50" /></Audio></Plugin>)", false, DR_IN, DT_FLOAT,
     0, L"2.5"},
    {"int_default_of_zero_is_empty",
     R"(<Plugin><Audio><Pin name="a" datatype="int" default="0" /></Audio></Plugin>)", false, DR_IN, DT_INT, 0},
    {"midi_default_dropped", R"(<Plugin><Audio><Pin name="a" datatype="midi" default="5" /></Audio></Plugin>)",
     false, DR_IN, DT_MIDI, 0},
    {"host_control_gives_the_datatype",
     R"(<Plugin><Audio><Pin name="g" hostConnect="Voice/Gate" /></Audio></Plugin>)", false, DR_IN, DT_FLOAT,
     kHostBound, L"", HC_VOICE_GATE},
    {"user_control_on_output",
     R"(<Plugin><Audio><Pin name="u" hostConnect="User/Int0" direction="out" /></Audio></Plugin>)", false, DR_OUT,
     DT_INT, kHostBound, L"", HC_USER_INT0},
    {"alternate_spelling_of_a_host_control",
     R"(<Plugin><Audio><Pin name="n" hostConnect="Time/Numerator" /></Audio></Plugin>)", false, DR_IN, DT_INT,
     kHostBound, L"", HC_TIME_NUMERATOR},
    {"unknown_host_control_stays_audio",
     R"(<Plugin><Audio><Pin name="n" hostConnect="Nowhere" /></Audio></Plugin>)", false, DR_IN, DT_AUDIO,
     kHostBound | IO_POLYPHONIC_ACTIVE},
    {"parameter_gives_the_datatype",
     R"(<Plugin><Parameters><Parameter id="4" datatype="int" /></Parameters>
<Audio><Pin name="p" parameterId="4" /></Audio></Plugin>)",
     false, DR_IN, DT_INT, kParameterBound, L"", -1, 4},
    {"enum_parameter_on_built_in_module",
     R"(<Plugin><Parameters><Parameter id="0" datatype="enum" /></Parameters>
<Audio><Pin name="p" parameterId="0" /></Audio></Plugin>)",
     false, DR_IN, DT_ENUM, kParameterBound, L"", -1, 0},
    {"enum_parameter_on_plugin_module_is_int",
     R"(<Plugin><Parameters><Parameter id="0" datatype="enum" /></Parameters>
<Audio><Pin name="p" parameterId="0" /></Audio></Plugin>)",
     true, DR_IN, DT_INT, kParameterBound, L"", -1, 0},
    {"parameter_and_host_control_binds_the_parameter",
     R"(<Plugin><Parameters><Parameter id="0" datatype="int" /></Parameters>
<Audio><Pin name="p" parameterId="0" hostConnect="Voice/Gate" /></Audio></Plugin>)",
     false, DR_IN, DT_INT, kParameterBound, L"", HC_VOICE_GATE, 0},
    {"gui_field_gives_the_field_datatype",
     R"(<Plugin><Parameters><Parameter id="0" datatype="float" /></Parameters>
<GUI><Pin name="n" parameterId="0" parameterField="ShortName" /></GUI></Plugin>)",
     false, DR_IN, DT_TEXT, kParameterBound | IO_UI_COMMUNICATION, L"", -1, 0, 1},
    {"numbered_field",
     R"(<Plugin><Parameters><Parameter id="0" datatype="float" /></Parameters>
<GUI><Pin name="n" parameterId="0" parameterField="15" /></GUI></Plugin>)",
     false, DR_IN, DT_FLOAT, kParameterBound | IO_UI_COMMUNICATION, L"", -1, 0, 15},
    {"struct_type_name", R"(<Plugin><Audio><Pin name="s" datatype="struct:Timing" /></Audio></Plugin>)", false,
     DR_IN, DT_STRUCT, 0, L"", -1, -1, 0, "Timing"},
    {"object_type_name", R"(<Plugin><Audio><Pin name="o" datatype="object:Image" /></Audio></Plugin>)", false,
     DR_IN, DT_OBJECT, 0, L"", -1, -1, 0, "Image"},
    {"blob2_has_no_type_name", R"(<Plugin><Audio><Pin name="o" datatype="blob2" /></Audio></Plugin>)", false,
     DR_IN, DT_OBJECT, 0},
    {"flag_other_than_true_leaves_it_clear",
     R"(<Plugin><Audio><Pin name="p" datatype="float" private="yes" /></Audio></Plugin>)", false, DR_IN,
     DT_FLOAT, 0},
    {"linear_audio_input",
     R"(<Plugin><Audio><Pin name="p" datatype="float" rate="audio" linearInput="true" private="true" /></Audio></Plugin>)",
     false, DR_IN, DT_AUDIO, IO_LINEAR_INPUT | IO_PRIVATE},
    {"audio_output", R"(<Plugin><Audio><Pin name="p" datatype="float" rate="audio" direction="out" /></Audio></Plugin>)",
     false, DR_OUT, DT_AUDIO, 0},
    {"gui_side_pin", R"(<Plugin><GUI><Pin name="p" datatype="bool" default="1" /></GUI></Plugin>)", false, DR_IN,
     DT_BOOL, IO_UI_COMMUNICATION, L"1"},
    {"every_named_flag",
     R"(<Plugin><Audio><Pin name="p" datatype="float" ignorePatchChange="true" autoRename="true"
autoDuplicate="true" isFilename="true" settableOutput="true" isAdderInputPin="true" private="true"
linearInput="true" noAutomation="true" isMinimised="true" isContainerIoPlug="true" isPolyphonic="true"
autoConfigureParameter="true" redrawOnChange="true" /></Audio></Plugin>)",
     false, DR_IN, DT_FLOAT, 0xA4C23BE},
};

INSTANTIATE_TEST_SUITE_P(Pins, RegisterPinOutcome, ::testing::ValuesIn(kOutcomeCases), caseName<OutcomeCase>);

// An explicit id moves the running index, and pins without one continue from there: a and b take 0
// and 1, c sets 10 and d follows with 11, then e goes back to 3 and f follows with 4.
TEST(RegisterPinIndices, RunOnFromAnExplicitId)
{
    XmlText xml(R"(<Plugin><Audio>
<Pin name="a" /><Pin name="b" /><Pin id="10" name="c" /><Pin name="d" /><Pin id="3" name="e" /><Pin name="f" />
</Audio></Plugin>)");
    PinProbe<Module_Info> info(std::wstring(L"M"));
    info.read(xml.plugin(), L"M", L"");
    // Index and name pairs let one comparison check the indices, names, order and number of the
    // pins at once.
    std::vector<std::pair<int32_t, std::wstring>> got;
    // The pins come out sorted by index and not in document order, so e and f stand before c.
    for (const auto& [index, pin] : info.getDspPins())
        got.emplace_back(index, pin->GetName());
    const std::vector<std::pair<int32_t, std::wstring>> expected = {{0, L"a"}, {1, L"b"}, {3, L"e"},
                                                                    {4, L"f"}, {10, L"c"}, {11, L"d"}};
    EXPECT_EQ(got, expected);
    // Going back to a lower index that is still free gives no message.
    EXPECT_TRUE(info.pinXmlDiagnosticsPending().empty());
}

// A Group starts a count at 0 and leaves the section's count where it was. After a, the section
// stands at 1; the group puts c there, so d finds its index taken when the section goes on. The
// second group starts from its explicit 5 and f follows with 6. The Other element adds no pin.
TEST(RegisterPinIndices, GroupsCountFromZeroOfTheirOwn)
{
    XmlText xml(R"(<Plugin><Audio>
<Pin name="a" />
<Group><Pin name="b" /><Pin name="c" /></Group>
<Pin name="d" />
<Group><Pin id="5" name="e" /><Pin name="f" /></Group>
<Other name="ignored" />
</Audio></Plugin>)");
    PinProbe<Module_Info> info(std::wstring(L"M"));
    info.read(xml.plugin(), L"M", L"");

    // The group's first pin collides with the section's 0, the section's
    // second pin with the group's 1.
    std::vector<std::pair<int32_t, std::wstring>> got;
    for (const auto& [index, pin] : info.getDspPins())
        got.emplace_back(index, pin->GetName());
    // b and d are absent because the first pin to take an index keeps it, whether it stands in a
    // group or directly in the section.
    const std::vector<std::pair<int32_t, std::wstring>> expected = {{0, L"a"}, {1, L"c"}, {5, L"e"}, {6, L"f"}};
    EXPECT_EQ(got, expected);

    const auto& diagnostics = info.pinXmlDiagnosticsPending();
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].text, L"pin id 0 used twice.");
    EXPECT_EQ(diagnostics[0].line, 3);
    EXPECT_EQ(diagnostics[1].text, L"pin id 1 used twice.");
    EXPECT_EQ(diagnostics[1].line, 4);
}
} // namespace

namespace
{
// One more than 2147483647 does not fit a signed 32-bit index, so the running index stays where it
// is. The pin "after" therefore asks for the same index and is refused. An explicit id gets the
// count moving again, here from the lowest value, so "next" lands on -2147483648 + 1 =
// -2147483647.
TEST(RegisterPinIndices, AnIdAtTheTopOfTheRangeHasNoSuccessor)
{
    XmlText xml(R"(<Plugin><Audio>
<Pin id="2147483647" name="last" /><Pin name="after" /><Pin id="-2147483648" name="first" /><Pin name="next" />
</Audio></Plugin>)");
    PinProbe<Module_Info> info(std::wstring(L"M"));
    info.read(xml.plugin(), L"M", L"");
    std::vector<std::pair<int32_t, std::wstring>> got;
    for (const auto& [index, pin] : info.getDspPins())
        got.emplace_back(index, pin->GetName());
    const std::vector<std::pair<int32_t, std::wstring>> expected = {
        {-2147483648, L"first"}, {-2147483647, L"next"}, {2147483647, L"last"}};
    EXPECT_EQ(got, expected);
    // The one message belongs to "after"; the jump from the highest id to the lowest gives none.
    ASSERT_EQ(info.pinXmlDiagnosticsPending().size(), 1u);
    EXPECT_EQ(info.pinXmlDiagnosticsPending()[0].text, L"pin id 2147483647 used twice.");
}
} // namespace
