/*
 * Checks how MpController stores the UI scale as decimal text in a settings file and reads it
 * back, with 1 as the answer when the file is missing or its value is no number. The fixture
 * points XDG_CONFIG_HOME at a temporary folder before a test body runs, so each test starts
 * without a stored value.
 */
#include "bundle/settings_file.h"
#include "controller/mp_controller.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

class StoredUIScale : public ::testing::Test
{
protected:
    StoredUIScale() { environment.set("XDG_CONFIG_HOME", folder.string()); }

    std::string fileContents() const
    {
        std::ifstream in(folder.path() / "Qel Audio" / "Volumetra" / "Preferences.xml", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    vt_test::TemporaryFolder folder;
    vt_test::ScopedEnvironment environment;
};

TEST_F(StoredUIScale, NoFileGivesOne)
{
    EXPECT_EQ(MpController::getStoredUIScale(), 1.0f);
}

TEST_F(StoredUIScale, RoundTripWritesSixDecimals)
{
    MpController::storeUIScale(1.5f);
    // 1.5 is exact in binary, so six decimals lose nothing and the values can be compared for
    // equality.
    EXPECT_EQ(MpController::getStoredUIScale(), 1.5f);
    EXPECT_NE(fileContents().find("<PluginUIScale>1.500000</PluginUIScale>"), std::string::npos) << fileContents();
    EXPECT_EQ(SettingsFile::GetValue(L"Volumetra", L"PluginUIScale", L""), L"1.500000");

    // Read without a range check here; only a number counts.
    SettingsFile::SetValue(L"Volumetra", L"PluginUIScale", L"12");
    EXPECT_EQ(MpController::getStoredUIScale(), 12.0f);
    SettingsFile::SetValue(L"Volumetra", L"PluginUIScale", L"wide");
    EXPECT_EQ(MpController::getStoredUIScale(), 1.0f);
}
} // namespace
