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
    wav::SampleKind sampleKind() const { return wav::sampleKind(format_); }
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
// target that is a link is followed: the file it leads to is replaced, and
// the new file gets its permissions (and its owner and group, where the
// user may give them). A target the user may not write is refused, even in
// a folder the user may write. Every error names the target and gives the
// system's reason.
//
// The samples become the file's as a mastering tool reduces word length:
// float formats hold them as they are; PCM rounds each to the nearest step
// and clips what lies beyond full scale (counted), and with dither a sample
// that is not already on the file's grid first gets TPDF dither of +-1 step
// of that grid (the plug-in's own dither, at the file's depth). A sample on
// the grid is written as it stands, so digital silence stays silent and a
// file of the same depth passed through unchanged comes back bit for bit.
// The dither's sequence is the same in every run.
class WavStreamWriter
{
public:
    // Any format the reader reads. Throws std::runtime_error, also when the
    // target exists and is not a regular file or may not be written.
    WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, wav::SampleKind format, int64_t frames,
                    bool dither);
    // bits 8, 16, 24 (PCM, undithered) or 32 (float).
    WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample, int64_t frames);
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Writes `frames` interleaved frames; returns them as the file holds
    // them now (dithered, rounded and clipped), valid until the next call.
    const float* write(const float* interleaved, int frames);
    // Throws when the data written does not match the frames announced, the
    // file cannot be completed or the target has become something else
    // than a regular file meanwhile.
    void finish();

    // Samples that lay beyond the format's full scale and were clipped to it.
    int64_t clippedSamples() const { return clipped_; }
    // The temporary file being written, empty once finished.
    const std::string& temporaryPath() const { return temporary_; }

private:
    [[noreturn]] void fail(const std::string& reason) const;
    void writeBytes(const uint8_t* data, size_t size);
    void reduce(const float* in, size_t samples);

    std::string path_;   // as given, for the messages
    std::string target_; // the file replaced: the path, or where its link leads
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1; // where the signal handlers find the temporary file
    int channels_;
    wav::SampleKind format_;
    bool dither_;
    uint32_t ditherState_ = 0x5eed1234u;
    int64_t frames_;
    int64_t written_ = 0;
    int64_t clipped_ = 0;
    std::vector<float> reduced_;
    std::vector<uint8_t> bytes_;
};

// The formats a render dithers by default: the ones whose step is audible
// on a quiet passage. 24-bit rounding lies below any converter's noise.
inline bool dithersByDefault(wav::SampleKind format)
{
    return format == wav::SampleKind::Pcm8 || format == wav::SampleKind::Pcm16;
}

// Installs handlers of SIGINT, SIGTERM and SIGHUP that remove the temporary
// files of the writers open at that moment, then end the process as the
// signal does. A signal the process was started with ignored stays
// ignored. Once, from main, before any writer is made.
void removePartialFilesOnSignals();
} // namespace vt_render
