/*
 * Checks what BundleInfo and its neighbouring free functions report: the plug-in's identity, the
 * folders around its binary, preset folders, embedded resources and a few path helpers. A
 * BundleInfo is built on an invented binary path where the answer follows from the path text, on
 * real temporary folders where it depends on what exists, and on the shared instance for identity
 * and resources. Much of it is table-driven, with one row per case and a loop or a parametrised
 * test doing the comparing. Tests that depend on environment variables set them through a
 * ScopedEnvironment before the call that reads them.
 */
#include "bundle/bundle_info.h"

#include "platform/own_binary.h"
#include "platform/user_folders.h"
#include "sdk/resources/binary_data_named.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Widens byte by byte, which is right only for ASCII: a UTF-8 sequence would become several wrong
// characters. The temporary folder's path goes through here too, so it has to be ASCII as well.
std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// --- identity ---------------------------------------------------------------

TEST(BundleInfoIdentity, ShippedFactoryDescription)
{
    const BundleInfo& bundle = BundleInfo::instance();
    // A test program is never taken for the engine's own tools, so the
    // identity is read.
    EXPECT_FALSE(bundle.inEngineTools());

    // The expected values repeat the factory description embedded in the program, so a change of
    // name, vendor or id there has to be made here and in the preset folder tests too.
    const auto& info = bundle.getPluginInfo();
    EXPECT_EQ(info.name, "Volumetra");
    EXPECT_EQ(info.vendor, "Brevmoor Sound");
    EXPECT_EQ(info.manufacturerId, "Bvmr");
    EXPECT_EQ(info.pluginId, ('V' << 24) | ('T' << 16) | ('0' << 8) | '1');
    // The same id as a plain number: the bytes 0x56 0x54 0x30 0x31 packed from the top give
    // 0x56543031, which is 1448357937. Other tests compare against this form.
    EXPECT_EQ(bundle.getPluginId(), 1448357937);
    EXPECT_EQ(info.subCategories, "Fx");
    EXPECT_EQ(info.latencyCompensation, 1);
    EXPECT_TRUE(info.outputsAsStereoPairs);
    EXPECT_EQ(info.numMidiIn, 1);
    EXPECT_TRUE(info.monoUseOk);
    EXPECT_TRUE(info.emulateIgnorePC);
    EXPECT_FALSE(info.vst316ChanCc);
    EXPECT_EQ(info.outputNames, (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(info.inputCount, 2);
    EXPECT_EQ(info.outputCount, 2);
}

// One XML text and the result it should give. PrintTo is the hook GoogleTest looks up to print a
// parameter, so a failure shows the case's name and not the raw bytes of the struct.
struct DescriptionCase
{
    const char* name;
    std::string xml;
    std::function<void(BundleInfo::pluginInformation&)> expect;  // edits the defaults
    friend void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }
};

// The attributes are pasted in unescaped, so they must already be valid XML. The wrapper always
// carries the vendor "V", which is why the cases built with it expect that vendor even when they
// test something else.
std::string factory(const std::string& pluginAttributes)
{
    return "<Factory><Vendor Name=\"V\"/><Plugins><Plugin " + pluginAttributes + "/></Plugins></Factory>";
}

class FactoryDescription : public ::testing::TestWithParam<DescriptionCase> {};

// The expectation starts as a default-constructed description and the case edits only what its XML
// should change. Comparing the remaining fields as well catches an attribute that spills into
// another field. A new field needs its own line here, or it goes unchecked.
TEST_P(FactoryDescription, FieldsOrDefaults)
{
    const auto& c = GetParam();
    BundleInfo::pluginInformation expected;
    c.expect(expected);
    const auto info = BundleInfo::readPluginInformation(c.xml.data(), c.xml.size());
    EXPECT_EQ(info.pluginId, expected.pluginId);
    EXPECT_EQ(info.manufacturerId, expected.manufacturerId);
    EXPECT_EQ(info.inputCount, expected.inputCount);
    EXPECT_EQ(info.outputCount, expected.outputCount);
    EXPECT_EQ(info.numMidiIn, expected.numMidiIn);
    EXPECT_EQ(info.latencyCompensation, expected.latencyCompensation);
    EXPECT_EQ(info.name, expected.name);
    EXPECT_EQ(info.vendor, expected.vendor);
    EXPECT_EQ(info.subCategories, expected.subCategories);
    EXPECT_EQ(info.outputsAsStereoPairs, expected.outputsAsStereoPairs);
    EXPECT_EQ(info.emulateIgnorePC, expected.emulateIgnorePC);
    EXPECT_EQ(info.monoUseOk, expected.monoUseOk);
    EXPECT_EQ(info.vst316ChanCc, expected.vst316ChanCc);
    EXPECT_EQ(info.outputNames, expected.outputNames);
}

// The first case holds a readable Vendor element before the text breaks off and still expects pure
// defaults, so a failed parse must leave nothing half filled. "VT01" is no substitute for the
// number: the id attribute is read as a decimal integer, and other text keeps the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactoryDescription,
    ::testing::Values(
        DescriptionCase{"does not parse", "<Factory><Vendor Name=\"V\">", [](auto&) {}},
        DescriptionCase{"empty text", "", [](auto&) {}},
        DescriptionCase{"no Plugin element", "<Factory><Vendor Name=\"V\"/></Factory>",
                        [](auto& e) { e.vendor = "V"; }},
        DescriptionCase{"absent attributes keep defaults", factory("Name=\"P\""),
                        [](auto& e) {
                            e.vendor = "V";
                            e.name = "P";
                        }},
        DescriptionCase{"latency compensation 3 is none", factory("latencyCompensation=\"3\""),
                        [](auto& e) { e.vendor = "V"; }},
        DescriptionCase{"latency compensation 2 stays", factory("latencyCompensation=\"2\""),
                        [](auto& e) {
                            e.vendor = "V";
                            // 2 is kept as it stands while the case above shows 3 falling back to
                            // the default, so the value is checked against a range and not merely
                            // parsed.
                            e.latencyCompensation = 2;
                        }},
        DescriptionCase{"unreadable numbers keep defaults", factory("PluginID=\"VT01\" inputCount=\"two\""),
                        [](auto& e) { e.vendor = "V"; }},
        DescriptionCase{"16-channel flag ignored without MIDI input", factory("vst316ChanCc=\"1\""),
                        [](auto& e) { e.vendor = "V"; }},
        DescriptionCase{"16-channel flag read with MIDI input", factory("numMidiIn=\"1\" vst316ChanCc=\"1\""),
                        [](auto& e) {
                            e.vendor = "V";
                            // The MIDI input count has to be in the same element: the case before
                            // sets the flag alone and expects it to stay off.
                            e.numMidiIn = 1;
                            e.vst316ChanCc = true;
                        }},
        DescriptionCase{"output names as an item list", factory("outputNames=\" Left = 1 , Right,,Sub,\""),
                        [](auto& e) {
                            e.vendor = "V";
                            // The text splits at commas, blanks are trimmed and anything from "="
                            // on is dropped, so " Left = 1 " becomes "Left". The empty item
                            // between two commas is kept, which preserves the positions of later
                            // names, but the trailing comma adds no fifth item.
                            e.outputNames = {"Left", "Right", "", "Sub"};
                        }},
        DescriptionCase{"empty output names", factory("outputNames=\"\""), [](auto& e) { e.vendor = "V"; }},
        DescriptionCase{"negative plug-in id", factory("PluginID=\"-2\" ManufacturerId=\"Abcd\""),
                        [](auto& e) {
                            e.vendor = "V";
                            // The id is signed, so a minus sign is part of a readable number and
                            // does not trigger the default.
                            e.pluginId = -2;
                            e.manufacturerId = "Abcd";
                        }}),
    caseName<DescriptionCase>);

// --- engine tools -------------------------------------------------------------

TEST(BundleInfoEngineTools, RecognisedByFileNameOnly)
{
    struct Case
    {
        const char* path;
        bool tools;
    };
    // The engine's name may stand alone, with an extension, or with the endings "CL" and "2", but
    // "ZorvaneX" shows that not just any ending will do. "MERB" counts at the start of the name
    // and not further in. The test program names guard against matching too widely.
    const Case cases[] = {
        {"/opt/z/Zorvane", true},
        {"/opt/z/ZorvaneCL", true},
        {"/opt/z/Zorvane2.exe", true},
        {"/opt/z/Zorvane.bin", true},
        {"/opt/z/MERBhost", true},
        {"/opt/Zorvane/tools/Volumetra.so", false},  // only the file name counts
        {"/build/tests/controller/test_controller", false},
        {"/build/tests/controller/controller_tests", false},
        {"/build/unit_tests", false},
        {"/opt/z/ZorvaneX", false},
        {"/opt/z/xMERB", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Nothing has to exist at these paths, as only the text is judged. The id is the same for
        // each path outside the tools, so it does not depend on where the binary lies.
        BundleInfo bundle(c.path);
        EXPECT_EQ(bundle.inEngineTools(), c.tools);
        // Inside the tools there is no identity.
        EXPECT_EQ(bundle.getPluginId(), c.tools ? -1 : 1448357937);
    }
    // The real path of the running test program goes through the same check, since the identity
    // tests rely on it not being taken for a tool.
    EXPECT_FALSE(BundleInfo(platform::ownBinaryPath()).inEngineTools());
}

// --- bundle paths -------------------------------------------------------------

struct PathCase
{
    const char* name;
    const char* binary;
    const char* pluginPath;
    const char* contents;
    // Ends in a slash, unlike the two folders before it; the test appends "Resources/" to it
    // directly.
    const char* moduleFolder;
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class BundlePaths : public ::testing::TestWithParam<PathCase> {};

// The path is cut at the first component called "Contents": what precedes it is the plug-in path,
// and the same with "Contents" added is the contents folder. Without such a component the binary's
// own folder serves as both, so "/opt/qel/Volumetra.so" gives "/opt/qel" twice.
TEST_P(BundlePaths, CutAtTheContentsComponent)
{
    const auto& c = GetParam();
    BundleInfo bundle(c.binary);
    EXPECT_EQ(bundle.getPluginPath(), c.pluginPath);
    EXPECT_EQ(bundle.getBundleContentsFolder(), c.contents);
    EXPECT_EQ(bundle.getSemFolder(), wide(c.moduleFolder));
    EXPECT_EQ(bundle.getImbeddedFileFolder(), wide(std::string(c.moduleFolder) + "Resources/"));
}

// The module folder is expected as PlugIns/ below the contents folder although none of these
// folders need exist; that is the answer when no real folder is found. The last case separates a
// search from the front from one from the back, which would give "/a/Contents/b".
INSTANTIATE_TEST_SUITE_P(
    Cases, BundlePaths,
    ::testing::Values(
        PathCase{"vst3 bundle", "/usr/lib/vst3/Volumetra.vst3/Contents/x86_64-linux/Volumetra.so",
                 "/usr/lib/vst3/Volumetra.vst3", "/usr/lib/vst3/Volumetra.vst3/Contents",
                 "/usr/lib/vst3/Volumetra.vst3/Contents/PlugIns/"},
        PathCase{"audio unit component",
                 "/Library/Audio/Plug-Ins/Components/Volumetra.component/Contents/MacOS/Volumetra",
                 "/Library/Audio/Plug-Ins/Components/Volumetra.component",
                 "/Library/Audio/Plug-Ins/Components/Volumetra.component/Contents",
                 "/Library/Audio/Plug-Ins/Components/Volumetra.component/Contents/PlugIns/"},
        PathCase{"bare shared object", "/opt/qel/Volumetra.so", "/opt/qel", "/opt/qel", "/opt/qel/PlugIns/"},
        PathCase{"first Contents wins", "/a/Contents/b/Contents/c/x.so", "/a", "/a/Contents",
                 "/a/Contents/PlugIns/"}),
    caseName<PathCase>);

// An empty path must stay empty all the way: adding "/PlugIns/" to it would name a folder at the
// root of the file system. The identity is still there, as it does not come from the path.
// GoogleTest registers the parametrised cases under "Cases/BundlePaths", so this plain test does
// not clash with their fixture.
TEST(BundlePaths, UnknownBinaryGivesNoFolders)
{
    BundleInfo bundle("");
    EXPECT_EQ(bundle.getPluginPath(), "");
    EXPECT_EQ(bundle.getBundleContentsFolder(), "");
    EXPECT_EQ(bundle.getSemFolder(), L"");
    EXPECT_EQ(bundle.getImbeddedFileFolder(), L"");
    EXPECT_EQ(bundle.getResourceFolder(), L"");
    EXPECT_EQ(bundle.getPluginId(), 1448357937);
}

// For answers that depend on which folders exist. GoogleTest builds a new fixture for each test,
// so folders made in one test cannot change the search in another.
class BundleOnDisk : public ::testing::Test
{
protected:
    // Creates the folder with its missing parents and returns the full path without a trailing
    // slash, so callers add "/" themselves.
    std::string make(const std::string& relative)
    {
        const fs::path p = root.path() / relative;
        fs::create_directories(p);
        return p.string();
    }
    vt_test::TemporaryFolder root;
};

// The order of creation is the test: the first check must run before Contents/Resources exists and
// expects the binary's own folder, the second after it has been made. Each check builds a new
// BundleInfo, so an answer kept from before cannot hide the change.
TEST_F(BundleOnDisk, ResourceFolderIsContentsResourcesWhenPresent)
{
    const std::string binaryFolder = make("V.vst3/Contents/x86_64-linux");
    const std::string binary = binaryFolder + "/V.so";
    EXPECT_EQ(BundleInfo(binary).getResourceFolder(), wide(binaryFolder));

    const std::string resources = make("V.vst3/Contents/Resources");
    EXPECT_EQ(BundleInfo(binary).getResourceFolder(), wide(resources));

    const std::string bare = make("lib") + "/V.so";
    EXPECT_EQ(BundleInfo(bare).getResourceFolder(), wide(root.string() + "/lib"));
}

TEST_F(BundleOnDisk, ModuleFolderPrefersTheBundleThenSearchesUpward)
{
    const std::string nested = make("a/b/c") + "/V.so";
    // Lies beside "b", so the search from a/b/c has to climb to "a" and look there for
    // Zorvane2/PlugIns.
    const std::string upward = make("a/Zorvane2/PlugIns");
    EXPECT_EQ(BundleInfo(nested).getSemFolder(), wide(upward + "/"));

    // The bundle has no PlugIns folder yet, so the search goes on upward to the same folder as
    // before. Once the folder is made below, the bundle's own one must win although the other
    // still exists.
    const std::string inBundle = make("a/b/V.vst3/Contents/x86_64-linux") + "/V.so";
    EXPECT_EQ(BundleInfo(inBundle).getSemFolder(), wide(upward + "/"));
    const std::string bundled = make("a/b/V.vst3/Contents/PlugIns");
    EXPECT_EQ(BundleInfo(inBundle).getSemFolder(), wide(bundled + "/"));
}

// --- preset folders -----------------------------------------------------------

// In the texts, "<tmp>" stands for a temporary folder.
struct PresetCase
{
    const char* name;
    // No value means the variable is removed from the environment, which is a different case from
    // an empty string.
    std::optional<std::string> home;
    std::optional<std::string> xdgData;
    std::string expectedBase;  // the application-support folder
    friend void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }
};

// Replaces the first "<tmp>" only, 5 being its length; a text without it comes back unchanged,
// which lets the "<password entry>" marker pass through.
std::string withTmp(std::string text, const std::string& tmp)
{
    if (auto at = text.find("<tmp>"); at != std::string::npos)
        text.replace(at, 5, tmp);
    return text;
}

class PresetFolders : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetFolders, UserFolderFollowsTheEnvironmentGlobalOneIsFixed)
{
    const auto& c = GetParam();
    vt_test::TemporaryFolder tmp;
    vt_test::ScopedEnvironment env;
    auto resolve = [&](const std::optional<std::string>& v) {
        return v ? std::optional(withTmp(*v, tmp.string())) : std::nullopt;
    };
    env.set("HOME", resolve(c.home));
    env.set("XDG_DATA_HOME", resolve(c.xdgData));
    // Set to a folder that no expectation mentions, so the settings checks below fail if the
    // configuration folder is used in place of the data folder.
    env.set("XDG_CONFIG_HOME", tmp.string() + "/config");

    std::string base = withTmp(c.expectedBase, tmp.string());
    // The home folder from the user database is known only at run time, so the table holds a
    // marker that is replaced here.
    if (base == "<password entry>")
        base = platform::homeFromUserDatabase() + "/.local/share";

    BundleInfo bundle(platform::ownBinaryPath());
    // The test program is not inside an audio unit component, so there is no preset folder until
    // the call below sets one.
    EXPECT_EQ(bundle.getPresetFolder(), L"");
    bundle.initPresetFolder("Qel Audio", "Volumetra");
    EXPECT_EQ(bundle.getPresetFolder(), wide(base + "/Qel Audio/Volumetra/USER Presets/"));
    EXPECT_EQ(bundle.getGlobalPresetFolder(), L"/usr/share/Qel Audio/Volumetra/USER Presets/");
    EXPECT_EQ(getSettingsFolder(), wide(base));
    EXPECT_EQ(settingsPath(), wide(base));

    // The last call wins, and the folders follow the environment of that call.
    env.set("XDG_DATA_HOME", tmp.string() + "/later");
    bundle.initPresetFolder("Maker", "Thing");
    EXPECT_EQ(bundle.getPresetFolder(), wide(tmp.string() + "/later/Maker/Thing/USER Presets/"));
    EXPECT_EQ(bundle.getGlobalPresetFolder(), L"/usr/share/Maker/Thing/USER Presets/");
}

// A relative data home is ignored and the folder below HOME is used instead. A trailing slash is
// dropped, so "<tmp>/data/" and "<tmp>/data" must give the same paths without a double slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetFolders,
    ::testing::Values(PresetCase{"data home set", "<tmp>/home", "<tmp>/data", "<tmp>/data"},
                      PresetCase{"data home with trailing slash", "<tmp>/home", "<tmp>/data/", "<tmp>/data"},
                      PresetCase{"data home unset", "<tmp>/home", std::nullopt, "<tmp>/home/.local/share"},
                      PresetCase{"data home relative", "<tmp>/home", "rel/data", "<tmp>/home/.local/share"},
                      PresetCase{"no HOME variable", std::nullopt, std::nullopt, "<password entry>"}),
    caseName<PresetCase>);

// Every instance of the plug-in sets the folders while others read them, on
// threads of the host's: each read gives one whole setting.
TEST(PresetFolders, SetAndReadOnManyThreadsAtOnce)
{
    vt_test::TemporaryFolder tmp;
    vt_test::ScopedEnvironment env;
    // Set before the threads start, because changing the environment while another thread reads it
    // is undefined; the threads themselves must not call set.
    env.set("XDG_DATA_HOME", tmp.string());
    BundleInfo bundle(platform::ownBinaryPath());
    const std::wstring users[] = {wide(tmp.string() + "/Qel Audio/Volumetra/USER Presets/"),
                                  wide(tmp.string() + "/Other Maker/Other Product/USER Presets/")};
    const std::wstring machines[] = {L"/usr/share/Qel Audio/Volumetra/USER Presets/",
                                     L"/usr/share/Other Maker/Other Product/USER Presets/"};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    // Each thread has its own copy of t, as the loop variable changes while threads run;
    // everything else is shared by reference and must outlive the join below. The parity of i + t
    // makes neighbouring threads write different settings in the same round.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
            {
                if ((i + t) % 2 == 0)
                    bundle.initPresetFolder("Qel Audio", "Volumetra");
                else
                    bundle.initPresetFolder("Other Maker", "Other Product");
                const std::wstring user = bundle.getPresetFolder();
                const std::wstring machine = bundle.getGlobalPresetFolder();
                // The two folders are read by separate calls, and another thread may write in
                // between, so they may belong to different settings. Each is therefore checked
                // only for being one of the two whole texts.
                if ((user != users[0] && user != users[1]) || (machine != machines[0] && machine != machines[1]))
                    torn.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
}

// A binary in a .component gets its preset folders from the path and the embedded vendor and name,
// without initPresetFolder. The user's folder is the machine-wide one with the home folder in
// front.
TEST(PresetFolders, ComponentBinaryUsesTheAudioPresetsFolder)
{
    const std::string home = BundleInfo::instance().getUserDocumentFolder();
    ASSERT_FALSE(home.empty());
    BundleInfo bundle("/Library/Audio/Plug-Ins/Components/Volumetra.component/Contents/MacOS/Volumetra");
    EXPECT_EQ(bundle.getPresetFolder(), wide(home + "/Library/Audio/Presets/Brevmoor Sound/Volumetra/"));
    EXPECT_EQ(bundle.getGlobalPresetFolder(), L"/Library/Audio/Presets/Brevmoor Sound/Volumetra/");

    // Outside a component there is no preset folder until one is set.
    EXPECT_EQ(BundleInfo("/usr/lib/vst3/V.vst3/Contents/x86_64-linux/V.so").getPresetFolder(), L"");
    EXPECT_EQ(BundleInfo("/usr/lib/vst3/V.vst3/Contents/x86_64-linux/V.so").getGlobalPresetFolder(), L"");
}

TEST(UserDocumentFolder, PasswordEntryFirstThenHome)
{
    vt_test::ScopedEnvironment env;
    // Differs from any likely database entry, so the result shows which source was used. HOME is
    // expected only when the database gives nothing.
    env.set("HOME", "/tmp/elsewhere");
    const std::string fromDatabase = platform::homeFromUserDatabase();
    const std::string expected = fromDatabase.empty() ? "/tmp/elsewhere" : fromDatabase;
    EXPECT_EQ(BundleInfo::instance().getUserDocumentFolder(), expected);
    EXPECT_EQ(BundleInfo::instance().getCommonDocumentFolder(), expected);
}

// --- resources ----------------------------------------------------------------

TEST(BundleResources, NamesAreSanitisedBeforeTheLookup)
{
    const BundleInfo& bundle = BundleInfo::instance();
    // Built with the stored size and not up to the first zero byte, so the whole resource is
    // compared.
    const std::string factoryBytes(BinaryData::factory_zv_xml, BinaryData::factory_zv_xmlSize);
    const std::string patchBytes(BinaryData::dsp_zv_xml, BinaryData::dsp_zv_xmlSize);

    struct Case
    {
        const char* name;
        std::string bytes;  // empty: not found
    };
    // Dots and spaces both become underscores, so the first three names reach the same entry,
    // factory_zv_xml. Letter case is kept, hence the miss for "Factory.zv.xml".
    const Case cases[] = {
        {"factory.zv.xml", factoryBytes},
        {"factory zv.xml", factoryBytes},
        {"factory_zv_xml", factoryBytes},
        {"dsp.zv.xml", patchBytes},
        {"Factory.zv.xml", ""},
        {"missing.xml", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(bundle.getResource(c.name), c.bytes);
        // An empty text doubles as "not found" in the table, so this works only for embedded
        // resources that are not empty.
        EXPECT_EQ(bundle.ResourceExists(c.name), !c.bytes.empty());
    }
    EXPECT_EQ(sanitizedResourceIdString("a.b c.txt"), "a_b_c_txt");
    EXPECT_EQ(sanitizedResourceIdString("Figtree-Bold.ttf"), "Figtree-Bold_ttf");
    EXPECT_EQ(sanitizedResourceIdString(nullptr), "");
    EXPECT_STREQ(BundleInfo::resourceTypeScheme, "res://");
}

// --- free functions -----------------------------------------------------------

TEST(CombinePathAndFile, ExactlyOneSeparator)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* file;
        const wchar_t* joined;
    };
    // Separators on both sides shrink to one and a missing one is added, with backslashes
    // recognised too. An empty folder adds none, so a file name stays relative, while an empty
    // file name still leaves the folder with its slash: "/p" gives "/p/".
    const Case cases[] = {
        {L"/presets", L"/x.xmlpreset", L"/presets/x.xmlpreset"},
        {L"/presets/", L"x.xmlpreset", L"/presets/x.xmlpreset"},
        {L"/presets", L"x.xmlpreset", L"/presets/x.xmlpreset"},
        {L"C:\\p\\", L"\\x", L"C:\\p\\x"},
        {L"", L"/x", L"x"},
        {L"", L"x", L"x"},
        {L"/p", L"", L"/p/"},
        {L"", L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(combine_path_and_file_imp(c.path, c.file), c.joined) << c.path << " + " << c.file;
}

TEST(ExpandTilde, HomeFromTheEnvironmentFirstMatchNoShell)
{
    vt_test::TemporaryFolder home;
    vt_test::ScopedEnvironment env;
    env.set("HOME", home.string());
    // "b.txt" is made before "a.txt", so the expected "a.txt" shows that the first match goes by
    // name and not by creation. Each stream is closed at the end of its statement, so the files
    // exist before the lookup.
    for (const char* file : {"b.txt", "a.txt", "c.dat"})
        std::ofstream(home.path() / file) << "x";

    struct Case
    {
        const char* pattern;
        std::string expected;
    };
    const Case cases[] = {
        {"~", home.string()},
        {"~/*.txt", home.string() + "/a.txt"},
        {"~/c.dat", home.string() + "/c.dat"},
        {"~/nothing*", ""},
        {"~/$(touch pwned)", ""},
        {"~/`touch pwned`", ""},
        {"~nobody-like-this/x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandTilde(c.pattern), wide(c.expected)) << c.pattern;
    EXPECT_EQ(expandTilde(nullptr), L"");
    // A shell would have created the file in its working directory, so both that folder and the
    // home folder are checked.
    EXPECT_FALSE(fs::exists(home.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

// The bundle reference is null here, so releasing null has to be harmless for a caller that pairs
// the two calls.
TEST(PlatformPlaces, FixedAnswers)
{
    EXPECT_EQ(CreatePluginBundleRef(), nullptr);
    ReleasePluginBundleRef(nullptr);
    EXPECT_EQ(getPlatformPluginsFolder(), L"/usr/lib/vst3/");
}
} // namespace
