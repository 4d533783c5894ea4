/*
 * Works out folder paths from the environment and the user database anew on each call, with
 * nothing cached. Both XDG getters share one helper, which falls back on a path below the home
 * folder; if no home is found either, the result is empty rather than a path starting at the root.
 */
#include "platform/user_folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The XDG rules ignore relative values: they would resolve against whatever
// the host's working folder happens to be. The root itself is no data folder.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    std::string value = environmentText(variable);
    if (!value.empty() && value.front() == '/')
    {
        // "/data//" becomes "/data"; "/" alone becomes empty and so takes the home fallback below.
        while (!value.empty() && value.back() == '/')
            value.pop_back();
        if (!value.empty())
            return value;
    }
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    return home + fallbackBelowHome;
}
} // namespace

std::string homeFromEnvironment()
{
    return environmentText("HOME");
}

std::string homeFromUserDatabase()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit.
    if (bufferSize <= 0)
        bufferSize = 16384;
    // getpwuid_r puts the entry's strings in this buffer, so pw_dir must be copied into the result
    // before the buffer goes.
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

std::string homeFolder()
{
    std::string home = homeFromEnvironment();
    return home.empty() ? homeFromUserDatabase() : home;
}

std::string applicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string preferencesFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string sharedDataFolder()
{
    return "/usr/share";
}
} // namespace platform
