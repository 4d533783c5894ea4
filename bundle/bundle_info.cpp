/*
 * Works out from the path of the running image what the plug-in is and where its folders lie. The
 * constructor sets the module folder, stops there for the engine's own programs, and otherwise
 * parses the embedded factory XML, whose vendor then goes into the Audio Unit preset path. Queries
 * about the bundle walk the stored path again on each call. The preset folders can be replaced
 * later through initPresetFolder, so their readers share a mutex with it.
 */
#include "bundle/bundle_info.h"

#include "bundle/named_resource.h"
#include "platform/own_binary.h"
#include "platform/user_folders.h"
#include "sdk/text/conversion.h"
#include "sdk/text/it_enum_list.h"
#include "sdk/text/unicode_conversion.h"

#include <tinyxml2.h>

#include <cctype>
#include <filesystem>
#include <glob.h>
#include <string_view>

namespace fs = std::filesystem;

namespace
{
std::wstring wide(const std::string& utf8)
{
    return WbUnicodeConversions::Utf8ToWstring(utf8.data(), utf8.size());
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path)
{
    return fs::path(path).parent_path().string();
}

bool isFolder(const std::string& path)
{
    // The error_code overload makes an unreadable or missing path answer false instead of
    // throwing.
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// The engine's own programs load plug-ins too; they are recognised by the
// file name of the running image. Test programs are never taken for them.
bool isEngineToolsFileName(const std::string& f)
{
    auto has = [&](std::string_view part) { return f.find(part) != std::string::npos; };
    // The first test needs the whole name, the middle ones match anywhere, and rfind with position
    // 0 tests a prefix. So "Zorvane.so" matches through "Zorvane.", while "Zorvane2.so" matches
    // none of them.
    return f == "Zorvane" || has("Zorvane2.exe") || has("ZorvaneCL") || has("Zorvane.") || f.rfind("MERB", 0) == 0;
}

// One entry per item of an item list ("L,R", "Off=0,On=1").
std::vector<std::string> itemTexts(const std::string& list)
{
    std::vector<std::string> items;
    it_enum_list it(Utf8ToWstring(list));
    for (it.First(); it.index != -1; it.Next())
        items.push_back(WStringToUtf8(it.text));
    return items;
}

std::wstring withTrailingSeparator(std::wstring path)
{
    // An empty path stays empty: it means an unknown folder, and a separator would turn it into
    // the root.
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    return path;
}
} // namespace

BundleInfo& BundleInfo::instance()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until the constructor is done.
    static BundleInfo info(platform::ownBinaryPath());
    return info;
}

BundleInfo::BundleInfo(std::string binaryPath) : binaryPath_(std::move(binaryPath))
{
    initPluginInfo();
}

void BundleInfo::initPluginInfo()
{
    const std::string fileName = fileNameOf(binaryPath_);
    inEngineTools_ = isEngineToolsFileName(fileName);

    // Additional modules: Contents/PlugIns of the bundle, else a Zorvane2/PlugIns
    // folder beside the binary or above it.
    if (!binaryPath_.empty())
    {
        const std::string bundled = getBundleContentsFolder() + "/PlugIns";
        // Set before the folder is known to exist, so this path remains the answer when the search
        // below finds nothing.
        moduleFolder_ = withTrailingSeparator(wide(bundled));
        if (!isFolder(bundled))
        {
            fs::path folder = fs::path(binaryPath_).parent_path();
            // Climbs one folder at a time, and the nearest match wins. For /opt/x/a.so it tries
            // /opt/x/Zorvane2/PlugIns, then /opt/Zorvane2/PlugIns, and ends at the root without
            // trying it. A relative path ends when its parent becomes empty.
            while (!folder.empty() && folder != folder.root_path())
            {
                const fs::path candidate = folder / "Zorvane2" / "PlugIns";
                if (isFolder(candidate.string()))
                {
                    moduleFolder_ = withTrailingSeparator(wide(candidate.string()));
                    break;
                }
                fs::path up = folder.parent_path();
                if (up == folder)
                    break;
                folder = up;
            }
        }
    }

    // The engine's programs keep the default identity, with plug-in id -1, and start with empty
    // preset folders.
    if (inEngineTools_)
        return;

    int size = 0;
    const char* xml = zv2juce_getNamedResource("factory_zv_xml", size);
    pluginInfo_ = readPluginInformation(xml, xml ? static_cast<size_t>(size) : 0);

    // An Audio Unit component keeps its presets in the user's Audio presets
    // folder. Without a home folder there is no such place.
    // The user database is asked only then: it is slow to read.
    const auto component = binaryPath_.find(".component/");
    const std::string home = component != std::string::npos ? getUserDocumentFolder() : std::string();
    if (!home.empty())
    {
        // For /Library/Audio/Plug-Ins/Components/Foo.component/Contents/MacOS/Foo this leaves
        // everything before ".component/", and the part after its last separator is the bundle
        // name "Foo".
        const std::string beforeComponent = binaryPath_.substr(0, component);
        const auto slash = beforeComponent.find_last_of("/\\");
        const std::string bundleName =
            slash == std::string::npos ? beforeComponent : beforeComponent.substr(slash + 1);
        const std::string below = "/Library/Audio/Presets/" + pluginInfo_.vendor + "/" + bundleName + "/";
        // Written without the lock because the object is still under construction. The vendor used
        // in the path comes from the XML, so the description has to be read first.
        presetFolder_ = wide(home + below);
        globalPresetFolder_ = wide(below);
    }
}

BundleInfo::pluginInformation BundleInfo::readPluginInformation(const char* xml, size_t size)
{
    pluginInformation info;
    if (xml == nullptr || size == 0)
        return info;
    tinyxml2::XMLDocument document;
    if (document.Parse(xml, size) != tinyxml2::XML_SUCCESS)
        return info;
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr)
        return info;

    // Read ahead of the plug-in element, so a description without one still returns its vendor.
    if (const auto* vendor = root->FirstChildElement("Vendor"))
        if (const char* name = vendor->Attribute("Name"))
            info.vendor = name;

    const tinyxml2::XMLElement* plugins = root->FirstChildElement("Plugins");
    const tinyxml2::XMLElement* plugin = plugins ? plugins->FirstChildElement("Plugin") : nullptr;
    if (plugin == nullptr)
        return info;

    // A missing attribute leaves the field at its default.
    auto text = [&](const char* attribute, std::string& field) {
        if (const char* value = plugin->Attribute(attribute))
            field = value;
    };
    text("Name", info.name);
    text("ManufacturerId", info.manufacturerId);
    text("subCategories", info.subCategories);

    // The Query calls write only on success; an absent or malformed number keeps the default, here
    // -1.
    plugin->QueryIntAttribute("PluginID", &info.pluginId);
    plugin->QueryIntAttribute("inputCount", &info.inputCount);
    plugin->QueryIntAttribute("outputCount", &info.outputCount);
    plugin->QueryIntAttribute("numMidiIn", &info.numMidiIn);

    int latency = 0;
    plugin->QueryIntAttribute("latencyCompensation", &latency);
    // Only 1 and 2 are accepted; a value such as 3 or -1 becomes 0.
    info.latencyCompensation = (latency == 1 || latency == 2) ? latency : 0;

    plugin->QueryBoolAttribute("outputsAsStereoPairs", &info.outputsAsStereoPairs);
    plugin->QueryBoolAttribute("emulateIgnorePC", &info.emulateIgnorePC);
    plugin->QueryBoolAttribute("monoUseOk", &info.monoUseOk);
    // Depends on numMidiIn having been read above: without MIDI input the flag stays false
    // whatever the XML says.
    if (info.numMidiIn != 0)
        plugin->QueryBoolAttribute("vst316ChanCc", &info.vst316ChanCc);

    if (const char* names = plugin->Attribute("outputNames"))
        info.outputNames = itemTexts(names);
    return info;
}

std::string BundleInfo::getResource(const char* name) const
{
    int size = 0;
    // The name is mapped to its table form first, so "my image.png" is looked up as
    // "my_image_png".
    const std::string id = sanitizedResourceIdString(name);
    const char* data = zv2juce_getNamedResource(id.c_str(), size);
    // Built with an explicit length, so zero bytes inside binary data do not cut it short.
    return data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Tells a missing resource from one of zero length, which getResource answers with the same empty
// string.
bool BundleInfo::ResourceExists(const char* name) const
{
    int size = 0;
    const std::string id = sanitizedResourceIdString(name);
    return zv2juce_getNamedResource(id.c_str(), size) != nullptr;
}

void BundleInfo::initPresetFolder(const char* vendor, const char* product)
{
    const std::string v = vendor ? vendor : "";
    const std::string p = product ? product : "";
    const std::string below = v + "/" + p + "/USER Presets/";

    // Without an application-support folder the path would begin at the root.
    const std::string support = platform::applicationSupportFolder();
    std::wstring user, machine;
    if (!support.empty())
    {
        // With an empty vendor the relative part begins with '/'; the join drops that separator
        // instead of doubling it.
        user = combine_path_and_file_imp(wide(support), wide(below));
        machine = combine_path_and_file_imp(wide(platform::sharedDataFolder()), wide(below));
    }
    // Taken only after both paths are built, so the folder lookups do not hold up readers. Both
    // strings change under one lock, and a missing support folder clears both.
    const std::lock_guard hold(presetFolderLock_);
    presetFolder_ = std::move(user);
    globalPresetFolder_ = std::move(machine);
}

std::wstring BundleInfo::getPresetFolder() const
{
    const std::lock_guard hold(presetFolderLock_);
    return presetFolder_;
}

std::wstring BundleInfo::getGlobalPresetFolder() const
{
    const std::lock_guard hold(presetFolderLock_);
    // The machine-wide folder is reported only alongside a user folder.
    return presetFolder_.empty() ? std::wstring() : globalPresetFolder_;
}

std::string BundleInfo::getPluginPath() const
{
    fs::path result;
    // Compares whole components and stops at the first match:
    // /a/Foo.vst3/Contents/x86_64-linux/Foo.so gives /a/Foo.vst3, and a folder named "Contents2"
    // is passed over.
    for (const auto& component : fs::path(binaryPath_))
    {
        if (component == "Contents")
            return result.string();
        result /= component;
    }
    return parentOf(binaryPath_);
}

std::string BundleInfo::getBundleContentsFolder() const
{
    fs::path result;
    for (const auto& component : fs::path(binaryPath_))
    {
        // Appended before the comparison, unlike in getPluginPath, so that the result includes
        // "Contents" itself.
        result /= component;
        if (component == "Contents")
            return result.string();
    }
    return parentOf(binaryPath_);
}

std::string BundleInfo::getUserDocumentFolder() const
{
    // The password entry is read once per process: reading it is slow (the
    // name service's files), and it does not change while a host runs.
    static const std::string fromDatabase = platform::homeFromUserDatabase();
    // Only the database answer is kept; when that is empty, the environment is asked again on each
    // call.
    return fromDatabase.empty() ? platform::homeFromEnvironment() : fromDatabase;
}

std::string BundleInfo::getCommonDocumentFolder() const
{
    return getUserDocumentFolder();
}

std::wstring BundleInfo::getResourceFolder() const
{
    if (binaryPath_.empty())
        return {};
    const std::string contents = getBundleContentsFolder();
    // getBundleContentsFolder falls back to the binary's folder, so the last component has to be
    // checked before "Resources" is added.
    if (fileNameOf(contents) == "Contents")
    {
        const std::string resources = contents + "/Resources";
        if (isFolder(resources))
            return wide(resources);
    }
    return wide(parentOf(binaryPath_));
}

std::wstring BundleInfo::getImbeddedFileFolder() const
{
    // A known module folder ends in '/', so the whole of it is kept: /a/PlugIns/ gives
    // /a/PlugIns/Resources/. There is no slash only when the folder is empty.
    const auto slash = moduleFolder_.rfind(L'/');
    if (slash == std::wstring::npos)
        return {};
    return moduleFolder_.substr(0, slash + 1) + L"Resources/";
}

std::wstring getPlatformPluginsFolder()
{
    return L"/usr/lib/vst3/";
}

std::wstring getSettingsFolder()
{
    return wide(platform::applicationSupportFolder());
}

std::wstring settingsPath()
{
    return getSettingsFolder();
}

std::wstring expandTilde(const char* pattern)
{
    if (pattern == nullptr)
        return {};
    std::string expanded = pattern;
    // Only "~" alone or "~/..." is expanded; "~name/x" goes to glob as written, where the tilde is
    // an ordinary character.
    if (!expanded.empty() && expanded.front() == '~' && (expanded.size() == 1 || expanded[1] == '/'))
    {
        const std::string home = platform::homeFolder();
        if (home.empty())
            return {};
        expanded = home + expanded.substr(1);
    }

    // Zeroed so that globfree below finds no stray pointers if glob fails before filling it.
    glob_t matches{};
    std::wstring first;
    // Without flags glob sorts its matches, so the first in that order is returned. It is
    // converted before globfree releases the list.
    if (glob(expanded.c_str(), 0, nullptr, &matches) == 0 && matches.gl_pathc > 0)
        first = wide(matches.gl_pathv[0]);
    globfree(&matches);
    return first;
}

void* CreatePluginBundleRef()
{
    return nullptr;
}

void ReleasePluginBundleRef(void*) {}

std::string sanitizedResourceIdString(const char* name)
{
    std::string id = name ? name : "";
    // Different names can share one id: "a.b" and "a b" both become "a_b". Other bytes pass
    // unchanged.
    for (char& c : id)
        if (c == '.' || c == ' ')
            c = '_';
    return id;
}

std::wstring combine_path_and_file_imp(const std::wstring& path, const std::wstring& file)
{
    std::wstring result = path;
    if (!result.empty() && result.back() != L'/' && result.back() != L'\\')
        result += L'/';
    // Drops one leading separator, so "/a/" with "/b" gives "/a/b"; a second one in the file part
    // would remain.
    if (!file.empty() && (file.front() == L'/' || file.front() == L'\\'))
        result.append(file, 1);
    else
        result += file;
    return result;
}
