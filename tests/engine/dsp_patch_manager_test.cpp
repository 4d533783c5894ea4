/*
 * Takes the patch manager through the life of a patch. Parameters are made by type id or built
 * from XML, then initialized, which registers their handles, fills the index table and sends first
 * values to connected plugs. After that, values come in from the host, from saved state or from a
 * preset view, and changes go out to the plugs and to the shell's reports. The last tests cover
 * lookups by module or host control, and the proxy that converts times for a manager outside an
 * oversampler. ParameterRig supplies the container, master and shell that record the effects.
 */
#include "engine/dsp_patch_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/daw_preset_view.h"
#include "engine/persistance_factory.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;
using zmpi::hosting::memory_input_stream;

namespace
{
// A raw value of another size than T is not copied and comes back as T{}, so a 0 from here can
// also mean that the parameter's type does not match.
template <typename T>
T valueOf(dsp_patch_parameter_base* p, int voice = 0)
{
    T v{};
    const RawView r = p->GetValueRaw2(0, voice);
    if (r.size == sizeof(T))
        std::memcpy(&v, r.data, sizeof(T));
    return v;
}

// --- the parameter factory ---

TEST(ParameterFactory, MakesOneClassPerTypeId)
{
    struct Row
    {
        int id;
        // A reference, since std::type_info cannot be copied; the objects that typeid refers to
        // last until the program ends.
        const std::type_info& type;
        bool variable;
        int size;
    };
    const Row rows[] = {
        {19, typeid(dsp_parameter_text8), true, 0},    {20, typeid(dsp_parameter_filename), true, 0},
        {21, typeid(dsp_parameter_enum), false, 4},    {22, typeid(dsp_parameter_float), false, 4},
        {23, typeid(dsp_parameter_bool), false, 1},    {24, typeid(dsp_parameter_int), false, 4},
        {28, typeid(dsp_parameter_blob), true, 0},     {30, typeid(dsp_parameter_text), true, 0},
    };
    ParameterRig g;
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id);
        dsp_patch_parameter_base* p = g.manager->createPatchParameter(r.id);
        ASSERT_NE(p, nullptr);
        // Applied to the dereferenced pointer, typeid gives the class that was really made and not
        // the base class.
        EXPECT_EQ(typeid(*p), r.type);
        EXPECT_EQ(p->typeIsVariableSize(), r.variable);
        if (!r.variable)
        {
            EXPECT_EQ(p->typeSize(), r.size);
        }
        EXPECT_EQ(p->patchManager, g.manager);
        // The factory sets no identity: until XML or a caller fills it in, the handle is -1 and
        // there are no voice slots to read.
        EXPECT_EQ(p->handle, -1);
        EXPECT_EQ(p->voiceSlotCount(), 0);
    }
    EXPECT_EQ(g.manager->parameters.size(), std::size(rows));

    // 25 and 29 lie between known ids, so a mere range check on the id would not pass.
    for (int unknown : {-1, 0, 25, 29, 31})
        EXPECT_EQ(g.manager->createPatchParameter(unknown), nullptr) << unknown;
    EXPECT_EQ(g.manager->parameters.size(), std::size(rows)) << "unknown ids add nothing";

    // Ids are taken once.
    PersistanceRegister<dsp_parameter_int, 24> again;
    EXPECT_FALSE(PersistanceFactory::Instance()->ZVRegisterClass(24, &again));
    EXPECT_EQ(DatatypeToId<dsp_parameter_blob>::DataTypeId(), 28);
}

// --- building ---

TEST(PatchManagerBuild, ParametersFromThePatchElementThenTheSavedState)
{
    struct Case
    {
        const char* name;
        const char* xml;
        // Null means that there is no saved state to apply.
        const std::string* state;
        int channel;
        std::vector<int> handles;
        std::string firstValue;
    };
    const std::string state = R"(<Preset pluginId="x"><Param id="4" val="0.75"/></Preset>)";
    const Case cases[] = {
        {"no channel", R"(<PatchManager><Parameters><A DataType="22" Handle="4"/></Parameters></PatchManager>)",
         nullptr, -1, {4}, "0"},
        {"channel, any element names, unknown types skipped",
         R"(<PatchManager MidiChannel="3"><Parameters><A DataType="22" Handle="4"/><B DataType="99" Handle="5"/>)"
         R"(<C Handle="6"/>text<D DataType="24" Handle="7"/></Parameters></PatchManager>)",
         nullptr, 3, {4, 7}, "0"},
        {"saved state applied", R"(<PatchManager><Parameters><A DataType="22" Handle="4"/></Parameters></PatchManager>)",
         &state, -1, {4}, "0.75"},
        {"no parameters element", R"(<PatchManager MidiChannel="1"/>)", nullptr, 1, {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterRig g;
        TiXmlDocument doc;
        doc.Parse(c.xml);
        // The state finds its parameters by handle (Param id 4 is Handle 4), so the elements have
        // to be made first. The saved 0.75 then replaces the initial 0.
        g.manager->Build(doc.RootElement(), c.state);
        EXPECT_EQ(g.manager->getMidiChannel(), c.channel);
        std::vector<int> handles;
        for (dsp_patch_parameter_base* p : g.manager->parameters)
            handles.push_back(p->handle);
        // Type 99, the element without a DataType and the loose text leave no gap or placeholder:
        // handles 4 and 7 end up next to each other.
        EXPECT_EQ(handles, c.handles);
        if (!c.handles.empty())
        {
            EXPECT_EQ(g.manager->parameters[0]->GetValueAsXml(0), c.firstValue);
        }
        EXPECT_TRUE(g.shell.reports.empty());
    }
}

// --- opening ---

TEST(PatchManagerOpening, RegistersIndexesAndSendsFirstValues)
{
    ParameterRig g;
    RecordingAutomator automator;
    g.top->automator = &automator;
    auto* first = g.add(R"(<P DataType="22" Handle="10" Index="1"><patch-list><s>1.5</s></patch-list></P>)");
    auto* second = g.add(R"(<P DataType="22" Handle="11" Index="1"/>)");
    auto* third = g.add(R"(<P DataType="22" Handle="12" Index="3"/>)");
    // 134217728 is 0x08000000, an automation id that marks a timing parameter. Its plug gets no
    // first value below; the automator is asked to transmit instead.
    auto* tempo = g.add(R"(<P DataType="22" Handle="13" MIDI="134217728"/>)");
    auto* gate = g.add(R"(<P DataType="22" Handle="14" isPolyphonic="1" isPolyphonicGate="1" VoiceCount="128"/>)");
    auto* pin = g.addPlug();
    // Connected before the parameters are initialized, because that is when the first values go
    // out.
    first->ConnectPin2(pin);
    auto* tempoPin = g.addPlug();
    tempo->ConnectPin2(tempoPin);

    g.manager->InitializeAllParameters();
    for (dsp_patch_parameter_base* p : {first, second, third, tempo, gate})
    {
        EXPECT_EQ(g.master.HandleToObject(p->handle), p);
        EXPECT_EQ(p->shell, &g.shell);
    }
    ASSERT_EQ(g.manager->parametersByIndex.size(), 5u);
    // The table is addressed by the Index attribute. An index that no parameter uses holds null,
    // so a reader has to check the entry and not just the range.
    EXPECT_EQ(g.manager->parametersByIndex[1], second) << "the later one of an index wins";
    EXPECT_EQ(g.manager->parametersByIndex[3], third);
    EXPECT_EQ(g.manager->parametersByIndex[0], nullptr);

    // First values at time 0, not reported to the state.
    ASSERT_EQ(pin->sent.size(), 1u);
    // The fields are time, voice and raw value; a monophonic parameter sends -1 as its voice.
    EXPECT_EQ(pin->sent[0], (RecordingPlug::Sent{0, -1, rawOf(1.5f)}));
    EXPECT_TRUE(g.shell.reports.empty());
    // Timing parameters are fed by the automator instead.
    EXPECT_TRUE(tempoPin->sent.empty());
    EXPECT_EQ(automator.tempoTransmits, 1);
}

// A normalized 0.5 arrives as 5 and 0.1 as 1, so the default range here is 0 to 10.
TEST(PatchManagerOpening, HostValuesByIndexAndHandle)
{
    ParameterRig g;
    auto* a = g.addAs<dsp_parameter_float>(R"(<P DataType="22" Handle="10" Index="0"/>)");
    auto* b = g.addAs<dsp_parameter_float>(R"(<P DataType="22" Handle="11" Index="2"/>)");
    g.manager->InitializeAllParameters();

    struct Case
    {
        int index;
        float expectA;
        float expectB;
    };
    // The cases share one manager, so values carry over from one to the next. Index 1 is an empty
    // entry, while -1, 3 and 1000 belong to no parameter; such calls must change nothing.
    for (const Case& c : {Case{0, 5.0f, 0.0f}, Case{2, 5.0f, 5.0f}, Case{1, 5.0f, 5.0f}, Case{-1, 5.0f, 5.0f},
                          Case{3, 5.0f, 5.0f}, Case{1000, 5.0f, 5.0f}})
    {
        SCOPED_TRACE(c.index);
        g.manager->setParameterNormalized(0, c.index, 0.5f, 0);
        EXPECT_EQ(a->getValue(0), c.expectA);
        EXPECT_EQ(b->getValue(0), c.expectB);
    }
    // This variant looks up by handle: 11 is b's handle, although its index is 2. The unknown
    // handle 99 is ignored.
    g.manager->setParameterNormalizedDaw(0, 11, 0.1f, 0);
    EXPECT_EQ(b->getValue(0), 1.0f);
    g.manager->setParameterNormalizedDaw(0, 99, 0.9f, 0);
    EXPECT_EQ(a->getValue(0), 5.0f);
}

TEST(PatchManagerOpening, InitialUpdatesAndControllerMessages)
{
    ParameterRig g;
    RecordingAutomator automator;
    RecordingAutomatorOut out;
    g.top->automator = &automator;
    g.top->automatorOut = &out;
    auto* mono = g.add(R"(<P DataType="24" Handle="10"><patch-list><s>4</s></patch-list></P>)");
    auto* poly = g.add(R"(<P DataType="24" Handle="11" isPolyphonic="1" VoiceCount="128"/>)");
    (void)poly;
    g.manager->InitializeAllParameters();
    auto* pin = g.addPlug(DT_INT);
    // Connected after InitializeAllParameters, so the one value the plug receives below can only
    // come from SendInitialUpdates.
    mono->ConnectPin2(pin);

    g.manager->SendInitialUpdates();
    EXPECT_EQ(out.programs, std::vector<int>{0});
    ASSERT_EQ(pin->sent.size(), 1u);
    EXPECT_EQ(pin->sent[0].value, rawOf(int32_t{4}));
    EXPECT_TRUE(g.shell.reports.empty()) << "initial updates are not reported";
    EXPECT_EQ(out.calls.size(), 1u) << "only the monophonic parameter";

    EXPECT_EQ(g.manager->getMidiChannel(), -1);
    // The int32 5 in little-endian order.
    const std::vector<unsigned char> channel = {5, 0, 0, 0};
    memory_input_stream setc(channel);
    g.manager->OnUiMsg(DspPatchManager::kMsgMidiChannel, setc);
    EXPECT_EQ(g.manager->getMidiChannel(), 5);
    // The new channel is also handed to the automator; a manager that just stored it would leave
    // the two out of step.
    EXPECT_EQ(automator.channels, std::vector<int>{5});

    memory_input_stream eipc(channel);
    EXPECT_FALSE(g.manager->ignoreProgramChange);
    g.manager->OnUiMsg(DspPatchManager::kMsgIgnoreProgramChange, eipc);
    EXPECT_TRUE(g.manager->ignoreProgramChange);
    // This message has no argument. Its arrival alone sets the flag, and the bytes in the stream
    // stay unread.
    EXPECT_EQ(eipc.position(), 0u);
}

// --- state XML ---

// Two managers over the same patch: one to save from, one to restore into.
struct StatePair
{
    explicit StatePair(const std::vector<std::string>& elements)
    {
        // Both sides get the same elements in the same order, so their parameters can be compared
        // by position.
        for (const std::string& e : elements)
        {
            from.add(e);
            to.add(e);
        }
        from.manager->InitializeAllParameters();
        to.manager->InitializeAllParameters();
    }
    ParameterRig from;
    ParameterRig to;
};

TEST(PatchManagerState, PrintedFormWithRunLengths)
{
    ParameterRig g;
    // The runs add up to all 128 voices: 4 + 1 + 123. Voices 0 to 3 and 5 to 127 hold 1, voice 4
    // holds 0.5.
    auto* poly = g.addAs<dsp_parameter_float>(
        R"(<P DataType="22" Handle="5" isPolyphonic="1" VoiceCount="128" MIDI="318767104" MIDI_SYSEX="F0 &lt;x&gt; F7">)"
        R"(<patch-list><s repeat="4">1</s><s>0.5</s><s repeat="123">1</s></patch-list></P>)");
    ASSERT_NE(poly, nullptr);
    g.add(R"(<P DataType="30" Handle="6" HostControl="4"><patch-list><s>My sound</s></patch-list></P>)");
    g.add(R"(<P DataType="30" Handle="7" HostControl="51"><patch-list><s>Pads</s></patch-list></P>)");
    g.add(R"(<P DataType="24" Handle="8"><patch-list><s>3</s></patch-list></P>)");
    g.shell.plugin = 0x56543031; // "VT01", as the plug-in's shell reads it from the bundle

    // Text already in the string must be replaced, not added to.
    std::string xml = "left over";
    g.manager->getPresetState(xml, false);
    // Equal neighbouring voices are joined into one run, and a run of one has no repeat attribute.
    // `val` repeats the value of voice 0. The texts with host controls 4 and 51 become the name
    // and category attributes of the root and get no Param element.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" ?>\n"
              "<Preset pluginId=\"56543031\" name=\"My sound\" category=\"Pads\">\n"
              " <Param id=\"5\" val=\"1\" MIDI=\"318767104\" MIDI_SYSEX=\"F0 &lt;x&gt; F7\">\n"
              "  <patch-list>\n"
              "   <s repeat=\"4\">1</s>\n"
              "   <s>0.5</s>\n"
              "   <s repeat=\"123\">1</s>\n"
              "  </patch-list>\n"
              " </Param>\n"
              " <Param id=\"8\" val=\"3\">\n"
              "  <patch-list>\n"
              "   <s>3</s>\n"
              "  </patch-list>\n"
              " </Param>\n"
              "</Preset>\n");

    // All voices equal: one run of 128.
    ParameterRig h;
    // No patch-list is given, so the voices keep their default of 0.
    h.add(R"(<P DataType="24" Handle="5" isPolyphonic="1" VoiceCount="128"/>)");
    h.manager->getPresetState(xml, false);
    EXPECT_NE(xml.find("<s repeat=\"128\">0</s>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("name="), std::string::npos) << "no empty name or category";
}

struct SelectionCase
{
    const char* name;
    std::string element;
    bool withPlug;
    bool saved;
    bool savedForRestart;
    friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
};

class PatchManagerStateSelection : public testing::TestWithParam<SelectionCase>
{
};

// A parameter marked as not persistant is left out of the normal state. The restart state still
// takes it if it drives a plug or has one of certain host controls (21, 7 and 49 here). Time/BPM
// stays out even with a plug.
TEST_P(PatchManagerStateSelection, WritesPersistantAndRestartValues)
{
    const SelectionCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(c.element);
    ASSERT_NE(p, nullptr);
    if (c.withPlug)
        p->ConnectPin2(g.addPlug());
    std::string normal;
    std::string restart;
    g.manager->getPresetState(normal, false);
    g.manager->getPresetState(restart, true);
    // The closing quote is part of the search, so an id that merely starts with 9 would not match.
    EXPECT_EQ(normal.find("<Param id=\"9\"") != std::string::npos, c.saved) << normal;
    EXPECT_EQ(restart.find("<Param id=\"9\"") != std::string::npos, c.savedForRestart) << restart;
}

// The case names contain spaces, commas and slashes, which GoogleTest does not accept in test
// names, so caseName has to turn them into valid ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchManagerStateSelection,
    testing::Values(
        SelectionCase{"persistant", R"(<P DataType="22" Handle="9"/>)", false, true, true},
        SelectionCase{"not persistant", R"(<P DataType="22" Handle="9" persistant="false"/>)", false, false, false},
        SelectionCase{"not persistant Polyphony", R"(<P DataType="24" Handle="9" persistant="0" HostControl="21"/>)",
                      false, false, true},
        SelectionCase{"not persistant Voice/Pitch", R"(<P DataType="22" Handle="9" persistant="0" HostControl="7"/>)",
                      false, false, true},
        SelectionCase{"not persistant PatchCables",
                      R"(<P DataType="28" Handle="9" persistant="0" HostControl="49"/>)", false, false, true},
        SelectionCase{"not persistant Time/BPM", R"(<P DataType="22" Handle="9" persistant="0" HostControl="18"/>)",
                      true, false, false},
        SelectionCase{"not persistant, drives a pin", R"(<P DataType="22" Handle="9" persistant="0"/>)", true, false,
                      true},
        SelectionCase{"program name is an attribute", R"(<P DataType="30" Handle="9" HostControl="4"/>)", false,
                      false, false}),
    caseName<SelectionCase>);

TEST(PatchManagerState, RoundTripRestoresValuesNamesAndBindings)
{
    const std::vector<std::string> patch = {
        R"(<P DataType="22" Handle="1" isPolyphonic="1" VoiceCount="128"/>)",
        R"(<P DataType="30" Handle="2"/>)",
        R"(<P DataType="28" Handle="3"/>)",
        R"(<P DataType="21" Handle="4" MetaData="a=0,b=3"/>)",
        R"(<P DataType="30" Handle="5" HostControl="4"/>)",
        R"(<P DataType="30" Handle="6" HostControl="51"/>)",
    };
    StatePair s(patch);
    auto& from = s.from.manager->parameters;
    // Voices 0, 3, 6 and so on differ from the pairs between them, so the state holds many short
    // runs, and an error of one voice in reading a run shifts everything after it.
    for (int v = 0; v < 128; ++v)
        from[0]->SetValueFromXml(v % 3 == 0 ? "0.25" : "1", v, 0);
    // Quotes, angle brackets and the ampersand must be escaped when written and turned back when
    // read.
    from[1]->SetValueFromXml("a \"quoted\" <text> & more", 0, 0);
    from[2]->SetValueFromXml("AAEC/w==", 0, 0);
    from[3]->SetValueFromXml("3", 0, 0);
    from[4]->SetValueFromXml("Lead", 0, 0);
    from[5]->SetValueFromXml("Synth", 0, 0);
    // The accented letter checks the way from wide text to the XML and back.
    from[1]->automationSysex = L"F0 41 \u00e9 F7";
    from[1]->setAutomation(0x05000000, false);
    from[3]->setAutomation(0x0200004A, false);

    std::string xml;
    s.from.manager->getPresetState(xml, false);
    s.to.manager->setPresetState(xml, true);

    auto& to = s.to.manager->parameters;
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(to[0]->GetValueAsXml(v), from[0]->GetValueAsXml(v)) << v;
    for (size_t i = 1; i < patch.size(); ++i)
        EXPECT_EQ(to[i]->GetValueAsXml(0), from[i]->GetValueAsXml(0)) << i;
    EXPECT_EQ(to[1]->automationId, 0x05000000);
    EXPECT_EQ(to[1]->automationSysex, L"F0 41 \u00e9 F7");
    EXPECT_EQ(to[3]->automationId, 0x0200004A);
    // The binding has to reach the manager's lookup map as well as the parameter's own field;
    // otherwise controller messages looked up there would miss it.
    EXPECT_EQ(s.to.manager->automationMap.count(0x0200004A), 1u);
    EXPECT_TRUE(s.to.shell.reports.empty()) << "nothing is passed on while building";
    EXPECT_TRUE(s.to.shell.drainGui().empty()) << "bindings from a state are not told to the controller";
}

struct RestoreCase
{
    const char* name;
    std::string state;
    // Passed on as the second argument of setPresetState. While building, the program change
    // setting is not regarded.
    bool building;
    bool ignoreProgramChange; // 'EIPC' received
    std::vector<std::string> values; // GetValueAsXml(0) of parameters 0..3 afterwards
    int automationOfFirst;
    friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

class PatchManagerRestore : public testing::TestWithParam<RestoreCase>
{
};

// Parameters: 0 float (handle 1, ignoreProgramChange), 1 int (handle 2),
// 2 program name, 3 program category.
TEST_P(PatchManagerRestore, AppliesWhatTheStateHolds)
{
    const RestoreCase& c = GetParam();
    ParameterRig g;
    // 33554433 is 0x02000001, the binding that stays unless a case replaces it with 33554442,
    // which is 0x0200000A.
    g.add(R"(<P DataType="22" Handle="1" ignoreProgramChange="true" MIDI="33554433"><patch-list><s>9</s></patch-list></P>)");
    g.add(R"(<P DataType="24" Handle="2"><patch-list><s>7</s></patch-list></P>)");
    g.add(R"(<P DataType="30" Handle="3" HostControl="4"><patch-list><s>Old</s></patch-list></P>)");
    g.add(R"(<P DataType="30" Handle="4" HostControl="51"><patch-list><s>Cat</s></patch-list></P>)");
    g.manager->InitializeAllParameters();
    if (c.ignoreProgramChange)
    {
        // The message needs no payload, so an empty stream is enough.
        const std::vector<unsigned char> empty;
        memory_input_stream none(empty);
        g.manager->OnUiMsg(DspPatchManager::kMsgIgnoreProgramChange, none);
    }
    g.manager->setPresetState(c.state, c.building);
    for (size_t i = 0; i < c.values.size(); ++i)
        EXPECT_EQ(g.manager->parameters[i]->GetValueAsXml(0), c.values[i]) << i;
    EXPECT_EQ(g.manager->parameters[0]->automationId, c.automationOfFirst);
}

// A state with an unusable root changes nothing. With a usable root, an ordinary parameter missing
// from the state keeps its value, but a missing name or category is cleared: "Old" and "Cat"
// become empty. Bindings are taken only from a root with a pluginId, and a MIDI value of -1 does
// not remove an existing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchManagerRestore,
    testing::Values(
        RestoreCase{"not XML", "<Preset", true, false, {"9", "7", "Old", "Cat"}, 0x02000001},
        RestoreCase{"another root", R"(<Other pluginId="1"><Param id="2" val="1"/></Other>)", true, false,
                    {"9", "7", "Old", "Cat"}, 0x02000001},
        RestoreCase{"val without patch-list, no name",
                    R"(<Preset pluginId="1" category="New"><Param id="2" val="3"/><Param id="99" val="4"/></Preset>)",
                    true, false, {"9", "3", "", "New"}, 0x02000001},
        RestoreCase{"Parameters root without pluginId keeps bindings",
                    R"(<Parameters><Param id="1" val="2" MIDI="33554442"/></Parameters>)", true, false,
                    {"2", "7", "", ""}, 0x02000001},
        RestoreCase{"pluginId applies bindings",
                    R"(<Preset pluginId="x"><Param id="1" val="2" MIDI="33554442"/></Preset>)", true, false,
                    {"2", "7", "", ""}, 0x0200000A},
        RestoreCase{"MIDI -1 leaves the binding",
                    R"(<Preset pluginId="x"><Param id="1" val="2" MIDI="-1"/></Preset>)", true, false,
                    {"2", "7", "", ""}, 0x02000001},
        RestoreCase{"ignore program change keeps the value, takes the binding",
                    R"(<Preset pluginId="x" name="N"><Param id="1" val="2" MIDI="33554442"/>)"
                    R"(<Param id="2" val="5"/></Preset>)",
                    false, true, {"9", "5", "N", ""}, 0x0200000A},
        RestoreCase{"ignore program change does not apply while building",
                    R"(<Preset pluginId="x"><Param id="1" val="2"/></Preset>)", true, true, {"2", "7", "", ""},
                    0x02000001},
        RestoreCase{"patch-list beats val",
                    R"(<Preset><Param id="2" val="1"><patch-list><s>6</s></patch-list></Param></Preset>)", true,
                    false, {"9", "6", "", ""}, 0x02000001}),
    caseName<RestoreCase>);

// The id is written as eight lowercase hex digits with leading zeros, so 0x12AB becomes 000012ab.
TEST(PatchManagerState, NamesThePluginTheShellRunsIn)
{
    ParameterRig g;
    std::string xml;
    g.manager->getPresetState(xml, false);
    EXPECT_NE(xml.find("pluginId=\"ffffffff\""), std::string::npos) << "the shell knows of no plug-in: " << xml;
    g.shell.plugin = 0x12AB;
    g.manager->getPresetState(xml, false);
    EXPECT_NE(xml.find("pluginId=\"000012ab\""), std::string::npos) << xml;

    // A manager without a container cannot ask a shell for the id, but it must still write a
    // state.
    DspPatchManager alone(nullptr);
    alone.getPresetState(xml, false);
    EXPECT_NE(xml.find("pluginId=\"ffffffff\""), std::string::npos) << "no container: " << xml;
}

// The repeat count comes from the file and is cut at the voice count. Voices 0 to 2 get 1, voices
// 3 to 127 get 2, and the final 3 has no voice left. The monophonic parameter has one slot, so it
// takes the first 4 and ignores the second run and the loose text.
TEST(PatchManagerState, PolyphonicRunsStopAtTheVoiceCount)
{
    ParameterRig g;
    auto* poly = g.addAs<dsp_parameter_int>(R"(<P DataType="24" Handle="1" isPolyphonic="1" VoiceCount="128"/>)");
    auto* mono = g.addAs<dsp_parameter_int>(R"(<P DataType="24" Handle="2"/>)");
    g.manager->setPresetState(R"(<Preset><Param id="1"><patch-list><s repeat="0">5</s><s repeat="3">1</s>)"
                              R"(<s repeat="2000000000">2</s><s>3</s></patch-list></Param>)"
                              R"(<Param id="2"><patch-list><s repeat="200">4</s><s>8</s>9 10</patch-list></Param>)"
                              R"(</Preset>)",
                              true);
    EXPECT_EQ(poly->getValue(0), 1) << "repeat 0 writes nothing and does not advance";
    EXPECT_EQ(poly->getValue(2), 1);
    EXPECT_EQ(poly->getValue(3), 2);
    EXPECT_EQ(poly->getValue(127), 2);
    EXPECT_EQ(mono->voiceSlotCount(), 1);
    EXPECT_EQ(mono->getValue(0), 4);
}

TEST(PatchManagerState, ChangesAfterBuildingArePassedOnOnce)
{
    ParameterRig g;
    auto* poly = g.add(R"(<P DataType="22" Handle="1" Module="1" isPolyphonic="1" VoiceCount="128"/>)");
    auto* mono = g.add(R"(<P DataType="22" Handle="2"><patch-list><s>2</s></patch-list></P>)");
    // Ties the polyphonic parameter (Module 1) to the container, which is what lets a value for a
    // key's voice find the physical voice that holds it.
    g.manager->setupContainerHandles(g.top);
    g.manager->InitializeAllParameters();
    g.top->hold(4, 1);
    auto* polyPin = g.addPlug();
    auto* monoPin = g.addPlug();
    // Both plugs are connected after the first values went out, so whatever they record comes from
    // the new state.
    poly->ConnectPin2(polyPin);
    mono->ConnectPin2(monoPin);

    g.manager->setPresetState(R"(<Preset><Param id="1"><patch-list><s repeat="4">0</s><s repeat="2">1</s>)"
                              R"(</patch-list></Param><Param id="2" val="2"/></Preset>)",
                              false);
    // Voices 0-3 unchanged, 4 and 5 changed; voice 4 is held by physical voice 1.
    ASSERT_EQ(g.shell.reports.size(), 2u);
    EXPECT_EQ(g.shell.reports[0].voice, 4);
    // Voice 5 is reported like voice 4, but no physical voice holds it, so nothing about it
    // reaches the plug.
    EXPECT_EQ(g.shell.reports[1].voice, 5);
    ASSERT_EQ(polyPin->sent.size(), 1u);
    // The plug is addressed by the physical voice 1, not by the 4 used in the state.
    EXPECT_EQ(polyPin->sent[0].voice, 1);
    EXPECT_TRUE(monoPin->sent.empty()) << "an unchanged value is not passed on";
}

// --- host presets ---

TEST(PatchManagerPreset, AppliesChangedValuesByHandle)
{
    ParameterRig g;
    auto* a = g.add(R"(<P DataType="22" Handle="1"/>)");
    auto* b = g.add(R"(<P DataType="22" Handle="2" ignoreProgramChange="1"/>)");
    auto* poly = g.add(R"(<P DataType="24" Handle="3" Module="1" isPolyphonic="1" VoiceCount="4"/>)");
    g.manager->setupContainerHandles(g.top);
    g.manager->InitializeAllParameters();

    DawPresetView preset;
    // The view is keyed by parameter handle and holds one raw value per voice, in voice order.
    preset.params[1].rawValues = {rawOf(1.5f)};
    preset.params[2].rawValues = {rawOf(2.5f)};
    preset.params[3].rawValues = {rawOf(int32_t{0}), rawOf(int32_t{4}), rawOf(int32_t{5}), rawOf(int32_t{6}),
                                  rawOf(int32_t{7})};
    // No parameter has handle 77; such an entry is skipped.
    preset.params[77].rawValues = {rawOf(3.0f)};
    // Takes effect together with a parameter's own ignoreProgramChange attribute: handle 2 has it
    // and keeps its value, handle 1 does not and is changed.
    preset.ignoreProgramChangeActive = true;

    g.manager->setPreset(&preset);
    EXPECT_EQ(valueOf<float>(a), 1.5f);
    EXPECT_EQ(valueOf<float>(b), 0.0f) << "kept while ignoring program changes";
    EXPECT_EQ(valueOf<int32_t>(poly, 3), 6);
    // Voice 0 unchanged, voices 1-3 changed, the fifth value has no slot.
    std::vector<std::pair<int, int>> reported;
    for (const auto& r : g.shell.reports)
        reported.push_back({r.handle, r.voice});
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{1, 0}, {3, 1}, {3, 2}, {3, 3}}));

    // Again: nothing changes, nothing is reported; a short raw value is refused.
    g.shell.reports.clear();
    // With the flag off, handle 2 can no longer be skipped because of it, so its unchanged value
    // shows that a one-byte raw value is refused for a four-byte float.
    preset.ignoreProgramChangeActive = false;
    preset.params[2].rawValues = {std::string("\x01", 1)};
    g.manager->setPreset(&preset);
    EXPECT_TRUE(g.shell.reports.empty());
    EXPECT_EQ(valueOf<float>(b), 0.0f);
    // A null preset must be accepted and do nothing.
    g.manager->setPreset(nullptr);
}

// --- lookups and connections ---

TEST(PatchManagerConnections, HostControlsFindTheirParameter)
{
    ParameterRig g;
    VoiceContainer voice;
    voice.handle = 20;
    auto* anyPolyphony = g.add(R"(<P DataType="24" Handle="1" HostControl="21"/>)");
    auto* voicePolyphony = g.add(R"(<P DataType="24" Handle="2" HostControl="21" Module="20"/>)");
    auto* rate = g.add(R"(<P DataType="24" Handle="3" HostControl="23" Module="30"/>)");
    auto* bpm = g.add(R"(<P DataType="22" Handle="4" HostControl="18"/>)");
    auto* scoped = g.add(R"(<P DataType="22" Handle="5" HostControl="18" Module="1"/>)");

    // GetHostControl matches the control and the module handle exactly; -1 stands for a parameter
    // of the whole patch and is not a wildcard.
    EXPECT_EQ(g.manager->GetHostControl(21, 20), voicePolyphony);
    EXPECT_EQ(g.manager->GetHostControl(21, -1), anyPolyphony);
    EXPECT_EQ(g.manager->GetHostControl(21, 7), nullptr) << "no fallback to -1";
    // With a container, a parameter of module 20 or of the whole patch will do, and the first one
    // added wins. Adding the two in the other order would give voicePolyphony.
    EXPECT_EQ(g.manager->GetParameter(&voice, HC_POLYPHONY), anyPolyphony) << "first of container or -1";
    EXPECT_EQ(g.manager->GetParameter(nullptr, HC_TIME_BPM), bpm);
    (void)scoped;

    // A plug in the voice container: its voice-control container's setter.
    auto* polyPlug = g.addPlug(DT_INT, &voice);
    g.manager->ConnectHostControl2(HC_POLYPHONY, polyPlug);
    ASSERT_EQ(voice.setter.connections.size(), 1u);
    // The plug's own container decides whose setter is used, while the parameter comes from the
    // lookup above, so this is the patch-wide one.
    EXPECT_EQ(voice.setter.connections[0].first, anyPolyphony);

    // Parent-container controls take the first match whatever its module.
    auto* ratePlug = g.addPlug(DT_INT);
    g.manager->ConnectHostControl2(HC_OVERSAMPLING_RATE, ratePlug);
    ASSERT_EQ(g.top->setter.connections.size(), 1u);
    // The parameter belongs to module 30, which is not the plug's container, and is taken all the
    // same.
    EXPECT_EQ(g.top->setter.connections[0].first, rate);

    // Others need a parameter for the whole patch.
    g.manager->ConnectHostControl2(HC_TIME_BPM, ratePlug);
    ASSERT_EQ(g.top->setter.connections.size(), 2u);
    // `scoped` has the same control but belongs to module 1, so it must not be the one connected
    // here.
    EXPECT_EQ(g.top->setter.connections[1].first, bpm);

    // Nothing here: asked outwards, or left unconnected at top level.
    VoiceContainer outer;
    // With no outer container yet, the request ends here without effect. The same call after
    // `outer` is set is handed on with its control unchanged.
    g.manager->ConnectHostControl2(HC_BENDER_RANGE, ratePlug);
    EXPECT_TRUE(outer.passedOutwards.empty());
    g.top->outer = &outer;
    g.manager->ConnectHostControl2(HC_BENDER_RANGE, ratePlug);
    ASSERT_EQ(outer.passedOutwards.size(), 1u);
    EXPECT_EQ(outer.passedOutwards[0].first, HC_BENDER_RANGE);

    // Direct connection: the plug's container or the whole patch.
    auto* bpmPlug = g.addPlug();
    EXPECT_EQ(g.manager->ConnectHostControl(HC_TIME_BPM, bpmPlug), bpm);
    // The direct way adds the plug to the parameter's outputs itself instead of going through a
    // container's setter.
    EXPECT_EQ(bpm->outputPlugs.back(), bpmPlug);
    EXPECT_EQ(g.manager->ConnectHostControl(HC_PROGRAM, bpmPlug), nullptr);
}

TEST(PatchManagerConnections, ParametersByHandleModuleAndContainer)
{
    ParameterRig g;
    VoiceContainer voice;
    voice.handle = 20;
    auto* a = g.add(R"(<P DataType="22" Handle="1" Module="20" ModuleParamId="0" isPolyphonic="1" VoiceCount="128"/>)");
    auto* b = g.add(R"(<P DataType="22" Handle="2" Module="20" ModuleParamId="1"/>)");
    auto* c = g.add(R"(<P DataType="22" Handle="3" Module="21" ModuleParamId="1"/>)");

    // Module and parameter id must both match: b and c share parameter id 1 and differ in their
    // module alone.
    EXPECT_EQ(g.manager->GetParameter(20, 1), b);
    EXPECT_EQ(g.manager->GetParameter(21, 1), c);
    EXPECT_EQ(g.manager->GetParameter(21, 0), nullptr);
    EXPECT_EQ(g.manager->GetParameter(3), c);
    EXPECT_EQ(g.manager->GetParameter(4), nullptr);

    // Links the parameters whose Module equals the container's handle, here 20, and leaves the
    // others as they are.
    g.manager->setupContainerHandles(&voice);
    EXPECT_EQ(a->voiceContainer, &voice);
    EXPECT_EQ(b->voiceContainer, &voice);
    EXPECT_EQ(c->voiceContainer, nullptr);

    auto* out = g.addPlug();
    // `a` is the polyphonic one of the two parameters in module 20, so its plug is where the
    // marking below starts.
    EXPECT_EQ(g.manager->ConnectParameter(1, out), a);
    EXPECT_EQ(g.manager->ConnectParameter(9, out), nullptr);

    // Downstream marking: every plug connected to a polyphonic parameter of the container.
    RecordingPlug first(nullptr, DR_IN, DT_FLOAT);
    RecordingPlug second(nullptr, DR_IN, DT_FLOAT);
    out->connections = {&first, &second};
    EXPECT_EQ(g.manager->InitSetDownstream(&voice), nullptr);
    EXPECT_EQ(first.downstreamMarks, 1);
    EXPECT_EQ(second.downstreamMarks, 1);
    // Makes the fake plug answer its marking with a trace, as a plug in a feedback loop would.
    first.traceLine = feedbackPin{5, 2, L"Source"};
    const auto trace = g.manager->InitSetDownstream(&voice);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->lines.size(), 1u);
    EXPECT_EQ(trace->lines[0].from, *first.traceLine) << "the trace of the marked plug is handed back";
    EXPECT_EQ(second.downstreamMarks, 1) << "stops at the first trace";
    VoiceContainer other;
    other.handle = 99;
    EXPECT_EQ(g.manager->InitSetDownstream(&other), nullptr);
    // The count is 2 from the two calls for `voice`; the call for a container without parameters
    // marks nothing.
    EXPECT_EQ(first.downstreamMarks, 2);
}

// --- the proxy inside an oversampler ---

class FakeOversampler : public IZvOversampler
{
public:
    // The inner clock runs 4 times as fast and is 100 ahead, so an inner time t is (t - 100) / 4
    // outside.
    int oversamplingFactor() override { return 4; }
    int64_t oversamplingClockOffset() override { return 100; }
    IDspPatchManager* oversamplerPatchManager() override { return manager; }
    IDspPatchManager* manager = nullptr;
};

class RecordingManager : public DspPatchManager
{
public:
    using DspPatchManager::DspPatchManager;
    // Both overrides note the time they are given and do not call the base class, so a test sees
    // exactly what the proxy passes on.
    void OnMidi(VoiceControlState*, int64_t time, const unsigned char*, int, bool) override { times.push_back(time); }
    void vst_Automation(IZvContainer*, int64_t time, int id, float, bool, bool) override
    {
        times.push_back(time);
        ids.push_back(id);
    }
    std::vector<int64_t> times;
    std::vector<int> ids;
};

TEST(PatchManagerProxy, ForwardsWithTheOuterClock)
{
    ParameterRig g;
    RecordingManager outer(g.top);
    // The fields that the lookups use are filled in by hand, as no XML is read here.
    auto* p = outer.createPatchParameter(22);
    p->handle = 3;
    p->moduleHandle = 8;
    p->moduleParameterId = 2;
    FakeOversampler oversampler;
    oversampler.manager = &outer;
    DspPatchManagerProxy proxy(nullptr, &oversampler);

    const unsigned char cc[] = {0xB0, 7, 1};
    proxy.OnMidi(nullptr, 500, cc, 3, false);
    proxy.vst_Automation(nullptr, 104, 0x02000007, 0.5f, true, true);
    // By the conversion above, 500 becomes (500 - 100) / 4 = 100 and 104 becomes 4 / 4 = 1.
    EXPECT_EQ(outer.times, (std::vector<int64_t>{100, 1}));
    EXPECT_EQ(outer.ids, std::vector<int>{0x02000007});

    EXPECT_EQ(proxy.GetParameter(8, 2), p);
    auto* plug = g.addPlug();
    EXPECT_EQ(proxy.ConnectParameter(3, plug), p);
    // Lookups and connections reach the outer manager, but the proxy makes no parameters, and it
    // hands back null instead of passing the request on.
    EXPECT_EQ(proxy.createPatchParameter(22), nullptr);
    EXPECT_EQ(proxy.Container(), nullptr);
    EXPECT_EQ(proxy.getMidiChannel(), 0);
    std::string untouched = "keep";
    // Writing state is not forwarded either. The string stays as it was, unlike with a real
    // manager, which replaces it.
    proxy.getPresetState(untouched, true);
    EXPECT_EQ(untouched, "keep");

    // Without an enclosing manager everything is a no-op.
    FakeOversampler lonely;
    DspPatchManagerProxy orphan(nullptr, &lonely);
    // The oversampler returns a null manager, so the proxy has to test for it on each call it
    // forwards; lookups then give null.
    orphan.OnMidi(nullptr, 5, cc, 3, false);
    EXPECT_EQ(orphan.GetHostControl(1, -1), nullptr);
}
} // namespace
