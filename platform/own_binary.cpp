#include "platform/own_binary.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string absolute(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}
} // namespace

std::string ownBinaryPath()
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&ownBinaryPath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0)
        return {};
    // The main program's entry has an empty name; the loader then reports
    // argv[0], which may be relative or a bare name.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
        return executablePath();
    return absolute(map->l_name);
}
} // namespace platform
