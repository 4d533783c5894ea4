#include "tools/resgen/resource_table.h"

#include "sdk/resources/resource_name.h"
#include "sdk/text/scramble.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace resgen
{
namespace
{
std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isIdentifier(const std::string& name)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || !letter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Names and file names are plain identifiers or file names; still escape the
// two characters that would end the literal.
std::string cString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
} // namespace

bool isScrambled(std::string_view originalName)
{
    return originalName == "dsp.zv.xml";
}

std::string makeTable(const std::vector<std::string>& paths, const std::vector<std::string>& contents,
                      std::vector<Resource>& table)
{
    table.clear();
    std::vector<size_t> order(paths.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return fileNameOf(paths[a]) < fileNameOf(paths[b]); });

    std::map<std::string, size_t> byName;
    std::map<int32_t, size_t> byHash;
    std::vector<std::string> symbols;
    for (size_t i : order)
    {
        Resource r;
        r.path = paths[i];
        r.originalName = fileNameOf(paths[i]);
        r.name = BinaryData::resourceNameOf(r.originalName);
        r.hash = BinaryData::resourceNameHash(r.name.c_str());

        if (!isIdentifier(r.name))
            return quoted(r.path) + " gives the resource name " + quoted(r.name) +
                   ", which is no C++ identifier; rename the file";
        if (auto it = byName.find(r.name); it != byName.end())
            return quoted(table[it->second].path) + " and " + quoted(r.path) + " both give the resource name " +
                   quoted(r.name) + "; rename one of them";
        if (auto it = byHash.find(r.hash); it != byHash.end())
            return "the resource names " + quoted(table[it->second].name) + " (" + table[it->second].path +
                   ") and " + quoted(r.name) + " (" + r.path + ") share the hash " + std::to_string(r.hash) +
                   "; rename one of the files";

        r.bytes = contents[i];
        if (isScrambled(r.originalName))
            for (char& c : r.bytes)
                c = static_cast<char>(static_cast<unsigned char>(c) ^ kPatchScrambleKey);

        byName.emplace(r.name, table.size());
        symbols.push_back(r.name);
        symbols.push_back(r.name + "Size");
        byHash.emplace(r.hash, table.size());
        table.push_back(std::move(r));
    }

    // Every resource declares <name> and <name>Size beside the table's own
    // functions and lists; none may be declared twice.
    static const char* const kOwnSymbols[] = {"getNamedResource", "getNamedResourceOriginalFilename",
                                              "namedResourceList", "originalFilenames",
                                              "namedResourceListSize", "resourceNameHash", "resourceNameOf"};
    symbols.insert(symbols.end(), std::begin(kOwnSymbols), std::end(kOwnSymbols));
    std::sort(symbols.begin(), symbols.end());
    if (auto twice = std::adjacent_find(symbols.begin(), symbols.end()); twice != symbols.end())
        return "the resource table would declare " + quoted(*twice) + " twice; rename the file behind it";
    return {};
}

void appendStringLiteral(std::string& out, std::string_view bytes)
{
    // About 120 source characters per line keeps the compiler's line buffers
    // small; octal escapes are always three digits so that a following digit
    // cannot join them, and '?' is escaped against trigraphs.
    constexpr size_t kLineWidth = 120;
    static const char* const kOctal = "01234567";
    size_t lineStart = out.size();
    out += "    \"";
    for (unsigned char c : bytes)
    {
        if (out.size() - lineStart >= kLineWidth)
        {
            out += "\"\n";
            lineStart = out.size();
            out += "    \"";
        }
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '?': out += "\\?"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7f)
            {
                out += static_cast<char>(c);
            }
            else
            {
                out += '\\';
                out += kOctal[(c >> 6) & 7];
                out += kOctal[(c >> 3) & 7];
                out += kOctal[c & 7];
            }
        }
    }
    out += "\"";
}

std::string generateSource(const std::vector<Resource>& table)
{
    std::string out;
    out += "// Written by vt-resgen from the files under resources/. Do not edit.\n\n"
           "#include \"sdk/resources/binary_data.h\"\n"
           "#include \"sdk/resources/binary_data_named.h\"\n"
           "#include \"sdk/resources/resource_name.h\"\n\n"
           "#include <cstring>\n\n"
           "namespace\n{\n";
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& r = table[i];
        out += "// " + r.originalName + (isScrambled(r.originalName) ? " (scrambled)" : "") + "\n";
        out += "const char vt_resource_data_" + std::to_string(i) + "[] =\n";
        appendStringLiteral(out, r.bytes);
        out += ";\n";
        out += "static_assert(sizeof(vt_resource_data_" + std::to_string(i) + ") == " + std::to_string(r.bytes.size()) +
               " + 1);\n\n";
    }
    out += "} // namespace\n\nnamespace BinaryData\n{\n";

    for (size_t i = 0; i < table.size(); ++i)
        out += "const char* const " + table[i].name + " = ::vt_resource_data_" + std::to_string(i) + ";\n";

    // An array may not be empty; the lists then hold one null that the size
    // does not count.
    out += "\nconst char* const namedResourceList[] = {\n";
    for (const auto& r : table)
        out += "    " + cString(r.name) + ",\n";
    if (table.empty())
        out += "    nullptr,\n";
    out += "};\n\nconst char* const originalFilenames[] = {\n";
    for (const auto& r : table)
        out += "    " + cString(r.originalName) + ",\n";
    if (table.empty())
        out += "    nullptr,\n";
    out += "};\n\nconst int namedResourceListSize = " + std::to_string(table.size()) + ";\n\n";

    out += "const char* getNamedResource(const char* name, int& size)\n{\n"
           "    if (name == nullptr || *name == 0)\n"
           "        return nullptr;\n"
           "    // The text is compared as well: another name with the same hash\n"
           "    // finds nothing.\n"
           "    switch (resourceNameHash(name))\n    {\n";
    for (const auto& r : table)
    {
        out += "    case " + std::to_string(r.hash) + ":\n";
        out += "        if (std::strcmp(name, " + cString(r.name) + ") == 0)\n";
        out += "        {\n            size = " + r.name + "Size;\n            return " + r.name +
               ";\n        }\n        break;\n";
    }
    out += "    default:\n        break;\n    }\n    return nullptr;\n}\n\n";

    out += "const char* getNamedResourceOriginalFilename(const char* name)\n{\n"
           "    if (name == nullptr)\n"
           "        return nullptr;\n"
           "    for (int i = 0; i < namedResourceListSize; ++i)\n"
           "        if (std::strcmp(namedResourceList[i], name) == 0)\n"
           "            return originalFilenames[i];\n"
           "    return nullptr;\n}\n"
           "} // namespace BinaryData\n";
    return out;
}

std::string generateNamedHeader(const std::vector<Resource>& table)
{
    std::string out;
    out += "#pragma once\n// Written by vt-resgen from the files under resources/. Do not edit.\n\n"
           "namespace BinaryData\n{\n";
    for (const auto& r : table)
    {
        out += "extern const char* const " + r.name + ";\n";
        out += "constexpr int " + r.name + "Size = " + std::to_string(r.bytes.size()) + ";\n";
    }
    out += "} // namespace BinaryData\n";
    return out;
}
} // namespace resgen
