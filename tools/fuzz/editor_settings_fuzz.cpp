// libFuzzer entry: any bytes as the editor's settings file (the zoom), read
// by JUCE's properties file after our bounds.
// - A file set aside is kept byte for byte, and nothing of it is read.
// - Whatever was read survives a write of the zoom and a fresh read, and
//   the zoom written reads back.
// Memory stays bounded however far a compressed file claims to expand.

#include "gui/editor/editor_settings_file.h"
#include "tools/fuzz/controller_rig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

using vt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt_fuzz::isolateUserFolders();
    static const std::filesystem::path path =
        EditorSettingsFile::options().getDefaultFile().getFullPathName().toStdString();
    static const std::filesystem::path aside = path.string() + ".bak";
    std::filesystem::create_directories(path.parent_path());
    std::error_code ignored;
    std::filesystem::remove(aside, ignored);
    vt_fuzz::writeFile(path, data, size);

    EditorSettingsFile::deleteInstance();
    EditorSettingsFile& settings = EditorSettingsFile::get();
    const juce::StringPairArray read = settings.getAllProperties();
    if (std::filesystem::exists(aside))
    {
        require(vt_fuzz::readFile(aside).size() == size && std::memcmp(vt_fuzz::readFile(aside).data(), data, size) == 0,
                "a file set aside is kept as it was");
        require(read.size() == 0, "nothing of a file set aside is read");
    }

    settings.setValue("zoom", 1.25);
    EditorSettingsFile::deleteInstance();
    EditorSettingsFile& again = EditorSettingsFile::get();
    require(again.getDoubleValue("zoom") == 1.25, "the zoom written reads back");
    for (int i = 0; i < read.size(); ++i)
    {
        const juce::String key = read.getAllKeys()[i];
        if (key != "zoom")
            require(again.getValue(key) == read.getAllValues()[i], "every other setting survives a write");
    }
    return 0;
}
