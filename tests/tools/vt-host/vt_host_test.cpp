// vt-host from its command line: what it refuses, each with its reason and no
// output file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/audio/test_signals.h"
#include "tools/test_support/tool_process.h"

namespace
{
// Passes the arguments on untouched, adding neither plug-in nor output, so that a case can leave
// either out.
vt_test::ToolRun host(const std::vector<std::string>& args)
{
    return vt_test::runTool(VT_HOST_EXECUTABLE, args);
}

TEST(VtHost, RefusalsSayWhyAndLeaveNoOutput)
{
    vt_test::TemporaryFolder folder;
    const std::string in = folder.file("in.wav");
    // A good input, so that the cases about other arguments fail for their own reason.
    vt_render::writeTestSignal(in, vt_render::impulse());
    const std::string target = folder.file("never.wav");
    const std::string notAPlugin = folder.file("empty.vst3");
    // An empty folder with a plug-in's name exists but holds nothing to load, which separates the
    // last case from the one before it, where the path does not exist.
    std::filesystem::create_directories(notAPlugin);
    const std::string text = folder.file("text.wav");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // vt-host reads it.
    std::ofstream(text) << "not a wave";
    // The first six cases also name the empty plug-in folder, yet expect a complaint about the
    // arguments or the input. They thus fix the order of the checks: those come before the plug-in
    // is looked into.
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"no output named", {notAPlugin, in}, "usage: vt-host"},
        {"an unknown option", {notAPlugin, in, target, "--fast"}, "unknown option --fast"},
        {"a bad block size", {notAPlugin, in, target, "--block", "0"}, "block size '0'"},
        {"a parameter without a value", {notAPlugin, in, target, "--param", "CEILING"}, "is not NAME=VALUE"},
        {"a missing input", {notAPlugin, folder.file("none.wav"), target}, "cannot read '"},
        {"an input that is no WAV file", {notAPlugin, text, target}, "it is not a WAV file"},
        {"a missing plug-in", {folder.file("none.vst3"), in, target}, "no plug-in at '"},
        {"a folder that holds no plug-in", {notAPlugin, in, target}, "holds no VST3 plug-in"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const vt_test::ToolRun run = host(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // A debug build of JUCE writes its own lines too.
        EXPECT_TRUE(run.err.starts_with("vt-host: ") || run.err.find("\nvt-host: ") != std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(target));
        // The name with .partial is checked as well, so a refusal may not leave an unfinished file
        // behind either.
        EXPECT_FALSE(std::filesystem::exists(target + ".partial"));
    }
}
} // namespace
