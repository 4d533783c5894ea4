// The user-setting text module: the processing side's relay and the
// controller side's round trip through the settings file.

#include "bundle/settings_file.h"
#include "engine/module_factory.h"
#include "modules/sdk/UserSettingText.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/controller_double.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Tests both halves of the user-setting text module. The controller half takes product, key and
// fallback from its pin defaults, looks the setting up and passes the text to its host; later
// changes of the parameter go into the settings file. FakeControllerHost records what the
// controller sets and echoes it back, and the fixture creates controllers through the registry
// with their files in a temporary folder. Files persist within a test, so a second controller
// plays the part of a later session. The processing half is run in a rig at the end.
constexpr int32_t kModuleHandle = 31;
constexpr int32_t kParameterHandle = 3100;

// The plug-in's controller as a child controller sees it: setting the
// parameter notifies the child of the new value, as the controller does.
class FakeControllerHost final : public zmpi::IMpControllerHost
{
public:
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = nullptr;
        // `*out` is already null here, so a refused interface leaves the caller with a null
        // pointer; a granted one costs a reference that the caller has to release.
        if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_CONTROLLER_HOST)
            return zmpi::MP_NOSUPPORT;
        *out = static_cast<zmpi::IMpControllerHost*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    int32_t addRef() override { return ++refs; }
    // Counts without deleting, since the fixture's deque owns the hosts.
    int32_t release() override { return --refs; }

    int32_t getHandle(int32_t& handle) override
    {
        handle = kModuleHandle;
        return 0;
    }
    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override
    {
        EXPECT_EQ(handle, kParameterHandle);
        // `size` is in bytes and the text carries no terminator, so the length comes from the
        // division: 16 bytes are 4 characters where wchar_t takes 4 bytes.
        values.emplace_back(static_cast<const wchar_t*>(data), static_cast<size_t>(size) / sizeof(wchar_t));
        // Passes the value back to the child as if it had changed elsewhere. The controller has to
        // recognise this echo of its own value and not write it to the file.
        if (child)
            child->setParameter(handle, field, voice, data, size);
        return 0;
    }
    int32_t updateParameter(int32_t, int32_t, int32_t) override { return 0; }
    int32_t getParameterHandle(int32_t moduleHandle, int32_t paramId) override
    {
        // Knows just parameter 0 of the module that getHandle names; anything else gets -1.
        return moduleHandle == kModuleHandle && paramId == 0 ? kParameterHandle : -1;
    }
    int32_t getParameterModuleAndParamId(int32_t, int32_t*, int32_t*) override { return -1; }
    int32_t setLatency(int32_t) override { return 0; }
    int32_t createControllerIterator(zmpi::IMpControllerIterator**) override { return -1; }
    int32_t pinTransmit(int32_t, int32_t, int64_t, const void*) override { return -1; }

    int32_t refs = 0;
    // Not owned and not counted; make() sets it, and until then nothing is echoed.
    zmpi::IMpController* child = nullptr;
    std::vector<std::wstring> values;  // what the child set, in order
};

class UserSetting : public testing::Test
{
protected:
    // Set before a test makes its first controller, so settings are read and written under the
    // temporary folder and the user's own files stay untouched.
    void SetUp() override { environment.set("XDG_CONFIG_HOME", folder.string()); }
    void TearDown() override
    {
        // Gives back the one reference make() kept for each controller, while the hosts still
        // exist.
        for (auto* c : made)
            c->release();
    }

    // Hosts outlive the controllers, which release theirs in TearDown.
    FakeControllerHost& newHost() { return hosts.emplace_back(); }

    // A new controller side under its own host, as the registry makes it.
    UserSettingTextController* make(FakeControllerHost& host)
    {
        zmpi::IMpUnknown* object = CModuleFactory::Instance()->Create(4, L"ZV UserSettingText");
        EXPECT_NE(object, nullptr);
        void* face = nullptr;
        EXPECT_EQ(object->queryInterface(zmpi::MP_IID_CONTROLLER, &face), zmpi::MP_OK);
        // Drops the reference from creation, leaving the one queryInterface added; `made` holds
        // that one until TearDown.
        object->release();
        // The void pointer must first be cast to the interface that was asked for; dynamic_cast
        // can then find the concrete class from there.
        auto* controller = dynamic_cast<UserSettingTextController*>(static_cast<zmpi::IMpController*>(face));
        EXPECT_NE(controller, nullptr);
        made.push_back(controller);
        // Set before setHost, so a value the controller sets from then on is echoed back to it.
        host.child = controller;
        EXPECT_EQ(controller->setHost(&host), zmpi::MP_OK);
        return controller;
    }

    // Sets the defaults in pin order. The third one completes them and triggers the read, so the
    // controller needs its host before this is called.
    static void configure(zmpi::IMpController* c, const char* product = "Product", const char* key = "Colour",
                          const char* fallback = "blue")
    {
        c->setPinDefault(DT_TEXT, 0, product);
        c->setPinDefault(DT_TEXT, 1, key);
        c->setPinDefault(DT_TEXT, 2, fallback);
    }

    // Plays a change coming from the plug-in. The size is in bytes without a terminator, and a
    // field other than 0 is one the module should ignore.
    static void change(zmpi::IMpController* c, const std::wstring& text, int32_t field = 0)
    {
        c->setParameter(kParameterHandle, field, 0, text.data(), static_cast<int32_t>(text.size() * sizeof(wchar_t)));
    }

    std::filesystem::path settingsFile(const std::string& product = "Product") const
    {
        return folder.path() / "Qel Audio" / product / "Preferences.xml";
    }

    // A deque leaves its elements in place when it grows at the end, so references from newHost()
    // stay valid when a test adds a second host.
    std::deque<FakeControllerHost> hosts;
    vt_test::TemporaryFolder folder;
    // Declared after the folder and so destroyed before it: the variable is dealt with while the
    // folder it names still exists.
    vt_test::ScopedEnvironment environment;
    std::vector<zmpi::IMpController*> made;
};

TEST_F(UserSetting, ReadsOnceAllThreeDefaultsAreKnownWhateverTheirOrder)
{
    FakeControllerHost& host = newHost();
    auto* c = make(host);
    c->setPinDefault(DT_TEXT, 1, "Colour");
    c->setPinDefault(DT_TEXT, 2, "blue");
    EXPECT_TRUE(host.values.empty());
    // Pin 0 is still open at this point. A default of the wrong datatype must not fill it, nor may
    // a default for pin 3 count as the third one.
    c->setPinDefault(DT_FLOAT, 0, "ignored: not a text");
    c->setPinDefault(DT_TEXT, 3, "ignored: no such pin");
    EXPECT_TRUE(host.values.empty());
    c->setPinDefault(DT_TEXT, 0, "Product");
    EXPECT_EQ(host.values, std::vector<std::wstring>{L"blue"});
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "its own value is not written back";

    // A fourth default reads the setting again.
    c->setPinDefault(DT_TEXT, 2, "green");
    // Nothing was stored under the key, so the second read returns the new fallback.
    EXPECT_EQ(host.values, (std::vector<std::wstring>{L"blue", L"green"}));
}

TEST_F(UserSetting, WritesValueChangesOnlyAfterInitialisation)
{
    FakeControllerHost& host = newHost();
    auto* c = make(host);
    // Product and key are not known yet, so this text has nowhere to go and must not turn up in
    // the file after configure().
    change(c, L"too early");
    configure(c);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    change(c, L"red");
    change(c, L"range text", 5);  // another field
    // The fallback "none" differs from both texts, so a missing entry could not pass for a stored
    // one.
    EXPECT_EQ(SettingsFile::GetValue(L"Product", L"Colour", L"none"), L"red");

    // A later session reads it back.
    FakeControllerHost& next = newHost();
    configure(make(next));
    EXPECT_EQ(next.values, std::vector<std::wstring>{L"red"});
}

TEST_F(UserSetting, AnEmptyTextIsAValidSetting)
{
    FakeControllerHost& host = newHost();
    auto* c = make(host);
    configure(c);
    // The empty text has to be stored as a real value. If it counted as missing, the next
    // controller would report its fallback, "blue".
    change(c, L"");
    FakeControllerHost& next = newHost();
    configure(make(next));
    EXPECT_EQ(next.values, std::vector<std::wstring>{L""});
}

TEST_F(UserSetting, AProductNameThatLeavesTheMakersFolderIsRefused)
{
    // One name climbs out and back down, one adds a level, and one is the parent folder itself.
    for (const char* product : {"../Escape", "a/b", ".."})
    {
        FakeControllerHost& host = newHost();
        auto* c = make(host);
        configure(c, product);
        EXPECT_EQ(host.values, std::vector<std::wstring>{L"blue"}) << product;
        change(c, L"red");
    }
    // "../Escape" would land beside the maker's folder but still inside the temporary one, so this
    // listing would show it.
    EXPECT_EQ(vt_test::filesIn(folder.path()), std::vector<std::filesystem::path>{}) << "nothing written anywhere";
}

TEST_F(UserSetting, ThePluginsControllerBuildsItAndKeepsItsParameterInTheFile)
{
    SettingsFile::SetValue(L"Product", L"Colour", L"stored");
    vt_test::ControllerDouble controller;
    // The parameter's Module and the child's Handle are both 31, which ties parameter 40 to this
    // child. The three pins give product, key and fallback in that order; since the file already
    // holds "stored", the fallback "blue" must not appear.
    controller.Initialize(
        R"(<?xml version="1.0"?><Controller><PatchManager><Parameters>)"
        R"(<Parameter Handle="40" Private="1" ValueType="1" Module="31" ModuleParamId="0"/>)"
        R"(</Parameters></PatchManager><ChildControllers>)"
        R"(<ChildController Type="ZV UserSettingText" Handle="31"><Pins>)"
        R"(<Pin type="1" default="Product"/><Pin type="1" default="Colour"/><Pin type="1" default="blue"/>)"
        R"(</Pins></ChildController></ChildControllers></Controller>)");
    // The raw values hold the bytes of the wide characters, so the expected text is put into the
    // same form before comparing.
    const auto wide = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    EXPECT_EQ(controller.parameter(40).rawValues.front(), wide(L"stored"));

    const std::wstring red = L"red";
    // The view points into `red`, which therefore has to outlive the call. The change travels from
    // the plug-in's controller to its child, which writes the file.
    controller.setParameterValue(RawView(red.data(), red.size() * sizeof(wchar_t)), 40, zmpi::Field::Value, 0);
    EXPECT_EQ(SettingsFile::GetValue(L"Product", L"Colour", L""), L"red");
}

TEST(UserSettingTextRelay, PassesTheTextOnAndSendsOnlyChanges)
{
    SdkRig<UserSettingText> rig;
    const std::wstring a = L"first text", b = L"second text";
    rig.process(1, {graphStart(), textEvent(0, 0, a)});
    // The same text a second time must send nothing.
    rig.process(1, {textEvent(0, 0, a)});
    rig.process(1, {textEvent(0, 0, b)});
    std::vector<std::wstring> sent;
    for (const auto& bytes : sentBytes(rig.host, 1))
        sent.emplace_back(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    // The leading empty text is what the graph start sends, before the first text event takes
    // effect.
    EXPECT_EQ(sent, (std::vector<std::wstring>{L"", a, b}));
}
} // namespace
