#pragma once
// vt-render: runs a WAV file through the plug-in's processor (the object the
// wrappers host) with the embedded patch or a given one, a block at a time,
// as a DAW's offline bounce does (the host's offline flag set, so modules
// wait for their file and table work): the plug-in's latency is compensated
// (the output starts with the input's first sample, and a latency's worth
// of silence after the last one flushes its tail), so the output is aligned
// with the input and as long. The output is the input's format unless asked
// otherwise; 8- and 16-bit output is dithered at its depth unless asked
// not to be. Parameters are named as the host names them, with values in
// their own units or texts; a preset is a factory or user preset by name,
// or a preset file. It prints the latency, the input file's and the output
// file's loudness and true peak side by side, the gain reduction and the
// speed, and warns of samples clipped to the output format's full scale and
// of what the patch's modules report.

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "sdk/wav/wav_format.h"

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
    bool realtime = false; // the host's real-time mode instead of an offline bounce
    wav::SampleKind format = wav::SampleKind::Unsupported; // the input's
    bool dither = true; // of 8- and 16-bit output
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
