#pragma once
// Audio Unit preset files: an Apple property list that carries the plug-in's
// preset XML as the string under the key "ZVPRESET", beside the entries that
// Audio Unit hosts expect. Message thread only.

#include <cstdint>
#include <string>

namespace AuPresetUtil
{
// Writes the property list, replacing an existing file. Type, manufacturer
// and subtype are four-character codes; shorter texts are padded with blanks.
// False when the file cannot be written completely.
bool WritePreset(std::wstring path, const std::string& name, std::string type, std::string manufacturer,
                 std::string subtype, std::string xml);

// The unescaped "ZVPRESET" string of the file's top-level dictionary, or empty.
std::string ReadPreset(std::wstring path);

// '&', then '<', then '>' replaced by their entities; a carriage return by
// its character reference, so that it reads back as itself.
std::string escapeXmlText(std::string text);

// The big-endian number of the code's first four characters, blank-padded.
uint32_t fourCharCode(const std::string& code);
} // namespace AuPresetUtil
