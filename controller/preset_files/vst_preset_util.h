#pragma once
// VST 3 preset files, read and written by our own code after the published
// layout: a 48-byte header ("VST3", version 1, the class id as 32 ASCII hex
// digits, the 64-bit offset of the chunk list), the chunk data, and the chunk
// list ("List", a 32-bit count, then per chunk a four-character id and 64-bit
// offset and size). All numbers little-endian. The plug-in's component state
// ("Comp") is a 32-bit length and that many bytes of preset XML; "Info" holds
// the meta information XML. Message thread only.

#include <cstdint>
#include <string>

namespace VstPresetUtil
{
// The largest file the reader accepts: a preset is a few kilobytes.
inline constexpr uint64_t maxFileSize = 64u << 20;

// The preset XML of the file, empty when the file is missing, malformed (any
// offset, size or length outside the file) or holds no component state. When
// category is given, a "MusicalCategory" meta item is copied into it.
std::string ReadPreset(const std::wstring& path, std::string* category);

// The same from the file's bytes.
std::string ReadPresetBytes(const std::string& bytes, std::string* category);

// Writes the file, replacing an existing one. classId is registry-form text
// ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}). False when the class id does not
// read or the file cannot be written completely.
bool WritePreset(const std::wstring& path, const std::string& category, const std::string& vendor,
                 const std::string& pluginName, const std::string& classId, const std::string& xml);

// A new random class id in registry form.
std::string generateUUid();
} // namespace VstPresetUtil

namespace NativePresetUtil
{
// The preset XML of a "vstpreset" or "aupreset" file, chosen by the extension
// after the last '.' in any letter case; empty for any other file.
std::string ReadAnyFormat(const std::wstring& path);
} // namespace NativePresetUtil
