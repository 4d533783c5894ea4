// vt-resgen OUT.cpp OUT_NAMED.h FILE...
// Writes the embedded-resource table. An output is rewritten only when its
// text changes, so that editing one resource recompiles only what uses it.

#include "tools/resgen/resource_table.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace
{
bool readFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    // An empty file sets the fail bit on buffer, not on in, so it still counts as read, with empty
    // bytes.
    buffer << in.rdbuf();
    bytes = buffer.str();
    return !in.bad();
}

bool writeIfChanged(const std::string& path, const std::string& text)
{
    std::string old;
    // A missing or unreadable old output falls through to the write; equal text leaves the file
    // and its timestamp alone.
    if (readFile(path, old) && old == text)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a failed last write shows in the state tested
    // next.
    out.close();
    return static_cast<bool>(out);
}

int fail(const std::string& message)
{
    std::cerr << "vt-resgen: error: " << message << "\n";
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: vt-resgen OUT.cpp OUT_NAMED.h FILE...");

    // With argc 3 the list is empty, and the outputs then describe an empty table.
    std::vector<std::string> paths(argv + 3, argv + argc);
    std::vector<std::string> contents(paths.size());
    // makeTable pairs contents[i] with paths[i], so both keep the command line's order.
    for (size_t i = 0; i < paths.size(); ++i)
        if (!readFile(paths[i], contents[i]))
            return fail("cannot read \"" + paths[i] + "\"");

    std::vector<resgen::Resource> table;
    if (auto error = resgen::makeTable(paths, contents, table); !error.empty())
        return fail(error);

    // Reached only with a valid table, so a rejected name or hash leaves both outputs untouched.
    if (!writeIfChanged(argv[1], resgen::generateSource(table)))
        return fail(std::string("cannot write \"") + argv[1] + "\"");
    if (!writeIfChanged(argv[2], resgen::generateNamedHeader(table)))
        return fail(std::string("cannot write \"") + argv[2] + "\"");
    return 0;
}
