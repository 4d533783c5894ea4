#pragma once
// WAV files read and written a block at a time, so that the memory a render
// takes does not grow with the file's length. Message thread (tools); the
// buffers are sized once per block length and reused.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/wav/wav_format.h"

namespace vt_render
{
// Any RIFF/WAVE file the shared readers accept (PCM 8/16/24/32, float 32/64,
// extensible headers included). Throws std::runtime_error with the reason,
// without the file's name: the system's (strerror) when it cannot be opened,
// the kind of file when it is another audio format, the reader's text
// otherwise. Nothing is sized from the header before it is checked.
class WavStreamReader
{
public:
    explicit WavStreamReader(const std::string& path);

    int channels() const { return format_.channels; }
    uint32_t sampleRate() const { return format_.samplesPerSecond; }
    int bitsPerSample() const { return format_.bitsPerSample; }
    bool isFloat() const { return format_.formatTag == wav::kFormatFloat; }
    // The frames the file holds.
    int64_t frames() const { return frames_; }
    // The frames its data chunk declares; more than frames() when the file
    // was cut short.
    int64_t declaredFrames() const { return declaredFrames_; }
    bool truncated() const { return frames_ < declaredFrames_; }

    // Up to `maxFrames` frames, interleaved, into `dst`; returns the frames
    // read, 0 at the end. What the file lacks of its last frame is zero.
    int read(float* dst, int maxFrames);

private:
    std::ifstream in_;
    MYWAVEFORMATEX format_;
    int64_t frames_ = 0;
    int64_t declaredFrames_ = 0;
    int64_t position_ = 0;
    int64_t available_ = 0; // data bytes the file really holds
    std::vector<uint8_t> bytes_;
};

// Throws std::runtime_error, naming both files, when `output` is the input
// itself: the same path, a link to it or another name of the same file.
// (What else a target may not be, the writer refuses.)
void checkOutputIsNotInput(const std::string& input, const std::string& output);

// Writes to a new temporary file beside the target (never an existing one)
// and moves it into place only when finish() succeeds, so that a failed
// render leaves no partial output and the previous file stays as it was. A
// target that is a link is followed: the file it leads to is replaced. Every
// error names the target and gives the system's reason.
class WavStreamWriter
{
public:
    // bits 8, 16, 24 (PCM) or 32 (float). Throws std::runtime_error, also
    // when the target exists and is not a regular file.
    WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample, int64_t frames);
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    void write(const float* interleaved, int frames);
    // Throws when the data written does not match the frames announced, the
    // file cannot be completed or the target has become something else
    // than a regular file meanwhile.
    void finish();

    // The temporary file being written, empty once finished.
    const std::string& temporaryPath() const { return temporary_; }

private:
    [[noreturn]] void fail(const std::string& reason) const;
    void writeBytes(const uint8_t* data, size_t size);

    std::string path_;   // as given, for the messages
    std::string target_; // the file replaced: the path, or where its link leads
    std::string temporary_;
    int fd_ = -1;
    int channels_;
    int bits_;
    int64_t frames_;
    int64_t written_ = 0;
    std::vector<uint8_t> bytes_;
};
} // namespace vt_render
