#pragma once
// What the fuzz targets share: a property that must hold, whose breaking
// ends the run with the input kept (libFuzzer saves it as a crash); the
// process's own scratch folder; and the comparison of two plug-in states.

#include "plugin_state/preset/daw_preset.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vt_fuzz
{
// Prints "fuzz property broken: <what>" and aborts.
[[noreturn]] void broken(const std::string& what);

inline void require(bool holds, const char* what)
{
    if (!holds)
        broken(what);
}

// A folder of this process under the temporary folder, made on first use and
// removed when the process exits normally.
const std::filesystem::path& scratchFolder();

// Replaces the file's content with the bytes.
void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size);
void writeFile(const std::filesystem::path& path, const std::string& text);
std::string readFile(const std::filesystem::path& path);

// Empties the folder, creating it when missing.
void clearFolder(const std::filesystem::path& folder);

// Where the two states differ in name, category or values; empty when they
// do not. With `asWritten`, float and double values need only agree to the
// six significant digits the preset text keeps.
std::string stateDifference(const DawPreset& a, const DawPreset& b, bool asWritten = false);

// Breaks with `what` and the difference when the two states differ.
void requireSameState(const DawPreset& a, const DawPreset& b, bool asWritten, const char* what);
} // namespace vt_fuzz
