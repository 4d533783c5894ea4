#pragma once
// Where the plug-in lives and what it is: its identity from the embedded
// factory description, the bundle and its folders, the user's preset folders,
// and access to the embedded resources by name.
//
// On Linux the plug-in is a VST3 bundle, <name>.vst3/Contents/<arch>-linux/,
// or a bare shared object; folders that macOS reports come from the XDG rules
// (see platform/user_folders.h). Paths are UTF-8 in std::string and 32-bit
// characters in std::wstring. A folder that cannot be known is empty.
//
// Threads: one service serves every instance of the plug-in in the process,
// made and run on threads of the host's choosing at the same time; every
// call may come from any thread. The identity is read once at construction
// and never written again; the preset folders are set by every instance's
// construction and read under a lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class BundleInfo
{
public:
    struct pluginInformation
    {
        int32_t pluginId = -1;
        std::string manufacturerId;
        int32_t inputCount = 0;
        int32_t outputCount = 0;
        int32_t numMidiIn = 0;
        int32_t latencyCompensation = 0;  // 0 none, 1 standard, 2 full
        std::string name;
        std::string vendor;
        std::string subCategories;
        bool outputsAsStereoPairs = false;
        bool emulateIgnorePC = false;
        bool monoUseOk = false;
        bool vst316ChanCc = false;
        std::vector<std::string> outputNames;
    };

    // URIs of embedded resources begin with this.
    static constexpr const char* resourceTypeScheme = "res://";

    // The service for the image that contains this code, built on first use.
    static BundleInfo& instance();

    // A service for an image at `binaryPath`; instance() passes its own file.
    // Reads the identity and the folders once, as instance() does.
    explicit BundleInfo(std::string binaryPath);

    BundleInfo(const BundleInfo&) = delete;
    BundleInfo& operator=(const BundleInfo&) = delete;

    const pluginInformation& getPluginInfo() const { return pluginInfo_; }
    int32_t getPluginId() const { return pluginInfo_.pluginId; }

    // The bytes of the embedded resource; '.' and ' ' in the name read as '_'.
    // Empty when there is none.
    std::string getResource(const char* name) const;
    bool ResourceExists(const char* name) const;

    // User preset folder := <application support>/<vendor>/<product>/USER Presets/,
    // empty when there is no application-support folder. Any thread.
    void initPresetFolder(const char* vendor, const char* product);
    // The user preset folder (ends in '/'), or empty. Any thread.
    std::wstring getPresetFolder() const;
    // Its machine-wide, read-only counterpart, or empty. Any thread.
    std::wstring getGlobalPresetFolder() const;

    // The bundle folder: the path before its "Contents" component, else the
    // folder that holds the binary.
    std::string getPluginPath() const;
    // The path up to and including "Contents", else the folder of the binary.
    std::string getBundleContentsFolder() const;
    // The home folder from the password entry, else $HOME, else empty.
    std::string getUserDocumentFolder() const;
    std::string getCommonDocumentFolder() const;
    // <bundle>/Contents/Resources when it exists, else the binary's folder.
    std::wstring getResourceFolder() const;
    // The folder of additional modules (ends in '/').
    std::wstring getSemFolder() const { return moduleFolder_; }
    std::wstring getImbeddedFileFolder() const;

    // True when the binary is one of the engine's own editing tools.
    bool inEngineTools() const { return inEngineTools_; }

    // Reads a factory description; fields it does not give keep their
    // defaults, and so does everything when it does not parse.
    static pluginInformation readPluginInformation(const char* xml, size_t size);

private:
    void initPluginInfo();

    std::string binaryPath_;
    pluginInformation pluginInfo_;
    std::wstring moduleFolder_;
    // The preset folders; every instance sets them while others read them.
    mutable std::mutex presetFolderLock_;
    std::wstring presetFolder_;
    std::wstring globalPresetFolder_;
    bool inEngineTools_ = false;
};

// The machine-wide plug-in folder.
std::wstring getPlatformPluginsFolder();

// The user's application-support folder, empty when there is none.
std::wstring getSettingsFolder();
std::wstring settingsPath();

// The first file-system match of the pattern, a leading "~" standing for the
// home folder; empty for a null pattern, an unknown home or no match. The
// pattern is matched with glob(3) only: nothing reaches a shell.
std::wstring expandTilde(const char* pattern);

// Bundle references are a macOS service; there is none on Linux.
void* CreatePluginBundleRef();
void ReleasePluginBundleRef(void* bundle);

// The name with every '.' and ' ' replaced by '_'.
std::string sanitizedResourceIdString(const char* name);

// The two joined with exactly one separator; an empty path gives the file name
// without a leading separator.
std::wstring combine_path_and_file_imp(const std::wstring& path, const std::wstring& file);
