#pragma once
// The user's folders on Linux, standing in for the places that macOS reports
// (home, Application Support, Preferences). All paths are UTF-8 and carry no
// trailing separator. An unknown folder is the empty string, never "/": callers
// treat it as unavailable instead of writing at the file-system root.

#include <string>

namespace platform
{
// $HOME when it is set and not empty.
std::string homeFromEnvironment();

// The home folder of the user's password entry.
std::string homeFromUserDatabase();

// $HOME, else the password entry.
std::string homeFolder();

// Per-user application data: $XDG_DATA_HOME when it is an absolute path,
// else <home>/.local/share.
std::string applicationSupportFolder();

// Per-user settings: $XDG_CONFIG_HOME when it is an absolute path, else
// <home>/.config.
std::string preferencesFolder();

// Machine-wide application data, read-only for the plug-in.
std::string sharedDataFolder();
} // namespace platform
