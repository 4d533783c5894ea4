#pragma once
// Preset names become file names and preset files are outside input: the one
// name check every save and import path uses, the path helpers, and the
// bounded, failure-reporting file reads and writes of the preset library.
// Message thread only.

#include <cstddef>
#include <string>

// The longest preset name in bytes: with ".xmlpreset" and the temporary
// suffix of a replacing write it stays below the usual 255-byte file-name limit.
inline constexpr size_t maxPresetNameBytes = 200;

// A name that can stand as a file name inside the preset folder: not empty, at
// most maxPresetNameBytes, well-formed UTF-8 (the preset list keeps file names
// as wide text), no '/', '\', "..", leading '.', or control character.
bool isSafePresetName(const std::string& name);

// Characters no user preset name may hold: they cannot stand in a file name
// on one platform or another.
inline constexpr const char* forbiddenPresetNameCharacters = "\"@,;:<>*^|?\\/!";

// A name the user may give a new preset: safe as above, none of the
// forbidden characters, and no leading or trailing blank.
bool isValidUserPresetName(const std::string& name);

// The name without '<', '>', ':', '"', '/', '\', '|', '?', '*' and '^'.
std::string SanitizeFileName(std::string name);

// Folder and file joined with exactly one separator ('/' added unless the
// folder is empty or ends in '/' or '\'; one leading separator of file dropped).
std::string combinePathAndFile(std::string path, std::string file);

// The file exists and, symbolic links resolved, lies inside folder.
bool isInsideFolder(const std::string& folder, const std::string& file);

// The whole file when it is a regular file of at most maxBytes; else empty.
std::string readPresetFile(const std::string& path, size_t maxBytes = size_t{64} << 20);

// Replaces the file's content with text through a temporary file in the same
// folder, so a failed write leaves the old file. False on any failure.
bool writeFileReplacing(const std::string& path, const std::string& text);

// Creates the file with text; false when it exists already or on any failure.
bool writeNewFile(const std::string& path, const std::string& text);
