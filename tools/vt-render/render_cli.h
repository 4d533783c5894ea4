#pragma once
// vt-render: runs a WAV file through the plug-in's processor (the object the
// wrappers host) with the embedded patch or a given one, a block at a time,
// as a DAW's offline bounce does: the plug-in's latency is compensated (the
// output starts with the input's first sample, and a latency's worth of
// silence after the last one flushes its tail), so the output is aligned
// with the input and as long. Parameters are named as the host names them,
// with values in their own units or texts; a preset is a factory or user
// preset by name, or a preset file. It prints the latency, the input's and
// the output's loudness and true peak side by side, the gain reduction and
// the speed.

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace vt_render
{
struct RenderOptions
{
    std::string input;
    std::string output;
    std::string patchFile; // empty: the embedded patch
    std::string preset;    // empty: the plug-in's defaults
    std::vector<std::pair<std::string, std::string>> parameters;
    int blockSize = 512;
    bool offline = false;
    int bits = 0; // 0: the input's format
    bool help = false;
    bool listPresets = false;
    bool listParameters = false;
};

// Parses the command line (without the program name); throws
// std::runtime_error with the line to show.
RenderOptions parseRenderArguments(const std::vector<std::string>& args);

// The whole run; returns the exit code, 0 or 1. Errors are one line on
// `err`, and no output file is left behind by a failed run. With
// `showProgress` (standard error is a terminal) a file longer than a few
// seconds shows its progress on `err`.
int runRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress);
} // namespace vt_render
