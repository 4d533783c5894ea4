// A parameter set up from its patch element or a module's description:
// fields, defaults, the element's value rules, and numbers in any locale.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/interface_object.h"
#include "engine/module_info.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/comma_locale.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;

namespace
{
// Each attribute is given a value that differs from its default or tests a reading rule, so a
// field left unset shows up. Yes and no are accepted in either case, and PatchCount="9" does not
// change the four voice slots.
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
    // Truncation takes -0.9 to 0, where rounding down would give -1; 7.9 likewise becomes 7.
    EXPECT_EQ(p->minimum, 0) << "truncated toward zero";
    EXPECT_EQ(p->maximum, 7);
    EXPECT_EQ(p->handle, 40);
    EXPECT_TRUE(p->isPolyphonic);
    EXPECT_FALSE(p->isPolyphonicGate);
    // Here "2" counts as true, whereas ignoreProgramChange="2" in the next test is unreadable and
    // keeps its default.
    EXPECT_TRUE(p->sdk2BackwardCompatibility);
    EXPECT_EQ(p->hostControl, 21);
    EXPECT_EQ(p->voiceSlotCount(), 4);
    // The parameter itself keeps the full id, low part included; only the map key below is
    // cleared, to 0x02000000.
    EXPECT_EQ(p->automationId, 0x02000007);
    EXPECT_EQ(p->automationSysex, L"F0 41 \u00e9");
    // Bound under its id with the per-voice part cleared.
    ASSERT_EQ(g.manager->automationMap.count(0x02000000), 1u);
    EXPECT_EQ(g.manager->automationMap.find(0x02000000)->second, p);
}

// Text that cannot be read as the attribute's type acts as if the attribute were absent. An
// unreadable MIDI id also leaves the parameter out of automationMap.
TEST(ParameterElement, UnreadableAttributesKeepTheirDefaults)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_float>(
        R"(<Param DataType="22" Module="x" Index="" persistant="maybe" ignoreProgramChange="2" RangeMinimum="low"
             Handle="h" VoiceCount="many" MIDI="none"/>)");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->moduleHandle, -1);
    EXPECT_EQ(p->parameterIndex, -1);
    EXPECT_TRUE(p->persistant);
    EXPECT_FALSE(p->ignoreProgramChange);
    EXPECT_EQ(p->minimum, 0.0f);
    EXPECT_EQ(p->maximum, 10.0f);
    EXPECT_EQ(p->handle, -1);
    EXPECT_EQ(p->voiceSlotCount(), 1);
    EXPECT_EQ(p->automationId, -1);
    EXPECT_TRUE(g.manager->automationMap.empty());

    // Voice slots exist once per voice id at most.
    auto* wide = g.add(R"(<Param DataType="22" VoiceCount="100000"/>)");
    // The count is held between 1 and 128: 100000 becomes 128, and -3 below becomes 1, so slot 0
    // exists in both.
    EXPECT_EQ(wide->voiceSlotCount(), 128);
    auto* none = g.add(R"(<Param DataType="22" VoiceCount="-3"/>)");
    EXPECT_EQ(none->voiceSlotCount(), 1);
}

class ParameterElementInCommaLocale : public CommaDecimalLocale
{
};

// Reading and writing must not follow the process locale. Under a decimal comma, a locale-aware
// reader would stop at the point and take 1.5 as 1. The range also covers a leading space, a plus
// sign and an exponent: +2.25e1 is 22.5.
TEST_F(ParameterElementInCommaLocale, NumbersUseThePoint)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" RangeMinimum=" -0.5" RangeMaximum="+2.25e1"><patch-list><s>1.5</s></patch-list></P>)");
    EXPECT_EQ(p->minimum, -0.5f);
    EXPECT_EQ(p->maximum, 22.5f);
    EXPECT_EQ(p->getValue(0), 1.5f);
    EXPECT_EQ(p->GetValueAsXml(0), "1.5");
}

// One patch element and the text expected back from every slot; the length of slots is also the
// expected voice count.
struct ValueRuleCase
{
    const char* name;
    std::string xml;
    std::vector<std::string> slots; // GetValueAsXml of each voice slot
    friend void PrintTo(const ValueRuleCase& c, std::ostream* os) { *os << c.name; }
};

class ParameterElementValues : public testing::TestWithParam<ValueRuleCase>
{
};

// Builds the parameter from the element alone, without InitializeAllParameters, and reads each
// slot back as text.
TEST_P(ParameterElementValues, AreWrittenByTheElementsForm)
{
    const ValueRuleCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.xml);
    ASSERT_NE(p, nullptr);
    // Must hold before the loop, which uses the expected list's indexes as voice slots.
    ASSERT_EQ(p->voiceSlotCount(), static_cast<int>(c.slots.size()));
    for (size_t v = 0; v < c.slots.size(); ++v)
        EXPECT_EQ(p->GetValueAsXml(static_cast<int>(v)), c.slots[v]) << "slot " << v;
    // Nothing travels while the element is read.
    EXPECT_TRUE(g.shell.reports.empty());
    EXPECT_EQ(g.shell.requests, 0);
}

// The rules in order: without children the type's empty value stands and val is ignored; with
// children but no patch-list, val fills slot 0; with a patch-list, its entries fill slots from 0
// upward. In the repeat case 5 takes slots 0 and 1, 6 takes none, 7 takes slot 2, and slot 3 stays
// 0. The list's own text is split into words, quotes keeping words together, and continues after
// the s entries even when written before them: a, c, d fill three slots and e is dropped.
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

// HostControl 7 without children fills each slot n with n / 12 - 0.75 and ignores val. Slot 69
// gives 5.75 - 0.75 = 5.
TEST(ParameterElement, VoicePitchTableWithoutChildren)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_float>(R"(<P DataType="22" HostControl="7" VoiceCount="128" val="3"/>)");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getValue(0), -0.75f);
    EXPECT_EQ(p->getValue(69), 5.0f);
    // Compared with a tolerance because the literal is a rounded decimal; the exact comparison for
    // every slot follows in the loop.
    EXPECT_FLOAT_EQ(p->getValue(127), 9.833333f);
    // Exact equality works only if the table is computed by the same float multiplication;
    // dividing by 12 could differ in the last bit.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(p->getValue(n), static_cast<float>(n) * 0.083333336f - 0.75f) << n;

    // Fewer slots: the table stops at the last one.
    auto* shortPitch = g.addAs<dsp_parameter_float>(R"(<P DataType="22" HostControl="7" VoiceCount="2"/>)");
    EXPECT_EQ(shortPitch->voiceSlotCount(), 2);
    EXPECT_FLOAT_EQ(shortPitch->getValue(1), 0.083333336f - 0.75f);

    // With children the table is not written.
    auto* listed = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" HostControl="7" VoiceCount="2"><patch-list><s>1</s></patch-list></P>)");
    EXPECT_EQ(listed->getValue(0), 1.0f);
    // A slot the list does not reach holds the type's empty value 0, not the table's entry for
    // slot 1, about -0.667.
    EXPECT_EQ(listed->getValue(1), 0.0f);
}

// Builds parameters from a module's pin and description in place of an element. The pin's flags
// decide the voice slots, 128 if polyphonic and otherwise 1, and the automation id decides whether
// the default value is used.
TEST(ParameterElement, SetUpFromAModulesDescription)
{
    struct Case
    {
        const char* name;
        int32_t pinFlags;
        int32_t automation;
        const wchar_t* defaultValue;
        int slots;
        // Samples, not the whole table: the polyphonic cases check the first and last slot, and
        // one in the middle where values differ by slot.
        std::vector<std::pair<int, int32_t>> values; // slot, value
    };
    // With id 0x1B000000 each slot takes its own number and the default "9" is unused: slot 5
    // holds 5, and a single slot holds 0. The other ids copy the default into the slots.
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
        // A new rig for each case keeps automationMap empty at the start, so its size below counts
        // this parameter alone.
        ParameterRig g;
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
        // An id of -1 means no automation and adds no map entry.
        EXPECT_EQ(g.manager->automationMap.size(), c.automation >= 0 ? 1u : 0u);

        // Never marked for the GUI side.
        p->shell = &g.shell;
        // With a shell attached, a host change would normally be able to request GUI service;
        // noGuiUpdates keeps the request count at 0.
        p->vst_automate(0, 0, 0.9f, 1);
        EXPECT_EQ(g.shell.requests, 0);
        EXPECT_EQ(p->queryQueMessageLength(0), 5);
    }
}
} // namespace
