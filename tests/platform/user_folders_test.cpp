/*
 * Checks where the platform code places a user's data and preferences, and how it finds the home
 * folder and the running binary. The XDG cases set HOME to a temporary folder and give both XDG
 * variables one value, then compare the two resulting folders. The remaining tests cover the
 * fallback from HOME to the user database and compare the reported binary with the one Linux says
 * is running.
 */
#include "platform/own_binary.h"
#include "platform/user_folders.h"

#include "tools/test_support/scoped_environment.h"

#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// A value of "<home>" stands for the temporary home folder.
struct FolderCase
{
    const char* name;
    // No value means the variable is unset, a different case from one set to an empty string.
    std::optional<std::string> xdgValue;
    std::string expected;  // for the data variable; the config one mirrors it
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class XdgFolders : public ::testing::TestWithParam<FolderCase> {};

std::string replaceHome(std::string text, const std::string& home)
{
    // Only the first "<home>" is replaced; 6 is its length.
    if (auto at = text.find("<home>"); at != std::string::npos)
        text.replace(at, 6, home);
    return text;
}

TEST_P(XdgFolders, VariableWhenAbsoluteElseBelowHome)
{
    const auto& c = GetParam();
    vt_test::TemporaryFolder home;
    vt_test::ScopedEnvironment env;
    env.set("HOME", home.string());
    std::optional<std::string> value = c.xdgValue ? std::optional(replaceHome(*c.xdgValue, home.string())) : std::nullopt;
    env.set("XDG_DATA_HOME", value);
    env.set("XDG_CONFIG_HOME", value);

    const std::string expected = replaceHome(c.expected, home.string());
    EXPECT_EQ(platform::applicationSupportFolder(), expected);
    // The two folders differ only in their defaults, .local/share and .config; a usable variable
    // gives the same path for both.
    const std::string expectedConfig =
        expected == home.string() + "/.local/share" ? home.string() + "/.config" : expected;
    EXPECT_EQ(platform::preferencesFolder(), expectedConfig);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XdgFolders,
    ::testing::Values(FolderCase{"unset", std::nullopt, "<home>/.local/share"},
                      FolderCase{"empty", std::string(), "<home>/.local/share"},
                      FolderCase{"relative is ignored", std::string("data/here"), "<home>/.local/share"},
                      FolderCase{"the root is ignored", std::string("//"), "<home>/.local/share"},
                      FolderCase{"absolute", std::string("<home>/xdg"), "<home>/xdg"},
                      FolderCase{"trailing separators dropped", std::string("<home>/xdg//"), "<home>/xdg"},
                      FolderCase{"absolute elsewhere", std::string("/srv/shared data"), "/srv/shared data"}),
    caseName<FolderCase>);

TEST(HomeFolder, EnvironmentFirstThenPasswordEntry)
{
    vt_test::ScopedEnvironment env;
    env.set("HOME", "/tmp/somebody");
    EXPECT_EQ(platform::homeFromEnvironment(), "/tmp/somebody");
    EXPECT_EQ(platform::homeFolder(), "/tmp/somebody");

    // An empty HOME counts as missing, just like an unset one. The fallback depends on the
    // machine, so it is compared with the database lookup, not with a fixed path.
    for (const std::optional<std::string>& missing : {std::optional<std::string>(), std::optional<std::string>("")})
    {
        env.set("HOME", missing);
        EXPECT_EQ(platform::homeFromEnvironment(), "");
        EXPECT_EQ(platform::homeFolder(), platform::homeFromUserDatabase());
    }
}

TEST(OwnBinary, IsThisProgram)
{
    const std::string path = platform::ownBinaryPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    std::error_code error;
    // Compares the files themselves, since the paths are spelled differently. With an error code
    // passed, a failed lookup returns false and fails the check instead of throwing.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe", error)) << path;
}
} // namespace
