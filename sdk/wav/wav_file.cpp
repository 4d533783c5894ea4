/*
 * Loads a RIFF/WAVE file into a float buffer grouped by channel and writes such a buffer back out.
 * Reading first walks the chunks, remembering the format and the last data chunk, and only then
 * checks the format, reads the bytes and spreads the interleaved samples into padded channel
 * blocks. Writing checks its arguments, builds the file's contents in memory by interleaving one
 * frame at a time, and saves them in one go. The sample conversions themselves are left to the wav
 * helpers.
 */
#include "sdk/wav/wav_file.h"

#include "sdk/wav/riff_reader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

WavFile::WavFile(int32_t numChannels, double sampleRate, std::vector<float> samples)
    : sampleRate_(sampleRate), numChannels_(numChannels), samples_(std::move(samples))
{
    // Samples beyond a whole number per channel are not counted: 2 channels and 9 samples give 4
    // frames.
    numFrames_ = numChannels_ > 0 ? static_cast<int32_t>(samples_.size() / static_cast<std::size_t>(numChannels_)) : 0;
}

WavFile::WavFile(const std::string& path, int32_t maxChannels, int32_t paddingFrames)
{
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        return;

    wav::RiffReader riff(in);
    MYWAVEFORMATEX format;
    bool haveFormat = false;
    wav::RiffChunk data;
    bool haveData = false;

    for (wav::RiffChunk chunk; riff.next(chunk);)
    {
        if (chunkIdEquals(chunk.id, "fmt "))
        {
            format = riff.readFormat(chunk);
            haveFormat = true;
        }
        else if (chunkIdEquals(chunk.id, "data"))
        {
            // A later data chunk replaces an earlier one.
            data = chunk;
            haveData = true;
        }
    }

    if (haveFormat)
        wav::validateFormat(format);

    // A data chunk cut off before its first byte is as empty as one of length 0.
    if (!haveFormat || !haveData || data.length == 0 || data.available == 0)
    {
        numChannels_ = 0;
        numFrames_ = 0;
        samples_.clear();
        return;
    }

    const int32_t frames = wav::dataChunkFrames(data.length, data.available, format.blockAlign);
    // Bounded by the file's size; what the file lacks stays zero.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(frames) * format.blockAlign, 0);
    riff.read(data, bytes.data(), bytes.size());

    sampleRate_ = format.samplesPerSecond;
    numFrames_ = frames;
    numChannels_ = std::max<int32_t>(0, std::min<int32_t>(format.channels, maxChannels));
    const std::size_t padding = static_cast<std::size_t>(std::max<int32_t>(0, paddingFrames));
    const std::size_t perChannel = static_cast<std::size_t>(frames) + padding;
    // With 2 channels, 100 frames and a padding of 4, perChannel is 104 and the buffer holds 216
    // floats: channel 0 fills 4 to 103, channel 1 fills 108 to 207, and the last 8 stay zero.
    samples_.assign(static_cast<std::size_t>(numChannels_) * (perChannel + padding), 0.0f);

    const wav::SampleKind kind = wav::sampleKind(format);
    const int width = wav::bytesPerSample(kind);
    for (int32_t c = 0; frames > 0 && c < numChannels_; ++c)
    {
        float* dst = samples_.data() + static_cast<std::size_t>(c) * perChannel + padding;
        // The source starts at this channel's sample in the first frame and advances by
        // blockAlign, a whole frame, at a time.
        wav::convertSamples(kind, bytes.data() + static_cast<std::size_t>(c) * width, format.blockAlign, dst,
                            static_cast<std::size_t>(frames));
    }
}

void WavFile::write(const std::string& path, int32_t bitsPerSample) const
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        throw std::runtime_error(wav::kErrorInvalidBits);
    // The header holds the channel count in 16 bits and the lengths in 32.
    if (numChannels_ < 1 || numChannels_ > 0xFFFF)
        throw std::runtime_error(wav::kErrorCantSave);

    const uint64_t channels = static_cast<uint64_t>(numChannels_);
    const uint64_t frames = samples_.size() / channels;
    const uint64_t width = static_cast<uint64_t>(bitsPerSample) / 8;
    // NaN passes through clamp unchanged, and converting NaN or an out-of-range double to uint32_t
    // is undefined, so both are dealt with first.
    const double rateValue = std::isnan(sampleRate_) ? 0.0 : std::clamp(sampleRate_, 0.0, 4294967295.0);
    std::vector<uint8_t> file = wav::fileHeader(bitsPerSample == 32, static_cast<uint32_t>(channels),
                                                static_cast<uint32_t>(rateValue), static_cast<uint32_t>(bitsPerSample),
                                                frames);

    std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(wav::kErrorCantSave);

    file.reserve(file.size() + static_cast<std::size_t>(frames * width * channels));
    std::vector<float> frame(static_cast<std::size_t>(channels));
    // Room for one frame at the limits checked above, 65535 channels of 4 bytes, which is 262140
    // bytes.
    uint8_t bytes[4 * 0xFFFF];
    for (uint64_t f = 0; f < frames; ++f)
    {
        for (uint64_t c = 0; c < channels; ++c)
            frame[c] = samples_[c * frames + f];
        wav::encodeSamples(frame.data(), frame.size(), bitsPerSample, bytes);
        file.insert(file.end(), bytes, bytes + channels * width);
    }

    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    // Buffered bytes may reach the file only in close(), so a failed write can show up as late as
    // here.
    if (!out)
        throw std::runtime_error(wav::kErrorCantSave);
}
