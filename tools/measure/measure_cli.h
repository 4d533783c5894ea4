#pragma once
// vt-measure FILE.wav [--reference IN.wav]: the file's loudness and peaks,
// one "name: value" line each; with a reference (the render's input, best an
// impulse) also the latency between the two.

#include <iosfwd>
#include <string>
#include <vector>

namespace vt_measure
{
// The whole run (arguments without the program name); returns the exit
// code. Errors are one line on `err`.
int runMeasure(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
} // namespace vt_measure
