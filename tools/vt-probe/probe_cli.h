#pragma once
// The command line of vt-probe: runs one module over a WAV file and writes
// what its outputs did.
//
//   vt-probe --module ID --in FILE.wav [--pin NAME=VALUE ...] [--block N]
//            [--csv OUT.csv] [--wav OUT.wav]
//
// Exit codes: 0 done, 1 the run failed (unknown module, pin or value, a file
// that cannot be read or written), 2 the command line is wrong.

#include <iosfwd>
#include <string>
#include <vector>

namespace vt_probe
{
enum ExitCode : int
{
    ExitDone = 0,
    ExitFailed = 1,
    ExitUsage = 2,
};

// `args` without the program name. CSV goes to `out` unless --csv names a
// file; errors and the module's messages go to `err`.
int runProbe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);
} // namespace vt_probe
