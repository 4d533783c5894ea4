/*
 * Takes path text apart and offers a few whole-file services on top of the standard library. The
 * path functions never touch the disk; both forms of GetExtension lower-case their own copy and
 * share one backward search. The services turn wide paths into UTF-8 before handing them to the
 * system, while FileToString takes a narrow path as it stands. Nothing is kept between calls.
 */
#include "sdk/files/file_helpers.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>

#include "sdk/text/unicode_conversion.h"

namespace
{
template <typename Char>
bool isSeparator(Char c)
{
    return c == Char('/') || c == Char('\\');
}

// Index 0 is never looked at: a leading dot marks a hidden file, not an
// extension.
template <typename Text>
Text extensionOf(const Text& lowered)
{
    using Char = typename Text::value_type;
    // The test comes before the decrement, so index 1 is the last one looked at and texts of zero
    // or one character skip the loop.
    for (size_t i = lowered.size(); i-- > 1;)
    {
        const Char c = lowered[i];
        if (c == Char('.'))
            return lowered.substr(i + 1);
        // A dot further left belongs to a folder name: "a.b/c" has no extension.
        if (isSeparator(c))
            break;
    }
    return {};
}

std::filesystem::path toFsPath(const std::wstring& path)
{
    return std::filesystem::path(FastUnicode::WStringToUtf8(path));
}
} // namespace

std::wstring GetExtension(std::wstring path)
{
    for (auto& c : path)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return extensionOf(path);
}

std::string GetExtension(std::string path)
{
    // std::tolower is undefined for most negative values, which a plain char can hold for bytes
    // above 0x7F, hence the cast.
    for (auto& c : path)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extensionOf(path);
}

std::wstring StripExtension(const std::wstring& path)
{
    for (size_t i = path.size(); i-- > 0;)
    {
        if (path[i] == L'.')
            return path.substr(0, i);
        if (isSeparator(path[i]))
            break;
    }
    return path;
}

std::wstring StripPath(const std::wstring& path)
{
    const size_t last = path.find_last_of(L"/\\");
    if (last == std::wstring::npos)
        return path;
    return path.substr(last + 1);
}

void decompose_filename(const std::wstring& path, std::wstring& filename, std::wstring& folder,
                        std::wstring& extension)
{
    extension = GetExtension(path);
    const std::wstring stem = StripExtension(path);
    filename = StripPath(stem);
    // StripPath returns the tail of the stem, so the subtraction cannot go below zero:
    // "a/Kick.WAV" gives the stem "a/Kick", filename "Kick", folder "a/" and extension "wav".
    folder = stem.substr(0, stem.size() - filename.size());
}

bool FileExists(const std::wstring& path)
{
    if (path.empty())
        return false;
    std::FILE* file = std::fopen(FastUnicode::WStringToUtf8(path).c_str(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

void FileToString(const std::string& path, std::string& text)
{
    text.clear();

    // A folder opens as a stream too, and may report an end position far
    // beyond any real content; never size a buffer from that.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return;

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg reports failure as -1, so one test covers that and the empty file; both return with
    // empty text.
    if (file.fail() || file.bad() || size <= 0 || static_cast<std::uintmax_t>(size) > text.max_size())
        return;

    text.resize(static_cast<size_t>(size));
    file.seekg(0, std::ios::beg);
    file.read(text.data(), size);
    // A short read (the file shrank) or a stream failure leaves nothing half
    // filled behind.
    if (!file || file.gcount() != size)
    {
        text.clear();
        text.shrink_to_fit();
    }
}

bool CreateFolderRecursive(std::wstring path)
{
    return std::filesystem::create_directories(toFsPath(path));
}

bool CreateFolderRecursive(std::wstring path, std::error_code& error)
{
    error.clear();
    return std::filesystem::create_directories(toFsPath(path), error);
}
