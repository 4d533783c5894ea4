#pragma once
// A command-line tool run in a process of its own, as a user runs it: its
// exit code, its standard output and its standard error.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/test_support/scoped_environment.h"

namespace vt_test
{
struct ToolRun
{
    int exitCode = -1; // -1: did not start or did not exit normally
    std::string out;
    std::string err;
};

// `text` as one word for /bin/sh.
inline std::string shellQuoted(const std::string& text)
{
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline ToolRun runTool(const std::string& executable, const std::vector<std::string>& args)
{
    const TemporaryFolder folder;
    std::string command = shellQuoted(executable);
    for (const auto& a : args)
        command += " " + shellQuoted(a);
    command += " 2>" + shellQuoted(folder.file("err.txt"));
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = fileText(folder.file("err.txt"));
    return run;
}
} // namespace vt_test
