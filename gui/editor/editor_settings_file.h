#pragma once
// The editor's per-user settings ("zoom"), one file shared by every instance
// of the plug-in in the process: <config>/Qel Audio/Volumetra/Volumetra.settings,
// <config> being $XDG_CONFIG_HOME or ~/.config. Every change is written at once.
// Message thread; the singleton's creation is guarded by its lock.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

class EditorSettingsFile : public juce::PropertiesFile, public juce::DeletedAtShutdown
{
public:
    EditorSettingsFile();
    ~EditorSettingsFile() override;

    // The process-wide file, created and read on first use.
    static EditorSettingsFile& get();

    // The options it is opened with; the folder is the Linux one.
    static juce::PropertiesFile::Options options();

    JUCE_DECLARE_SINGLETON(EditorSettingsFile, false)
};
