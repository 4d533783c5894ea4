/*
 * Checks preset names, joins paths, and reads and writes preset files whole. Both writers open
 * their file in exclusive mode, share writeAll and remove what a failed write leaves behind.
 * Filesystem errors are taken as error codes and come back to the caller as false or an empty
 * string, without a reason.
 */
#include "controller/preset_files/preset_file_io.h"

#include "sdk/text/unicode_conversion.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

namespace fs = std::filesystem;

namespace
{
bool writeAll(std::FILE* file, const std::string& text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    // fclose stands first so that the file is closed even when writing or flushing has failed.
    return std::fclose(file) == 0 && written && flushed;
}
} // namespace

bool isSafePresetName(const std::string& name)
{
    if (name.empty() || name.size() > maxPresetNameBytes || name.front() == '.' || !FastUnicode::isWellFormedUtf8(name))
        return false;
    if (name.find("..") != std::string::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Bytes of multi-byte UTF-8 characters are negative where char is signed and would pass
        // for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

bool isValidUserPresetName(const std::string& name)
{
    // The first check also rules out an empty name, on which front and back would be undefined.
    return isSafePresetName(name) && name.find_first_of(forbiddenPresetNameCharacters) == std::string::npos &&
           name.front() != ' ' && name.back() != ' ';
}

std::string SanitizeFileName(std::string name)
{
    static constexpr std::string_view removed = "<>:\"/\\|?*^";
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return removed.find(c) != removed.npos; }),
               name.end());
    return name;
}

std::string combinePathAndFile(std::string path, std::string file)
{
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    if (!file.empty() && (file.front() == '/' || file.front() == '\\'))
        file.erase(0, 1);
    return path + file;
}

bool isInsideFolder(const std::string& folder, const std::string& file)
{
    std::error_code error;
    // canonical resolves links and ".." and fails for a path that does not exist, so a file still
    // to be created counts as outside.
    const fs::path root = fs::canonical(fs::path(folder), error);
    if (error)
        return false;
    const fs::path target = fs::canonical(fs::path(file), error);
    if (error)
        return false;
    // Compares whole path components: as plain text "/presets" is also the start of "/presets2/a",
    // but "presets" and "presets2" differ here.
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t)
            return false;
    return t != target.end();  // the folder itself is not inside it
}

std::string readPresetFile(const std::string& path, size_t maxBytes)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::path(path), error))
        return {};
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    const uintmax_t size = fs::file_size(fs::path(path), error);
    if (error || size == 0 || size > maxBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    // A file that shrank after it was measured gives nothing rather than text padded with zero
    // bytes.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)) || in.gcount() != static_cast<std::streamsize>(size))
        return {};
    return bytes;
}

bool writeFileReplacing(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (!file)
    {
        // A leftover from an interrupted write is ours to replace.
        std::remove(temporary.c_str());
        file = std::fopen(temporary.c_str(), "wbx");
    }
    if (!file)
        return false;
    if (!writeAll(file, text))
    {
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code error;
    // The old file stays untouched up to this step, which runs only once the new content is
    // completely written and closed.
    fs::rename(fs::path(temporary), fs::path(path), error);
    if (error)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool writeNewFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file)
        return false;
    if (!writeAll(file, text))
    {
        // The exclusive open guarantees that this call created the file, so the removal cannot hit
        // an older one.
        std::remove(path.c_str());
        return false;
    }
    return true;
}
