/*
 * Drives the settings store through its static calls and checks both what reads back and what lies
 * on disk. The fixture points XDG_CONFIG_HOME at a temporary folder, so the store builds its path
 * there and not in the user's own preferences. A typical test plants a file by hand, reads from
 * it, writes one key, then compares the file and its ".bak" copy with what was planted. The order
 * matters: a write replaces a damaged file, so reads meant for the old content come before it.
 */
#include "bundle/settings_file.h"

#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so a backup can be compared byte for byte. A file that
// cannot be opened gives an empty string, which then differs from the planted text.
std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Settings : public ::testing::Test
{
protected:
    // The body runs after the members are built, so the folder already has its path. Members are
    // destroyed in reverse order: the environment goes before the folder its value names.
    Settings() { environment.set("XDG_CONFIG_HOME", folder.string()); }

    // Builds the path without creating anything. Tests that plant a file create the parent folder
    // first, since an ofstream makes no folders.
    fs::path file() const { return folder.path() / "Qel Audio" / "Volumetra" / "Preferences.xml"; }

    vt_test::TemporaryFolder folder;
    vt_test::ScopedEnvironment environment;
};

TEST_F(Settings, PathIsInTheMakersFolderOfTheUsersPreferences)
{
    EXPECT_EQ(SettingsFile::getSettingFilePath(L"Volumetra"), file().string());
    // Nothing else in this test has created the folder, so asking for the path must have done it.
    EXPECT_TRUE(fs::is_directory(file().parent_path()));

    // Without XDG_CONFIG_HOME the path starts at ".config" below HOME. HOME is set as well, so the
    // result does not depend on who runs the test.
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("HOME", folder.string() + "/home");
    EXPECT_EQ(SettingsFile::getSettingFilePath(L"P"), folder.string() + "/home/.config/Qel Audio/P/Preferences.xml");
}

TEST_F(Settings, NoFileGivesTheDefault)
{
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L""), L"");
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L"dflt"), L"dflt");
    // A read creates the folder, as the path query does, but it must not leave an empty file
    // behind.
    EXPECT_TRUE(fs::is_directory(file().parent_path()));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Settings, DamagedFileIsKeptAsBackupAndReplaced)
{
    fs::create_directories(file().parent_path());
    const std::string damaged = "<Preferences><Other>1</Oth";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // next call reads it.
    std::ofstream(file()) << damaged;

    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"dflt"), L"dflt");
    SettingsFile::SetValue(L"Volumetra", L"Key", L"v");

    EXPECT_EQ(contentsOf(file().string() + ".bak"), damaged);
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Key", L""), L"v");
    // The new file starts without the cut element, so after the write too the key gives whatever
    // default is passed.
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"gone"), L"gone");

    // Text beside the root parses, but would not after a write: damaged too,
    // though its settings still read.
    const std::string textAfterTheRoot = "<Preferences><Other>1</Other></Preferences>x>\n</Preferences>";
    std::ofstream(file()) << textAfterTheRoot;
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"dflt"), L"1");
    SettingsFile::SetValue(L"Volumetra", L"Key", L"w");
    // There is one backup name, and the file set aside last takes it: the first damaged text is
    // gone from there by now.
    EXPECT_EQ(contentsOf(file().string() + ".bak"), textAfterTheRoot);
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Key", L""), L"w");
    // Other was readable before the write, so it is carried into the new file beside Key.
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L""), L"1");

    // So is a file beyond the bound, however well-formed.
    const std::string large = "<Preferences><Other>" + std::string(SettingsFile::maxFileBytes, 'x') + "</Other></Preferences>";
    // The value alone is maxFileBytes long and the tags add 42 bytes, so the file is over the
    // bound by its tags only.
    std::ofstream(file()) << large;
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"dflt"), L"dflt");
    SettingsFile::SetValue(L"Volumetra", L"Key", L"x");
    // The bound limits what is read for settings, not what is kept: the backup holds the whole
    // file.
    EXPECT_EQ(contentsOf(file().string() + ".bak"), large);
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Key", L""), L"x");
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
        files += e.is_regular_file() ? 1 : 0;
    // The two are the settings file and its ".bak", even after three files were set aside.
    EXPECT_EQ(files, 2u);
}

TEST_F(Settings, OtherKeysStayAndNewOnesFollowThem)
{
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "<?xml version=\"1.0\"?>\n<Preferences>\n<First>a</First>\n<Empty/>\n</Preferences>\n";

    // The new key is written before First is changed, so the order found below comes from First
    // being replaced in place, not from the order of the calls.
    SettingsFile::SetValue(L"Volumetra", L"New Key", L"b");
    SettingsFile::SetValue(L"Volumetra", L"First", L"c");
    const std::string text = contentsOf(file());
    // If First were lost, the left side would be npos, the largest size_t, and the comparison
    // would fail.
    EXPECT_LT(text.find("<First>c</First>"), text.find("<New_Key>b</New_Key>")) << text;
    // An element that is present but empty counts as a value, so the default is not used.
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Empty", L"dflt"), L"");
    // A blank and a hyphen at the same place name the same element.
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"New-Key", L""), L"b");
}

// Whatever a hand-edited file holds inside a key's element, a value set
// there is what reads back.
TEST_F(Settings, AValueSetReplacesWhateverTheElementHeld)
{
    // In each case the element holds something other than one plain text. Changing only its first
    // text would not do: "4<!-- -->5" would keep the 5 after the new value.
    const struct
    {
        const char* what;
        const char* inside;
    } cases[] = {
        {"a comment before the text", "<!-- note -->1.5"},
        {"a comment alone", "<!---->"},
        {"an element before the text", "<Old>2</Old>3"},
        {"text around a comment", "4<!-- -->5"},
    };
    for (const auto& c : cases)
    {
        fs::create_directories(file().parent_path());
        // Each round plants the file anew, so no case starts from what the one before it wrote.
        std::ofstream(file(), std::ios::trunc)
            << "<Preferences><PluginUIScale>" << c.inside << "</PluginUIScale><Other>o</Other></Preferences>";
        SettingsFile::SetValue(L"Volumetra", L"PluginUIScale", L"1.250000");
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L""), L"1.250000")
            << c.what << ": " << contentsOf(file());
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L""), L"o") << c.what;
        // These files are well-formed, so replacing the content must not count as repairing
        // damage.
        EXPECT_FALSE(fs::exists(file().string() + ".bak")) << c.what;
    }
}

// Keys come from a patch's pins: every key the rule leaves reads back, set
// among others, without disturbing them or setting the file aside.
TEST_F(Settings, EveryKeyReadsBackBesideTheOthers)
{
    // The key is a std::wstring because one case holds a zero character: with the length 3 given,
    // all of a, zero and b are kept, where a plain literal would end after a.
    const struct
    {
        const char* what;
        std::wstring key;
    } cases[] = {
        {"a leading digit", L"2nd Setting"},
        {"an apostrophe", L"Tom's key"},
        {"double quotes", L"say \"hi\""},
        {"digits only", L"42"},
        {"a backtick", L"x`y"},
        {"a tab", L"a\tb"},
        {"a line feed", L"a\nb"},
        {"a carriage return", L"a\rb"},
        {"a control character", L"a\x01z"},
        {"a zero character", std::wstring(L"a\0b", 3)},
        {"letters beyond ASCII", L"Gr\u00f6\u00dfe"},
        {"an element name", L"Plain"},
    };
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "<Preferences><PluginUIScale>1.500000</PluginUIScale><Other>o</Other></Preferences>";

    // Two passes over all keys: the second must find each element the first one made, whatever
    // form its key took in the file.
    for (const auto& c : cases)
        SettingsFile::SetValue(L"Volumetra", c.key, L"first");
    // Each value carries its index, so two keys that fell together on one element would show. The
    // tab, line feed and carriage return cases must read back as 5, 6 and 7.
    for (size_t i = 0; i < std::size(cases); ++i)
        SettingsFile::SetValue(L"Volumetra", cases[i].key, L"value " + std::to_wstring(i));

    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", cases[i].key, L"dflt"), L"value " + std::to_wstring(i))
            << cases[i].what << ":\n"
            << contentsOf(file());
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L""), L"1.500000");
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L""), L"o");
    EXPECT_FALSE(fs::exists(file().string() + ".bak"));
    const std::string text = contentsOf(file());
    EXPECT_EQ(text.find("first"), std::string::npos) << "a value set again replaces the first:\n" << text;
    // Keys that are element names keep the form files already hold.
    EXPECT_NE(text.find("<Plain>value 11</Plain>"), std::string::npos) << text;
    EXPECT_NE(text.find("<PluginUIScale>1.500000</PluginUIScale>"), std::string::npos) << text;
    // The rule still joins what it joined.
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"2nd-Setting", L""), L"value 0");
}

// A file that a key the reader could not take back has damaged (as earlier
// versions wrote them) keeps every setting it shows, for reading and on the
// next write, and is kept as it was beside the new one.
TEST_F(Settings, AFileDamagedByOneElementKeepsTheOthers)
{
    fs::create_directories(file().parent_path());
    // Two kinds of damage at once: names that XML does not allow, one with a leading digit and one
    // with an apostrophe, and an end in which neither Cut nor Preferences is closed.
    const std::string damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preferences>\n"
                                "    <PluginUIScale>1.500000</PluginUIScale>\n"
                                "    <2nd_Setting>v</2nd_Setting>\n"
                                "    <!-- a note -->\n"
                                "    <Tom's_key>t &amp; u</Tom's_key>\n"
                                "    <Empty/>\n"
                                "    <Nested a=\"1\"><Inner>i</Inner></Nested>\n"
                                "    <Cut>2</Cu\n";
    std::ofstream(file()) << damaged;

    // Keys are given as a caller passes them, so "2nd Setting" has to find 2nd_Setting. The entity
    // reads back as a plain ampersand, and Empty as an empty text, not the default.
    const struct
    {
        std::wstring key;
        std::wstring value;
    } kept[] = {{L"PluginUIScale", L"1.500000"}, {L"2nd Setting", L"v"}, {L"Tom's key", L"t & u"}, {L"Empty", L""}};
    for (const auto& k : kept)
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", k.key, L"dflt"), k.value) << "before a write";

    SettingsFile::SetValue(L"Volumetra", L"New", L"n");
    EXPECT_EQ(contentsOf(file().string() + ".bak"), damaged);
    for (const auto& k : kept)
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", k.key, L"dflt"), k.value) << "after a write";
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"New", L""), L"n");
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Cut", L"gone"), L"gone") << "what is cut off is not guessed";
    const std::string text = contentsOf(file());
    // The start tag and the child are searched for separately, so the layout between them may
    // change.
    EXPECT_NE(text.find("<Nested a=\"1\">"), std::string::npos) << "other elements stay as they are:\n" << text;
    EXPECT_NE(text.find("<Inner>i</Inner>"), std::string::npos) << text;

    // The file written reads as it is: the next write sets nothing aside.
    fs::remove(file().string() + ".bak");
    // The backup was removed just before, so one found after this write could only come from it.
    // The key is one whose name caused the damage.
    SettingsFile::SetValue(L"Volumetra", L"2nd Setting", L"w");
    EXPECT_FALSE(fs::exists(file().string() + ".bak"));
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"2nd Setting", L""), L"w");
}

TEST(SettingsKeys, PunctuationGoesAndBlanksAndHyphensBecomeUnderscores)
{
    EXPECT_EQ(SettingsFile::Sanitize(L"Plugin UI-Scale!"), L"Plugin_UI_Scale");
    // A key made only of these characters leaves an empty name. Quotes, the apostrophe and the
    // backtick are not in the list.
    EXPECT_EQ(SettingsFile::Sanitize(L"!#$%&()*+,./:;<=>?@[\\]^{|}~"), L"");
    // Quotes, the apostrophe, the underscore and the accented letter stay; only the blank changes.
    EXPECT_EQ(SettingsFile::Sanitize(L"a_b'\"\u00e9 1"), L"a_b'\"\u00e9_1");
}
} // namespace
