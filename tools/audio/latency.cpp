/*
 * Measures delay by reading two files whole into interleaved floats and cross-correlating them
 * directly, without normalising. The file version checks that the channel counts match before it
 * passes the samples on, since one count is used to index both signals.
 */
#include "tools/audio/latency.h"

#include <cmath>
#include <stdexcept>

#include "tools/audio/wav_stream.h"

namespace vt_measure
{
int correlationLag(const std::vector<float>& input, const std::vector<float>& output, int channels, int maxLag)
{
    // Bad arguments share the -1 result with silence.
    if (channels <= 0 || maxLag < 0)
        return -1;
    const auto ch = static_cast<size_t>(channels);
    const size_t inFrames = input.size() / ch, outFrames = output.size() / ch;
    std::vector<double> correlation(static_cast<size_t>(maxLag) + 1, 0.0);
    for (size_t i = 0; i < inFrames * ch; ++i)
    {
        if (input[i] == 0.0f)
            continue;
        const size_t frame = i / ch, c = i % ch;
        // Lags that would run past the output's end add nothing. An input of 1 at frame 2 and an
        // output of -0.5 at frame 5 put -0.5 at lag 3.
        for (size_t lag = 0; lag < correlation.size() && frame + lag < outFrames; ++lag)
            correlation[lag] += static_cast<double>(input[i]) * output[(frame + lag) * ch + c];
    }
    int best = -1;
    double bestValue = 0.0;
    for (size_t lag = 0; lag < correlation.size(); ++lag)
        if (std::abs(correlation[lag]) > bestValue)
        {
            bestValue = std::abs(correlation[lag]);
            best = static_cast<int>(lag);
        }
    return best;
}

namespace
{
std::vector<float> readAll(const std::string& path, int& channels)
{
    vt_render::WavStreamReader in(path);
    channels = in.channels();
    std::vector<float> samples(static_cast<size_t>(in.frames()) * static_cast<size_t>(channels));
    constexpr int kBlock = 8192;
    for (size_t at = 0; at < samples.size();)
    {
        const int n = in.read(samples.data() + at, kBlock);
        // Stopping early leaves the remaining samples zero.
        if (n <= 0)
            break;
        at += static_cast<size_t>(n) * static_cast<size_t>(channels);
    }
    return samples;
}
} // namespace

int fileLatency(const std::string& inputPath, const std::string& outputPath)
{
    int inChannels = 0, outChannels = 0;
    const std::vector<float> input = readAll(inputPath, inChannels);
    const std::vector<float> output = readAll(outputPath, outChannels);
    if (inChannels != outChannels)
        throw std::runtime_error("the files differ in channels");
    const auto frames = static_cast<int>(output.size() / static_cast<size_t>(outChannels));
    // The last useful lag pairs input frame 0 with the final output frame.
    return correlationLag(input, output, outChannels, frames > 0 ? frames - 1 : 0);
}
} // namespace vt_measure
