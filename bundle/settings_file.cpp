#include "bundle/settings_file.h"

#include "bundle/bundle_info.h"
#include "platform/user_folders.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kMakerFolder = "Qel Audio";
constexpr const char* kRoot = "Preferences";

enum class Loaded { ok, missing, damaged };

// Text beside the root is taken by the parser but printed in a form it does
// not take back: such a file could not be read after the next write.
bool hasTextOutsideTheRoot(const tinyxml2::XMLDocument& document)
{
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node; node = node->NextSibling())
        if (node->ToText())
            return true;
    return false;
}

Loaded load(tinyxml2::XMLDocument& document, const std::string& path)
{
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error))
        return Loaded::missing;
    // Read whole: a file far beyond what a few settings take is not loaded.
    const uintmax_t size = fs::file_size(path, error);
    if (error || size > SettingsFile::maxFileBytes)
        return Loaded::damaged;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || hasTextOutsideTheRoot(document))
        return Loaded::damaged;
    return Loaded::ok;
}

// Writes next to the file, then renames over it: readers see the old file or
// the new one, never a part.
void save(const tinyxml2::XMLDocument& document, const std::string& path)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
        out.close();
        if (!out)
        {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error)
        fs::remove(temporary, error);
}
} // namespace

std::wstring SettingsFile::Sanitize(std::wstring key)
{
    static constexpr std::wstring_view removed = L"!#$%&()*+,./:;<=>?@[\\]^{|}~";
    std::wstring out;
    out.reserve(key.size());
    for (wchar_t c : key)
    {
        if (removed.find(c) != removed.npos)
            continue;
        out += (c == L' ' || c == L'-') ? L'_' : c;
    }
    return out;
}

std::string SettingsFile::getSettingFilePath(std::wstring product)
{
    const std::string preferences = platform::preferencesFolder();
    if (preferences.empty())
        return {};
    const fs::path folder = fs::path(preferences) / kMakerFolder / WStringToUtf8(product);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return (folder / "Preferences.xml").string();
}

std::wstring SettingsFile::GetValue(std::wstring product, std::wstring key, std::wstring defaultValue)
{
    const std::string name = WStringToUtf8(Sanitize(std::move(key)));
    tinyxml2::XMLDocument document;
    if (name.empty() || load(document, getSettingFilePath(std::move(product))) != Loaded::ok)
        return defaultValue;
    const tinyxml2::XMLElement* root = document.FirstChildElement(kRoot);
    const tinyxml2::XMLElement* element = root ? root->FirstChildElement(name.c_str()) : nullptr;
    if (!element)
        return defaultValue;
    return Utf8ToWstring(element->GetText());
}

void SettingsFile::SetValue(std::wstring product, std::wstring key, std::wstring value)
{
    const std::string name = WStringToUtf8(Sanitize(std::move(key)));
    const std::string path = getSettingFilePath(std::move(product));
    if (name.empty() || path.empty())
        return;

    tinyxml2::XMLDocument document;
    const Loaded loaded = load(document, path);
    if (loaded != Loaded::ok)
    {
        if (loaded == Loaded::damaged)
        {
            // Kept for the user rather than silently overwritten.
            std::error_code ignored;
            fs::rename(path, path + ".bak", ignored);
        }
        document.Clear();
        document.InsertEndChild(document.NewDeclaration());
        document.InsertEndChild(document.NewElement(kRoot));
    }
    tinyxml2::XMLElement* root = document.FirstChildElement(kRoot);
    if (!root)
        root = document.InsertEndChild(document.NewElement(kRoot))->ToElement();
    tinyxml2::XMLElement* element = root->FirstChildElement(name.c_str());
    if (!element)
        element = root->InsertEndChild(document.NewElement(name.c_str()))->ToElement();

    // The element holds the value alone: a comment or stray node left before
    // it would hide it from the next read.
    element->DeleteChildren();
    element->InsertEndChild(document.NewText(WStringToUtf8(value).c_str()));
    save(document, path);
}

std::wstring SettingsFile::productName()
{
    return Utf8ToWstring(BundleInfo::instance().getPluginInfo().name);
}

bool SettingsFile::readFloat(const std::wstring& text, float& value)
{
    std::string narrow = WStringToUtf8(text);
    size_t start = narrow.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string::npos)
        return false;
    if (narrow[start] == '+')
        ++start;
    const char* begin = narrow.data() + start;
    const auto [end, error] = std::from_chars(begin, narrow.data() + narrow.size(), value);
    return error == std::errc() && end != begin;
}
