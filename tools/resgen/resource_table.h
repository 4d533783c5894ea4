#pragma once
// The build step that turns the files under resources/ into the BinaryData
// table: one generated source with the data and the lookup, and one generated
// header with the named data pointers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace resgen
{
struct Resource
{
    std::string path;          // the file on disk
    std::string originalName;  // its file name
    std::string name;          // table name (a C++ identifier)
    int32_t hash = 0;          // of the table name
    std::string bytes;         // as stored in the table
};

// Whether a file is stored scrambled (the patch description is).
bool isScrambled(std::string_view originalName);

// Makes the table entries for the files, sorted by original file name, with
// the stored bytes taken from `contents` (one per path). Returns an error text
// when two files would give the same name or hash, or a name is no C++
// identifier; empty when the table can be written.
std::string makeTable(const std::vector<std::string>& paths, const std::vector<std::string>& contents,
                      std::vector<Resource>& table);

// Appends bytes as adjacent string literals, one chunk per line; the literal's
// own terminating zero becomes the byte after the data.
void appendStringLiteral(std::string& out, std::string_view bytes);

std::string generateSource(const std::vector<Resource>& table);
std::string generateNamedHeader(const std::vector<Resource>& table);
} // namespace resgen
