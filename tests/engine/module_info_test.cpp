// Module descriptions: registration records, pins listed by an instance,
// lookups and plug-in constructors.

#include "engine/module_info.h"
#include "engine/zv_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_capture.h"
#include "module_xml_probe.h"

namespace
{
// Flattens a pin map into index and name pairs, so that a whole map can be compared with a
// literal, gaps in the numbering included.
std::vector<std::pair<int32_t, std::wstring>> pinsOf(const Module_Info::PinMap& pins)
{
    std::vector<std::pair<int32_t, std::wstring>> out;
    for (const auto& [index, pin] : pins)
        out.emplace_back(index, pin->GetName());
    return out;
}

// --- Registration records ---

const pin_description kRecordPins[] = {
    {L"Signal In", DR_IN, DT_AUDIO, L"0", L"", 0, nullptr},
    {L"Mode", DR_IN, DT_ENUM, L"1", L"Off,On", IO_PATCH_STORE | IO_IGNORE_PATCH_CHANGE | IO_PRIVATE, nullptr},
    {L"Mode Name", DR_IN, DT_TEXT, L"", L"", IO_PATCH_STORE | IO_UI_COMMUNICATION, L"{FT_SHORT_NAME}"},
    {L"Signal Out", DR_OUT, DT_AUDIO, L"", L"", 0, nullptr},
};

// Pins are filed under their position in the record's array, and registering a DSP record adds
// CF_STRUCTURE_VIEW to the flags it brings. Pins 1 and 2 both carry IO_PATCH_STORE and both end up
// on parameter 0.
TEST(RegistrationRecords, DspRecordFilesPinsAndDefinesEveryParameterPin)
{
    const module_description_dsp record{"Test Dsp", 12, 34, nullptr, 0x8, kRecordPins, 4};
    Module_Info info;
    info.Register(record);

    EXPECT_EQ(info.UniqueId(), L"Test Dsp");
    EXPECT_EQ(info.GetFlags(), 0x8 | CF_STRUCTURE_VIEW);
    EXPECT_EQ(info.nameStringNumber(), 12);
    EXPECT_EQ(info.groupStringNumber(), 34);
    EXPECT_TRUE(info.dspPinsComplete());
    EXPECT_EQ(pinsOf(info.getDspPins()),
              (std::vector<std::pair<int32_t, std::wstring>>{
                  {0, L"Signal In"}, {1, L"Mode"}, {2, L"Mode Name"}, {3, L"Signal Out"}}));
    // The record gives this audio input no flags; the polyphonic bit is added while it is being
    // filed.
    EXPECT_EQ(info.getPinDescriptionById(0)->GetFlags(), IO_POLYPHONIC_ACTIVE);
    EXPECT_EQ(info.getPinDescriptionById(1)->getParameterId(), 0);

    // The last parameter pin defines parameter 0: the field pin comes after the value pin.
    const parameter_description* p = info.getParameterById(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, L"Mode Name");
    EXPECT_EQ(info.getParameters().size(), 1u);
}

// Uses the same pins as the DSP record test but expects two differences: the flags stay exactly as
// recorded, and the text pin bound to a parameter field does not overwrite what the value pin
// defined. Parameter 0 is therefore named "Mode" here and "Mode Name" there.
TEST(RegistrationRecords, InternalRecordDefinesOnlyFromTheValueField)
{
    const module_description_internal record{0, "Test Internal", -1, 5, 0, nullptr, 0x4, kRecordPins, 4};
    Module_Info info;
    info.Register(record);

    EXPECT_EQ(info.GetFlags(), 0x4);
    // A negative name number leaves both numbers alone.
    EXPECT_EQ(info.nameStringNumber(), 0);
    EXPECT_EQ(info.groupStringNumber(), 0);
    // A pin with IO_UI_COMMUNICATION gains the dual flag when it is filed; a pin without it does
    // not.
    EXPECT_EQ(info.getPinDescriptionById(2)->GetFlags() & IO_UI_DUAL_FLAG, IO_UI_DUAL_FLAG);
    EXPECT_EQ(info.getPinDescriptionById(1)->GetFlags() & IO_UI_DUAL_FLAG, 0);

    const parameter_description* p = info.getParameterById(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, L"Mode");
    EXPECT_EQ(p->datatype, DT_ENUM);
    EXPECT_EQ(p->metadata, L"Off,On");
    EXPECT_EQ(p->defaultValue, L"1");
    // The pin is also IO_PRIVATE, but that bit is not carried over to the parameter.
    EXPECT_EQ(p->flags, PARAM_PERSISTANT | PARAM_IGNORE_PATCH_CHANGE);
}

TEST(RegistrationRecords, ExistingPinIndexKeepsItsDescription)
{
    Module_Info info;
    const module_description_dsp first{"Twice", 0, 0, nullptr, 0, kRecordPins, 2};
    info.Register(first);
    // Its single entry has index 0 and so collides with "Signal In" from the first record.
    const pin_description others[] = {{L"Other", DR_IN, DT_INT, L"", L"", 0, nullptr}};
    const module_description_dsp second{"Twice", 0, 0, nullptr, 0, others, 1};
    info.Register(second);
    EXPECT_EQ(info.getPinDescriptionById(0)->GetName(), L"Signal In");
}

const pin_description kGuiPins[] = {
    {L"Text", DR_IN, DT_TEXT, L"", L"", 0, nullptr},
    {L"Value", DR_OUT, DT_FLOAT, L"0.5", L"", 0, nullptr},
};

// Supplies pins one index at a time. Returning false from index 2 on ends the enumeration, and the
// bound is tested before the copy because kGuiPins has two entries.
bool guiPinCallback(int32_t index, pin_description& pin)
{
    if (index >= 2)
        return false;
    pin = kGuiPins[index];
    return true;
}

// Passes the row's text to properties(), whose signature has no room for it; it must be set before
// each call.
const wchar_t* gPropertiesText = nullptr;

void properties(module_description& record)
{
    record.id = "Test Gui";
    record.groupAndName = gPropertiesText;
    record.flags = 0x200;
}

// Only the last slash separates, so "A/B/C" gives category "A/B" and name "C". Text without a
// slash is taken as the name alone and leaves the category as it was.
TEST(RegistrationRecords, GuiRecordSplitsGroupAndNameAtTheLastSlash)
{
    struct Row
    {
        const wchar_t* text;
        std::wstring category;
        std::wstring name;
    };
    const Row rows[] = {
        {L"Modifiers/Delay", L"Modifiers", L"Delay"},
        {L"Delay", L"Before", L"Delay"},
        {L"A/B/C", L"A/B", L"C"},
        {L"", L"Before", L""},
        {nullptr, L"Before", L""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text ? row.text : L"(null)");
        // Gives the description a category beforehand, so a row can show whether registering
        // replaced it or left it.
        XmlText before(R"(<Plugin id="Test Gui" category="Before" />)");
        Module_Info info;
        info.ScanXml(before.plugin());
        gPropertiesText = row.text;
        module_description record;
        properties(record);
        info.Register(record, &guiPinCallback);

        EXPECT_EQ(info.UniqueId(), L"Test Gui");
        EXPECT_EQ(info.GetGroupName(), row.category);
        EXPECT_EQ(info.GetName(), row.name);
        EXPECT_EQ(info.GetFlags() & 0x200, 0x200);
        EXPECT_TRUE(info.guiPinsComplete());
        EXPECT_EQ(pinsOf(info.getGuiPins()),
                  (std::vector<std::pair<int32_t, std::wstring>>{{0, L"Text"}, {1, L"Value"}}));
        // The pin's own flags are 0: coming from the GUI callback is enough to make it a GUI-side
        // pin.
        EXPECT_TRUE(info.getGuiPinDescriptionById(1)->isUiPlug());
        EXPECT_EQ(info.getGuiPinDescriptionById(1)->GetDefaultVal(), L"0.5");
    }
}

// --- Pins listed by an instance ---

InterfaceObject* listed(const wchar_t* name, EDirection direction, EPlugDataType datatype, int32_t flags,
                        const wchar_t* enumList = L"", const wchar_t* defaultValue = L"")
{
    // Every listed pin gets this real address, so a null GetVarAddr later proves that filing
    // cleared it and not that it was never set.
    static float member = 0.0f;
    return new_InterfaceObjectA(&member, name, direction, datatype, defaultValue, enumList, flags, nullptr, nullptr);
}

// One running index covers both maps: of three listed pins the GUI one takes index 1, which leaves
// the DSP map with 0 and 2. Adding or moving a pin of either kind therefore renumbers the ones
// after it.
TEST(ListedPins, GuiPinsGoToTheGuiMapUnderTheirListPosition)
{
    std::vector<InterfaceObject*> pins = {
        listed(L"In", DR_IN, DT_AUDIO, 0),
        listed(L"Panel", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION),
        listed(L"Out", DR_OUT, DT_AUDIO, 0),
    };
    Module_Info info;
    info.SetupPlugsFromList(pins);
    // The call empties the list it is given, so the pins must not be reached through it
    // afterwards.
    EXPECT_TRUE(pins.empty());

    EXPECT_EQ(pinsOf(info.getDspPins()), (std::vector<std::pair<int32_t, std::wstring>>{{0, L"In"}, {2, L"Out"}}));
    EXPECT_EQ(pinsOf(info.getGuiPins()), (std::vector<std::pair<int32_t, std::wstring>>{{1, L"Panel"}}));
    EXPECT_EQ(info.getGuiPinDescriptionById(1)->GetFlags(), IO_UI_COMMUNICATION | IO_UI_DUAL_FLAG);
    for (const auto& [index, pin] : info.getDspPins())
    {
        // The variable address refers to the instance that listed the pin, and a description can
        // outlive that instance.
        EXPECT_EQ(pin->getPlugDescID(), index);
        EXPECT_EQ(pin->GetVarAddr(), nullptr);
    }
    // Positions count the filed pins, not the list.
    EXPECT_EQ(info.getPinDescriptionByPosition(1)->GetName(), L"Out");
    EXPECT_EQ(info.getPinDescriptionByPosition(2), nullptr);
    EXPECT_EQ(info.getPinDescriptionByPosition(-1), nullptr);
    // Index 1 belongs to the GUI map, so the DSP lookup by index finds nothing although position 1
    // exists.
    EXPECT_EQ(info.getPinDescriptionById(1), nullptr);
    EXPECT_EQ(info.getGuiPinDescriptionByPosition(0)->GetName(), L"Panel");
    EXPECT_EQ(info.getGuiPinDescriptionByPosition(1), nullptr);
}

// Four pins show who may define a parameter: a value pin on the DSP side and a GUI-side output do,
// while a pin bound to another field of the parameter and a GUI-side input do not.
TEST(ListedPins, ParameterPinsDefineTheirParameter)
{
    struct Row
    {
        const char* name;
        InterfaceObject* pin;
        bool defines;
    };
    InterfaceObject* enumPin = listed(L"Choice", DR_IN, DT_ENUM, IO_PATCH_STORE | IO_PAR_POLYPHONIC | IO_RENAME,
                                      L"A,B,C", L"2");
    enumPin->setParameterId(-1);
    InterfaceObject* fieldPin = listed(L"Short", DR_IN, DT_TEXT, IO_PATCH_STORE);
    // A field id other than the value's makes this pin a view of parameter 5 and not its
    // definition.
    fieldPin->setParameterFieldId(1);
    fieldPin->setParameterId(5);
    InterfaceObject* guiIn = listed(L"Gui In", DR_IN, DT_FLOAT, IO_PATCH_STORE | IO_UI_COMMUNICATION);
    guiIn->setParameterId(6);
    // Brings an enum list on a float pin, to show below that the list is dropped.
    InterfaceObject* guiOut = listed(L"Gui Out", DR_OUT, DT_FLOAT, IO_PATCH_STORE | IO_UI_COMMUNICATION, L"0,1");
    guiOut->setParameterId(7);

    std::vector<InterfaceObject*> pins = {enumPin, fieldPin, guiIn, guiOut};
    Module_Info info;
    info.SetupPlugsFromList(pins);

    // A negative parameter id becomes 0.
    EXPECT_EQ(info.getPinDescriptionById(0)->getParameterId(), 0);
    ASSERT_NE(info.getParameterById(0), nullptr);
    const parameter_description* choice = info.getParameterById(0);
    EXPECT_EQ(choice->name, L"Choice");
    EXPECT_EQ(choice->metadata, L"A,B,C");
    EXPECT_EQ(choice->defaultValue, L"2");
    EXPECT_EQ(choice->datatype, DT_ENUM);
    // The rename bit is not a parameter flag.
    EXPECT_EQ(choice->flags, PARAM_PERSISTANT | PARAM_POLYPHONIC);

    EXPECT_EQ(info.getParameterById(5), nullptr);  // a field pin
    EXPECT_EQ(info.getParameterById(6), nullptr);  // a GUI-side input
    const parameter_description* out = info.getParameterById(7);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->name, L"Gui Out");
    EXPECT_EQ(out->datatype, DT_FLOAT);
    // Only enum pins bring metadata.
    EXPECT_EQ(out->metadata, L"");
}

// Each of the three pins is hidden for a different reason: private, not automatable or minimised.
// The description still has a processing part because two of them are on the DSP side.
TEST(ListedPins, VisibilityAndProcessingPart)
{
    Module_Info hidden;
    std::vector<InterfaceObject*> pins = {
        listed(L"a", DR_IN, DT_FLOAT, IO_PRIVATE),
        listed(L"b", DR_IN, DT_FLOAT, IO_NO_AUTOMATION),
        listed(L"c", DR_IN, DT_FLOAT, IO_MINIMISED | IO_UI_COMMUNICATION),
    };
    hidden.SetupPlugsFromList(pins);
    EXPECT_FALSE(hidden.hasVisiblePins());
    EXPECT_TRUE(hidden.hasDspModule());

    Module_Info guiOnly;
    // The vector can be filled again because the previous call emptied it.
    pins = {listed(L"g", DR_IN, DT_FLOAT, IO_UI_COMMUNICATION)};
    guiOnly.SetupPlugsFromList(pins);
    EXPECT_TRUE(guiOnly.hasVisiblePins());
    EXPECT_FALSE(guiOnly.hasDspModule());

    // Plug-in descriptions have a processing part once their Audio pins are read.
    Module_Info3_internal plugin(L"P");
    EXPECT_FALSE(plugin.hasDspModule());
    // An Audio element without a single pin is enough to count as a processing part, but it gives
    // no visible pins.
    XmlText xml(R"(<Plugin id="P"><Audio /></Plugin>)");
    plugin.ScanXml(xml.plugin());
    EXPECT_TRUE(plugin.hasDspModule());
    EXPECT_FALSE(plugin.hasVisiblePins());
}

// --- Kinds of description ---

TEST(DescriptionKinds, AnswerAsTheirKind)
{
    Module_Info builtIn(std::wstring(L"B"));
    Module_Info3_base xmlOnly(L"X");
    Module_Info3_internal plugin(L"P");

    // Class type and technology are separate answers: the XML-only description shares class type 1
    // with the built-in one but technology 2 with the plug-in one.
    EXPECT_EQ(builtIn.getClassType(), 1);
    EXPECT_EQ(xmlOnly.getClassType(), 1);
    EXPECT_EQ(plugin.getClassType(), 2);
    EXPECT_EQ(builtIn.ModuleTechnology(), 0);
    EXPECT_EQ(xmlOnly.ModuleTechnology(), 2);
    EXPECT_EQ(plugin.ModuleTechnology(), 2);
    // Goes through base pointers so that one loop can check the defaults which the three kinds
    // have in common.
    for (const Module_Info* d : {static_cast<const Module_Info*>(&builtIn), static_cast<const Module_Info*>(&xmlOnly),
                                 static_cast<const Module_Info*>(&plugin)})
    {
        EXPECT_EQ(d->Filename(), L"Zorvane.exe");
        EXPECT_TRUE(d->OnDemandLoad());
        EXPECT_FALSE(d->fromExternalDll());
        EXPECT_FALSE(d->isSummary());
        EXPECT_TRUE(d->isDllAvailable());
        EXPECT_FALSE(d->getSerialiseFlag());
        EXPECT_EQ(d->GetDescription(), L"");
        EXPECT_EQ(d->getWindowType(), 0);
        EXPECT_TRUE(d->gui_object_non_visible());
    }
    EXPECT_EQ(builtIn.GetFlags(), 0);
    EXPECT_EQ(xmlOnly.GetFlags(), CF_STRUCTURE_VIEW);
    EXPECT_EQ(plugin.GetFlags(), CF_STRUCTURE_VIEW);

    // None of these descriptions was given a factory or constructor, so building yields null and
    // does not fail.
    EXPECT_EQ(builtIn.BuildSynthOb(), nullptr);
    EXPECT_EQ(xmlOnly.BuildSynthOb(), nullptr);
    EXPECT_EQ(builtIn.Build(0, false), nullptr);

    builtIn.setShellPlugin();
    EXPECT_TRUE(builtIn.isShellPlugin());
}

// The first constructor adds 1 and the second adds 100, so the total shows which ran and how
// often: 101 means one call of each.
int gConstructed = 0;

zmpi::IMpUnknown* firstConstructor()
{
    ++gConstructed;
    return nullptr;
}

zmpi::IMpUnknown* secondConstructor()
{
    gConstructed += 100;
    return nullptr;
}

// The subtype is the key. Registering returns 0 on success and -1 when the subtype is taken, in
// which case the earlier constructor stays in place.
TEST(PluginConstructors, OnePerSubtypeTheFirstStays)
{
    Module_Info3_internal plugin(L"P");
    EXPECT_EQ(plugin.RegisterPluginConstructor(0, &firstConstructor), 0);
    EXPECT_EQ(plugin.RegisterPluginConstructor(0, &secondConstructor), -1);
    EXPECT_EQ(plugin.RegisterPluginConstructor(2, &secondConstructor), 0);

    gConstructed = 0;
    // The result says nothing here, since both constructors return null; the counter is the
    // evidence that the right one was called.
    plugin.Build(0, false);
    EXPECT_EQ(gConstructed, 1);
    plugin.Build(2, true);
    EXPECT_EQ(gConstructed, 101);
    // No constructor was registered for subtype 4, so nothing runs and the counter stays at 101.
    EXPECT_EQ(plugin.Build(4, false), nullptr);
    EXPECT_EQ(gConstructed, 101);
}

// The second request for id 9 must return the same object and not a fresh one. A parameter created
// this way starts as a persistent enum without automation.
TEST(Parameters, GetOrCreateFilesOnceWithDefaults)
{
    Module_Info info;
    parameter_description* p = info.GetOrCreateParameter(9);
    EXPECT_EQ(p->id, 9);
    EXPECT_EQ(p->flags, PARAM_PERSISTANT);
    EXPECT_EQ(p->automation, -1);
    EXPECT_EQ(p->datatype, DT_ENUM);
    EXPECT_EQ(info.GetOrCreateParameter(9), p);
    EXPECT_EQ(info.getParameters().size(), 1u);
    info.ClearPlugs();
    // Clearing the plugs removes the parameters too.
    EXPECT_TRUE(info.getParameters().empty());
}
} // namespace

// --- Built-in modules ---

namespace
{
// Counts living ListingModule instances, so a test can tell that a temporary one was destroyed.
int gAlive = 0;
Module_Info* gSeenDescription = nullptr;
// Starts at -1 so that a latency of 0 seen while listing is a value that was really set.
int32_t gSeenLatency = -1;

// Lists a GUI pin between two DSP pins, which makes the gap in the DSP numbering visible. The
// globals record what the instance already knew when it was asked for its pins.
class ListingModule : public ZvModule
{
public:
    ListingModule() { ++gAlive; }
    ~ListingModule() override { --gAlive; }

    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        // Description and latency must be set before the pins are listed, since a module may
        // consult them here.
        gSeenDescription = moduleInfo;
        gSeenLatency = latency;
        // The pins refer to members of this instance, so these addresses are valid no longer than
        // the instance itself.
        pins.push_back(new_InterfaceObjectA(&in_, L"In", DR_IN, DT_AUDIO, L"", L"", 0, nullptr, &buffer_));
        pins.push_back(new_InterfaceObjectA(&panel_, L"Panel", DR_IN, DT_FLOAT, L"1", L"", IO_UI_COMMUNICATION,
                                            nullptr, nullptr));
        pins.push_back(new_InterfaceObjectA(&out_, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, nullptr, &buffer_));
    }

private:
    float in_ = 0.0f;
    float panel_ = 0.0f;
    float out_ = 0.0f;
    float* buffer_ = nullptr;
};

ZvModule* makeListingModule()
{
    return new ListingModule;
}

ZvModule* makeNoModule()
{
    return nullptr;
}
} // namespace

// The constructor itself builds an instance, lets it list its pins and destroys it again. The
// description keeps the filed pins and sets CF_LISTS_OWN_PINS to record where they came from.
TEST(BuiltInModules, PinsComeFromATemporaryInstance)
{
    gAlive = 0;
    gSeenDescription = nullptr;
    Module_Info info(L"Listing", L"Listing", L"Tests", nullptr, &makeListingModule, 0x8);
    EXPECT_EQ(gAlive, 0);
    EXPECT_EQ(gSeenDescription, &info);
    EXPECT_EQ(gSeenLatency, 0);
    EXPECT_EQ(info.GetFlags(), 0x8 | CF_LISTS_OWN_PINS);
    EXPECT_EQ(info.GetGroupName(), L"Tests");
    EXPECT_TRUE(info.dspPinsComplete());
    EXPECT_EQ(pinsOf(info.getDspPins()), (std::vector<std::pair<int32_t, std::wstring>>{{0, L"In"}, {2, L"Out"}}));
    EXPECT_EQ(pinsOf(info.getGuiPins()), (std::vector<std::pair<int32_t, std::wstring>>{{1, L"Panel"}}));
    EXPECT_EQ(info.getPinDescriptionById(0)->GetVarAddr(), nullptr);

    // No instance, no pins.
    Module_Info none(L"None", 0, 0, nullptr, &makeNoModule, 0);
    EXPECT_TRUE(none.getDspPins().empty());
    // An instance that could not be made still counts as done: the pins are complete, just empty.
    EXPECT_TRUE(none.dspPinsComplete());
    Module_Info noFactory(L"No Factory", 0, 0, nullptr, nullptr, 0);
    EXPECT_TRUE(noFactory.getDspPins().empty());
}

TEST(BuiltInModules, BuildSynthObMakesAnInstanceThatKnowsItsDescription)
{
    gAlive = 0;
    // With XML text the pins come from the text, so no instance exists until BuildSynthOb is
    // called.
    Module_Info info(&makeListingModule, R"(<Plugin id="Delay"><Audio latency="64" /></Plugin>)");
    ASSERT_EQ(info.getLatency(), 64);
    ZvModule* module = info.BuildSynthOb();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(gAlive, 1);
    EXPECT_EQ(module->moduleInfo, &info);
    EXPECT_EQ(module->latency, 64);
    // The caller owns what BuildSynthOb returns.
    delete module;
    EXPECT_EQ(gAlive, 0);

    Module_Info empty(&makeNoModule, R"(<Plugin id="Empty" />)");
    EXPECT_EQ(empty.BuildSynthOb(), nullptr);
}

TEST(BuiltInModules, SetupPlugsListsThroughABuiltInstance)
{
    gAlive = 0;
    // A record with a factory but no pin table does not list pins on registering; that waits for
    // SetupPlugs.
    const module_description_dsp record{"Late Listing", 0, 0, &makeListingModule, 0, nullptr, 0};
    Module_Info info;
    info.Register(record);
    EXPECT_TRUE(info.getDspPins().empty());
    info.SetupPlugs();
    // The instance built for listing is gone again, while its two DSP pins and one GUI pin remain
    // filed.
    EXPECT_EQ(gAlive, 0);
    EXPECT_EQ(info.getDspPins().size(), 2u);
    EXPECT_EQ(info.getGuiPins().size(), 1u);

    // A plug-in description lists nothing this way.
    Module_Info3_internal plugin(L"P");
    plugin.SetupPlugs();
    EXPECT_TRUE(plugin.getDspPins().empty());
    EXPECT_FALSE(plugin.dspPinsComplete());
}
