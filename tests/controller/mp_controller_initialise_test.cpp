/*
 * Tests how a controller builds its parameters and child controllers from an XML description and
 * how these then react to edits, messages and ticks. Initialize reads the text once and fills
 * several views of the same parameters: the full list, the host's ordered list, the lookup by
 * handle and the table that presets are read against. It also binds host controls and makes the
 * first undo entry, which adds three more parameters. Child controllers come from the module
 * registry or are added by hand; values pass both ways, and the controller holds a reference to a
 * child until it is destroyed.
 */
#include "controller_fixture.h"

#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
using vt_test::ControllerDouble;
using vt_test::ControllerTest;
using vt_test::FakeChild;
using vt_test::description;
using vt_test::floatOf;
using vt_test::shippedDescription;

// --- the shipped description ------------------------------------------------------

struct HostParameterRow
{
    const char* name;
    int handle;
    int datatype;
    double minimum;
    double maximum;
    // Expected both as the current value and as the default, in the bytes of the parameter's own
    // type.
    std::string value;
    const wchar_t* items;
    bool ignoreProgramChange;
    const char* hint;
};

TEST_F(ControllerTest, ShippedDescriptionGivesTheThirteenHostParametersInOrder)
{
    // The row number is the native position by which the rows are compared below, so the order
    // matters as much as the content.
    const std::vector<HostParameterRow> expected = {
        {"RELEASE", 837332475, 6, 1, 1000, rawOf(20.0f), L"", false,
         "Release|Set the limiter recovery time. When in AI mode, this parameter is automatically controlled by the AI."},
        {"LUFS", 200603810, 8, 0, 10, rawOf(int32_t{0}), L"I,M,S", false,
         "LUFS Mode|Choose between Integrated (default), Short, and Momentary LUFS meters."},
        {"CEILING", 754212439, 6, -12, 0, rawOf(0.0f), L"", false, "Ceiling|Set the maximum output level in dBFS."},
        {"CLIP <--> LIMIT", 223184164, 6, 0, 100, rawOf(50.0f), L"", false,
         "Mix|Manually set the blend between clipping and limiting. When in AI mode, this parameter is automatically "
         "controlled by the AI."},
        {"LOUDNESS", 1386128269, 6, 0, 30, rawOf(0.0f), L"", false, "Loudness|Set the desired perceived loudness."},
        {"TPL", 1912976399, 8, 0, 10, rawOf(int32_t{0}), L"OFF,ON", false,
         "True Peak|Enable True Peak limiting to ensure there are no intersample peaks."},
        {"HARDNESS", 2134455867, 6, 0, 100, rawOf(50.0f), L"", false,
         "Hardness|Adjust the knee to set anywhere between soft and hard clipping. When in AI mode, this parameter is "
         "automatically controlled by the AI."},
        {"RESET", 660300672, 6, 0, 10, rawOf(0.0f), L"", true, "LUFS Reset Button|Reset the LUFS meter."},
        {"CONTOUR", 1891074872, 6, 0, 100, rawOf(0.0f), L"", false,
         "Contour|Apply spectral dynamics before clipping. When in AI mode, this parameter is automatically controlled "
         "by the AI."},
        {"AI", 1345941483, 8, 0, 10, rawOf(int32_t{0}), L"OFF,ON", false,
         "Realtime Dynamic AI|Use the internal AI to optimize the settings of multiple parameters in real time."},
        {"Bypass", 1868562756, 4, 0, 10, bytes({0}), L"", true, ""},
        {"ADC", 306011854, 4, 0, 10, bytes({0}), L"", false,
         "ADC|Automatic Dither Control (ADC) applies dithering automatically only when required."},
        {"Unity", 1850850224, 8, 0, 10, rawOf(int32_t{0}), L"OFF,ON", false, ""},
    };

    ControllerDouble controller;
    controller.Initialize(shippedDescription());

    ASSERT_EQ(controller.native.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        const MpParameter& p = *controller.native[i];
        EXPECT_EQ(WStringToUtf8(p.name), expected[i].name);
        EXPECT_EQ(p.handle, expected[i].handle);
        EXPECT_EQ(p.datatype, expected[i].datatype);
        EXPECT_EQ(p.rangeMinimum, expected[i].minimum);
        EXPECT_EQ(p.rangeMaximum, expected[i].maximum);
        EXPECT_EQ(p.rawValues, std::vector<std::string>{expected[i].value});
        EXPECT_EQ(p.defaultRaw, expected[i].value);
        EXPECT_EQ(p.enumList, expected[i].items);
        EXPECT_EQ(p.hint, expected[i].hint);
        EXPECT_TRUE(p.persistent);
        EXPECT_EQ(p.ignoreProgramChange, expected[i].ignoreProgramChange);
        EXPECT_EQ(p.hostControl, -1);
        EXPECT_FALSE(controller.native[i]->reversed);
        // The host's list and the lookup by handle must lead to the same object, not to equal
        // copies; otherwise an edit through one would not show in the other.
        EXPECT_EQ(controller.findParameter(p.handle), &p);
    }
}

TEST_F(ControllerTest, ShippedDescriptionBindsItsHostControls)
{
    ControllerDouble controller;
    controller.Initialize(shippedDescription());

    // Collected in the order the parameters were made, repeats included, since one host control
    // may be bound to several parameters. The last three numbers belong to the undo controls.
    std::vector<int> bound;
    for (const auto& p : controller.parameters)
        if (p->hostControl != -1)
            bound.push_back(p->hostControl);
    // The described ones, then the undo controls the first undo entry makes.
    EXPECT_EQ(bound, (std::vector<int>{4, 6, 12, 18, 20, 23, 23, 23, 24, 24, 24, 49, 57, 55, 56, 54}));

    // A module handle of -1 with the complement of a host control's number as the parameter id
    // looks up the parameter bound to that control.
    const MpParameter& name = *controller.findParameter(controller.getParameterHandle(-1, ~HC_PROGRAM_NAME));
    EXPECT_EQ(name.name, L"Program Name");
    EXPECT_EQ(name.rawValues.size(), 1u);
    EXPECT_EQ(controller.initialPresetName, "Init");

    // Counts the matches, because the checks in the loop would pass without looking at anything if
    // no parameter were bound.
    int oversamplingRates = 0;
    for (const auto& p : controller.parameters)
    {
        if (p->hostControl == HC_OVERSAMPLING_RATE)
        {
            ++oversamplingRates;
            EXPECT_EQ(p->enumList, L"Off=0,2x=2,4x=4,8x=8,16x=16,32x=32");
            // The value is the item's own number, so 4 means "4x", which stands at position 2.
            EXPECT_EQ(p->rawValues, std::vector<std::string>{rawOf(int32_t{4})});
        }
        if (p->hostControl == HC_OVERSAMPLING_FILTER)
        {
            EXPECT_EQ(p->rawValues, std::vector<std::string>{rawOf(int32_t{14})});
        }
    }
    EXPECT_EQ(oversamplingRates, 3);
    // No "Processor/Offline" is described, so the watchdog stays quiet.
    EXPECT_FALSE(controller.offlineCallback);
}

TEST_F(ControllerTest, InitialiseMakesOneUndoEntryAndASecondCallChangesNothing)
{
    ControllerDouble controller;
    controller.Initialize(shippedDescription());
    EXPECT_EQ(controller.undoManager.history.size(), 1u);
    EXPECT_EQ(controller.undoManager.position, 0);
    for (int hostControl : {HC_CAN_UNDO, HC_CAN_REDO, HC_PROGRAM_MODIFIED})
        EXPECT_EQ(controller.getHostParameter(hostControl)->rawValues, std::vector<std::string>{bytes({0})});
    // The entry holds the values of the persistent parameters.
    const DawPreset& first = *controller.undoManager.history.front().second;
    EXPECT_EQ(first.params.at(837332475).rawValues, std::vector<std::string>{rawOf(20.0f)});

    // Taken after the first call, so it includes the three undo controls. Reading the description
    // again would make the count grow.
    const size_t withUndoControls = controller.parameters.size();
    controller.Initialize(shippedDescription());
    EXPECT_EQ(controller.parameters.size(), withUndoControls);
    EXPECT_EQ(controller.undoManager.history.size(), 1u);
}

// --- reading one entry --------------------------------------------------------------

struct ValueCase
{
    const char* name;
    std::string parameter;  // one "Parameter" element, handle 5
    // The raw bytes of one value per entry. The first is also the expected default, so the list
    // must not be empty.
    std::vector<std::string> values;
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class DescribedValues : public ControllerTest, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P(DescribedValues, BecomeTheParameterValues)
{
    ControllerDouble controller;
    controller.Initialize(description(GetParam().parameter));
    ASSERT_NE(controller.findParameter(5), nullptr);
    EXPECT_EQ(controller.parameter(5).rawValues, GetParam().values);
    EXPECT_EQ(controller.parameter(5).defaultRaw, GetParam().values.front());
}

// A patch-list replaces val even when it yields nothing: val 9 with an empty list ends as 0.
// Repeat 3 on a 4, followed by a single 7, gives 4, 4, 4, 7. With repeat 0 the s element yields no
// value, so the plain text beside it is read and gives 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribedValues,
    ::testing::Values(
        ValueCase{"no values gives one zero float", R"(<Parameter Handle="5" Private="1"/>)", {rawOf(0.0f)}},
        ValueCase{"val gives that value", R"(<Parameter Handle="5" Private="1" val="-3.5"/>)", {rawOf(-3.5f)}},
        ValueCase{"s with repeat 3 gives three values",
                  R"(<Parameter Handle="5" Private="1" ValueType="8"><patch-list><s repeat="3">4</s><s>7</s></patch-list></Parameter>)",
                  {rawOf(int32_t{4}), rawOf(int32_t{4}), rawOf(int32_t{4}), rawOf(int32_t{7})}},
        ValueCase{"s with repeat 0 falls back to the list text",
                  R"(<Parameter Handle="5" Private="1" ValueType="8"><patch-list>1 2<s repeat="0">4</s></patch-list></Parameter>)",
                  {rawOf(int32_t{1}), rawOf(int32_t{2})}},
        ValueCase{"a list that yields nothing gives the zero value",
                  R"(<Parameter Handle="5" Private="1" val="9"><patch-list/></Parameter>)", {rawOf(0.0f)}},
        ValueCase{"quoted list items keep their blanks",
                  R"(<Parameter Handle="5" Private="1" ValueType="12"><patch-list>"a b" c</patch-list></Parameter>)",
                  {"a b", "c"}},
        ValueCase{"later patch-list siblings add values",
                  R"(<Parameter Handle="5" Private="1" ValueType="8"><patch-list>1</patch-list><patch-list><s>2</s></patch-list></Parameter>)",
                  {rawOf(int32_t{1}), rawOf(int32_t{2})}},
        ValueCase{"a bool without values is one zero byte", R"(<Parameter Handle="5" Private="1" ValueType="4"/>)",
                  {bytes({0})}},
        ValueCase{"a double without values is eight zero bytes", R"(<Parameter Handle="5" Private="1" ValueType="3"/>)",
                  {rawOf(0.0)}},
        ValueCase{"wide text", R"(<Parameter Handle="5" ValueType="1" val="Hi"/>)",
                  {rawOf(L'H') + rawOf(L'i')}}),
    caseName<ValueCase>);

TEST_F(ControllerTest, PitchHostControlWithoutValuesHoldsOneVoltagePerKey)
{
    ControllerDouble controller;
    controller.Initialize(description(R"(<Parameter Handle="5" Private="1" HostControl="7" isPolyphonic="1"/>)"));
    const MpParameter& pitch = controller.parameter(5);
    ASSERT_EQ(pitch.rawValues.size(), 128u);
    // The voltage rises by 1 per 12 keys with key 69 at 5: key 0 is 5 - 69 / 12 = -0.75 and key 81
    // is 5 + 12 / 12 = 6. These are exact in a float, so a plain equality check will do.
    EXPECT_EQ(floatOf(pitch.rawValues[0]), -0.75f);
    EXPECT_EQ(floatOf(pitch.rawValues[69]), 5.0f);
    EXPECT_EQ(floatOf(pitch.rawValues[81]), 6.0f);
    EXPECT_TRUE(pitch.polyphonic);
}

TEST_F(ControllerTest, AttributesDecideTheKindOfParameter)
{
    ControllerDouble controller;
    // Four entries at once, of which just handle 2 is expected in the host's list: 1 holds a blob,
    // while 3 and 4 are marked private.
    controller.Initialize(description(R"(<Parameter Handle="1" ValueType="10" Private="0"/>)"
                                      R"(<Parameter Handle="2" RangeMinimum="10" RangeMaximum="0" isPolyphonic="1"/>)"
                                      R"(<Parameter Handle="3" Private="1" MetaData="A,B" persistant="0" MIDI="7" MIDI_SYSEX="F0"/>)"
                                      R"(<Parameter Handle="4" Private="1" MetaData="A,B" MIDI_SYSEX="F0" RangeMaximum="x"/>)"));

    // A blob is private whatever "Private" says.
    EXPECT_EQ(controller.native.size(), 1u);
    EXPECT_NE(dynamic_cast<MpParameter_private*>(&controller.parameter(1)), nullptr);

    // A downward range gives a reversed host parameter, never polyphonic.
    ASSERT_EQ(controller.native.front()->handle, 2);
    EXPECT_TRUE(controller.native.front()->reversed);
    EXPECT_FALSE(controller.native.front()->isPolyPhonic());

    // Items are read for int and wide text only; SysEx only with a MIDI binding.
    const MpParameter& three = controller.parameter(3);
    EXPECT_EQ(three.enumList, L"");
    // The description spells the attribute "persistant", and that is the spelling the reader looks
    // for.
    EXPECT_FALSE(three.persistent);
    EXPECT_EQ(three.midiController, 7);
    EXPECT_EQ(three.midiSysex, L"F0");
    const MpParameter& four = controller.parameter(4);
    EXPECT_EQ(four.midiController, -1);
    EXPECT_EQ(four.midiSysex, L"");
    EXPECT_EQ(four.rangeMaximum, 10.0);  // unreadable: the default

    // Only persistent parameters are in the table presets are read against.
    EXPECT_EQ(controller.parametersInfo.count(3), 0u);
    EXPECT_EQ(controller.parametersInfo.count(4), 1u);
}

TEST_F(ControllerTest, ParametersSharingAHandleAreAllKeptAndTheFirstIsFound)
{
    ControllerDouble controller;
    // The three entries share module and parameter id, and the first two the handle as well. The
    // lookups below give value 1 and handle 5, so the first one described wins both ways while the
    // later ones stay in the list.
    controller.Initialize(description(R"(<Parameter Handle="5" Private="1" val="1" Module="9" ModuleParamId="2"/>)"
                                      R"(<Parameter Handle="5" Private="1" val="2" Module="9" ModuleParamId="2"/>)"
                                      R"(<Parameter Handle="6" Private="1" val="3" Module="9" ModuleParamId="2"/>)"));
    // The three described ones and the three undo host controls.
    EXPECT_EQ(controller.parameters.size(), 6u);
    EXPECT_EQ(controller.parameter(5).rawValues.front(), rawOf(1.0f));
    EXPECT_EQ(controller.getParameterHandle(9, 2), 5);
    EXPECT_EQ(controller.getParameterHandle(9, 3), -1);
}

TEST_F(ControllerTest, UnreadableDescriptionLeavesNoDescribedParameters)
{
    // No text at all, XML that breaks off, and a well-formed document with another root element.
    for (const std::string& text : {std::string(), std::string("<Controller><PatchManager>"), std::string("<Other/>")})
    {
        ControllerDouble controller;
        controller.Initialize(text);
        EXPECT_TRUE(controller.native.empty());
        EXPECT_TRUE(controller.parametersInfo.empty());
        // Set although nothing was read, so this flag does not tell whether the description was
        // usable.
        EXPECT_TRUE(controller.initialised);
        EXPECT_TRUE(controller.initialPresetName.empty());
    }
}

TEST_F(ControllerTest, DescribedUIScaleTakesTheStoredScaleAndStoresItsChanges)
{
    // Stored before Initialize, because the stored scale is read there. It replaces the described
    // val of 3 as the value and as the default.
    MpController::storeUIScale(1.25f);
    ControllerDouble controller;
    float told = 0.0f;
    controller.uiScaleCallback = [&](float scale) { told = scale; };
    controller.Initialize(description(R"(<Parameter Handle="5" Private="1" HostControl="61" val="3"/>)"));

    EXPECT_EQ(controller.parameter(5).rawValues, std::vector<std::string>{rawOf(1.25f)});
    EXPECT_EQ(controller.parameter(5).defaultRaw, rawOf(1.25f));

    const float scale = 2.0f;
    // One edit does both: it calls the callback and writes the new scale to the store, where the
    // next controller would find it.
    controller.setParameterValue(RawView(&scale, sizeof(scale)), 5, zmpi::Field::Value, 0);
    EXPECT_EQ(told, 2.0f);
    EXPECT_EQ(MpController::getStoredUIScale(), 2.0f);
}

TEST_F(ControllerTest, DescribedOfflineParameterFollowsTheWatchdog)
{
    ControllerDouble controller;
    controller.Initialize(description(R"(<Parameter Handle="5" Private="1" ValueType="4" HostControl="59"/>)"));
    // A reference, so the checks below see the live value change as the ticks run. It begins at 1,
    // offline, until a watchdog message arrives.
    const MpParameter& offline = controller.parameter(5);
    EXPECT_EQ(offline.rawValues.front(), bytes({1}));

    vt_test::post(controller.queueToGui, 999, id_to_long("wdog"), {});
    controller.tick();
    EXPECT_EQ(offline.rawValues.front(), bytes({0}));

    // The tick that took the message counts as the first of the 28.
    controller.ticks(26);
    EXPECT_EQ(offline.rawValues.front(), bytes({0}));
    controller.tick();
    EXPECT_EQ(offline.rawValues.front(), bytes({1}));
}

// --- child controllers ------------------------------------------------------------------


TEST_F(ControllerTest, ChildControllersAreFoundByHandleAndOpenedOnce)
{
    // Lives outside the block, so its count can be read after the controller is gone. It starts
    // with one reference of its own, gains one from the manager and must be back at 1 at the end.
    FakeChild child;
    {
        ControllerDouble controller;
        // An unknown module type is passed over: Initialize goes on, and no empty entry is left
        // among the children.
        controller.Initialize(description(R"(<Parameter Handle="5" Private="1" Module="77" val="1"/>)",
                                          R"(<ChildControllers><ChildController Type="no such module" Handle="1"/></ChildControllers>)"));
        EXPECT_TRUE(controller.controllerManager.children.empty());

        controller.controllerManager.addController(77, zmpi_sdk::mp_shared_ptr<zmpi::IMpController>(&child));
        EXPECT_EQ(child.references, 2);
        ASSERT_NE(child.host, nullptr);

        // Starts as an address that is no controller, so a successful lookup has to write it. The
        // failed one then has to replace the child's address with null.
        zmpi::IMpController* found = reinterpret_cast<zmpi::IMpController*>(0x1);
        EXPECT_EQ(controller.getController(77, &found), 0);
        EXPECT_EQ(found, &child);
        EXPECT_EQ(controller.getController(78, &found), -1);
        EXPECT_EQ(found, nullptr);

        controller.initSemControllers();
        controller.initSemControllers();
        EXPECT_EQ(child.opened, 1);

        // A change of a parameter of the child's module reaches the child.
        const float value = 4.0f;
        // Parameter 5 names module 77, the handle the child was added under; that is how the
        // change finds its way to it.
        controller.setParameterValue(RawView(&value, sizeof(value)), 5, zmpi::Field::Value, 0);
        ASSERT_FALSE(child.values.empty());
        EXPECT_EQ(child.values.front(), (std::array<int32_t, 4>{5, 0, 0, 4}));

        // Through its host the child sets parameters of the controller.
        auto* host = static_cast<zmpi::IMpControllerHost*>(child.host);
        const float other = 6.0f;
        host->setParameter(5, 0, 0, &other, sizeof(other));
        EXPECT_EQ(controller.parameter(5).rawValues.front(), rawOf(6.0f));
    }
    EXPECT_EQ(child.references, 1);
}

// A module's controller part as the registry builds it.
class BuiltChild final : public FakeChild
{
public:
    // Counts the living objects, so that the check after the controller is gone would notice a
    // child that was leaked.
    BuiltChild() { ++alive; }
    ~BuiltChild() { --alive; }

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = nullptr;
        // A refused id leaves the output null. A granted one adds a reference that the caller has
        // to release.
        if (iid != zmpi::MP_IID_CONTROLLER && iid != zmpi::MP_IID_UNKNOWN)
            return zmpi::MP_NOSUPPORT;
        *out = static_cast<zmpi::IMpController*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    int32_t release() override
    {
        // The count is copied first, as the object and its members are gone after the delete.
        // Objects of this class must come from new for the same reason.
        const int left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    int32_t setPinDefault(int32_t type, int32_t pin, const char* text) override
    {
        defaults.push_back(std::to_string(type) + " " + std::to_string(pin) + " " + text);
        return 0;
    }

    static inline int alive = 0;
    std::vector<std::string> defaults;
};

zmpi::IMpUnknown* makeBuiltChild()
{
    // The object's first reference passes to the caller; nothing here keeps the pointer.
    return new BuiltChild();
}

TEST_F(ControllerTest, DescribedChildControllersAreBuiltThroughTheRegistry)
{
    // A static local, so the class is registered once per process even when the tests are repeated
    // in one run.
    static const bool registered = [] {
        CModuleFactory::Instance()->RegisterPlugin(4, L"VT Test Child Controller", &makeBuiltChild);
        return true;
    }();
    ASSERT_TRUE(registered);
    {
        ControllerDouble controller;
        controller.Initialize(description(
            "", R"(<ChildControllers>)"
                R"(<ChildController Type="VT Test Child Controller" Handle="12"><Pins>)"
                R"(<Pin type="6" default="0.5"/><Pin idx="4" type="8"/><Other default="x"/>)"
                R"(</Pins></ChildController>)"
                R"(<ChildController Type="VT Test Child Controller"/>)"
                R"(</ChildControllers>)"));
        EXPECT_EQ(BuiltChild::alive, 2);

        // getController hands out the pointer without adding a reference, as the count of 1 below
        // shows, so it must not be released here.
        zmpi::IMpController* found = nullptr;
        ASSERT_EQ(controller.getController(12, &found), 0);
        auto* child = static_cast<BuiltChild*>(found);
        // A pin without idx takes the number after its predecessor, starting at 0, so the element
        // after pin 4 is pin 5. A missing type counts as 0 and a missing default as an empty text.
        // The element's name does not matter, as Other shows.
        EXPECT_EQ(child->defaults, (std::vector<std::string>{"6 0 0.5", "8 4 ", "0 5 x"}));
        // Only the host holds it now.
        EXPECT_EQ(child->references, 1);
        EXPECT_EQ(controller.getController(0, &found), 0);  // "Handle" absent: 0
    }
    EXPECT_EQ(BuiltChild::alive, 0);
}
} // namespace
