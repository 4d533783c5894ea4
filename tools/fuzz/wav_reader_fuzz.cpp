// libFuzzer entry: any bytes as a WAV file through both readers. Only the
// readers' own runtime errors are expected; anything else is a finding.

#include "sdk/wav/wav_file.h"
#include "sdk/wav/wav_file_streaming.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace
{
// The process id in the name keeps fuzzing processes that run side by side from overwriting each
// other's files.
std::string scratchPath(const char* suffix)
{
    const auto dir = std::filesystem::temp_directory_path();
    return (dir / ("vt-fuzz-wav-" + std::to_string(::getpid()) + suffix)).string();
}

void readWhole(const std::string& path)
{
    try
    {
        const WavFile wav(path, 64, 2);
        if (wav.numChannels() > 0 && wav.numFrames() > 0)
        {
            // Reached only with at least one channel and one frame, so the writer is never handed
            // an empty file here.
            static const std::string copy = scratchPath("-copy.wav");
            WavFile(wav.numChannels(), wav.sampleRate(), wav.samples()).write(copy, 16);
        }
    }
    catch (const std::runtime_error&)
    {
    }
}

void readStreaming(const std::string& path)
{
    try
    {
        WavFileStreaming streaming;
        auto cursor = streaming.open(path);
        if (!cursor)
            return;
        // Two passes over one cursor: Reset is called again after reads, and GetMoreSamples runs
        // with its argument false, then true. The limit of 32 runs bounds the time a single input
        // can take.
        for (int pass = 0; pass < 2; ++pass)
        {
            cursor->Reset();
            for (int i = 0; i < 32; ++i)
            {
                const auto [run, count] = cursor->GetMoreSamples(pass == 1);
                if (count < 1)
                    break;
                // Touch the history and look-ahead frames the cursor promises.
                const int ch = streaming.format().channels;
                // Reads the first value of the four frames before the run and the last of the four
                // after it: with 2 channels and a count of 10, run[-8] and run[17]. The volatile
                // sink keeps the compiler from dropping the reads.
                volatile float sink = run[-4 * ch] + run[count + 4 * ch - 1];
                (void)sink;
            }
        }
    }
    catch (const std::runtime_error&)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The block below ends before the readers start, which closes the stream and flushes the bytes
    // to disk.
    static const std::string path = scratchPath(".wav");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    readWhole(path);
    readStreaming(path);
    return 0;
}
