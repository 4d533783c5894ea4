#pragma once
// The delay of a render: the lag at which the output correlates most with
// its input. Meant for an impulse or a few clicks through the processing,
// where it costs one pass over the lags for each non-zero input sample.

#include <string>
#include <vector>

namespace vt_measure
{
// Interleaved signals with the same channel count; the lag in frames from 0
// to `maxLag` with the largest |sum over channels of the correlation|, or -1
// when the output is silent over all of them.
int correlationLag(const std::vector<float>& input, const std::vector<float>& output, int channels, int maxLag);

// The same for two files (the render's input and output), lags up to the
// output's length. Throws std::runtime_error when a file cannot be read or
// the two differ in channels.
int fileLatency(const std::string& inputPath, const std::string& outputPath);
} // namespace vt_measure
