/*
 * Drives patch parameters inside an in-memory rig and checks how an XML element or a module
 * description fills their fields and voice slots, how automation, GUI messages and module outputs
 * change those slots, and what then reaches plugs, the shell and the GUI queue. Messages to a
 * parameter are assembled with Payload and handed over by send, while value records coming back
 * are taken apart by decode. Order matters in the setups: container handles are resolved before
 * InitializeAllParameters, and traffic recorded during initialisation is cleared before the change
 * under test. Value records appear only after the shell has been serviced and its queue drained.
 */
#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/interface_object.h"
#include "engine/module_info.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/comma_locale.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;
using zmpi::hosting::memory_input_stream;
using zmpi::hosting::memory_output_stream;

namespace
{
constexpr int32_t kPpc = 0x70706300;

// A payload of queue bytes built from pieces.
struct Payload
{
    std::vector<unsigned char> bytes;
    template <typename T>
    Payload& operator<<(T value)
    {
        // Copies the value as it lies in memory, with no padding between pieces, so the argument's
        // exact type sets the length. An int32_t adds four bytes and an unsigned char one, which
        // is why callers spell out casts.
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    // Writes a four-byte count and then the characters without a terminator, so "aif" becomes 4 +
    // 3 = 7 bytes.
    Payload& text(const std::string& s)
    {
        *this << static_cast<int32_t>(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Payload& wide(const std::wstring& s)
    {
        *this << static_cast<int32_t>(s.size());
        // Every character takes four bytes whatever the platform's wchar_t size is, and the count
        // in front is in characters, not bytes: L"syx" becomes 4 + 3 * 4 = 16 bytes.
        for (wchar_t c : s)
            *this << static_cast<int32_t>(c);
        return *this;
    }
};

// Calls OnUiMsg directly with the bare payload. There is no header and no routing by handle here,
// so tests that need the routed path go through onQueMessageReady instead.
void send(dsp_patch_parameter_base* p, int32_t id, const Payload& payload)
{
    memory_input_stream in(payload.bytes);
    p->OnUiMsg(id, in);
}

// The entries of a 'ppc\0' payload: origin byte, {slot, value} ..., -1.
struct ValueRecord
{
    int origin = -1;
    std::vector<std::pair<int, std::string>> entries;
    // Set only when the -1 mark was really read, which tells a closed record from one that merely
    // ran out of bytes.
    bool ended = false;
};

// With variable set, each entry carries its own four-byte size and valueSize is overwritten;
// otherwise all values have valueSize bytes. One float entry therefore makes 1 + 4 + 4 + 4 = 13
// bytes: origin, slot, value and end mark.
ValueRecord decode(const std::vector<unsigned char>& payload, int valueSize, bool variable)
{
    ValueRecord r;
    memory_input_stream in(payload);
    unsigned char origin = 0;
    in >> origin;
    r.origin = origin;
    // Fewer than four bytes cannot hold a slot number, so a record without an end mark stops here
    // with ended still false.
    while (in.available() >= 4)
    {
        int32_t slot = 0;
        in >> slot;
        if (slot == -1)
        {
            r.ended = true;
            // Leaving at the mark keeps padding after it from being taken for further entries; the
            // record length cases rely on this.
            break;
        }
        int32_t size = valueSize;
        if (variable)
            in >> size;
        // Values stay raw bytes so that one record type serves numbers and text. Callers compare
        // them with rawOf or convert them with floatOf.
        std::string value(static_cast<size_t>(size), '\0');
        in.Read(value.data(), static_cast<unsigned>(size));
        r.entries.push_back({slot, value});
    }
    return r;
}

float floatOf(const std::string& bytes)
{
    float f = 0.0f;
    // A value of any other size gives 0 instead of a copy past the end of the string, so a wrong
    // entry size shows up as a wrong number in the test.
    if (bytes.size() == 4)
        std::memcpy(&f, bytes.data(), 4);
    return f;
}

// --- reading the parameter element ---

TEST(ParameterElement, AttributesSetTheFields)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_int>(
        R"(<Param DataType="24" Module="7" ModuleParamId="3" Index="2" persistant="NO" ignoreProgramChange="Yes"
             RangeMinimum="-0.9" RangeMaximum="7.9" Handle="40" isPolyphonic="1" isPolyphonicGate="0"
             Sdk2BackwardCompatibility="2" HostControl="21" VoiceCount="4" PatchCount="9" MIDI="33554439"
             MIDI_SYSEX="F0 41 é"/>)");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->moduleHandle, 7);
    EXPECT_EQ(p->moduleParameterId, 3);
    EXPECT_EQ(p->parameterIndex, 2);
    EXPECT_FALSE(p->persistant);
    EXPECT_TRUE(p->ignoreProgramChange);
    EXPECT_EQ(p->minimum, 0) << "truncated toward zero";
    EXPECT_EQ(p->maximum, 7);
    EXPECT_EQ(p->handle, 40);
    EXPECT_TRUE(p->isPolyphonic);
    EXPECT_FALSE(p->isPolyphonicGate);
    EXPECT_TRUE(p->sdk2BackwardCompatibility);
    EXPECT_EQ(p->hostControl, 21);
    EXPECT_EQ(p->voiceSlotCount(), 4);
    // The MIDI attribute is decimal: 33554439 is 0x02000007. The full number stays in
    // automationId, while the map key checked below has the low 7 removed.
    EXPECT_EQ(p->automationId, 0x02000007);
    EXPECT_EQ(p->automationSysex, L"F0 41 \u00e9");
    // Bound under its id with the per-voice part cleared.
    ASSERT_EQ(g.manager->automationMap.count(0x02000000), 1u);
    EXPECT_EQ(g.manager->automationMap.find(0x02000000)->second, p);
}

TEST(ParameterElement, UnreadableAttributesKeepTheirDefaults)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_float>(
        R"(<Param DataType="22" Module="x" Index="" persistant="maybe" ignoreProgramChange="2" RangeMinimum="low"
             Handle="h" VoiceCount="many" MIDI="none"/>)");
    ASSERT_NE(p, nullptr);
    // An unreadable number leaves the field as it was instead of becoming 0. That matters for ids,
    // where -1 means none and 0 would be a usable value.
    EXPECT_EQ(p->moduleHandle, -1);
    EXPECT_EQ(p->parameterIndex, -1);
    EXPECT_TRUE(p->persistant);
    EXPECT_FALSE(p->ignoreProgramChange);
    EXPECT_EQ(p->minimum, 0.0f);
    EXPECT_EQ(p->maximum, 10.0f);
    EXPECT_EQ(p->handle, -1);
    EXPECT_EQ(p->voiceSlotCount(), 1);
    EXPECT_EQ(p->automationId, -1);
    // An automation id of -1 must not be entered in the map, or parameters without automation
    // would all collect under one key.
    EXPECT_TRUE(g.manager->automationMap.empty());

    // Voice slots exist once per voice id at most.
    auto* wide = g.add(R"(<Param DataType="22" VoiceCount="100000"/>)");
    // The requested count is limited at both ends: 100000 is cut to 128, and the -3 below is
    // raised to 1, so a parameter keeps at least slot 0.
    EXPECT_EQ(wide->voiceSlotCount(), 128);
    auto* none = g.add(R"(<Param DataType="22" VoiceCount="-3"/>)");
    EXPECT_EQ(none->voiceSlotCount(), 1);
}

class ParameterElementInCommaLocale : public CommaDecimalLocale
{
};

TEST_F(ParameterElementInCommaLocale, NumbersUseThePoint)
{
    ParameterRig g;
    // A leading blank, a plus sign and an exponent are all accepted, so "+2.25e1" reads as 22.5. A
    // conversion that followed a comma locale would stop at the point and turn 1.5 into 1; writing
    // has to use the point too, or the text could not be read back.
    auto* p = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" RangeMinimum=" -0.5" RangeMaximum="+2.25e1"><patch-list><s>1.5</s></patch-list></P>)");
    EXPECT_EQ(p->minimum, -0.5f);
    EXPECT_EQ(p->maximum, 22.5f);
    EXPECT_EQ(p->getValue(0), 1.5f);
    EXPECT_EQ(p->GetValueAsXml(0), "1.5");
}

struct ValueRuleCase
{
    // The DataType numbers in the case tables pair with these types: 19 is 8-bit text, 20 a file
    // name, 21 an enum, 22 a float, 23 a bool, 24 an int, 28 a blob and 30 wide text.
    const char* name;
    std::string xml;
    std::vector<std::string> slots; // GetValueAsXml of each voice slot
    // GoogleTest finds this through argument-dependent lookup and prints the case's name on
    // failure instead of the bytes of the struct.
    friend void PrintTo(const ValueRuleCase& c, std::ostream* os) { *os << c.name; }
};

class ParameterElementValues : public testing::TestWithParam<ValueRuleCase>
{
};

TEST_P(ParameterElementValues, AreWrittenByTheElementsForm)
{
    const ValueRuleCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.xml);
    ASSERT_NE(p, nullptr);
    // The length of the expected list doubles as the expected voice count. ASSERT ends the test on
    // a mismatch, before the loop asks for slots that do not exist.
    ASSERT_EQ(p->voiceSlotCount(), static_cast<int>(c.slots.size()));
    for (size_t v = 0; v < c.slots.size(); ++v)
        EXPECT_EQ(p->GetValueAsXml(static_cast<int>(v)), c.slots[v]) << "slot " << v;
    // Nothing travels while the element is read.
    EXPECT_TRUE(g.shell.reports.empty());
    EXPECT_EQ(g.shell.requests, 0);
}

// The element's form picks the source: without children the type's empty value is used, val counts
// only when there are children but no patch-list, and a patch-list replaces val. A list fills
// slots in order, so 5, 6 and 7 with repeats 2, 0 and 1 give 5, 5, 7 and leave the fourth slot at
// 0. The s children are placed before the list's own text even when the text stands first: "c d e"
// followed by an s of "a" over three slots gives a, c, d and drops e.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterElementValues,
    testing::Values(
        ValueRuleCase{"no children: the type's empty value", R"(<P DataType="22" VoiceCount="2"/>)", {"0", "0"}},
        ValueRuleCase{"no children: val is ignored", R"(<P DataType="22" val="0.5"/>)", {"0"}},
        ValueRuleCase{"no children: wide text is empty", R"(<P DataType="30" VoiceCount="2" val="x"/>)", {"", ""}},
        ValueRuleCase{"children without patch-list: val goes to slot 0 only",
                      R"(<P DataType="22" VoiceCount="3" val="0.5"><other/></P>)",
                      {"0.5", "0", "0"}},
        ValueRuleCase{"children without patch-list or val: nothing", R"(<P DataType="24"><x/></P>)", {"0"}},
        ValueRuleCase{"patch-list: repeat 2, 0 and 1",
                      R"(<P DataType="24" VoiceCount="4"><patch-list><s repeat="2">5</s><s repeat="0">6</s>)"
                      R"(<s>7</s></patch-list></P>)",
                      {"5", "5", "7", "0"}},
        ValueRuleCase{"patch-list: a run past the voice count stops there",
                      R"(<P DataType="24" VoiceCount="3"><patch-list><s repeat="2000000000">4</s><s>9</s>)"
                      R"(</patch-list></P>)",
                      {"4", "4", "4"}},
        ValueRuleCase{"patch-list: s without text is empty text",
                      R"(<P DataType="30" VoiceCount="2"><patch-list><s/><s>b</s></patch-list></P>)",
                      {"", "b"}},
        ValueRuleCase{"patch-list: own text fills the following slots",
                      R"(<P DataType="30" VoiceCount="5"><patch-list>one "two words" 'x y' z extra)"
                      R"(</patch-list></P>)",
                      {"one", "two words", "x y", "z", "extra"}},
        ValueRuleCase{"patch-list: own text after the s children",
                      R"(<P DataType="19" VoiceCount="3"><patch-list>c d e<s>a</s></patch-list></P>)",
                      {"a", "c", "d"}},
        ValueRuleCase{"patch-list wins over val",
                      R"(<P DataType="22" val="3"><patch-list><s>1.25</s></patch-list></P>)", {"1.25"}},
        ValueRuleCase{"bool values from numbers",
                      R"(<P DataType="23" VoiceCount="3"><patch-list><s>1</s><s>0</s><s>7</s></patch-list></P>)",
                      {"1", "0", "1"}},
        ValueRuleCase{"blob from Base64", R"(<P DataType="28"><patch-list><s>AQID</s></patch-list></P>)", {"AQID"}},
        ValueRuleCase{"blob without a value is empty in every slot", R"(<P DataType="28" VoiceCount="2"/>)",
                      {"", ""}},
        ValueRuleCase{"enum value", R"(<P DataType="21" MetaData="a=1,b=4"><patch-list><s>4</s></patch-list></P>)",
                      {"4"}}),
    caseName<ValueRuleCase>);

TEST(ParameterElement, VoicePitchTableWithoutChildren)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_float>(R"(<P DataType="22" HostControl="7" VoiceCount="128" val="3"/>)");
    ASSERT_NE(p, nullptr);
    // Each slot adds a twelfth to a start of -0.75, so slot 69 holds 69 / 12 - 0.75 = 5. The val
    // of 3 plays no part, as the element has no children.
    EXPECT_EQ(p->getValue(0), -0.75f);
    EXPECT_EQ(p->getValue(69), 5.0f);
    EXPECT_FLOAT_EQ(p->getValue(127), 9.833333f);
    // The comparison is exact, so the expected value is computed in float with the same constant
    // and the same order, multiply then subtract. Dividing by 12 instead could differ in the last
    // bit.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(p->getValue(n), static_cast<float>(n) * 0.083333336f - 0.75f) << n;

    // Fewer slots: the table stops at the last one.
    auto* shortPitch = g.addAs<dsp_parameter_float>(R"(<P DataType="22" HostControl="7" VoiceCount="2"/>)");
    EXPECT_EQ(shortPitch->voiceSlotCount(), 2);
    EXPECT_FLOAT_EQ(shortPitch->getValue(1), 0.083333336f - 0.75f);

    // With children the table is not written.
    auto* listed = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" HostControl="7" VoiceCount="2"><patch-list><s>1</s></patch-list></P>)");
    // The table is left out as a whole: slot 1, which the list does not reach, holds the empty
    // value 0 and not the table's -0.667.
    EXPECT_EQ(listed->getValue(0), 1.0f);
    EXPECT_EQ(listed->getValue(1), 0.0f);
}

TEST(ParameterElement, SetUpFromAModulesDescription)
{
    struct Case
    {
        const char* name;
        int32_t pinFlags;
        int32_t automation;
        const wchar_t* defaultValue;
        int slots;
        std::vector<std::pair<int, int32_t>> values; // slot, value
    };
    // The default text normally goes into the slots, but automation 0x1B000000 replaces it: slot n
    // then holds n, so slot 127 holds 127 and the default 9 never appears. The polyphonic pin flag
    // alone decides between 128 slots and 1, which is why the last row has only slot 0 to check.
    const Case cases[] = {
        {"monophonic default", 0, -1, L"12", 1, {{0, 12}}},
        {"polyphonic default", IO_PAR_POLYPHONIC, 0x02000007, L"3", 128, {{0, 3}, {127, 3}}},
        {"virtual voice ids", int32_t{IO_PAR_POLYPHONIC} | int32_t{PARAM_POLYPHONIC_GATE}, 0x1B000000, L"9", 128,
         {{0, 0}, {5, 5}, {127, 127}}},
        {"virtual voice ids on one slot", 0, 0x1B000000, L"9", 1, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterRig g;
        // Created from the type number and not from an element, so slots, flags and values can
        // come only from the description and the pin handed to setUpFromDsp.
        auto* p = dynamic_cast<dsp_parameter_int*>(g.manager->createPatchParameter(24));
        parameter_description description;
        description.automation = c.automation;
        description.defaultValue = c.defaultValue;
        InterfaceObject pin(nullptr, L"Value", DR_IN, DT_INT, L"", L"", c.pinFlags, L"", nullptr);
        p->setUpFromDsp(&description, &pin);
        EXPECT_TRUE(p->noGuiUpdates);
        EXPECT_EQ(p->automationId, c.automation);
        EXPECT_EQ(p->isPolyphonic, (c.pinFlags & IO_PAR_POLYPHONIC) != 0);
        EXPECT_EQ(p->isPolyphonicGate, (c.pinFlags & PARAM_POLYPHONIC_GATE) != 0);
        EXPECT_EQ(p->voiceSlotCount(), c.slots);
        for (const auto& [slot, value] : c.values)
            EXPECT_EQ(p->getValue(slot), value) << slot;
        // An automation of -1 stays out of the map, whereas each other id in the table is entered
        // once.
        EXPECT_EQ(g.manager->automationMap.size(), c.automation >= 0 ? 1u : 0u);

        // Never marked for the GUI side.
        p->shell = &g.shell;
        // Flag 1 marks the change as MIDI, which on a parameter built from an element asks the
        // shell for a value record. With noGuiUpdates set there is neither a request nor a due
        // entry, so the length stays at 5: one origin byte and the four-byte end mark.
        p->vst_automate(0, 0, 0.9f, 1);
        EXPECT_EQ(g.shell.requests, 0);
        EXPECT_EQ(p->queryQueMessageLength(0), 5);
    }
}

// --- normalised values ---

struct NormalisedCase
{
    const char* name;
    std::string xml;
    float normalised;
    int flags;          // -1: setValueNormalised
    std::string value;  // GetValueAsXml afterwards
    friend void PrintTo(const NormalisedCase& c, std::ostream* os) { *os << c.name; }
};

class NormalisedAutomation : public testing::TestWithParam<NormalisedCase>
{
};

TEST_P(NormalisedAutomation, MapsByType)
{
    const NormalisedCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.xml);
    ASSERT_NE(p, nullptr);
    // A negative flags value selects the direct setter. Otherwise flags goes to vst_automate,
    // where 0 stands for the host and 1 for MIDI; the two differ on inverted ranges.
    if (c.flags < 0)
        p->setValueNormalised(c.normalised);
    else
        p->vst_automate(0, 0, c.normalised, c.flags);
    EXPECT_EQ(p->GetValueAsXml(0), c.value);
}

const std::string kFloat010 = R"(<P DataType="22" RangeMinimum="0" RangeMaximum="10"/>)";
const std::string kFloat100 = R"(<P DataType="22" RangeMinimum="10" RangeMaximum="0"/>)";
const std::string kInt010 = R"(<P DataType="24" RangeMinimum="0" RangeMaximum="10"/>)";
const std::string kInt100 = R"(<P DataType="24" RangeMinimum="10" RangeMaximum="0"/>)";
// A range without width scales every position by 0, so a host value of 0.8 still gives 5.
const std::string kInt55 = R"(<P DataType="24" RangeMinimum="5" RangeMaximum="5"/>)";
// A span of -1 puts 0.5 exactly on -0.5, which separates rounding away from zero (-1) from
// rounding upward (0).
const std::string kIntNeg = R"(<P DataType="24" RangeMinimum="0" RangeMaximum="-1"/>)";

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisedAutomation,
    testing::Values(
        NormalisedCase{"float host 0.25", kFloat010, 0.25f, 0, "2.5"},
        NormalisedCase{"float inverted host 0.25 runs from the lower end", kFloat100, 0.25f, 0, "2.5"},
        NormalisedCase{"float inverted MIDI 0.25", kFloat100, 0.25f, 1, "7.5"},
        NormalisedCase{"float inverted direct set 0.25", kFloat100, 0.25f, -1, "7.5"},
        NormalisedCase{"float direct set", kFloat010, 0.5f, -1, "5"},
        NormalisedCase{"int 0.25 rounds half away from zero", kInt010, 0.25f, 0, "3"},
        NormalisedCase{"int 0.24", kInt010, 0.24f, 0, "2"},
        NormalisedCase{"int 0.05 gives half, rounds up", kInt010, 0.05f, 0, "1"},
        // Span -10: -7.5 and -2.5 round away from zero.
        NormalisedCase{"int inverted host 0.25", kInt100, 0.25f, 0, "2"},
        NormalisedCase{"int inverted MIDI 0.25", kInt100, 0.25f, 1, "7"},
        NormalisedCase{"int empty range host", kInt55, 0.8f, 0, "5"},
        NormalisedCase{"int negative half rounds away from zero", kIntNeg, 0.5f, 1, "-1"},
        NormalisedCase{"int direct set", kInt010, 0.25f, -1, "3"},
        NormalisedCase{"int out-of-range normalised saturates", kInt010, 1e30f, 1, "2147483647"},
        NormalisedCase{"int not-a-number gives the minimum", kInt010, std::nanf(""), 1, "0"},
        NormalisedCase{"bool 0.49", R"(<P DataType="23"/>)", 0.49f, 0, "0"},
        NormalisedCase{"bool 0.5", R"(<P DataType="23"/>)", 0.5f, 0, "1"},
        NormalisedCase{"bool direct set", R"(<P DataType="23"/>)", 0.9f, -1, "1"},
        NormalisedCase{"enum position", R"(<P DataType="21" MetaData="Off=0,2x=2,4x=4"/>)", 0.5f, 0, "2"},
        NormalisedCase{"enum is never inverted", R"(<P DataType="21" MetaData="Off=0,2x=2,4x=4"/>)", 1.0f, 0,
                       "4"},
        NormalisedCase{"enum empty list", R"(<P DataType="21"/>)", 0.7f, 0, "0"},
        NormalisedCase{"text ignores automation",
                       R"(<P DataType="30"><patch-list><s>keep</s></patch-list></P>)", 0.7f, 0, "keep"},
        NormalisedCase{"blob ignores a direct set",
                       R"(<P DataType="28"><patch-list><s>AQID</s></patch-list></P>)", 0.7f, -1, "AQID"}),
    caseName<NormalisedCase>);

struct ReadBackCase
{
    const char* name;
    std::string xml;
    float expected;
    friend void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }
};

class NormalisedReadBack : public testing::TestWithParam<ReadBackCase>
{
};

TEST_P(NormalisedReadBack, ClampsToTheUnitRange)
{
    const ReadBackCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.xml);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->GetValueNormalised(0), c.expected);
}

// The value goes into a patch-list because val on a childless element is ignored. An omitted
// RangeMinimum leaves the default of 0, so RangeMaximum="10" alone means 0 to 10. Nothing is
// escaped, so the arguments must already be valid XML text.
std::string withValue(const std::string& type, const std::string& range, const std::string& value)
{
    return "<P DataType=\"" + type + "\" " + range + "><patch-list><s>" + value + "</s></patch-list></P>";
}

// Position is measured from the declared minimum and cut to 0..1: 2.5 in 0 to 10 gives 0.25, and
// 10 in the inverted range gives 0. A range without width gives 0 where the division would have no
// result. For enums the place in the list counts and not the value, so 5 in the list 0, 5, 9 is
// entry 1 of 0..2 and gives 0.5. Text and blobs have no position and give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalisedReadBack,
    testing::Values(
        ReadBackCase{"float inside", withValue("22", R"(RangeMaximum="10")", "2.5"), 0.25f},
        ReadBackCase{"float above the range", withValue("22", R"(RangeMaximum="10")", "12"), 1.0f},
        ReadBackCase{"float below the range", withValue("22", R"(RangeMaximum="10")", "-1"), 0.0f},
        ReadBackCase{"float inverted at its minimum", withValue("22", R"(RangeMinimum="10" RangeMaximum="0")", "10"),
                     0.0f},
        ReadBackCase{"float inverted at its maximum", withValue("22", R"(RangeMinimum="10" RangeMaximum="0")", "0"),
                     1.0f},
        ReadBackCase{"float empty range", withValue("22", R"(RangeMinimum="3" RangeMaximum="3")", "3"), 0.0f},
        ReadBackCase{"int inside", withValue("24", R"(RangeMaximum="4")", "1"), 0.25f},
        ReadBackCase{"int above", withValue("24", R"(RangeMaximum="4")", "9"), 1.0f},
        ReadBackCase{"int empty range", withValue("24", R"(RangeMinimum="5" RangeMaximum="5")", "5"), 0.0f},
        ReadBackCase{"enum", withValue("21", R"(MetaData="a=0,b=5,c=9")", "5"), 0.5f},
        ReadBackCase{"enum value not listed", withValue("21", R"(MetaData="a=0,b=5")", "3"), 0.0f},
        ReadBackCase{"bool true", withValue("23", "", "1"), 1.0f},
        ReadBackCase{"text", withValue("30", "", "abc"), 0.0f},
        ReadBackCase{"blob", withValue("28", "", "AQID"), 0.0f}),
    caseName<ReadBackCase>);

// --- metadata messages ---

TEST(ParameterMetadata, MessagesReplaceTheTypesField)
{
    ParameterRig g;
    auto* text8 = g.addAs<dsp_parameter_text8>(R"(<P DataType="19" MetaData="wav"/>)");
    auto* file = g.addAs<dsp_parameter_filename>(R"(<P DataType="20" MetaData="mid"/>)");
    auto* en = g.addAs<dsp_parameter_enum>(R"(<P DataType="21" MetaData="a,b"/>)");
    auto* fl = g.addAs<dsp_parameter_float>(R"(<P DataType="22"/>)");
    auto* in = g.addAs<dsp_parameter_int>(R"(<P DataType="24"/>)");
    EXPECT_EQ(text8->fileExtension, "wav");
    EXPECT_EQ(file->fileExtension, L"mid");
    EXPECT_EQ(en->enumList, L"a,b");

    // One message id carries a different body for each type: counted bytes for 8-bit text, counted
    // four-byte characters for file names and enums, and minimum then maximum as two floats or two
    // int32 values. The payload does not name its form, so the sender has to match the receiver's
    // type.
    send(text8, 0x6D657461, Payload().text("aif"));
    send(file, 0x6D657461, Payload().wide(L"syx"));
    send(en, 0x6D657461, Payload().wide(L"x=3,y=7"));
    send(fl, 0x6D657461, Payload() << -2.5f << 4.0f);
    send(in, 0x6D657461, Payload() << int32_t{-3} << int32_t{30});
    EXPECT_EQ(text8->fileExtension, "aif");
    EXPECT_EQ(file->fileExtension, L"syx");
    EXPECT_EQ(en->enumList, L"x=3,y=7");
    EXPECT_EQ(fl->minimum, -2.5f);
    EXPECT_EQ(fl->maximum, 4.0f);
    EXPECT_EQ(in->minimum, -3);
    EXPECT_EQ(in->maximum, 30);

    // Types without metadata read nothing of the message.
    for (const char* xml : {R"(<P DataType="23"/>)", R"(<P DataType="28"/>)", R"(<P DataType="30"/>)"})
    {
        SCOPED_TRACE(xml);
        dsp_patch_parameter_base* p = g.add(xml);
        const Payload payload = Payload() << 1.0f << 2.0f;
        // A stream of its own is used here instead of send, because its position has to be looked
        // at after the call.
        memory_input_stream stream(payload.bytes);
        p->OnUiMsg(0x6D657461, stream);
        EXPECT_EQ(stream.position(), 0u);
    }

    // Ranges and metadata text that a type does not have are ignored.
    auto* b = g.addAs<dsp_parameter_bool>(R"(<P DataType="23" RangeMinimum="3" MetaData="z"/>)");
    EXPECT_EQ(b->dataType(), DT_BOOL);
}

// --- values from the GUI side and back ---

struct Opened
{
    // A parameter registered and serving, as after the container opened.
    explicit Opened(const std::string& xml)
    {
        // The parameter is initialised before the plug is connected, so the initial update cannot
        // reach the plug and its sent list starts empty. Reports made during initialisation are
        // cleared last. Swapping these steps would shift the counts the tests expect.
        p = g.add(xml);
        g.manager->InitializeAllParameters();
        plug = g.addPlug();
        p->ConnectPin2(plug);
        g.shell.reports.clear();
    }
    ParameterRig g;
    dsp_patch_parameter_base* p = nullptr;
    RecordingPlug* plug = nullptr;
};

TEST(ParameterValues, HostAndMidiAutomationTravelDifferently)
{
    Opened o(R"(<P DataType="22" Handle="40" RangeMaximum="10"/>)");
    o.p->vst_automate(100, 0, 0.25f, 0);
    ASSERT_EQ(o.plug->sent.size(), 1u);
    // A monophonic parameter sends with voice -1, while the shell report for the same change names
    // slot 0. The value is 0.25 of the range 0 to 10.
    EXPECT_EQ(o.plug->sent[0], (RecordingPlug::Sent{100, -1, rawOf(2.5f)}));
    ASSERT_EQ(o.g.shell.reports.size(), 1u);
    EXPECT_EQ(o.g.shell.reports[0], (RecordingShell::Report{40, 0, rawOf(2.5f), 0}));
    EXPECT_EQ(o.g.shell.requests, 0) << "host automation is not reported to the GUI side";

    // The same value again changes nothing and sends nothing.
    o.p->vst_automate(120, 0, 0.25f, 0);
    EXPECT_EQ(o.plug->sent.size(), 1u);
    EXPECT_EQ(o.g.shell.reports.size(), 1u);

    // From MIDI: also a value record, origin 0 (processing side).
    o.p->vst_automate(130, 0, 0.5f, 1);
    EXPECT_EQ(o.plug->sent.size(), 2u);
    EXPECT_EQ(o.g.shell.requests, 1);
    // A change from MIDI only asks for service; the record is written when the shell services the
    // request. Draining before this call would find an empty queue.
    o.g.shell.serviceAll();
    const auto records = o.g.shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, 40);
    EXPECT_EQ(records[0].id, kPpc);
    const ValueRecord r = decode(records[0].payload, 4, false);
    EXPECT_EQ(r.origin, 0);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].first, 0);
    EXPECT_EQ(floatOf(r.entries[0].second), 5.0f);
    EXPECT_TRUE(r.ended);
    // Writing a complete record clears the mark, so the same change is not sent twice.
    EXPECT_FALSE(o.p->changedByDsp);
}

TEST(ParameterValues, GrabHoldsOffMidiButNotTheHost)
{
    Opened o(R"(<P DataType="22" Handle="40" RangeMaximum="10"/>)");
    send(o.p, 0x47524142, Payload() << static_cast<unsigned char>(1));
    EXPECT_TRUE(o.p->grabbed);
    o.p->vst_automate(0, 0, 0.5f, 1);
    EXPECT_TRUE(o.plug->sent.empty());
    // The same 0.5 still counts as a change here, which shows that the MIDI value refused above
    // was not stored either.
    o.p->vst_automate(0, 0, 0.5f, 0);
    EXPECT_EQ(o.plug->sent.size(), 1u);
    send(o.p, 0x47524142, Payload() << static_cast<unsigned char>(0));
    o.p->vst_automate(0, 0, 0.1f, 1);
    // One delivery from the host and one from the later 0.1 make two, so releasing the grab does
    // not deliver the refused MIDI value after the fact.
    EXPECT_EQ(o.plug->sent.size(), 2u);
}

TEST(ParameterValues, ChangesBeforeServiceTravelAsOneRecord)
{
    for (const char* xml : {R"(<P DataType="22" Handle="40"/>)", R"(<P DataType="30" Handle="40"/>)"})
    {
        SCOPED_TRACE(xml);
        Opened o(xml);
        const bool text = o.p->typeIsVariableSize();
        // The middle text is longer than the last one, so the length checked below has to follow
        // the current value and not the longest one or the sum of all.
        const std::vector<std::string> values =
            text ? std::vector<std::string>{rawOf(L'a'), rawOf(L'b') + rawOf(L'c'), rawOf(L'd')}
                 : std::vector<std::string>{rawOf(1.0f), rawOf(2.0f), rawOf(3.0f)};
        for (const std::string& v : values)
            o.p->vst_automate2(0, 0, v.data(), static_cast<int>(v.size()), 2);
        // One entry remains whatever the number of changes: a float gives 5 + 4 + 4 = 13 bytes,
        // and a text gives 5 + 4 + 4 + 4 = 17 because its size is written as well.
        EXPECT_EQ(o.p->queryQueMessageLength(0), 5 + 4 + (text ? 4 : 0) + 4);

        o.g.shell.serviceAll();
        const auto records = o.g.shell.drainGui();
        ASSERT_EQ(records.size(), 1u);
        const ValueRecord r = decode(records[0].payload, 4, text);
        EXPECT_EQ(r.origin, 0);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0], (std::pair<int, std::string>{0, values.back()}));
        EXPECT_EQ(o.p->queryQueMessageLength(0), 5) << "nothing left to send";
    }
}

TEST(ParameterValues, GuiValuesPassOnButNeverReturn)
{
    Opened o(R"(<P DataType="22" Handle="40"/>)");
    // Routed by handle, as the audio master delivers controller records.
    const Payload payload = Payload() << 4.5f;
    memory_input_stream in(payload.bytes);
    // Toward the parameter a monophonic value travels bare, without the origin byte, slot number
    // and end mark that a record toward the GUI has.
    ASSERT_TRUE(o.g.master.onQueMessageReady(40, kPpc, in));
    EXPECT_EQ(o.plug->sent.size(), 1u);
    EXPECT_EQ(o.g.shell.reports.size(), 1u);
    EXPECT_EQ(o.g.shell.requests, 0);
    // Five bytes is the empty record: a value that came from the GUI is not due to go back there,
    // so it cannot overwrite a control still being moved.
    EXPECT_EQ(o.p->queryQueMessageLength(0), 5);

    send(o.p, kPpc, Payload() << 4.5f);
    EXPECT_EQ(o.plug->sent.size(), 1u) << "unchanged";
    EXPECT_EQ(o.g.shell.reports.size(), 1u);

    // A truncated value is refused.
    send(o.p, kPpc, Payload() << static_cast<int16_t>(1));
    // Two bytes cannot fill a float, so the stored 4.5 stays and no partly read value gets
    // through.
    EXPECT_EQ(dynamic_cast<dsp_parameter_float*>(o.p)->getValue(0), 4.5f);
    EXPECT_EQ(o.plug->sent.size(), 1u);
}

TEST(ParameterValues, ControllerSettingsMessages)
{
    Opened o(R"(<P DataType="22" Handle="40" MIDI="33554439"/>)");
    send(o.p, 0x43434944, Payload() << int32_t{0x0200004A});
    EXPECT_EQ(o.p->automationId, 0x0200004A);
    // The old key has to leave the map when the id changes, otherwise the former controller would
    // still find this parameter.
    EXPECT_EQ(o.g.manager->automationMap.count(0x02000007), 0u);
    EXPECT_EQ(o.g.manager->automationMap.count(0x0200004A), 1u);

    send(o.p, 0x43435358, Payload().wide(L"F0 41 xx F7"));
    EXPECT_EQ(o.p->automationSysex, L"F0 41 xx F7");
    // A count longer than the message gives empty text.
    send(o.p, 0x43435358, Payload() << int32_t{1000});
    // The earlier text is replaced by empty text and not kept when the count cannot be met.
    EXPECT_TRUE(o.p->automationSysex.empty());

    // Unknown ids read nothing.
    const Payload payload = Payload() << 1.0f;
    memory_input_stream in(payload.bytes);
    o.p->OnUiMsg(0x12345678, in);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_TRUE(o.plug->sent.empty());
}

// --- the value record toward the GUI side ---

struct RecordLengthCase
{
    const char* name;
    int changedSlots;    // slots 0.. changed from MIDI
    // Shifts the length the record is told to have away from the length it needs, to test records
    // that are cut short or padded.
    int lengthOffset;    // added to queryQueMessageLength for the call
    int entriesWritten;
    bool complete;
    friend void PrintTo(const RecordLengthCase& c, std::ostream* os) { *os << c.name; }
};

class ValueRecordLength : public testing::TestWithParam<RecordLengthCase>
{
};

TEST_P(ValueRecordLength, MatchesTheDeclaredLength)
{
    const RecordLengthCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(R"(<P DataType="22" Handle="9" isPolyphonic="1" VoiceCount="8"/>)");
    g.manager->InitializeAllParameters();
    // The positions start at 0.5, so every touched slot leaves its initial 0 and counts as
    // changed. With a position of 0 the slot would stay equal and get no entry.
    for (int v = 0; v < c.changedSlots; ++v)
        p->vst_automate(0, v, 0.5f + 0.01f * static_cast<float>(v), 1);

    const int length = std::max(0, p->queryQueMessageLength(0) + c.lengthOffset);
    // Filled with a byte other than zero, so places that were never written do not look like a
    // slot number or padding of zeros.
    std::vector<unsigned char> buffer(1024, 0xEE);
    memory_output_stream out(buffer);
    const int requestsBefore = g.shell.requests;
    p->getQueMessage(out, length);
    // The 12 bytes are the header: handle, id and length, four bytes each. The payload must fill
    // its declared length even when entries are left out or nothing is due, as any difference
    // would shift whatever is read after this record.
    ASSERT_EQ(out.position(), static_cast<uint64_t>(12 + length)) << "exactly the declared length";

    memory_input_stream header(buffer);
    int32_t handle = 0, id = 0, declared = 0;
    header >> handle >> id >> declared;
    EXPECT_EQ(handle, 9);
    EXPECT_EQ(id, kPpc);
    EXPECT_EQ(declared, length);

    if (length >= 5)
    {
        // The header is cut off because decode expects the origin byte first. Below five bytes
        // there is no room for the origin and the end mark, so such a payload is not decoded.
        const std::vector<unsigned char> payload(buffer.begin() + 12, buffer.begin() + 12 + length);
        const ValueRecord r = decode(payload, 4, false);
        EXPECT_EQ(static_cast<int>(r.entries.size()), c.entriesWritten);
        EXPECT_TRUE(r.ended);
        for (int i = 0; i < c.entriesWritten; ++i)
            EXPECT_EQ(r.entries[static_cast<size_t>(i)].first, i);
    }
    EXPECT_EQ(p->changedByDsp, !c.complete);
    EXPECT_EQ(g.shell.requests > requestsBefore, !c.complete) << "an incomplete record asks again";
    // What did not fit is still due.
    const int left = c.changedSlots - c.entriesWritten;
    // Each float entry costs 8 bytes for slot and value, so with one of three entries left over
    // the next record needs 5 + 8 = 13.
    EXPECT_EQ(p->queryQueMessageLength(0), 5 + 8 * left);
}

// Three changes need 5 + 3 * 8 = 29 bytes; taking away 8 leaves 21, room for two entries. Two
// changes need 21; taking away 9 leaves 12, and the 7 bytes beside the frame cannot hold an entry
// of 8. One change needs 13; taking away 12 leaves a single byte, less than the frame itself.
INSTANTIATE_TEST_SUITE_P(Cases, ValueRecordLength,
                         testing::Values(RecordLengthCase{"one entry", 1, 0, 1, true},
                                         RecordLengthCase{"three entries", 3, 0, 3, true},
                                         RecordLengthCase{"room for two of three", 3, -8, 2, false},
                                         RecordLengthCase{"room for none", 2, -9, 0, false},
                                         RecordLengthCase{"longer than needed is padded", 2, 7, 2, true},
                                         RecordLengthCase{"too short for the frame", 1, -12, 0, false},
                                         RecordLengthCase{"nothing due", 0, 0, 0, true}),
                         caseName<RecordLengthCase>);

// --- polyphonic values ---

struct PolyGraph
{
    PolyGraph()
    {
        p = g.addAs<dsp_parameter_float>(
            R"(<P DataType="22" Handle="50" Module="1" isPolyphonic="1" VoiceCount="128"/>)");
        // Links Module="1" to the top container before initialisation. Without a voice container a
        // polyphonic parameter only stores its values, and nothing would reach the plug.
        g.manager->setupContainerHandles(g.top);
        g.manager->InitializeAllParameters();
        plug = g.addPlug();
        p->ConnectPin2(plug);
        for (int voiceId : {3, 5, 7})
            g.top->hold(voiceId, voiceId + 10); // physical voice = id + 10
        // setValue stores without delivering, so the plug's list is still empty when a test starts
        // and the three held voices begin at 1.
        for (int voiceId : {3, 5, 7})
            p->setValue(1.0f, voiceId);
        g.shell.reports.clear();
    }
    ParameterRig g;
    dsp_parameter_float* p;
    RecordingPlug* plug;
};

TEST(PolyphonicValues, OneChangeFlagForTheWholeMessage)
{
    PolyGraph pg;
    ASSERT_EQ(pg.p->voiceContainer, pg.g.top);
    // Voice 3 already holds 1, so it is not passed on. Voice 5 changes to 2 and sets the flag,
    // which stays set for the rest of the message, so voice 7 is passed on although its value is
    // equal. Deliveries carry the physical voices 15 and 17, while the shell reports carry the
    // voice ids 5 and 7.
    send(pg.p, kPpc,
         Payload() << int32_t{3} << 1.0f << int32_t{5} << 2.0f << int32_t{7} << 1.0f << int32_t{-1} << int32_t{3}
                   << 9.0f);
    ASSERT_EQ(pg.plug->sent.size(), 2u);
    EXPECT_EQ(pg.plug->sent[0].voice, 15);
    EXPECT_EQ(pg.plug->sent[0].value, rawOf(2.0f));
    EXPECT_EQ(pg.plug->sent[1].voice, 17);
    EXPECT_EQ(pg.plug->sent[1].value, rawOf(1.0f));
    ASSERT_EQ(pg.g.shell.reports.size(), 2u);
    EXPECT_EQ(pg.g.shell.reports[0].voice, 5);
    EXPECT_EQ(pg.g.shell.reports[1].voice, 7);
    EXPECT_EQ(pg.p->getValue(3), 1.0f) << "nothing is read after the end mark";
}

TEST(PolyphonicValues, MalformedVoiceListsAreBounded)
{
    struct Case
    {
        const char* name;
        Payload payload;
        std::vector<std::pair<int, float>> expected; // voice id, value afterwards
    };
    // The value behind a voice id outside the slots still has to be read, or its bytes would be
    // taken for the next id. Only -1 ends the list; -5 is just another id outside the slots. In
    // the truncated row two bytes are left for a float, so voice 3 keeps its 1.
    const Case cases[] = {
        {"voice ids outside the slots are skipped with their value",
         Payload() << int32_t{300} << 8.0f << int32_t{-5} << 8.0f << int32_t{5} << 6.0f << int32_t{-1},
         {{5, 6.0f}, {3, 1.0f}}},
        {"no end mark: stops at the payload's end", Payload() << int32_t{5} << 4.0f, {{5, 4.0f}}},
        {"a truncated last entry is refused", Payload() << int32_t{7} << 3.0f << int32_t{3} << int16_t{0},
         {{7, 3.0f}, {3, 1.0f}}},
        {"empty payload", Payload(), {{3, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh graph, so the starting value of 1 does not depend on the cases
        // before it.
        PolyGraph pg;
        send(pg.p, kPpc, c.payload);
        for (const auto& [voice, value] : c.expected)
            EXPECT_EQ(pg.p->getValue(voice), value) << voice;
    }
}

TEST(PolyphonicValues, ChangeOfAVoiceIdNoVoiceHoldsIsReportedUnderItsId)
{
    PolyGraph pg;
    pg.p->vst_automate(0, 9, 0.3f, 0);
    // No physical voice stands behind id 9, so there is nowhere on the plug to send to, yet the
    // value is stored and the shell is told.
    EXPECT_TRUE(pg.plug->sent.empty());
    ASSERT_EQ(pg.g.shell.reports.size(), 1u);
    EXPECT_EQ(pg.g.shell.reports[0], (RecordingShell::Report{50, 0, rawOf(3.0f), 9}));

    // A held voice id goes to its physical voice.
    pg.p->vst_automate(0, 5, 0.3f, 0);
    ASSERT_EQ(pg.plug->sent.size(), 1u);
    EXPECT_EQ(pg.plug->sent[0].voice, 15);
}

TEST(PolyphonicValues, PolyphonicWithoutVoiceContainerOnlyStores)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_float>(R"(<P DataType="22" isPolyphonic="1" VoiceCount="128"/>)");
    g.manager->InitializeAllParameters();
    auto* plug = g.addPlug();
    p->ConnectPin2(plug);
    p->vst_automate(0, 4, 0.5f, 0);
    // The slot takes 0.5 of the default range 0 to 10, although neither a plug nor the shell hears
    // of it.
    EXPECT_EQ(p->getValue(4), 5.0f);
    EXPECT_TRUE(plug->sent.empty());
    EXPECT_TRUE(g.shell.reports.empty());
}

TEST(PolyphonicValues, GateStartsAndEndsNotes)
{
    ParameterRig g;
    auto* gate = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" Module="1" isPolyphonic="1" isPolyphonicGate="1" VoiceCount="128"/>)");
    g.manager->setupContainerHandles(g.top);
    g.manager->InitializeAllParameters();
    auto* plug = g.addPlug();
    gate->ConnectPin2(plug);
    // Set apart from the parameter's clock so that a missing conversion shows: a change at 50 must
    // arrive as a note at 1050.
    g.top->clockOffset = 1000; // the voice container's clock runs ahead
    g.top->notes.clear();

    const float on = 1.0f;
    gate->vst_automate2(50, 60, &on, 4, 0);
    ASSERT_EQ(g.top->notes.size(), 1u);
    EXPECT_EQ(g.top->notes[0], (VoiceContainer::Note{1050, 60, true}));
    // The voice has not been assigned yet when the gate opens, so only the container hears of it.
    EXPECT_TRUE(plug->sent.empty());

    // Stands in for the container giving id 60 the physical voice 2. From here on closing the gate
    // has a target on the plug besides ending the note.
    g.top->hold(60, 2);
    const float off = 0.0f;
    gate->vst_automate2(70, 60, &off, 4, 0);
    ASSERT_EQ(g.top->notes.size(), 2u);
    EXPECT_EQ(g.top->notes[1], (VoiceContainer::Note{1070, 60, false}));
    ASSERT_EQ(plug->sent.size(), 1u);
    EXPECT_EQ(plug->sent[0].voice, 2);
    EXPECT_EQ(plug->sent[0].value, rawOf(0.0f));

    // Not a number counts as a held gate.
    const float nan = std::nanf("");
    gate->vst_automate2(80, 61, &nan, 4, 0);
    EXPECT_EQ(g.top->notes.back(), (VoiceContainer::Note{1080, 61, true}));
}

// --- delivery to pins and the shell ---

TEST(ParameterDelivery, TimesFollowThePlugsContainerAndTheSecondarySetter)
{
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(R"(<P DataType="24" Handle="3"/>)");
    g.manager->InitializeAllParameters();

    // A second container whose clock is 500 ahead, so a plug inside it must receive the same
    // change with a time 500 higher.
    VoiceContainer inner;
    inner.clockOffset = 500;
    auto* direct = g.addPlug(DT_INT);
    auto* oversampled = g.addPlug(DT_INT, &inner);
    auto* late = g.addPlug(DT_INT);
    // A plug with this flag receives changes one block later than the others.
    late->flags |= PF_SECONDARY_SETTER;
    for (ZvPlug* plug : {static_cast<ZvPlug*>(direct), static_cast<ZvPlug*>(oversampled), static_cast<ZvPlug*>(late)})
        p->ConnectPin2(plug);
    // Input plugs are not output plugs.
    ZvPlug input(direct->UG(), DR_IN, DT_INT);
    p->ConnectPin2(&input);
    EXPECT_EQ(p->outputPlugs.size(), 3u);

    const int32_t seven = 7;
    // Storing and passing on are separate steps: SetValueRaw2 only replaces the slot's bytes, and
    // the call after it delivers them to the plugs and reports them.
    p->SetValueRaw2(&seven, 4, 0, 0);
    p->OnValueChangedFromGUI(0, false);
    // The time of a change from outside the block loop is the end of the sub-block.
    const int64_t now = g.master.NextGlobalStartClock();
    EXPECT_EQ(direct->sent.at(0).time, now);
    EXPECT_EQ(oversampled->sent.at(0).time, now + 500);
    EXPECT_EQ(late->sent.at(0).time, now + g.master.BlockSize());
    EXPECT_EQ(g.shell.reports.size(), 1u);

    // The initial update goes out at once and is not reported.
    const int32_t eight = 8;
    p->SetValueRaw2(&eight, 4, 0, 0);
    p->SendValuePt2(0, nullptr, true);
    // The initial update skips the extra block that the same plug got above.
    EXPECT_EQ(late->sent.at(1).time, 0);
    EXPECT_EQ(late->sent.at(1).value, rawOf(eight));
    EXPECT_EQ(g.shell.reports.size(), 1u);
}

struct RestartCase
{
    const char* name;
    int hostControl;
    bool restarts;
    friend void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }
};

class EngineRestart : public testing::TestWithParam<RestartCase>
{
};

TEST_P(EngineRestart, AskedOnlyForChangesAfterTheInitialUpdate)
{
    const RestartCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p =
        g.add("<P DataType=\"24\" RangeMaximum=\"64\" HostControl=\"" + std::to_string(c.hostControl) + "\"/>");
    g.manager->InitializeAllParameters();
    const int before = g.shell.restarts;
    // The second argument marks the initial update, which must not ask for a restart; otherwise
    // opening a container could restart the engine at once.
    p->OnValueChangedFromGUI(0, true);
    EXPECT_EQ(g.shell.restarts, before);
    // 0.5 of 0 to 64 is 32, different from the initial 0. An equal value would be dropped as
    // unchanged and no case could ask for a restart.
    p->vst_automate(0, 0, 0.5f, 0);
    EXPECT_EQ(g.shell.restarts, before + (c.restarts ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRestart,
                         testing::Values(RestartCase{"Polyphony", 21, true}, RestartCase{"ReserveVoices", 22, true},
                                         RestartCase{"Oversampling rate", 23, true},
                                         RestartCase{"Oversampling filter", 24, true},
                                         RestartCase{"PatchCables", 49, true},
                                         RestartCase{"SilenceOptimisation", 50, true},
                                         RestartCase{"Transport", 20, false}, RestartCase{"none", -1, false}),
                         caseName<RestartCase>);

TEST(ParameterDelivery, MpeModeAndVoiceControlsReachTheirOwners)
{
    ParameterRig g;
    auto* audioIn = g.top->add<FakeAudioIn>();
    g.master.RegisterIoModule(audioIn);
    dsp_patch_parameter_base* mpe = g.add(R"(<P DataType="24" HostControl="53"/>)");
    dsp_patch_parameter_base* glide = g.add(R"(<P DataType="22" HostControl="40" Module="1"/>)");
    g.manager->setupContainerHandles(g.top);
    g.manager->InitializeAllParameters();

    // 0.2 of the default range 0 to 10 gives mode 2, which goes to the registered audio input and
    // not to a plug.
    mpe->vst_automate(0, 0, 0.2f, 0);
    EXPECT_EQ(audioIn->mpeMode, 2);

    glide->vst_automate(0, 0, 0.5f, 0);
    // Only the last control is compared, because initialisation may already have passed the
    // starting value on.
    ASSERT_FALSE(g.top->voiceControls.empty());
    EXPECT_EQ(g.top->voiceControls.back(), (std::pair<HostControls, std::string>{HC_PORTAMENTO, rawOf(5.0f)}));
}

TEST(ParameterDelivery, MidiAutomationOutputForFixedSizeTypes)
{
    ParameterRig g;
    RecordingAutomatorOut out;
    g.top->automatorOut = &out;
    auto* mono = g.add(R"(<P DataType="22" MIDI="33554439" MIDI_SYSEX="F0 x F7" RangeMaximum="10"/>)");
    auto* poly = g.add(R"(<P DataType="22" isPolyphonic="1" VoiceCount="128" MIDI="318767104"/>)");
    auto* text = g.add(R"(<P DataType="30" MIDI="33554439"/>)");
    g.manager->InitializeAllParameters();
    out.calls.clear();

    const float five = 5.0f;
    mono->SetValueRaw2(&five, 4, 0, 0);
    mono->OnValueChangedFromGUI(0, false);
    ASSERT_EQ(out.calls.size(), 1u);
    // The value goes out normalised, 5 of 10 as 0.5, and the target 7 is the low part of the
    // automation id. For the polyphonic parameter below the target is the voice id 9 instead.
    EXPECT_EQ(out.calls[0], (RecordingAutomatorOut::Call{0.5f, 7, 0x02000007, L"F0 x F7"}));
    // Each slot hands over the address of its own last-value entry, so voices do not share one
    // memory of what was sent. The recorder leaves the entry alone, which is why it still holds
    // the starting mark.
    EXPECT_EQ(out.lastValues[0], &mono->automationLastValues[0]);
    EXPECT_EQ(*out.lastValues[0], dsp_patch_parameter_base::kNoAutomationValue);

    poly->SetValueRaw2(&five, 4, 0, 9);
    poly->OnValueChangedFromGUI(9, false);
    ASSERT_EQ(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[1].target, 9);
    EXPECT_EQ(out.lastValues[1], &poly->automationLastValues[9]);

    const std::wstring word = L"hi";
    // The size is in bytes: two characters of four bytes each.
    text->SetValueRaw2(word.data(), 8, 0, 0);
    text->OnValueChangedFromGUI(0, false);
    EXPECT_EQ(out.calls.size(), 2u) << "text has no MIDI form";
}

TEST(ParameterDelivery, ModuleOutputsAreStoredReportedAndMarked)
{
    ParameterRig g;
    RecordingAutomatorOut out;
    g.top->automatorOut = &out;
    auto* en = g.addAs<dsp_parameter_enum>(R"(<P DataType="21" Handle="12" MetaData="a=-2,b=0"/>)");
    g.manager->InitializeAllParameters();
    auto* pin = g.addPlug(DT_INT);
    en->ConnectPin2(pin);
    out.calls.clear();

    RecordingPlug watched(nullptr, DR_OUT, DT_ENUM);
    // The pin holds two bytes and the parameter stores four. Widened without its sign, -2 would
    // turn into 65534 and no longer match the enum list.
    watched.last = rawOf(int16_t{-2});
    en->UpdateOutputParameter(0, &watched);
    EXPECT_EQ(en->getValue(0), -2) << "16-bit enum widened with its sign";
    EXPECT_TRUE(pin->sent.empty()) << "the value came from a module";
    ASSERT_EQ(g.shell.reports.size(), 1u);
    EXPECT_EQ(g.shell.reports[0], (RecordingShell::Report{12, 0, rawOf(int32_t{-2}), 0}));
    EXPECT_EQ(out.calls.size(), 1u);

    // Passed on even when unchanged.
    en->UpdateOutputParameter(0, &watched);
    // Automation drops equal values, but a module's output is reported on each update, so the
    // count grows to two.
    EXPECT_EQ(g.shell.reports.size(), 2u);

    g.shell.serviceAll();
    const auto records = g.shell.drainGui();
    // Both updates came before the service, so they share one record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(decode(records[0].payload, 4, false).origin, 0);

    // Blob and text outputs copy their bytes.
    auto* blob = g.addAs<dsp_parameter_blob>(R"(<P DataType="28"/>)");
    RecordingPlug blobPin(nullptr, DR_OUT, DT_BLOB);
    blobPin.last = std::string("\x01\x02\x03", 3);
    blob->UpdateOutputParameter(0, &blobPin);
    // The three bytes come back as the same Base64 text that the element cases read in.
    EXPECT_EQ(blob->GetValueAsXml(0), "AQID");
}

TEST(ParameterDelivery, LearnedIdIsToldToTheControllerWhenThereIsRoom)
{
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(R"(<P DataType="22" Handle="77"/>)");
    g.manager->InitializeAllParameters();

    p->setAutomation(0x0200004A, true);
    // Unlike a value change, the learned id is written to the queue inside setAutomation, so no
    // service is needed before draining.
    auto records = g.shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, 77);
    EXPECT_EQ(records[0].id, 0x6C65726E);
    ASSERT_EQ(records[0].payload.size(), 4u);
    int32_t learned = 0;
    std::memcpy(&learned, records[0].payload.data(), 4);
    EXPECT_EQ(learned, 0x0200004A);
    EXPECT_EQ(g.manager->automationMap.count(0x0200004A), 1u);

    // Without notification nothing is written.
    p->setAutomation(0x0200004B, false);
    EXPECT_TRUE(g.shell.drainGui().empty());

    // A full queue drops the report instead of overrunning the ring.
    const std::vector<unsigned char> filler(static_cast<size_t>(g.shell.guiQueue.freeSpace() - 10), 0);
    // Leaves 10 bytes free, while the report needs 12 for the header and 4 for the id, 16
    // together.
    g.shell.guiQueue.pushString(static_cast<int>(filler.size()), filler.data());
    g.shell.guiQueue.Send();
    p->setAutomation(0x0200004C, true);
    // Exactly the filler is ready: the report is dropped whole, and no part of a header is left
    // behind to upset the reader. The new id takes effect all the same, as the next line checks.
    EXPECT_EQ(g.shell.guiQueue.readyBytes(), static_cast<int>(filler.size()));
    EXPECT_EQ(p->automationId, 0x0200004C);
}

TEST(ParameterValues, AccessorsAndTiming)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_int>(R"(<P DataType="24" VoiceCount="2"/>)");
    const int32_t v = 42;
    EXPECT_TRUE(p->SetValueRaw2(&v, 4, 0, 1));
    EXPECT_FALSE(p->SetValueRaw2(&v, 4, 0, 2)) << "no third slot";
    EXPECT_FALSE(p->SetValueRaw2(&v, 2, 0, 0)) << "shorter than the value";
    const void* data = nullptr;
    EXPECT_EQ(p->GetValueRaw(data, 0, 1), 4);
    EXPECT_EQ(std::memcmp(data, &v, 4), 0);
    int size = 0;
    // The same address as from GetValueRaw: both hand out the slot's own storage and not a copy,
    // so the pointer must not be kept across a change of the value.
    EXPECT_EQ(p->SerialiseForEvent(1, size), data);
    EXPECT_EQ(size, 4);
    // A slot that does not exist gives an empty result of size 0, where the setter above refuses
    // with false.
    EXPECT_EQ(p->GetValueRaw2(0, 5).size, 0u);

    struct TimingCase
    {
        int id;
        bool timing;
    };
    // The ids sit directly on and beside the limits, which shows that both ends belong to the
    // range: 0x08000000 and 0x0A000000 count as timing, while one below and one above do not.
    for (const TimingCase& t : {TimingCase{0x07FFFFFF, false}, TimingCase{0x08000000, true},
                                TimingCase{0x09000000, true}, TimingCase{0x0A000000, true},
                                TimingCase{0x0A000001, false}, TimingCase{-1, false}})
    {
        p->automationId = t.id;
        EXPECT_EQ(p->isTiming(), t.timing) << std::hex << t.id;
    }
}
} // namespace
