#pragma once
// Per-user settings of the plug-in: single text values by key in
// <preferences>/Qel Audio/<product>/Preferences.xml:
//   <Preferences><PluginUIScale>1.500000</PluginUIScale>
//     <Keyed-Setting key="2nd_Setting">on</Keyed-Setting>...</Preferences>
// A key that is an element name names its element; any other (a leading
// digit, a quote: keys come from a patch) is kept in a keyed element.
// Every call reads the file anew; every write replaces the whole file through
// a temporary file, so a crash or a second instance never leaves half a file.
// Message thread.

#include <cstdint>
#include <string>

class SettingsFile
{
public:
    // The largest file read; a larger one counts as damaged.
    static constexpr uintmax_t maxFileBytes = 1 << 20;

    // The value of key for product, or defaultValue when the file, its root or
    // the key is missing. A key element without text gives an empty text.
    // A file that does not parse still gives the settings it shows: each
    // whole element of its root, read on its own.
    static std::wstring GetValue(std::wstring product, std::wstring key, std::wstring defaultValue);
    // Stores value under key (in place of all the key's element held),
    // creating the file when needed. A file that does not parse, or holds
    // text beside its root, or is larger than maxFileBytes, is kept as
    // Preferences.xml.bak, and a fresh one is written with the settings it
    // still shows (none for one beyond the bound).
    static void SetValue(std::wstring product, std::wstring key, std::wstring value);
    // The key as stored: punctuation removed, blanks and hyphens as underscores.
    static std::wstring Sanitize(std::wstring key);
    // The file's path (UTF-8); creates its folder. Empty when there is no
    // preferences folder.
    static std::string getSettingFilePath(std::wstring product);

    // The plug-in name of the embedded factory description.
    static std::wstring productName();
    // A float at the start of text (white space skipped); false when none.
    static bool readFloat(const std::wstring& text, float& value);
};
