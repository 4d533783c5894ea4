#include "bundle/settings_file.h"

#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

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
    Settings() { environment.set("XDG_CONFIG_HOME", folder.string()); }

    fs::path file() const { return folder.path() / "Qel Audio" / "Volumetra" / "Preferences.xml"; }

    vt_test::TemporaryFolder folder;
    vt_test::ScopedEnvironment environment;
};

TEST_F(Settings, PathIsInTheMakersFolderOfTheUsersPreferences)
{
    EXPECT_EQ(SettingsFile::getSettingFilePath(L"Volumetra"), file().string());
    EXPECT_TRUE(fs::is_directory(file().parent_path()));

    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("HOME", folder.string() + "/home");
    EXPECT_EQ(SettingsFile::getSettingFilePath(L"P"), folder.string() + "/home/.config/Qel Audio/P/Preferences.xml");
}

TEST_F(Settings, NoFileGivesTheDefault)
{
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L""), L"");
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L"dflt"), L"dflt");
    EXPECT_TRUE(fs::is_directory(file().parent_path()));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Settings, DamagedFileIsKeptAsBackupAndReplaced)
{
    fs::create_directories(file().parent_path());
    const std::string damaged = "<Preferences><Other>1</Oth";
    std::ofstream(file()) << damaged;

    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"dflt"), L"dflt");
    SettingsFile::SetValue(L"Volumetra", L"Key", L"v");

    EXPECT_EQ(contentsOf(file().string() + ".bak"), damaged);
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Key", L""), L"v");
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"gone"), L"gone");

    // Text beside the root parses, but would not after a write: damaged too.
    const std::string textAfterTheRoot = "<Preferences><Other>1</Other></Preferences>x>\n</Preferences>";
    std::ofstream(file()) << textAfterTheRoot;
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"dflt"), L"dflt");
    SettingsFile::SetValue(L"Volumetra", L"Key", L"w");
    EXPECT_EQ(contentsOf(file().string() + ".bak"), textAfterTheRoot);
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Key", L""), L"w");

    // So is a file beyond the bound, however well-formed.
    const std::string large = "<Preferences><Other>" + std::string(SettingsFile::maxFileBytes, 'x') + "</Other></Preferences>";
    std::ofstream(file()) << large;
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L"dflt"), L"dflt");
    SettingsFile::SetValue(L"Volumetra", L"Key", L"x");
    EXPECT_EQ(contentsOf(file().string() + ".bak"), large);
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Key", L""), L"x");
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST_F(Settings, OtherKeysStayAndNewOnesFollowThem)
{
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "<?xml version=\"1.0\"?>\n<Preferences>\n<First>a</First>\n<Empty/>\n</Preferences>\n";

    SettingsFile::SetValue(L"Volumetra", L"New Key", L"b");
    SettingsFile::SetValue(L"Volumetra", L"First", L"c");
    const std::string text = contentsOf(file());
    EXPECT_LT(text.find("<First>c</First>"), text.find("<New_Key>b</New_Key>")) << text;
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Empty", L"dflt"), L"");
    // A blank and a hyphen at the same place name the same element.
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"New-Key", L""), L"b");
}

// Whatever a hand-edited file holds inside a key's element, a value set
// there is what reads back.
TEST_F(Settings, AValueSetReplacesWhateverTheElementHeld)
{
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
        std::ofstream(file(), std::ios::trunc)
            << "<Preferences><PluginUIScale>" << c.inside << "</PluginUIScale><Other>o</Other></Preferences>";
        SettingsFile::SetValue(L"Volumetra", L"PluginUIScale", L"1.250000");
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L""), L"1.250000")
            << c.what << ": " << contentsOf(file());
        EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"Other", L""), L"o") << c.what;
        EXPECT_FALSE(fs::exists(file().string() + ".bak")) << c.what;
    }
}

TEST(SettingsKeys, PunctuationGoesAndBlanksAndHyphensBecomeUnderscores)
{
    EXPECT_EQ(SettingsFile::Sanitize(L"Plugin UI-Scale!"), L"Plugin_UI_Scale");
    EXPECT_EQ(SettingsFile::Sanitize(L"!#$%&()*+,./:;<=>?@[\\]^{|}~"), L"");
    EXPECT_EQ(SettingsFile::Sanitize(L"a_b'\"\u00e9 1"), L"a_b'\"\u00e9_1");
}
} // namespace
