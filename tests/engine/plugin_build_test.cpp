// Building plug-in modules: the new object is asked for its interface and
// handed to the adapter module of that interface.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/module_factory.h"
#include "engine/module_info.h"
#include "engine/plugin_adapters.h"
#include "engine/zv_module.h"
#include "module_xml_probe.h"
#include "sdk/zmpi/api.h"
#include "sdk/zmpi/mp_interfaces.h"
#include "tools/test_support/case_names.h"

namespace
{
// What the next constructed plug-in object answers.
bool gOfferClassic = false;
bool gOfferProcessor = false;
// Goes up in the FakePlugin constructor and down in its destructor, so 0 at the end of a step
// shows that the last reference was given back.
int gAlive = 0;

// Implements both interface families in one object, with one reference count behind both roots.
// Its answers are fixed at construction from the global switches. It deletes itself when the count
// reaches zero, so it must be made with new.
class FakePlugin final : public zmpi::IMpPlugin2, public zmpi::api::IProcessor
{
public:
    FakePlugin() : offerClassic(gOfferClassic), offerProcessor(gOfferProcessor) { ++gAlive; }
    ~FakePlugin() { --gAlive; }

    // Classic root.
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override { return answer(iid, out); }
    // Newer root.
    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override
    {
        return iid ? answer(*iid, out) : (*out = nullptr, zmpi::MP_NOSUPPORT);
    }
    int32_t addRef() override { return ++refs; }
    // The count is copied before the delete, since refs is gone with the object by the time of the
    // return.
    int32_t release() override
    {
        const int32_t left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    int32_t setHost(zmpi::IMpUnknown* host) override
    {
        // Kept apart from hostGiven because the fake adapter passes a null host, and the pointer
        // alone could not show that the call took place.
        hostSet = true;
        hostGiven = host;
        return 0;
    }
    int32_t open() override { return 0; }
    int32_t setBuffer(int32_t, float*) override { return 0; }
    int32_t process(int32_t, const zmpi::MpEvent*) override { return 0; }
    int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override { return 0; }
    int32_t open(zmpi::api::IUnknown*) override { return 0; }
    int32_t process(int32_t, const zmpi::api::Event*) override { return 0; }

    // Begins at 1, the reference that the constructor function hands to its caller.
    int32_t refs = 1;
    bool offerClassic;
    bool offerProcessor;
    bool hostSet = false;
    zmpi::IMpUnknown* hostGiven = nullptr;

private:
    // Stores the address of the matching base. The two interface bases lie at different addresses,
    // and a void* carries no type to correct that later. The unknown id is granted whatever the
    // switches say. Success adds a reference, which the caller has to release.
    int32_t answer(const zmpi::api::Guid& iid, void** out)
    {
        *out = nullptr;
        if (iid == zmpi::MP_IID_PLUGIN2 && offerClassic)
            *out = static_cast<zmpi::IMpPlugin2*>(this);
        else if (iid == zmpi::api::IProcessor::guid && offerProcessor)
            *out = static_cast<zmpi::api::IProcessor*>(this);
        else if (iid == zmpi::MP_IID_UNKNOWN)
            *out = static_cast<zmpi::IMpUnknown*>(static_cast<zmpi::IMpPlugin2*>(this));
        if (*out == nullptr)
            return zmpi::MP_NOSUPPORT;
        addRef();
        return zmpi::MP_OK;
    }
};

// Holds no reference, so it may be followed only while something else keeps the object alive. The
// cases that expect no module just compare it with null.
FakePlugin* gLast = nullptr;

zmpi::IMpUnknown* makeClassicFamily()
{
    gLast = new FakePlugin;
    return static_cast<zmpi::IMpPlugin2*>(gLast);
}

zmpi::api::IUnknown* makeNewerFamily()
{
    gLast = new FakePlugin;
    return static_cast<zmpi::api::IProcessor*>(gLast);
}

zmpi::IMpUnknown* makeNothing()
{
    return nullptr;
}

enum class Adapter
{
    None,
    Classic,
    Processor,
};

// Stands for ug_plugin3 and ug_zmpi: holds its plug-in by a reference of its own.
class FakeAdapter : public ZvModule
{
public:
    explicit FakeAdapter(Adapter k) : kind(k) {}
    // Gives back the reference taken at attachment. It is the last one in these tests, so deleting
    // the module deletes the plug-in too.
    ~FakeAdapter() override
    {
        if (classic)
            classic->release();
        if (processor)
            processor->release();
    }
    Adapter kind;
    zmpi::IMpPlugin2* classic = nullptr;
    zmpi::api::IProcessor* processor = nullptr;
    Module_Info3_internal* description = nullptr;
    // The fields as they stood when the plug-in was attached.
    Module_Info* infoAtAttach = nullptr;
    // -1 differs from the expected flags and latency, so an attachment that did not happen cannot
    // pass the checks.
    int32_t flagsAtAttach = -1;
    int32_t latencyAtAttach = -1;
};

// The two interfaces are wired differently: a classic adapter is created bare and gets its plug-in
// in a second call, while a processor adapter receives its description and processor at once.
class FakeAdapters : public IPluginAdapterFactory
{
public:
    ZvModule* newClassicAdapter() override { return new FakeAdapter(Adapter::Classic); }
    void attachClassicPlugin(ZvModule* adapter, zmpi::IMpPlugin2* plugin) override
    {
        auto* a = static_cast<FakeAdapter*>(adapter);
        // Copied before setHost, to show what is already in place on the adapter when the plug-in
        // gets its host.
        a->infoAtAttach = a->moduleInfo;
        a->flagsAtAttach = a->flags;
        a->latencyAtAttach = a->latency;
        plugin->addRef();
        a->classic = plugin;
        plugin->setHost(nullptr);
    }
    ZvModule* newProcessorAdapter(Module_Info3_internal* description, zmpi::api::IProcessor* processor) override
    {
        auto* a = new FakeAdapter(Adapter::Processor);
        a->description = description;
        processor->addRef();
        a->processor = processor;
        return a;
    }
};

struct BuildCase
{
    std::string name;
    bool newerFamily;
    bool offerClassic;
    bool offerProcessor;
    // false installs a null factory, so no module can result even when the plug-in offers an
    // interface.
    bool adaptersInstalled;
    Adapter expected;
    friend void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }
};

class PluginBuild : public ::testing::TestWithParam<BuildCase>
{
protected:
    void SetUp() override
    {
        gAlive = 0;
        gLast = nullptr;
        // The factory is a global setting that now points into this fixture. TearDown must put the
        // earlier one back before adapters_ is destroyed.
        previous_ = setPluginAdapterFactory(GetParam().adaptersInstalled ? &adapters_ : nullptr);
    }
    void TearDown() override { setPluginAdapterFactory(previous_); }

    FakeAdapters adapters_;
    IPluginAdapterFactory* previous_ = nullptr;
};

// BuildSynthOb runs the registered constructor, asks the object for an interface and hands it to
// the matching adapter. The object is made even in the cases that end without a module, so its
// release can be checked there as well.
TEST_P(PluginBuild, WrapsTheProcessingPartInTheAdapterOfItsInterface)
{
    const BuildCase& c = GetParam();
    // Must be set before BuildSynthOb, as the object copies the switches when it is constructed.
    gOfferClassic = c.offerClassic;
    gOfferProcessor = c.offerProcessor;

    XmlText xml(R"(<Plugin id="Fake" polyphonic="true" cloned="true"><Audio latency="64" /></Plugin>)");
    Module_Info3_internal info(L"Fake");
    // Has to outlive the module, which keeps a pointer to it.
    info.ScanXml(xml.plugin());
    if (c.newerFamily)
        ASSERT_EQ(info.RegisterPluginConstructor(0, &makeNewerFamily), 0);
    else
        ASSERT_EQ(info.RegisterPluginConstructor(0, &makeClassicFamily), 0);

    ZvModule* module = info.BuildSynthOb();
    ASSERT_NE(gLast, nullptr);

    if (c.expected == Adapter::None)
    {
        EXPECT_EQ(module, nullptr);
        // Nothing holds the object any more.
        EXPECT_EQ(gAlive, 0);
        return;
    }

    ASSERT_NE(module, nullptr);
    auto* adapter = static_cast<FakeAdapter*>(module);
    EXPECT_EQ(adapter->kind, c.expected);
    EXPECT_EQ(module->moduleInfo, &info);
    EXPECT_EQ(module->flags, UGF_POLYPHONIC | UGF_CLONED);
    EXPECT_EQ(module->latency, 64);
    // The adapter holds the only reference.
    EXPECT_EQ(gAlive, 1);
    // The object starts at 1, and the interface query and the adapter add to that. The builder
    // must give back what it holds itself to end at 1.
    EXPECT_EQ(gLast->refs, 1);

    if (c.expected == Adapter::Classic)
    {
        EXPECT_EQ(adapter->classic, static_cast<zmpi::IMpPlugin2*>(gLast));
        EXPECT_TRUE(gLast->hostSet);
        // Description, flags and latency are in place before the plug-in meets its host.
        EXPECT_EQ(adapter->infoAtAttach, &info);
        EXPECT_EQ(adapter->flagsAtAttach, UGF_POLYPHONIC | UGF_CLONED);
        EXPECT_EQ(adapter->latencyAtAttach, 64);
    }
    else
    {
        EXPECT_EQ(adapter->processor, static_cast<zmpi::api::IProcessor*>(gLast));
        EXPECT_EQ(adapter->description, &info);
        EXPECT_FALSE(gLast->hostSet);
    }

    delete module;
    EXPECT_EQ(gAlive, 0);
}

// When both interfaces are offered the classic one wins, whichever family the constructor belongs
// to. What the object answers decides, not the type of its constructor.
const BuildCase kBuildCases[] = {
    {"classic_module", false, true, false, true, Adapter::Classic},
    {"classic_family_processor", false, false, true, true, Adapter::Processor},
    {"both_interfaces_build_the_classic_adapter", false, true, true, true, Adapter::Classic},
    {"classic_family_neither_interface", false, false, false, true, Adapter::None},
    {"newer_processor", true, false, true, true, Adapter::Processor},
    {"newer_family_both_interfaces", true, true, true, true, Adapter::Classic},
    {"newer_family_neither_interface", true, false, false, true, Adapter::None},
    {"no_adapters_installed_classic", false, true, false, false, Adapter::None},
    {"no_adapters_installed_processor", true, false, true, false, Adapter::None},
};

INSTANTIATE_TEST_SUITE_P(Interfaces, PluginBuild, ::testing::ValuesIn(kBuildCases), caseName<BuildCase>);

// There are two ways to have nothing to build: the constructor is filed under the Editor subtype,
// or it is filed under 0 and returns null.
TEST(PluginBuildWithout, AProcessingConstructorBuildsNothing)
{
    FakeAdapters adapters;
    IPluginAdapterFactory* previous = setPluginAdapterFactory(&adapters);
    gAlive = 0;
    gOfferClassic = true;

    Module_Info3_internal editorOnly(L"Editor Only");
    editorOnly.RegisterPluginConstructor(static_cast<int32_t>(zmpi::api::PluginSubtype::Editor), &makeClassicFamily);
    EXPECT_EQ(editorOnly.BuildSynthOb(), nullptr);
    EXPECT_EQ(gAlive, 0);

    Module_Info3_internal empty(L"Empty");
    empty.RegisterPluginConstructor(0, &makeNothing);
    EXPECT_EQ(empty.BuildSynthOb(), nullptr);

    // The local adapters object dies with this test, so the global pointer has to be put back
    // first.
    setPluginAdapterFactory(previous);
}

TEST(PluginBuildEntryPoints, NewerFamilyRegistersLikeTheClassicOne)
{
    FakeAdapters adapters;
    IPluginAdapterFactory* previous = setPluginAdapterFactory(&adapters);
    gAlive = 0;
    gOfferClassic = false;
    gOfferProcessor = true;

    // The name is UTF-8 here and a wide string in the look-up below, so the bytes c3 bc have to
    // arrive as the one character 00fc. A second registration with the same subtype and name is
    // refused with -1.
    EXPECT_EQ(zmpi::RegisterPlugin(zmpi::api::PluginSubtype::Audio, "Test Newer Gr\xc3\xbcn", &makeNewerFamily), 0);
    EXPECT_EQ(zmpi::RegisterPlugin(zmpi::api::PluginSubtype::Audio, "Test Newer Gr\xc3\xbcn", &makeNewerFamily), -1);
    EXPECT_EQ(zmpi::RegisterPluginWithXml(zmpi::api::PluginSubtype::Controller,
                                          R"(<Plugin id="Test Newer With Xml"><Audio><Pin name="x" /></Audio></Plugin>)",
                                          &makeNewerFamily),
              0);

    Module_Info* info = CModuleFactory::Instance()->GetById(L"Test Newer Gr\u00fcn");
    ASSERT_NE(info, nullptr);
    ZvModule* module = info->BuildSynthOb();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(static_cast<FakeAdapter*>(module)->kind, Adapter::Processor);
    delete module;
    EXPECT_EQ(gAlive, 0);

    // Filed under the controller subtype only: nothing to build.
    Module_Info* withXml = CModuleFactory::Instance()->GetById(L"Test Newer With Xml");
    ASSERT_NE(withXml, nullptr);
    // The pin from the XML is registered even though nothing can be built.
    EXPECT_EQ(withXml->getDspPins().size(), 1u);
    EXPECT_EQ(withXml->BuildSynthOb(), nullptr);

    setPluginAdapterFactory(previous);
}
} // namespace
