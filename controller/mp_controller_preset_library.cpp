// The preset list: disk presets of the user and machine-wide folders in three
// formats and the embedded factory presets, merged and sorted; saving and
// deleting user presets.

#include "controller/mp_controller.h"

#include "bundle/bundle_info.h"
#include "controller/preset_files/preset_file_io.h"
#include "controller/preset_files/vst_preset_util.h"
#include "engine/host_controls.h"
#include "sdk/files/file_helpers.h"
#include "sdk/text/conversion.h"
#include "sdk/text/unicode_conversion.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace
{
// Rebuilds the whole preset list on each scan: ScanPresets takes the merged disk entries from
// scanNativePresets, appends the factory ones and sorts. The disk side walks each root once per
// extension through scanPresetFolder, and parsePreset turns a file's text into an entry or refuses
// it with an unnamed one. Saving and deleting change the file first, then rescan and refresh the
// list controls, so an index into the list holds only until the next scan. The parameter behind
// getParameterHandle(-1, -4) carries such an index.
struct ScanRoot
{
    std::wstring folder;
    int priority;
};

// '0003_Loud Master' lists as 'Loud Master'; '0003_A' keeps its number.
std::string withoutNumberPrefix(std::string name)
{
    // Seven is four digits, the underscore and at least two characters of name, so what remains is
    // never a single character or empty. The size test also has to come before name[4] is read.
    // '003_Loud' is left alone because its fifth character is 'L'.
    if (name.size() >= 7 && name[4] == '_' &&
        std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        name.erase(0, 5);
    return name;
}

// Both roots are taken without their trailing separator for relative paths.
fs::path rootPath(const std::wstring& folder)
{
    fs::path root(WStringToUtf8(folder));
    // A path ending in a separator has an empty last component: '/presets/' becomes '/presets'
    // here.
    if (!root.empty() && !root.has_filename())
        root = root.parent_path();
    return root;
}

// Two files with the same key count as the same preset. The key is the path below the root,
// without extension and in lower case: '/u/Bass/Deep.xmlpreset' under '/u' and
// '/m/bass/deep.vstpreset' under '/m' both give 'bass/deep', so only one of them is listed.
std::wstring entryKey(const fs::path& root, const std::wstring& filename)
{
    fs::path relative = fs::path(WStringToUtf8(filename)).lexically_relative(root);
    // Only the last extension goes: 'Lead v1.2.xmlpreset' becomes 'Lead v1.2'.
    relative.replace_extension();
    std::wstring key = Utf8ToWstring(relative.generic_string());
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return key;
}

// Must stay a strict ordering for std::stable_sort, so two equal entries give false. The strings
// compare byte by byte, which puts 'Zap' before 'alpha'.
bool byListOrder(const MpController::presetInfo& a, const MpController::presetInfo& b)
{
    // When just one of the two has a category, that one comes first; entries without a category
    // gather at the end of the list.
    if (a.category.empty() != b.category.empty())
        return !a.category.empty();
    if (a.category != b.category)
        return a.category < b.category;
    if (a.index != b.index)
        return a.index < b.index;
    if (a.name != b.name)
        return a.name < b.name;
    return a.filename < b.filename;
}
} // namespace

void MpController::ScanPresets()
{
    // The assignment drops everything from the previous list, including a session entry that
    // syncPresetControls added.
    presets = scanNativePresets();

    // A user file named like a factory preset stays a user entry beside it:
    // the factory preset can neither be hidden nor replaced from disk.
    for (presetInfo& factory : listFactoryPresets())
    {
        if (factory.name.empty())
            continue;
        // DeletePreset refuses entries with this mark, and SavePresetAs passes over them when it
        // looks for the file it has just written.
        factory.isFactory = true;
        presets.push_back(std::move(factory));
    }
    std::stable_sort(presets.begin(), presets.end(), byListOrder);
}

std::vector<MpController::presetInfo> MpController::scanNativePresets()
{
    const std::wstring native = getNativePresetExtension();
    std::vector<std::wstring> extensions{native};
    // The native extension is already first in the list; leaving it out here keeps its files from
    // being walked twice.
    for (const wchar_t* other : {L"xmlpreset", L"vstpreset", L"aupreset"})
        if (native != other)
            extensions.emplace_back(other);

    std::vector<ScanRoot> roots;
    if (!presetRoots.user.empty())
        roots.push_back({presetRoots.user, 1});
    // With both roots set to the same folder, it is walked once and counts as the user's.
    if (!presetRoots.machine.empty() && presetRoots.machine != presetRoots.user)
        roots.push_back({presetRoots.machine, 0});

    std::map<std::wstring, std::pair<int, presetInfo>> byKey;
    for (const ScanRoot& root : roots)
    {
        const fs::path relativeTo = rootPath(root.folder);
        for (const std::wstring& extension : extensions)
        {
            // Gives 3 for user files in the native format, 2 for other user files, 1 for native
            // machine-wide files and 0 for the rest. Any user file therefore beats any
            // machine-wide one, and the format decides only within a root.
            const int priority = 2 * root.priority + (extension == native ? 1 : 0);
            for (presetInfo& entry : scanPresetFolder(WStringToUtf8(root.folder), WStringToUtf8(extension)))
            {
                const std::wstring key = entryKey(relativeTo, entry.filename);
                const auto found = byKey.find(key);
                // A stored entry gives way only to a strictly higher priority. On a tie the first
                // one found stays: with 'vstpreset' as native, a user's 'xmlpreset' and 'aupreset'
                // of the same key both have 2, and the 'xmlpreset' wins because its extension is
                // walked earlier.
                if (found == byKey.end())
                    byKey.emplace(key, std::make_pair(priority, std::move(entry)));
                else if (found->second.first < priority)
                    found->second = {priority, std::move(entry)};
            }
        }
    }

    std::vector<presetInfo> result;
    result.reserve(byKey.size());
    // The entries leave the map in key order, which does not matter to the list: ScanPresets sorts
    // them again.
    for (auto& [key, stored] : byKey)
        result.push_back(std::move(stored.second));
    return result;
}

std::vector<MpController::presetInfo> MpController::scanPresetFolder(std::string folder, std::string extension)
{
    std::vector<presetInfo> result;
    std::error_code error;
    // A folder that is missing or cannot be opened gives an empty result, so a root need not
    // exist. Subfolders without read permission are skipped instead of ending the walk.
    fs::recursive_directory_iterator walk(fs::path(folder), fs::directory_options::skip_permission_denied, error);
    if (error)
        return result;
    const std::string wanted = "." + extension;

    // An error while walking ends this root; what was found stays.
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error))
    {
        if (error)
            break;
        // Regular files only: no links, pipes or devices.
        const fs::file_status status = walk->symlink_status(error);
        // A failed status query costs just this one file, since the next increment sets the error
        // code afresh.
        if (error || !fs::is_regular_file(status))
            continue;
        const fs::path& path = walk->path();
        // The comparison is case-sensitive. An empty extension lets every regular file through.
        if (!extension.empty() && path.extension().string() != wanted)
            continue;
        // The list keeps file names as wide text: a path that is not UTF-8
        // would name another file (or none) when it is loaded or deleted.
        if (!FastUnicode::isWellFormedUtf8(path.string()))
            continue;

        const std::wstring wide = Utf8ToWstring(path.string());
        const std::string text =
            extension == "xmlpreset" ? readPresetFile(path.string()) : NativePresetUtil::ReadAnyFormat(wide);
        if (text.empty())
            continue;
        presetInfo entry = parsePreset(wide, text);
        // parsePreset reports a refused text by returning an entry without a name, so this test is
        // what filters those out.
        if (!entry.name.empty())
            result.push_back(std::move(entry));
    }
    return result;
}

// Reads the complete preset to get its hash. syncPresetControls also uses it, to fill in a hash
// that listPreset left open.
MpController::presetInfo MpController::parsePreset(const std::wstring& filename, const std::string& xml)
{
    std::wstring base, folder, extension;
    decompose_filename(filename, base, folder, extension);
    const std::string name = withoutNumberPrefix(WStringToUtf8(base));

    DawPreset preset(parametersInfo, xml);
    // Choosing such an entry could only fail (the state manager refuses
    // another plug-in's preset); it is not listed at all.
    if (preset.hash == 0 || !preset.isOf(static_cast<uint32_t>(BundleInfo::instance().getPluginId())))
        return {};
    // The file name decides the listed name: '0003_Loud Master.xmlpreset' that stores the name
    // 'Loud' lists as 'Loud Master'. The hash is calculated again after the change, because
    // syncPresetControls matches entries by it.
    if (!name.empty() && name != preset.name)
    {
        preset.name = name;
        preset.calcHash();
    }

    presetInfo entry;
    entry.name = preset.name;
    entry.category = preset.category;
    entry.filename = filename;
    entry.hash = preset.hash;
    return entry;
}

// The cheaper way to an entry: it takes name and category from the file name and the root element
// and leaves the hash for later. A text whose root is not 'Preset', or that does not parse, goes
// through the full reading instead.
MpController::presetInfo MpController::listPreset(const std::wstring& filename, const std::string& xml)
{
    // Read as DawPreset reads it, but no further than the root's attributes.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root =
        document.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS ? document.RootElement() : nullptr;
    if (!root || std::strcmp(root->Name(), "Preset") != 0)
        return parsePreset(filename, xml);

    std::wstring base, folder, extension;
    decompose_filename(filename, base, folder, extension);
    presetInfo entry;
    entry.name = withoutNumberPrefix(WStringToUtf8(base));
    // The attribute pointers belong to the document and die with it; assigning them to the entry's
    // strings makes the copies that outlive this call.
    const char* name = root->Attribute("name");
    if (entry.name.empty() && name)
        entry.name = name;
    if (const char* category = root->Attribute("category"))
        entry.category = category;
    entry.filename = filename;
    // Tells syncPresetControls that the hash is not valid yet and has to be calculated before it
    // is compared.
    entry.hashLater = true;
    return entry;
}

// An empty result means that the preset is accepted; otherwise the text says why it is not.
std::string MpController::presetRefusal(const std::string& xml) const
{
    // A text that does not read as a preset gives the empty preset, hash 0.
    const DawPreset preset(parametersInfo, xml);
    if (xml.empty() || preset.hash == 0)
        return "no preset";
    if (!preset.isOf(static_cast<uint32_t>(BundleInfo::instance().getPluginId())))
    {
        // The id is printed as eight hex digits, so 0x12ab reads '000012ab'. The whole message
        // takes 38 characters and fits the buffer with its terminator.
        char text[64];
        std::snprintf(text, sizeof(text), "a preset of another plug-in (%08x)",
                      static_cast<unsigned>(*preset.readPluginId));
        return text;
    }
    return {};
}

// The first value tells whether the name belongs to a factory preset, the second whether it exists
// at all; an unknown name gives false for both. The initial preset's name counts as both even when
// it is not listed, but a listed entry of that name overrides this. Where several entries share a
// name, the first in list order decides.
std::pair<bool, bool> MpController::CategorisePresetName(const std::string& name)
{
    const bool initial = !initialPresetName.empty() && name == initialPresetName;
    std::pair<bool, bool> result{initial, initial};
    for (const presetInfo& entry : presets)
    {
        if (entry.isSession || entry.name != name)
            continue;
        result = {entry.isFactory, true};
        break;
    }
    return result;
}

void MpController::UpdatePresetBrowser()
{
    for (const auto& p : parameters)
    {
        if (p->hostControl == HC_PROGRAM_CATEGORIES_LIST || p->hostControl == HC_PROGRAM_NAMES_LIST)
        {
            // Has to run before updateGuis, which sends whatever value the parameter holds at that
            // moment.
            UpdateProgramCategoriesHc(p.get());
            updateGuis(p.get(), zmpi::Field::Value, 0);
        }
    }
}

// --- saving and deleting ------------------------------------------------------------

bool MpController::ExportPresetXml(const char* path, std::string name)
{
    if (!path || !*path)
        return false;
    // With an empty name, getPreset keeps the name of the current program.
    const std::string text = getPreset(std::move(name))->toString(BundleInfo::instance().getPluginId(), {}, -1);
    return writeFileReplacing(path, text);
}

namespace
{
// The user folder made when missing; empty when it cannot be.
std::string userPresetFolder(const std::wstring& folder)
{
    if (folder.empty())
        return {};
    std::error_code error;
    CreateFolderRecursive(folder, error);
    return error ? std::string() : WStringToUtf8(folder);
}
} // namespace

// The file is written before anything else changes, so a bad name or a failed write leaves the
// modified mark, the undo history and the list as they were.
bool MpController::SavePresetAs(const std::string& name)
{
    if (!isValidUserPresetName(name))
        return false;
    const std::string folder = userPresetFolder(presetRoots.user);
    if (folder.empty() || !ExportPresetXml((combinePathAndFile(folder, name) + ".xmlpreset").c_str(), name))
        return false;

    setModified(false);
    undoManager.initial(this, getPreset(""));
    ScanPresets();
    UpdatePresetBrowser();

    // Searched after the rescan, because the new entry may stand anywhere in the sorted list and
    // shift others. A factory preset may have the same name and must not be picked.
    const auto found =
        std::find_if(presets.begin(), presets.end(), [&](const presetInfo& e) { return e.name == name && !e.isFactory; });
    if (found != presets.end())
    {
        if (MpParameter* program = findParameter(getParameterHandle(-1, -4)))
        {
            const int32_t index = static_cast<int32_t>(found - presets.begin());
            program->setParameterRaw(zmpi::Field::Value, sizeof(index), &index, 0);
        }
    }
    return true;
}

// Stores the current state under the listed entry's name, while the exported preset keeps the
// current program's name. For a factory entry this makes a user file of the same name, and the
// factory entry stays beside it.
bool MpController::SavePreset(int index)
{
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return false;
    const std::string name = presets[static_cast<size_t>(index)].name;
    // A listed name can come from inside a preset file or from a restored session, so it is
    // checked before it becomes part of a path.
    if (!isSafePresetName(name))
        return false;
    const std::string folder = userPresetFolder(presetRoots.user);
    if (folder.empty() || !ExportPresetXml((combinePathAndFile(folder, name) + ".xmlpreset").c_str(), ""))
        return false;

    setModified(false);
    undoManager.initial(this, getPreset(""));
    ScanPresets();
    UpdatePresetBrowser();
    return true;
}

bool MpController::DeletePreset(int index)
{
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return false;
    const presetInfo entry = presets[static_cast<size_t>(index)];
    const std::string file = WStringToUtf8(entry.filename);
    // Only the user's own files: never the machine-wide folder, never a path
    // that leads out of the user folder through a link.
    if (entry.isFactory || entry.isSession || presetRoots.user.empty() ||
        !isInsideFolder(WStringToUtf8(presetRoots.user), file))
        return false;

    if (MpParameter* program = findParameter(getParameterHandle(-1, -4)))
    {
        // Only when the deleted entry is the selected one does the selection move to the first
        // entry. This happens before the rescan, while index still refers to the list it was taken
        // from.
        if (getCurrentPresetIndex() == index)
        {
            const int32_t first = 0;
            program->setParameterRaw(zmpi::Field::Value, sizeof(first), &first, 0);
        }
    }
    std::error_code error;
    // fs::remove returns false without an error when the file is already gone, so that also
    // reports false. The list is rebuilt either way.
    const bool removed = fs::remove(fs::path(file), error) && !error;
    ScanPresets();
    UpdatePresetBrowser();
    return removed;
}

// Gives -1 both when there is no such parameter and when its raw value is shorter than four bytes.
int MpController::getCurrentPresetIndex()
{
    MpParameter* program = findParameter(getParameterHandle(-1, -4));
    if (!program)
        return -1;
    const std::string raw = static_cast<std::string>(program->getValueRaw(zmpi::Field::Value, 0));
    int32_t value = -1;
    if (raw.size() >= sizeof(value))
        std::memcpy(&value, raw.data(), sizeof(value));
    return value;
}
