#include "sdk/wav/wav_format.h"

#include "sdk/wav/riff_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace wav
{
MYWAVEFORMATEX parseFormat(const uint8_t* bytes, std::size_t size)
{
    uint8_t record[kFormatRecordSize] = {};
    std::memcpy(record, bytes, std::min(size, kFormatRecordSize));
    MYWAVEFORMATEX f;
    f.formatTag = le16(record + 0);
    f.channels = le16(record + 2);
    f.samplesPerSecond = le32(record + 4);
    f.bytesPerSecond = le32(record + 8);
    f.blockAlign = le16(record + 12);
    f.bitsPerSample = le16(record + 14);
    f.extraSize = le16(record + 16);
    return f;
}

void validateFormat(const MYWAVEFORMATEX& f)
{
    if (f.formatTag == kFormatFloat && f.bitsPerSample != 32)
        throw std::runtime_error(kErrorConvertTo16Bit);
    if (f.formatTag != kFormatPcm && f.formatTag != kFormatFloat)
        throw std::runtime_error(kErrorConvertToPcm);
    if (sampleKind(f) == SampleKind::Unsupported)
        throw std::runtime_error(kErrorConvertTo16Bit);
    // A frame layout that does not match would read samples out of step.
    if (f.channels < 1 || f.channels > kMaxChannels || f.blockAlign != f.channels * (f.bitsPerSample / 8))
        throw std::runtime_error(kErrorConvertTo16Bit);
}

SampleKind sampleKind(const MYWAVEFORMATEX& f)
{
    if (f.formatTag == kFormatFloat)
        return f.bitsPerSample == 32 ? SampleKind::Float32 : SampleKind::Unsupported;
    if (f.formatTag != kFormatPcm)
        return SampleKind::Unsupported;
    switch (f.bitsPerSample)
    {
    case 8: return SampleKind::Pcm8;
    case 16: return SampleKind::Pcm16;
    case 24: return SampleKind::Pcm24;
    case 32: return SampleKind::Pcm32;
    default: return SampleKind::Unsupported;
    }
}

int bytesPerSample(SampleKind kind)
{
    switch (kind)
    {
    case SampleKind::Pcm8: return 1;
    case SampleKind::Pcm16: return 2;
    case SampleKind::Pcm24: return 3;
    case SampleKind::Pcm32:
    case SampleKind::Float32: return 4;
    default: return 0;
    }
}

void convertSamples(SampleKind kind, const uint8_t* src, std::size_t srcStride, float* dst, std::size_t count)
{
    constexpr float k2Pow31 = 1.0f / 2147483648.0f;
    switch (kind)
    {
    case SampleKind::Pcm8:
        for (std::size_t i = 0; i < count; ++i, src += srcStride)
            dst[i] = static_cast<float>(static_cast<int>(src[0]) - 128) / 128.0f;
        break;
    case SampleKind::Pcm16:
        for (std::size_t i = 0; i < count; ++i, src += srcStride)
            dst[i] = static_cast<float>(static_cast<int16_t>(le16(src))) / 32768.0f;
        break;
    case SampleKind::Pcm24:
        for (std::size_t i = 0; i < count; ++i, src += srcStride)
        {
            const uint32_t bits = (static_cast<uint32_t>(src[0]) << 8) | (static_cast<uint32_t>(src[1]) << 16) |
                                  (static_cast<uint32_t>(src[2]) << 24);
            dst[i] = static_cast<float>(static_cast<int32_t>(bits)) * k2Pow31;
        }
        break;
    case SampleKind::Pcm32:
        for (std::size_t i = 0; i < count; ++i, src += srcStride)
            dst[i] = static_cast<float>(static_cast<int32_t>(le32(src))) * k2Pow31;
        break;
    case SampleKind::Float32:
        for (std::size_t i = 0; i < count; ++i, src += srcStride)
            dst[i] = std::bit_cast<float>(le32(src));
        break;
    case SampleKind::Unsupported:
        break;
    }
}

int32_t dataChunkFrames(uint32_t declaredLength, uint64_t availableLength, uint16_t blockAlign)
{
    if (blockAlign == 0)
        return 0;
    if (availableLength >= declaredLength)
        return static_cast<int32_t>(declaredLength / blockAlign);
    return static_cast<int32_t>((availableLength + blockAlign - 1) / blockAlign);
}

RiffReader::RiffReader(std::istream& in) : in_(in)
{
    in_.clear();
    in_.seekg(0, std::ios::end);
    const auto end = in_.tellg();
    size_ = end < 0 ? 0 : static_cast<int64_t>(end);
    in_.seekg(0);

    char header[12] = {};
    in_.read(header, sizeof header);
    const auto got = in_.gcount();
    if (got < 4 || !chunkIdEquals(header, "RIFF"))
        throw std::runtime_error(kErrorNotRiff);
    if (got < 12 || !chunkIdEquals(header + 8, "WAVE"))
        throw std::runtime_error(kErrorNotWave);
}

bool RiffReader::next(RiffChunk& chunk)
{
    if (next_ + 8 > size_)
        return false;
    uint8_t header[8];
    in_.clear();
    in_.seekg(next_);
    in_.read(reinterpret_cast<char*>(header), sizeof header);
    if (in_.gcount() != sizeof header)
        return false;

    const uint32_t length = le32(header + 4);
    if (static_cast<int32_t>(length) < 0)
        throw std::runtime_error(kErrorChunkLength);

    std::memcpy(chunk.id, header, 4);
    chunk.length = length;
    chunk.bodyOffset = next_ + 8;
    chunk.available = std::min<uint64_t>(length, static_cast<uint64_t>(size_ - chunk.bodyOffset));
    // Lengths are taken as they stand: no pad byte after an odd length.
    next_ = chunk.bodyOffset + length;
    return true;
}

MYWAVEFORMATEX RiffReader::readFormat(const RiffChunk& chunk)
{
    uint8_t record[kFormatRecordSize] = {};
    const auto got = read(chunk, record, sizeof record);
    const MYWAVEFORMATEX format = parseFormat(record, static_cast<std::size_t>(got));
    if (format.bitsPerSample == 0)
        throw std::runtime_error(kErrorZeroBits);
    return format;
}

uint64_t RiffReader::read(const RiffChunk& chunk, void* dst, uint64_t maxBytes)
{
    const uint64_t want = std::min(maxBytes, chunk.available);
    if (want == 0)
        return 0;
    in_.clear();
    in_.seekg(chunk.bodyOffset);
    in_.read(static_cast<char*>(dst), static_cast<std::streamsize>(want));
    return static_cast<uint64_t>(in_.gcount());
}
} // namespace wav

bool chunkIdEquals(const char* id, std::string_view text)
{
    return text.size() == 4 && std::memcmp(id, text.data(), 4) == 0;
}

std::filesystem::path toPath(std::string_view utf8)
{
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
