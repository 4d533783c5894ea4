// The module registry: filing descriptions, plug-in constructors, module XML
// and the embedded module database.

#include "engine/module_factory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/message_capture.h"
#include "sdk/resources/binary_data.h"

#include <tinyxml2.h>

namespace
{
// Tests what a module registry does with descriptions that reach it by four routes: direct
// registration, plug-in constructors, module XML and a database text. Most tests build a registry
// of their own, feed it, look the ids up again, and compare the messages a MessageCapture
// collected with the exact text expected. Tests that go through CModuleFactory::Instance() share
// one registry for the life of the process, so an id filed there must not clash with another
// test's. Database entries are read lazily, so a lookup or a call to moduleList() has to come
// before a check on the messages they cause.
const std::wstring kFoundTwice = L"RegisterModule Error. Module found twice. ";

// Number of the stub constructor that ran last, 0 for none. It outlives each test, so a test sets
// it back to 0 before the Create call it wants to observe.
int gLastConstructor = 0;

// Returns null, so the result of Create cannot show whether this ran; the marker it sets is the
// evidence. constructorG works the same way with 2, which lets a test tell which of two registered
// constructors was chosen.
zmpi::IMpUnknown* constructorF()
{
    gLastConstructor = 1;
    return nullptr;
}

zmpi::IMpUnknown* constructorG()
{
    gLastConstructor = 2;
    return nullptr;
}

// --- Filing descriptions ---

TEST(RegisterModule, EmptyIdIsRefusedAndDuplicateKeepsTheFirst)
{
    MessageCapture messages;
    CModuleFactory registry;

    // The cast selects the pointer form among the overloads of RegisterModule. A null pointer and
    // an empty id are both refused with false and without a message, unlike a duplicate.
    EXPECT_FALSE(registry.RegisterModule(static_cast<Module_Info*>(nullptr)));
    EXPECT_FALSE(registry.RegisterModule(new Module_Info(std::wstring())));
    EXPECT_TRUE(messages.messages().empty());

    auto* first = new Module_Info(L"Delay", L"First", L"", nullptr, nullptr, 0);
    // Both calls return true, so the return value does not reveal a duplicate. The message does,
    // and the lookup still gives the first object with its name "First".
    EXPECT_TRUE(registry.RegisterModule(first));
    EXPECT_TRUE(registry.RegisterModule(new Module_Info(L"Delay", L"Second", L"", nullptr, nullptr, 0)));

    EXPECT_EQ(registry.GetById(L"Delay"), first);
    EXPECT_EQ(registry.GetById(L"Delay")->GetName(), L"First");
    EXPECT_EQ(registry.moduleList().size(), 1u);
    const auto got = messages.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, kFoundTwice + L"Delay");
    EXPECT_EQ(got[0].caption, L"");
    EXPECT_EQ(got[0].type, MB_ERROR);

    // Ids are matched with case: "delay" does not find "Delay".
    EXPECT_EQ(registry.GetById(L"delay"), nullptr);
    // The id is known, but the description was filed with null factories, so there is nothing to
    // create.
    EXPECT_EQ(registry.Create(0, L"Delay"), nullptr);
}

TEST(RegisterModule, EntryPointsReachTheOneRegistry)
{
    MessageCapture messages;
    EXPECT_EQ(CModuleFactory::Instance(), CModuleFactory::Instance());

    // Two overloads meet here: the first takes the numbers of the name and group strings, the
    // second the strings themselves. The second call finds the id taken, so 3 and 4 must survive
    // in the filed description.
    EXPECT_TRUE(ModuleFactory_RegisterModule(L"Test Entry Built-in", 3, 4, nullptr, nullptr, 0x10));
    EXPECT_TRUE(ModuleFactory_RegisterModule(L"Test Entry Built-in", L"Other", L"Group", nullptr, nullptr, 0));
    Module_Info* filed = CModuleFactory::Instance()->GetById(L"Test Entry Built-in");
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->nameStringNumber(), 3);
    EXPECT_EQ(filed->groupStringNumber(), 4);
    // The module lists its own pins; without a factory there are none.
    EXPECT_EQ(filed->GetFlags(), 0x10 | CF_LISTS_OWN_PINS);
    EXPECT_TRUE(filed->dspPinsComplete());
    EXPECT_TRUE(filed->getDspPins().empty());
    EXPECT_EQ(messages.texts(), std::vector<std::wstring>{kFoundTwice + L"Test Entry Built-in"});
}

// Counts calls of the factory below. It is global because the factory is passed as a plain
// function pointer and can capture nothing.
int gTemporaryInstances = 0;

// Returns null instead of a module, so the lookup that calls it gets no pins, yet must still mark
// the pin list as complete.
ZvModule* countTemporaryInstance()
{
    ++gTemporaryInstances;
    return nullptr;
}

// A built-in lists its pins through an instance of its own, made when its
// type is first looked up: most of the types registered at load are never
// built. A duplicate, refused, makes none.
TEST(RegisterModule, BuiltInListsItsPinsOnFirstLookup)
{
    MessageCapture messages;
    gTemporaryInstances = 0;
    EXPECT_TRUE(ModuleFactory_RegisterModule(L"Test Listed Later", 5, 6, nullptr, &countTemporaryInstance, 0));
    EXPECT_TRUE(
        ModuleFactory_RegisterModule(L"Test Listed Later", L"Twice", L"", nullptr, &countTemporaryInstance, 0));
    // Filing alone has called no factory, neither for the first description nor for the refused
    // one.
    EXPECT_EQ(gTemporaryInstances, 0);
    EXPECT_EQ(messages.texts(), std::vector<std::wstring>{kFoundTwice + L"Test Listed Later"});

    Module_Info* filed = CModuleFactory::Instance()->GetById(L"Test Listed Later");
    ASSERT_NE(filed, nullptr);
    // One call after the first lookup. Had the refused duplicate kept its factory as well, the
    // count would be 2.
    EXPECT_EQ(gTemporaryInstances, 1);
    EXPECT_TRUE(filed->dspPinsComplete());
    EXPECT_EQ(filed->nameStringNumber(), 5);
    // A repeated lookup returns the same description and leaves the count at 1, so the pins are
    // listed once only.
    EXPECT_EQ(CModuleFactory::Instance()->GetById(L"Test Listed Later"), filed);
    EXPECT_EQ(gTemporaryInstances, 1);
}

TEST(RegisterModule, RecordFormsFillTheFiledDescription)
{
    CModuleFactory registry;
    // One input pin with default "1". The records below pass the array together with its length,
    // 1, so the two must change together.
    const pin_description pins[] = {{L"In", DR_IN, DT_FLOAT, L"1", L"", 0, nullptr}};
    module_description_dsp dsp{"Record Module", 0, 0, nullptr, 0, pins, 1};
    EXPECT_TRUE(registry.RegisterModule(dsp));
    Module_Info* filed = registry.GetById(L"Record Module");
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->getClassType(), 1);
    EXPECT_EQ(filed->getPinDescriptionById(0)->GetName(), L"In");

    // The same id arriving in another record form does not replace the description. The filed
    // object stays, and flag 0x40 from this record shows up in it, so pointers handed out earlier
    // remain valid.
    module_description_internal internal{0, "Record Module", 0, 0, 0, nullptr, 0x40, pins, 1};
    EXPECT_TRUE(registry.RegisterModule(internal));
    EXPECT_EQ(registry.GetById(L"Record Module"), filed);
    EXPECT_EQ(filed->GetFlags() & 0x40, 0x40);

    // This form takes two callbacks. The first fills in the description, the second is asked for
    // pins by rising index until it returns false: index 0 yields "Shown", index 1 ends the list,
    // which leaves one GUI pin.
    EXPECT_TRUE(registry.RegisterModule(
        [](module_description& d) {
            d.id = "Record Gui";
            d.groupAndName = L"Tools/Record";
        },
        [](int32_t index, pin_description& pin) {
            if (index > 0)
                return false;
            pin.name = L"Shown";
            return true;
        }));
    ASSERT_NE(registry.GetById(L"Record Gui"), nullptr);
    // The combined text is split at the slash, so "Tools/Record" gives the name "Record".
    EXPECT_EQ(registry.GetById(L"Record Gui")->GetName(), L"Record");
    EXPECT_EQ(registry.GetById(L"Record Gui")->getGuiPins().size(), 1u);
}

TEST(RegisterModule, FindOrCreateByKind)
{
    CModuleFactory registry;
    Module_Info* plain = registry.FindOrCreateModuleInfo(L"Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->UniqueId(), L"Plain");
    EXPECT_EQ(registry.FindOrCreateModuleInfo(L"Plain"), plain);
    // An id filed as the plain kind is not converted. The caller that needs a plug-in description
    // gets null and has to check for it.
    EXPECT_EQ(registry.FindOrCreateModuleInfo3(L"Plain"), nullptr);

    Module_Info3_internal* plugin = registry.FindOrCreateModuleInfo3(L"Plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->UniqueId(), L"Plugin");
    EXPECT_EQ(registry.FindOrCreateModuleInfo3(L"Plugin"), plugin);
    // The other direction works: a plug-in description also serves a caller that asks for the
    // plain kind, and no second object is made.
    EXPECT_EQ(registry.FindOrCreateModuleInfo(L"Plugin"), plugin);
    // Only "Plain" and "Plugin" are filed; the mismatched request and the repeated ones added
    // nothing.
    EXPECT_EQ(registry.moduleList().size(), 2u);
}

// --- Plug-in constructors ---

TEST(RegisterPlugin, OneConstructorPerSubtype)
{
    MessageCapture messages;
    CModuleFactory registry;
    // A constructor is kept per id and subtype. Subtype 0 is taken after the first call, so
    // constructorG is turned away with -1 there, but accepted for subtype 2 of the same id.
    EXPECT_EQ(registry.RegisterPlugin(0, L"Gain", &constructorF), 0);
    EXPECT_EQ(registry.RegisterPlugin(0, L"Gain", &constructorG), -1);
    EXPECT_EQ(registry.RegisterPlugin(2, L"Gain", &constructorG), 0);

    gLastConstructor = 0;
    registry.Create(0, L"Gain");
    // A 1 proves that the refused second registration did not overwrite the first constructor.
    EXPECT_EQ(gLastConstructor, 1);
    registry.Create(2, L"Gain");
    EXPECT_EQ(gLastConstructor, 2);
    gLastConstructor = 0;
    // Neither a subtype without a constructor nor an unknown id falls back to another constructor;
    // the marker is still 0 afterwards.
    EXPECT_EQ(registry.Create(4, L"Gain"), nullptr);
    EXPECT_EQ(registry.Create(0, L"Other"), nullptr);
    EXPECT_EQ(gLastConstructor, 0);

    // An empty and a null id are refused before anything is filed: the list still holds "Gain"
    // alone, and no message is raised.
    EXPECT_EQ(registry.RegisterPlugin(0, L"", &constructorF), -1);
    EXPECT_EQ(registry.RegisterPlugin(0, nullptr, &constructorF), -1);
    EXPECT_EQ(registry.moduleList().size(), 1u);
    EXPECT_TRUE(messages.messages().empty());
}

TEST(RegisterPlugin, IdOfAnotherKindIsRefused)
{
    MessageCapture messages;
    CModuleFactory registry;
    Module_Info* plain = registry.FindOrCreateModuleInfo(L"Built-in");
    EXPECT_EQ(registry.RegisterPlugin(0, L"Built-in", &constructorF), -1);
    // Here the id comes from the XML. The clash must be noticed before the Audio section is
    // applied, or the built-in would gain the pin "a"; the check on its pins below covers this.
    EXPECT_EQ(registry.RegisterPluginWithXml(0, R"(<Plugin id="Built-in"><Audio><Pin name="a" /></Audio></Plugin>)",
                                             &constructorF),
              -1);
    EXPECT_EQ(registry.GetById(L"Built-in"), plain);
    EXPECT_TRUE(plain->getDspPins().empty());
    // Each refused registration reports once, so the same text appears twice.
    EXPECT_EQ(messages.texts(), (std::vector<std::wstring>{kFoundTwice + L"Built-in", kFoundTwice + L"Built-in"}));
}

TEST(RegisterPlugin, WithXmlReadsTheFirstPluginOfAListOrABarePlugin)
{
    MessageCapture messages;
    CModuleFactory registry;
    // The single constructor passed in can belong to one plug-in only, so just the first Plugin of
    // the list is filed and "Not Read" stays unknown.
    EXPECT_EQ(registry.RegisterPluginWithXml(0, R"(<PluginList>
  <Plugin id="Listed" name="Listed One"><Audio><Pin name="In" datatype="float" rate="audio" /></Audio></Plugin>
  <Plugin id="Not Read" />
</PluginList>)",
                                             &constructorF),
              0);
    EXPECT_EQ(registry.RegisterPluginWithXml(0, R"(<Plugin id="Bare" name="Bare One"><Audio>
<Pin name="In" datatype="float" rate="audio" /></Audio></Plugin>)",
                                             &constructorG),
              0);
    for (const wchar_t* id : {L"Listed", L"Bare"})
    {
        Module_Info* filed = registry.GetById(id);
        ASSERT_NE(filed, nullptr) << id;
        EXPECT_EQ(filed->getClassType(), 2);
        ASSERT_EQ(filed->getDspPins().size(), 1u);
        // The type comes from two attributes: datatype "float" together with rate "audio" becomes
        // DT_AUDIO rather than DT_FLOAT.
        EXPECT_EQ(filed->getPinDescriptionById(0)->GetDatatype(), DT_AUDIO);
    }
    EXPECT_EQ(registry.GetById(L"Listed")->GetName(), L"Listed One");
    EXPECT_EQ(registry.GetById(L"Not Read"), nullptr);
    gLastConstructor = 0;
    registry.Create(0, L"Bare");
    EXPECT_EQ(gLastConstructor, 2);
    EXPECT_TRUE(messages.messages().empty());
}

TEST(RegisterPlugin, WithXmlThatFailsRegistersNothing)
{
    // One bad input with the single message it must cause.
    struct Row
    {
        const char* name;
        const char* xml;
        std::wstring message;
    };
    const Row rows[] = {
        {"not_xml", "<Plugin id=\"A\">\n<Audio>\n</Plugin>",
         L"Module XML Error: [Zorvane.exe]XML_ERROR_MISMATCHED_ELEMENT. (line 2)"},
        {"no_id", "<Plugin name=\"A\" />", L"Module XML Error: [Zorvane.exe]XML_SUCCESS."},
        {"no_plugin", "<PluginList />", L"Module XML Error: [Zorvane.exe]XML_SUCCESS."},
        {"null", nullptr, L"Module XML Error: [Zorvane.exe]XML_ERROR_EMPTY_DOCUMENT."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new capture and registry for each row keep one row's message or entry from counting in
        // the next.
        MessageCapture messages;
        CModuleFactory registry;
        EXPECT_EQ(registry.RegisterPluginWithXml(0, row.xml, &constructorF), -1);
        EXPECT_TRUE(registry.moduleList().empty());
        EXPECT_EQ(messages.texts(), std::vector<std::wstring>{row.message});
    }
}

TEST(RegisterPluginsXml, FilesDescriptionsWithoutConstructors)
{
    MessageCapture messages;
    CModuleFactory registry;
    registry.RegisterPluginsXml(R"(<PluginList>
<Plugin id="Described" imbeddedFilename=""><Audio><Pin name="In" datatype="int" /></Audio></Plugin>
<Plugin id="Elsewhere" imbeddedFilename="elsewhere.zvm"><Audio><Pin name="In" /></Audio></Plugin>
</PluginList>)");
    ASSERT_NE(registry.GetById(L"Described"), nullptr);
    EXPECT_EQ(registry.GetById(L"Described")->getDspPins().size(), 1u);
    // This entry names an embedded file and no constructor is registered for its id, so it is
    // passed over without a message. "Described" has an empty file name and is filed.
    EXPECT_EQ(registry.GetById(L"Elsewhere"), nullptr);
    // It builds nothing.
    EXPECT_EQ(registry.Create(0, L"Described"), nullptr);
    EXPECT_EQ(registry.GetById(L"Described")->BuildSynthOb(), nullptr);

    // Only a top-level list is read.
    registry.RegisterPluginsXml(R"(<Plugin id="Top Level" />)");
    registry.RegisterPluginsXml(R"(<Document><PluginList><Plugin id="In Document" /></PluginList></Document>)");
    // The count is still 1: neither the bare Plugin nor the list inside a Document was filed, and
    // neither raised a message.
    EXPECT_EQ(registry.moduleList().size(), 1u);
    EXPECT_TRUE(messages.messages().empty());

    registry.RegisterPluginsXml("<PluginList>");
    EXPECT_EQ(messages.texts(),
              std::vector<std::wstring>{L"Module XML Error: [Zorvane.exe]XML_ERROR_MISMATCHED_ELEMENT. (line 1)"});
}

// --- The module database ---

TEST(ModuleDatabase, MergeRules)
{
    MessageCapture messages;
    CModuleFactory registry;
    // The database entry for this id names a file, and the constructor registered here is what
    // lets it be merged. "Not Compiled In" also names a file but has no constructor, so it is
    // skipped.
    ASSERT_EQ(registry.RegisterPlugin(0, L"With Constructor", &constructorF), 0);
    Module_Info* plain = registry.FindOrCreateModuleInfo(L"Built-in");

    // Each entry exercises one rule: merging into a constructor, skipping for want of one, meeting
    // a built-in, filing a description alone, and repeating an id. The two entries without an id
    // count as a repeat of each other.
    registry.RegisterDatabaseXml(R"(<?xml version="1.0" encoding="utf-8" ?>
<Document>
  <PluginList>
    <Plugin id="With Constructor" name="Merged" imbeddedFilename="merged.zvm" category="Tests">
      <Audio><Pin name="In" datatype="float" rate="audio" /><Pin name="Out" datatype="float" rate="audio" direction="out" /></Audio>
    </Plugin>
    <Plugin id="Not Compiled In" name="Skipped" imbeddedFilename="skipped.zvm">
      <Audio><Pin name="In" /></Audio>
    </Plugin>
    <Plugin id="Built-in" name="Other Kind" imbeddedFilename="">
      <Audio><Pin name="In" /></Audio>
    </Plugin>
    <Plugin id="Description Only" name="Described" imbeddedFilename="">
      <Audio><Pin name="First" datatype="int" /></Audio>
    </Plugin>
    <Plugin name="No Id" imbeddedFilename="" />
    <Plugin name="No Id Again" imbeddedFilename="" />
    <Plugin id="Description Only" imbeddedFilename="">
      <Audio><Pin name="Second" datatype="bool" /></Audio>
    </Plugin>
  </PluginList>
</Document>)");

    Module_Info* merged = registry.GetById(L"With Constructor");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetName(), L"Merged");
    EXPECT_EQ(merged->GetGroupName(), L"Tests");
    EXPECT_EQ(merged->getDspPins().size(), 2u);
    // Merging adds name, group and pins to the existing description and must leave its constructor
    // in place.
    gLastConstructor = 0;
    registry.Create(0, L"With Constructor");
    EXPECT_EQ(gLastConstructor, 1);

    EXPECT_EQ(registry.GetById(L"Not Compiled In"), nullptr);

    // The other kind keeps its description, and reading went on past it.
    EXPECT_EQ(registry.GetById(L"Built-in"), plain);
    EXPECT_TRUE(plain->getDspPins().empty());
    EXPECT_EQ(plain->GetName(), L"");

    Module_Info* described = registry.GetById(L"Description Only");
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->getClassType(), 2);
    // The second entry with this id would bring a bool pin named "Second". One pin named "First"
    // shows that it neither replaced nor extended the earlier entry.
    ASSERT_EQ(described->getDspPins().size(), 1u);
    EXPECT_EQ(described->getPinDescriptionById(0)->GetName(), L"First");
    EXPECT_EQ(registry.Create(0, L"Description Only"), nullptr);

    // An entry without an id is filed under a fixed placeholder id. The first one, "No Id", claims
    // it, and the next one collides with it.
    ASSERT_NE(registry.GetById(L"<!!!BLANK-ID!!!>"), nullptr);
    EXPECT_EQ(registry.GetById(L"<!!!BLANK-ID!!!>")->GetName(), L"No Id");
    // The four are the merged plug-in, the built-in, the description and the placeholder.
    EXPECT_EQ(registry.moduleList().size(), 4u);

    // One message per conflict, in the order the conflicts stand in the text: the built-in's id,
    // the second entry without an id, and the second "Description Only".
    const std::vector<std::wstring> expected = {
        kFoundTwice + L"Built-in",
        kFoundTwice + L"<!!!BLANK-ID!!!>",
        L"Module FOUND TWICE!, only one loaded\nZorvane.exe",
    };
    EXPECT_EQ(messages.texts(), expected);
}

// An entry is read when its type is first looked up, once, whichever thread
// asks first: a patch uses few of the types a database describes. What its
// XML reports is reported then.
TEST(ModuleDatabase, EntriesAreReadOnFirstLookup)
{
    MessageCapture messages;
    CModuleFactory registry;
    ASSERT_EQ(registry.RegisterPlugin(0, L"Merged Later", &constructorF), 0);
    // The unknown attributes "colour" and "shade" serve as tracers. Each causes a message when its
    // entry is read, so the messages tell which entry was read and how often.
    registry.RegisterDatabaseXml(R"(<Document><PluginList>
<Plugin id="Merged Later" name="Merged" imbeddedFilename="merged.zvm">
  <Audio><Pin name="In" datatype="float" rate="audio" colour="red" /><Pin name="Out" datatype="float" rate="audio" direction="out" /></Audio>
</Plugin>
<Plugin id="Unused" imbeddedFilename=""><Audio><Pin name="In" shade="blue" /></Audio></Plugin>
</PluginList></Document>)");
    EXPECT_TRUE(messages.messages().empty());

    // Sized before the threads start and not resized afterwards. Each thread writes only its own
    // element, so the vector needs no lock; the results are read after the joins.
    std::vector<Module_Info*> seen(4, nullptr);
    std::vector<std::thread> lookups;
    for (size_t i = 0; i < seen.size(); ++i)
        lookups.emplace_back([&registry, &seen, i] { seen[i] = registry.GetById(L"Merged Later"); });
    for (auto& lookup : lookups)
        lookup.join();
    for (Module_Info* description : seen)
    {
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description, seen.front());
        EXPECT_EQ(description->GetName(), L"Merged");
        EXPECT_EQ(description->getDspPins().size(), 2u);
    }
    // Four lookups, one message: a single thread read the entry, and the others got the finished
    // description with both pins. "shade" has not been reported, so "Unused" is still unread.
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts().front().find(L"unknown attribute 'colour'"), std::wstring::npos);
    gLastConstructor = 0;
    registry.Create(0, L"Merged Later");
    EXPECT_EQ(gLastConstructor, 1);

    // The whole list, as a fuzzer or an editor sees it, reads the rest.
    messages.clear();
    // Asking for the list forces the entries not yet looked up to be read, which is why "shade" is
    // reported now and "colour" is not reported again.
    EXPECT_EQ(registry.moduleList().size(), 2u);
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts().front().find(L"unknown attribute 'shade'"), std::wstring::npos);
    EXPECT_EQ(registry.GetById(L"Unused")->getDspPins().size(), 1u);
    // Looking "Unused" up after the list was read does not read it again.
    EXPECT_EQ(messages.texts().size(), 1u);
}

TEST(ModuleDatabase, DocumentShapes)
{
    struct Row
    {
        const char* name;
        const char* text;
        size_t filed;
        std::vector<std::wstring> messages;
    };
    const Row rows[] = {
        {"list_in_document", R"(<Document><PluginList><Plugin id="A" /></PluginList></Document>)", 1, {}},
        {"plugins_directly_in_document", R"(<Document><Plugin id="A" /><Plugin id="B" /></Document>)", 2, {}},
        {"no_document", R"(<PluginList><Plugin id="A" /></PluginList>)", 0, {}},
        {"truncated",
         "<?xml version=\"1.0\" ?>\n<Document>\n<PluginList>\n<Plugin id=\"A\" name=\"",
         0,
         {L"Module XML Error: [Zorvane.exe]XML_ERROR_PARSING_ATTRIBUTE. (line 4)"}},
        {"empty", "", 0, {L"Module XML Error: [Zorvane.exe]XML_ERROR_EMPTY_DOCUMENT."}},
        {"binary_noise", "\x01\x02\xff<<<", 0, {L"Module XML Error: [Zorvane.exe]XML_ERROR_PARSING. (line 1)"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        MessageCapture messages;
        CModuleFactory registry;
        registry.RegisterDatabaseXml(row.text);
        // The list is asked for first because it triggers the reading of entries, so that their
        // messages are in by the next check.
        EXPECT_EQ(registry.moduleList().size(), row.filed);
        EXPECT_EQ(messages.texts(), row.messages);
    }
}

// Opened as binary so the bytes can be compared with the embedded copy without newline conversion.
// A file that cannot be opened gives an empty string, so the callers assert that the text is not
// empty.
std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One expected pin. A row leaves out the default value and the enum list when both must be empty;
// they are compared all the same.
struct ProductPin
{
    std::wstring name;
    EDirection direction;
    EPlugDataType datatype;
    std::wstring defaultValue = L"";
    std::wstring enumList = L"";
};

// The product's own modules register their constructors from their source
// files; the database supplies their pins.
const std::map<std::wstring, std::vector<ProductPin>> kProductModules = {
    {L"PN PDR",
     {{L"Auto Release", DR_IN, DT_BOOL, L"1"},
      {L"Attack (ms)", DR_IN, DT_FLOAT},
      {L"Release (ms)", DR_IN, DT_FLOAT, L"0.4"},
      {L"Gain In", DR_IN, DT_AUDIO},
      {L"Gain Out", DR_OUT, DT_AUDIO}}},
    {L"VT SignalPeakScroller",
     {{L"PM Value Out", DR_OUT, DT_BLOB},
      {L"Signal In", DR_IN, DT_AUDIO},
      {L"Compressor", DR_IN, DT_AUDIO},
      {L"Clipper", DR_IN, DT_AUDIO},
      {L"Signal Out", DR_IN, DT_AUDIO}}},
    {L"ZV Hard Knee",
     {{L"Thresh", DR_IN, DT_FLOAT, L"0.95"}, {L"Input", DR_IN, DT_AUDIO}, {L"Gain Out", DR_OUT, DT_AUDIO}}},
    {L"ZV Loudness",
     {{L"Left In", DR_IN, DT_AUDIO},
      {L"Right In", DR_IN, DT_AUDIO},
      {L"Response", DR_IN, DT_ENUM, L"", L"LUFS"},
      {L"Reset", DR_IN, DT_BOOL},
      {L"Momentary", DR_OUT, DT_FLOAT},
      {L"Short Term", DR_OUT, DT_FLOAT},
      {L"Integrated", DR_OUT, DT_FLOAT},
      {L"Momentary Max", DR_OUT, DT_FLOAT},
      {L"Short Term Max", DR_OUT, DT_FLOAT},
      {L"LRA Min", DR_OUT, DT_FLOAT},
      {L"LRA Max", DR_OUT, DT_FLOAT}}},
    {L"ZV Peak", {{L"Left", DR_IN, DT_AUDIO}, {L"Right", DR_IN, DT_AUDIO}, {L"Peak", DR_OUT, DT_AUDIO}}},
    {L"ZV Peak Hold",
     {{L"Time (ms)", DR_IN, DT_FLOAT, L"1.45"}, {L"Gain In", DR_IN, DT_AUDIO}, {L"Gain Out", DR_OUT, DT_AUDIO}}},
    {L"ZV PeakMeterHold",
     {{L"Time (s)", DR_IN, DT_FLOAT, L"2"}, {L"In", DR_IN, DT_AUDIO}, {L"Peak Out", DR_OUT, DT_FLOAT}}},
    {L"ZV SmootherG",
     {{L"Smoothing (ms)", DR_IN, DT_FLOAT, L"1.45"}, {L"Input", DR_IN, DT_AUDIO}, {L"Gain Out", DR_OUT, DT_AUDIO}}},
};

// Checks a registry against the table, pin by pin, and then looks closer at one module with GUI
// pins and a parameter. A failed ASSERT leaves this function only; the calling test carries on.
void expectProductModules(const CModuleFactory& registry)
{
    for (const auto& [moduleId, pins] : kProductModules)
    {
        SCOPED_TRACE(std::string(moduleId.begin(), moduleId.end()));
        const Module_Info* info = registry.GetById(moduleId);
        ASSERT_NE(info, nullptr);
        // Equal sizes are asserted first, so the loop can index both sides. The order in the table
        // is part of the expectation: pins[i] must be the pin with id i.
        ASSERT_EQ(info->getDspPins().size(), pins.size());
        for (size_t i = 0; i < pins.size(); ++i)
        {
            const InterfaceObject* pin = info->getPinDescriptionById(static_cast<int32_t>(i));
            ASSERT_NE(pin, nullptr);
            EXPECT_EQ(pin->GetName(), pins[i].name);
            EXPECT_EQ(pin->GetDirection(), pins[i].direction) << i;
            EXPECT_EQ(pin->GetDatatype(), pins[i].datatype) << i;
            EXPECT_EQ(pin->GetDefaultVal(), pins[i].defaultValue) << i;
            EXPECT_EQ(pin->GetEnumList(), pins[i].enumList) << i;
        }
    }

    const Module_Info* graph = registry.GetById(L"VT SignalPeakScroller");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetName(), L"Volumetra Graph");
    EXPECT_EQ(graph->getWindowType(), 6);
    EXPECT_EQ(graph->getGuiPins().size(), 5u);
    // GUI pins are looked up separately from DSP pins, each with its own numbering: GUI pin 1 has
    // the default "0.1", while DSP pin 1 is "Signal In".
    EXPECT_EQ(graph->getGuiPinDescriptionById(1)->GetDefaultVal(), L"0.1");
    const InterfaceObject* history = graph->getPinDescriptionById(0);
    EXPECT_EQ(history->GetFlags(), IO_PRIVATE | IO_PATCH_STORE);
    // Pin 0 refers to parameter 0, and the lookup below resolves that same number, so pin and
    // parameter must both be BLOBs.
    EXPECT_EQ(history->getParameterId(), 0);
    const parameter_description* waveform = graph->getParameterById(0);
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->name, L"Scrolling Waveform");
    EXPECT_EQ(waveform->datatype, DT_BLOB);
    EXPECT_EQ(waveform->flags, 0);
    EXPECT_EQ(registry.GetById(L"PN PDR")->GetName(), L"Pelorn PDR");
    EXPECT_EQ(registry.GetById(L"ZV SmootherG")->GetName(), L"Smoother - Gausian");
}

TEST(ModuleDatabase, ShippedDatabaseLoadsWithoutMessages)
{
    const std::string text = readFile(VT_MODULE_DATABASE_FILE);
    ASSERT_FALSE(text.empty());
    // With a start position of 0, rfind can match only at the very beginning, so nothing may
    // precede the XML declaration.
    ASSERT_EQ(text.rfind("<?xml", 0), 0u);

    // The embedded copy is the file.
    int size = 0;
    const char* embedded = BinaryData::getNamedResource("database_zv_xml", size);
    ASSERT_NE(embedded, nullptr);
    // Built with the reported size, so a difference in length is caught as well as one in content.
    EXPECT_EQ(std::string(embedded, static_cast<size_t>(size)), text);

    MessageCapture messages;
    CModuleFactory registry;
    // Plays the part of the source files that register these modules. The stub is enough, since
    // this test checks descriptions and creates nothing.
    for (const auto& [moduleId, pins] : kProductModules)
        ASSERT_EQ(registry.RegisterPlugin(0, moduleId.c_str(), &constructorF), 0);
    registry.RegisterDatabaseXml(text);
    // Entries are read on their first lookup: every one is read before the
    // messages are looked at.
    const size_t described = registry.moduleList().size();
    EXPECT_TRUE(messages.messages().empty()) << testing::PrintToString(messages.texts());
    expectProductModules(registry);
    // Every entry of the file is filed once: the product's and the library's;
    // one that names an embedded file only with its module's code, which
    // this registry lacks.
    size_t entries = 0;
    size_t needingCode = 0;
    // Counts entries in the raw text, independently of the parser under test. The space after the
    // word keeps the PluginList tag from matching.
    for (size_t at = text.find("<Plugin "); at != std::string::npos; at = text.find("<Plugin ", at + 1))
    {
        ++entries;
        const std::string tag = text.substr(at, text.find('>', at) - at);
        // Looks only within the opening tag, up to its first closing bracket. An entry without an
        // empty file name counts as one that needs code.
        if (tag.find("imbeddedFilename=\"\"") == std::string::npos)
            ++needingCode;
    }
    // Strictly more than the product's own modules, so a database holding those alone fails.
    EXPECT_GT(entries, kProductModules.size());
    EXPECT_EQ(described, entries - needingCode);
}

TEST(ModuleDatabase, EmbeddedDatabaseIsReadOnceWhoeverAsksFirst)
{
    MessageCapture messages;
    CModuleFactory* registry = CModuleFactory::Instance();
    std::vector<std::thread> callers;
    // Four callers compete for the one loading. The capture already exists by then, so a second
    // reading by any of them would leave messages for the check at the end.
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([registry] { registry->RegisterExternalPluginsXmlOnce(nullptr); });
    for (auto& caller : callers)
        caller.join();
    EXPECT_TRUE(registry->databaseLoaded());
    expectProductModules(*registry);

    // A second reading would refuse every Audio section a second time.
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    EXPECT_TRUE(messages.messages().empty());
}

// --- Linking ---

TEST(Linking, ModulesOfWholeLinkedLibrariesAreRegistered)
{
    // Nothing in this test registers the ids it looks up; they come from static initialisers in
    // linked libraries. A linker normally drops unreferenced objects of a static library, and the
    // registrations with them, so the libraries have to be linked whole.
    CModuleFactory* registry = CModuleFactory::Instance();
    Module_Info* plugin = registry->GetById(L"Linked Test Plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getClassType(), 2);

    Module_Info* withXml = registry->GetById(L"Linked Test Plugin With XML");
    ASSERT_NE(withXml, nullptr);
    EXPECT_EQ(withXml->GetName(), L"Linked With XML");
    EXPECT_EQ(withXml->getDspPins().size(), 2u);

    Module_Info* builtIn = registry->GetById(L"Linked Test Built-in");
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->getClassType(), 1);
    EXPECT_EQ(builtIn->GetGroupName(), L"Tests");
    EXPECT_NE(builtIn->getDspFactory(), nullptr);
    EXPECT_EQ(builtIn->getPinDescriptionById(0)->GetDefaultVal(), L"0.25");

    Module_Info* described = registry->GetById(L"Linked Test Description");
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->getPinDescriptionById(0)->GetDatatype(), DT_INT);

    // Listed by a temporary instance during static initialisation.
    Module_Info* listing = registry->GetById(L"Linked Test Listing");
    ASSERT_NE(listing, nullptr);
    ASSERT_EQ(listing->getDspPins().size(), 2u);
    EXPECT_EQ(listing->getPinDescriptionById(0)->GetDefaultVal(), L"0.5");
    EXPECT_EQ(listing->getPinDescriptionById(1)->getHostConnect(), 6);
    // The listing instance was temporary, so the description must not keep an address that
    // belonged to it.
    EXPECT_EQ(listing->getPinDescriptionById(0)->GetVarAddr(), nullptr);

    // The anchors of every module file link and run.
    registry->initialise_zorvane_modules(false);
    registry->initialise_zorvane_modules(true);
}

// --- Flags ---

TEST(SerialiseFlags, FollowAlwaysExport)
{
    CModuleFactory registry;
    // The pointers stay usable after registration because the registry files the object itself,
    // not a copy.
    auto* exported = new Module_Info(std::wstring(L"Exported"));
    exported->SetFlags(CF_ALWAYS_EXPORT);
    registry.RegisterModule(exported);
    auto* other = new Module_Info(std::wstring(L"Other"));
    // Set beforehand so that the call below has something to clear.
    other->setSerialiseFlag(true);
    registry.RegisterModule(other);

    // With true, the flag is assigned from CF_ALWAYS_EXPORT rather than just cleared: "Exported"
    // gains a flag nobody had set, and "Other" loses its own. With false, "Exported" loses it too.
    registry.ClearSerialiseFlags(true);
    EXPECT_TRUE(exported->getSerialiseFlag());
    EXPECT_FALSE(other->getSerialiseFlag());
    registry.ClearSerialiseFlags(false);
    EXPECT_FALSE(exported->getSerialiseFlag());
    registry.ClearPrefabs();
}

TEST(XmlHelpers, SetPinFlagAndParseModuleId)
{
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(R"(<Pin a="true" b="false" c="" />)"), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* pin = document.RootElement();
    int32_t flags = 0;
    // "true" sets the bit and returns 0. An attribute that is present with another value, here
    // "false" or empty, returns nonzero and sets nothing. A missing attribute returns 0, so 0
    // alone does not mean the bit was set. Only 0x1 remains in the end.
    EXPECT_EQ(SetPinFlag("a", 0x1, pin, flags), 0);
    EXPECT_NE(SetPinFlag("b", 0x2, pin, flags), 0);
    EXPECT_NE(SetPinFlag("c", 0x4, pin, flags), 0);
    EXPECT_EQ(SetPinFlag("d", 0x8, pin, flags), 0);
    EXPECT_EQ(flags, 0x1);

    // One document serves all four calls, so each parse must discard what the previous one left.
    // The last two would otherwise still find "Bare" instead of giving an empty id.
    tinyxml2::XMLDocument scratch;
    EXPECT_EQ(parseModuleId(scratch, R"(<PluginList><Plugin id="First" /><Plugin id="Second" /></PluginList>)"),
              L"First");
    EXPECT_EQ(parseModuleId(scratch, R"(<Plugin id="Bare" />)"), L"Bare");
    EXPECT_EQ(parseModuleId(scratch, R"(<Plugin id="Broken")"), L"");
    EXPECT_EQ(parseModuleId(scratch, R"(<Other />)"), L"");
}
} // namespace

namespace
{
// Damaged copies of the shipped database: every truncation, and characters
// of the XML syntax dropped in along the text. Nothing may crash; whatever
// is read is reported or filed.
TEST(ModuleDatabase, DamagedTextNeverCrashes)
{
    const std::string text = readFile(VT_MODULE_DATABASE_FILE);
    ASSERT_FALSE(text.empty());
    MessageCapture messages;

    size_t reported = 0;
    for (size_t length = 0; length < text.size(); ++length)
    {
        CModuleFactory registry;
        // The view stops inside a larger buffer with no terminator at its end, so the registry
        // must go by the length. Reading past it would meet the rest of the intact text and hide
        // the cut.
        registry.RegisterDatabaseXml(std::string_view(text.data(), length));
        reported += messages.messages().size();
        messages.clear();
    }
    // Every cut before the end tag of the document is malformed.
    EXPECT_GE(reported, text.rfind("</Document>"));

    // Besides the syntax characters there are a zero byte, which would end a C string early, and
    // 0xff, which occurs nowhere in valid UTF-8.
    const char replacements[] = {'<', '>', '"', '=', '/', '&', '\0', '\xff'};
    // Each third byte is overwritten in turn with each of the eight characters, always in a new
    // copy, so a text carries one fault at a time and keeps its length.
    for (size_t at = 0; at < text.size(); at += 3)
    {
        for (char c : replacements)
        {
            std::string damaged = text;
            damaged[at] = c;
            CModuleFactory registry;
            registry.RegisterDatabaseXml(damaged);
            // Walking the list makes the registry read the damaged entries; registering alone
            // would leave that reading undone.
            for (const auto& [moduleId, info] : registry.moduleList())
                ASSERT_NE(info, nullptr);
        }
        // The messages are dropped uncounted, because a replaced character may still leave
        // well-formed XML, for instance inside an attribute value.
        messages.clear();
    }
}
} // namespace
