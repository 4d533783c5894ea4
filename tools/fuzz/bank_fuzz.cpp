// libFuzzer entry: any bytes as a preset bank ("Import Bank").
// - A refused bank writes nothing.
// - What an accepted bank writes is one plain ".xmlpreset" file per preset
//   written, directly in the user folder, holding that bank entry's values;
//   the library lists them.
// - Exported again and imported into an empty folder, the listed presets
//   come back with the same values.

#include "controller/preset_files/preset_file_io.h"
#include "tools/fuzz/controller_rig.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using vt_fuzz::require;

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path());
    return files;
}

// The bank's "Preset" elements by the name they are written under, each
// printed on its own.
std::map<std::string, std::vector<std::string>> entriesByName(const std::string& bank)
{
    std::map<std::string, std::vector<std::string>> entries;
    tinyxml2::XMLDocument document;
    if (document.Parse(bank.data(), bank.size()) != tinyxml2::XML_SUCCESS)
        return entries;
    const auto* root = document.FirstChildElement("Presets");
    for (const auto* e = root ? root->FirstChildElement("Preset") : nullptr; e; e = e->NextSiblingElement("Preset"))
    {
        const char* name = e->Attribute("name") ? e->Attribute("name") : e->Attribute("Name");
        if (!name)
            continue;
        tinyxml2::XMLDocument alone;
        alone.InsertEndChild(e->DeepClone(&alone));
        tinyxml2::XMLPrinter printer;
        alone.Print(&printer);
        entries[name].push_back(printer.CStr());
    }
    return entries;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path folder = vt_fuzz::scratchFolder() / "bank";
    static const fs::path user = folder / "USER Presets";
    static const fs::path other = folder / "other" / "USER Presets";
    const fs::path bank = folder / "bank.xml";
    vt_fuzz::clearFolder(folder);
    vt_fuzz::writeFile(bank, data, size);

    static const auto controller = vt_fuzz::makeController(user);
    static const auto second = vt_fuzz::makeController(other);
    controller->ScanPresets();
    const int written = controller->ImportBankXml(bank.c_str());
    controller->sent();
    if (written < 0)
    {
        require(!fs::exists(user) || fs::is_empty(user), "a refused bank writes nothing");
        return 0;
    }

    const std::vector<fs::path> files = filesIn(user);
    require(files.size() == static_cast<size_t>(written), "the count is that of the files written");
    const std::string bankText = vt_fuzz::readFile(bank);
    const auto entries = entriesByName(bankText);
    for (const fs::path& file : files)
    {
        require(fs::is_regular_file(fs::symlink_status(file)) && file.extension() == ".xmlpreset",
                "each preset becomes a plain .xmlpreset file");
        const std::string name = file.stem().string();
        require(isSafePresetName(name), "a file name is a safe preset name");
        const auto entry = entries.find(name);
        require(entry != entries.end(), "each file comes from the bank entry of its name");
        const DawPreset fromFile(controller->parametersInfo, vt_fuzz::readFile(file), 0);
        bool fromOne = false;
        for (const std::string& text : entry->second)
            fromOne = fromOne || vt_fuzz::stateDifference(fromFile, DawPreset(controller->parametersInfo, text, 0)).empty();
        require(fromOne, "a written file holds the values of a bank entry of its name");
    }
    if (written > 0)
        require(!controller->presets.empty(), "the library lists what was written");

    // What the library lists now, through an exported bank into an empty library.
    controller->tick();
    controller->sent();
    vt_fuzz::forgetOldPresets(*controller);
    const int current = controller->getCurrentPresetIndex();
    const fs::path exported = folder / "exported.xml";
    require(controller->ExportBankXml(exported.c_str()), "the library can be exported");
    second->ScanPresets();
    require(second->ImportBankXml(exported.c_str()) >= 0, "an exported bank is accepted");
    second->tick();
    second->sent();
    vt_fuzz::forgetOldPresets(*second);
    for (size_t i = 0; i < controller->presets.size(); ++i)
    {
        // The selected entry is exported from the live state instead of its file.
        if (static_cast<int>(i) == current)
            continue;
        const fs::path listed(WStringToUtf8(controller->presets[i].filename));
        const fs::path copy = other / listed.filename();
        require(fs::exists(copy), "every listed preset is exported and imported again");
        const DawPreset a(controller->parametersInfo, vt_fuzz::readFile(listed), 0);
        const DawPreset b(controller->parametersInfo, vt_fuzz::readFile(copy), 0);
        vt_fuzz::requireSameState(a, b, false, "an exported preset imports with the same values");
    }
    return 0;
}
