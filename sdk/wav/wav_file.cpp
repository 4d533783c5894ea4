#include "sdk/wav/wav_file.h"

#include "sdk/wav/riff_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace
{
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putId(std::vector<uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

// A sample as a PCM integer. Full scale and beyond clip to the largest
// representable value instead of wrapping round to the opposite sign.
int32_t toPcm(float sample, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const double v = static_cast<double>(sample) * scale + 0.5;
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -scale, scale - 1.0));
}
} // namespace

WavFile::WavFile(int32_t numChannels, double sampleRate, std::vector<float> samples)
    : sampleRate_(sampleRate), numChannels_(numChannels), samples_(std::move(samples))
{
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
    samples_.assign(static_cast<std::size_t>(numChannels_) * (perChannel + padding), 0.0f);

    const wav::SampleKind kind = wav::sampleKind(format);
    const int width = wav::bytesPerSample(kind);
    for (int32_t c = 0; frames > 0 && c < numChannels_; ++c)
    {
        float* dst = samples_.data() + static_cast<std::size_t>(c) * perChannel + padding;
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
    const uint64_t dataLength = frames * width * channels;
    if (dataLength + 36 > 0xFFFFFFFFu)
        throw std::runtime_error(wav::kErrorCantSave);

    std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(wav::kErrorCantSave);

    const double rateValue = std::isnan(sampleRate_) ? 0.0 : std::clamp(sampleRate_, 0.0, 4294967295.0);
    const uint64_t rate = static_cast<uint64_t>(rateValue);

    std::vector<uint8_t> file;
    file.reserve(static_cast<std::size_t>(44 + dataLength));
    putId(file, "RIFF");
    putLe(file, static_cast<uint32_t>(dataLength + 36), 4);
    putId(file, "WAVE");
    putId(file, "fmt ");
    putLe(file, 16, 4);
    putLe(file, bitsPerSample == 32 ? wav::kFormatFloat : wav::kFormatPcm, 2);
    putLe(file, static_cast<uint32_t>(channels), 2);
    putLe(file, static_cast<uint32_t>(rate), 4);
    putLe(file, static_cast<uint32_t>(channels * bitsPerSample * rate / 8), 4);
    putLe(file, static_cast<uint32_t>(channels * width), 2);
    putLe(file, static_cast<uint32_t>(bitsPerSample), 2);
    putId(file, "data");
    putLe(file, static_cast<uint32_t>(dataLength), 4);

    for (uint64_t f = 0; f < frames; ++f)
    {
        for (uint64_t c = 0; c < channels; ++c)
        {
            const float s = samples_[c * frames + f];
            if (bitsPerSample == 32)
            {
                putLe(file, std::bit_cast<uint32_t>(s), 4);
                continue;
            }
            int32_t v = toPcm(s, bitsPerSample);
            if (bitsPerSample == 8)
                v += 128;
            putLe(file, static_cast<uint32_t>(v), static_cast<int>(width));
        }
    }

    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out)
        throw std::runtime_error(wav::kErrorCantSave);
}
