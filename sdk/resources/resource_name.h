#pragma once
// How an embedded resource is named and found. Shared by the build step that
// writes the resource table and by the table's lookup, so the two cannot
// disagree.

#include <cstdint>
#include <string>
#include <string_view>

namespace BinaryData
{
// h = 31 * h + c over the bytes up to the terminating zero, each byte taken as
// a signed char, in 32 bits with wrap-around.
constexpr int32_t resourceNameHash(const char* name)
{
    uint32_t h = 0;
    for (; *name != 0; ++name)
        h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*name)));
    return static_cast<int32_t>(h);
}

// The table name of a file: blanks and full stops become underscores, hyphens
// are dropped ("Figtree-Bold.ttf" is "FigtreeBold_ttf").
inline std::string resourceNameOf(std::string_view originalFileName)
{
    std::string name;
    name.reserve(originalFileName.size());
    for (char c : originalFileName)
    {
        if (c == '-')
            continue;
        name += (c == ' ' || c == '.') ? '_' : c;
    }
    return name;
}
} // namespace BinaryData
