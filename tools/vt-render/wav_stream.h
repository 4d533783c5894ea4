#pragma once
// WAV files read and written a block at a time, so that the memory a render
// takes does not grow with the file's length.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/wav/wav_format.h"

namespace vt_render
{
// Any RIFF/WAVE file the shared readers accept (PCM 8/16/24/32, float 32/64,
// extensible headers included). Throws std::runtime_error with the reader's
// text; a file that cannot be opened throws "cannot open".
class WavStreamReader
{
public:
    explicit WavStreamReader(const std::string& path);

    int channels() const { return format_.channels; }
    uint32_t sampleRate() const { return format_.samplesPerSecond; }
    int bitsPerSample() const { return format_.bitsPerSample; }
    bool isFloat() const { return format_.formatTag == wav::kFormatFloat; }
    int64_t frames() const { return frames_; }

    // Up to `maxFrames` frames, interleaved, into `dst`; returns the frames
    // read, 0 at the end. What the file lacks of its declared data is zero.
    int read(float* dst, int maxFrames);

private:
    std::ifstream in_;
    MYWAVEFORMATEX format_;
    int64_t frames_ = 0;
    int64_t position_ = 0;
    int64_t available_ = 0; // data bytes the file really holds
    std::vector<uint8_t> bytes_;
};

// Writes to a temporary file beside the target and moves it into place only
// when finish() succeeds, so that a failed render leaves no partial output.
class WavStreamWriter
{
public:
    // bits 8, 16, 24 (PCM) or 32 (float). Throws std::runtime_error.
    WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample, int64_t frames);
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    void write(const float* interleaved, int frames);
    // Throws when the data written does not match the frames announced or
    // the file cannot be completed.
    void finish();

private:
    std::string path_;
    std::string temporary_;
    std::ofstream out_;
    int channels_;
    int bits_;
    int64_t frames_;
    int64_t written_ = 0;
    bool finished_ = false;
    std::vector<uint8_t> bytes_;
};
} // namespace vt_render
