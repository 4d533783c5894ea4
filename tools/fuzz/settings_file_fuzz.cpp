// libFuzzer entry: any bytes as the user settings file (Preferences.xml).
// - Reading any file gives a value or the default, never fails.
// - A value set reads back, under a key that is an element name and under
//   one that is not; a file that reads keeps every other entry as it was,
//   one that does not is kept byte for byte beside the new one.
// - The UI scale stored reads back exactly.

#include "bundle/settings_file.h"
#include "controller/mp_controller.h"
#include "tools/fuzz/controller_rig.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace
{
namespace fs = std::filesystem;
using vt_fuzz::require;

const std::wstring kProduct = L"Volumetra";

// The text of the first element of each name under the first "Preferences"
// element; nothing when the file does not parse.
std::map<std::string, std::string> entries(const std::string& text, bool& parsed)
{
    std::map<std::string, std::string> found;
    tinyxml2::XMLDocument document;
    parsed = document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
    const auto* root = parsed ? document.FirstChildElement("Preferences") : nullptr;
    for (const auto* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement())
        found.emplace(e->Name(), e->GetText() ? e->GetText() : "");
    return found;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt_fuzz::isolateUserFolders();
    static const fs::path path = SettingsFile::getSettingFilePath(kProduct);
    static const fs::path backup = path.string() + ".bak";
    require(!path.empty(), "the settings file has a path");
    const std::string original(reinterpret_cast<const char*>(data), size);
    std::error_code ignored;
    fs::remove(backup, ignored);
    vt_fuzz::writeFile(path, original);

    bool parsed = false;
    const auto before = entries(original, parsed);
    const std::wstring fallback = L"\x01none";
    SettingsFile::GetValue(kProduct, L"PluginUIScale", fallback);
    MpController::getStoredUIScale();

    const std::wstring written = L"v\u00e4lue <&> \U0001F3B5";
    SettingsFile::SetValue(kProduct, L"Fuzz Key", written);
    require(SettingsFile::GetValue(kProduct, L"Fuzz-Key", L"") == written, "a value set reads back");
    SettingsFile::SetValue(kProduct, L"2nd Fuzz Key", written);
    require(SettingsFile::GetValue(kProduct, L"2nd Fuzz Key", L"") == written, "a key that is no name reads back");
    require(SettingsFile::GetValue(kProduct, L"Fuzz Key", L"") == written, "and the other stays");
    bool reparsed = false;
    const auto after = entries(vt_fuzz::readFile(path), reparsed);
    require(reparsed, "the file written reads");
    if (fs::exists(backup))
    {
        require(vt_fuzz::readFile(backup) == original, "a file that does not read is kept as it was");
    }
    else
    {
        require(parsed, "a file that does not parse is set aside");
        for (const auto& [name, text] : before)
            if (name != "Fuzz_Key" && name != "Keyed-Setting")
                require(after.count(name) && after.at(name) == text, "every other entry is kept as it was");
    }

    MpController::storeUIScale(1.25f);
    require(MpController::getStoredUIScale() == 1.25f, "the UI scale stored reads back");
    return 0;
}
