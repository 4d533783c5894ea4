#include "gui/editor/editor_settings_file.h"

#include "platform/user_folders.h"

JUCE_IMPLEMENT_SINGLETON(EditorSettingsFile)

juce::PropertiesFile::Options EditorSettingsFile::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Volumetra";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    o.processLock = nullptr;
    // JUCE on Linux puts the folder under the home folder and ignores the
    // library subfolder; an absolute folder name takes it to the config folder.
    const auto config = platform::preferencesFolder();
    if (config.empty())
        o.doNotSave = true; // no home: never write at the file-system root
    o.folderName = juce::String::fromUTF8(config.c_str()) + "/Qel Audio/Volumetra";
    return o;
}

EditorSettingsFile::EditorSettingsFile() : juce::PropertiesFile(options()) {}

EditorSettingsFile::~EditorSettingsFile()
{
    clearSingletonInstance();
}

EditorSettingsFile& EditorSettingsFile::get()
{
    return *getInstance();
}
