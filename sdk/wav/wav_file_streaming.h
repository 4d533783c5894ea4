#pragma once
// A RIFF/WAVE file checked once and then read from disk block by block, with
// history and look-ahead frames for interpolation and sampler-loop support.

#include "sdk/wav/wav_format.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class WavFileCursor;

class WavFileStreaming
{
public:
    static constexpr std::size_t kSamplerRecordSize = 228;

    // Checks the file; a cursor over it, or null when the file cannot be
    // opened or holds no sample frames. Throws std::runtime_error for a file
    // it cannot play.
    std::unique_ptr<WavFileCursor> open(const std::string& path);

    const std::string& fileName() const { return fileName_; }
    const MYWAVEFORMATEX& format() const { return format_; }
    // Stream position of the first sample byte, -1 while unknown.
    int64_t dataStart() const { return dataStart_; }
    int32_t numFrames() const { return numFrames_; }

    // The first loop of the "smpl" chunk; the count is 0 when there is none
    // usable.
    uint32_t loopCount() const;
    uint32_t loopStartFrame() const;
    uint32_t loopEndFrame() const;

private:
    void dropLoopsBeyondData();

    std::string fileName_;
    MYWAVEFORMATEX format_;
    int64_t dataStart_ = -1;
    int32_t numFrames_ = 0;
    std::array<uint8_t, kSamplerRecordSize> sampler_{};
};

// Reads the interleaved float samples of a WavFileStreaming, which must
// outlive it. Every run returned has 4 valid frames before it (what was
// delivered before, zeros before the first frame) and 4 after it (the file's
// next frames, zeros past the end).
class WavFileCursor : public std::ifstream
{
public:
    static constexpr int kBufferSamples = 4096;

    explicit WavFileCursor(WavFileStreaming* streaming);

    // The next run of interleaved samples; a count below 1 marks the end.
    // With loop true, reaching the first loop's end continues at its start.
    std::pair<float*, int> GetMoreSamples(bool loop);
    // Back to the first frame.
    void Reset();
    // Reads `count` samples from the current file position into
    // `destination`; what the file lacks becomes zero.
    void DiskSamplesToBuffer(const MYWAVEFORMATEX& format, int count, float* destination);

private:
    WavFileStreaming* streaming;
    std::vector<float> buffer;
    std::vector<uint8_t> diskBuffer;
    int64_t position = 0;  // interleaved index of the next run's first sample
    int64_t lastCount = 0; // where the next run's kept frames start in `buffer`
    int64_t loopEnd = -1;  // interleaved, as `position`
    // The first run after Reset: the disk stands at the first frame.
    bool fromStart = true;
};
