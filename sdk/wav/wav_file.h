#pragma once
// A whole RIFF/WAVE file in memory as float samples, stored by channel, and
// the writer that turns such samples back into a file. File names are UTF-8.

#include "sdk/wav/wav_format.h"

#include <cstdint>
#include <string>
#include <vector>

class WavFile
{
public:
    WavFile() = default;
    // Samples to write: `numChannels` blocks of equal length, one per channel.
    WavFile(int32_t numChannels, double sampleRate, std::vector<float> samples);
    // Reads the file, keeping at most maxChannels channels, each preceded by
    // paddingFrames zeros, with numChannels * paddingFrames zeros at the end.
    // A file that cannot be opened leaves the initial values; a malformed one
    // throws std::runtime_error.
    WavFile(const std::string& path, int32_t maxChannels, int32_t paddingFrames);

    int32_t numChannels() const { return numChannels_; }
    int32_t numFrames() const { return numFrames_; }
    double sampleRate() const { return sampleRate_; }
    const std::vector<float>& samples() const { return samples_; }
    std::vector<float>& samples() { return samples_; }

    // Writes the samples as PCM (8, 16, 24 bits, clipped to full scale) or as
    // 32-bit float; throws std::runtime_error on failure.
    void write(const std::string& path, int32_t bitsPerSample) const;

private:
    double sampleRate_ = 1.0;
    int32_t numChannels_ = 1;
    int32_t numFrames_ = 0;
    std::vector<float> samples_;
};
