#pragma once
// The editor's per-user settings ("zoom"), one file shared by every instance
// of the plug-in in the process: <config>/Qel Audio/Volumetra/Volumetra.settings,
// <config> being $XDG_CONFIG_HOME or ~/.config. Every change is written at once.
// Message thread; the singleton's creation is guarded by its lock.
//
// The file is outside input, read whole by JUCE: before that, a file that
// is not in the binary form the editor writes (JUCE's XML reader, tried
// next, recurses per element and can loop for good), is larger than
// maxFileBytes, expands beyond maxExpandedBytes, counts a negative number of
// values or holds texts that are not UTF-8 (JUCE would write them back
// shifted) is set aside as "Volumetra.settings.bak", and the editor starts
// from its defaults.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cstdint>

class EditorSettingsFile : public juce::PropertiesFile, public juce::DeletedAtShutdown
{
public:
    static constexpr int64_t maxFileBytes = 64 * 1024;
    static constexpr int64_t maxExpandedBytes = 1 << 20;

    EditorSettingsFile();
    ~EditorSettingsFile() override;

    // The process-wide file, created and read on first use.
    static EditorSettingsFile& get();

    // The options it is opened with; the folder is the Linux one.
    static juce::PropertiesFile::Options options();

    // Why the file must not be read, one reason; empty when it may be (a
    // missing file may be).
    static juce::String refusalOf(const juce::File& file);

    JUCE_DECLARE_SINGLETON(EditorSettingsFile, false)

private:
    // The file to read, after one that must not be read is set aside.
    static juce::File checkedFile();
};
