#pragma once
// vt-host: loads a built VST3 binary through JUCE's VST3PluginFormat, as a
// DAW does, and renders a WAV file through it a block at a time as it comes
// out, the latency included (no compensation: it is what a host plays, and
// what the latency is measured on); prints the latency the plug-in reports
// and can save and restore its state. Parameter values are read as vt-render
// reads them, from what the plug-in's texts show of their steps, ranges and
// units.

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace vt_host
{
struct HostOptions
{
    std::string plugin;
    std::string input;
    std::string output;
    std::vector<std::pair<std::string, std::string>> parameters; // host name, value
    int blockSize = 512;
    std::string stateIn;
    std::string stateOut;
};

// Parses the command line (without the program name); throws
// std::runtime_error with the line to show.
HostOptions parseHostArguments(const std::vector<std::string>& args);

// The whole run, on the message thread; returns the exit code. Errors are
// one line on `err`, and a failed run leaves no output file behind.
int runHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace vt_host
