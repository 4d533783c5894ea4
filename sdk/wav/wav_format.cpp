#include "sdk/wav/wav_format.h"

#include "sdk/wav/riff_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
    // The standard sub-format GUID after its first two bytes.
    static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (f.formatTag == kFormatExtensible && size >= kExtensibleFormatSize && f.extraSize >= 22 &&
        std::memcmp(bytes + 26, kGuidTail, sizeof kGuidTail) == 0)
    {
        const uint16_t subFormat = le16(bytes + 24);
        if (subFormat == kFormatPcm || subFormat == kFormatFloat)
            f.formatTag = subFormat;
    }
    return f;
}

void validateFormat(const MYWAVEFORMATEX& f)
{
    if (f.formatTag == kFormatFloat && f.bitsPerSample != 32 && f.bitsPerSample != 64)
        throw std::runtime_error(kErrorConvertTo16Bit);
    if (f.formatTag != kFormatPcm && f.formatTag != kFormatFloat)
        throw std::runtime_error(kErrorConvertToPcm);
    if (sampleKind(f) == SampleKind::Unsupported)
        throw std::runtime_error(kErrorConvertTo16Bit);
    // Every buffer after the reader is sized by the rate.
    if (f.samplesPerSecond < 1 || f.samplesPerSecond > kMaxSampleRate)
        throw std::runtime_error(kErrorSampleRate);
    // A frame layout that does not match would read samples out of step.
    if (f.channels < 1 || f.channels > kMaxChannels || f.blockAlign != f.channels * (f.bitsPerSample / 8))
        throw std::runtime_error(kErrorConvertTo16Bit);
}

SampleKind sampleKind(const MYWAVEFORMATEX& f)
{
    if (f.formatTag == kFormatFloat)
        return f.bitsPerSample == 32 ? SampleKind::Float32
               : f.bitsPerSample == 64 ? SampleKind::Float64
                                       : SampleKind::Unsupported;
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
    case SampleKind::Float64: return 8;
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
    case SampleKind::Float64:
        for (std::size_t i = 0; i < count; ++i, src += srcStride)
        {
            const uint64_t bits = static_cast<uint64_t>(le32(src)) | (static_cast<uint64_t>(le32(src + 4)) << 32);
            dst[i] = static_cast<float>(std::bit_cast<double>(bits));
        }
        break;
    case SampleKind::Unsupported:
        break;
    }
}

void encodeSamples(const float* src, std::size_t count, int bitsPerSample, uint8_t* dst)
{
    const int width = bitsPerSample / 8;
    // Full scale and beyond clip to the largest value instead of wrapping
    // round to the opposite sign. Rounding to the nearest step keeps every
    // value a file of this width holds as it was, and adds no offset.
    const double scale = std::ldexp(1.0, bitsPerSample - 1);
    // Adding and taking away 1.5 * 2^52 leaves a double of this size rounded
    // to the nearest integer (ties to even), as nearbyint does, without a
    // library call per sample.
    constexpr double kRounder = 6755399441055744.0;
    for (std::size_t i = 0; i < count; ++i, dst += width)
    {
        uint32_t v;
        if (bitsPerSample == 32)
            v = std::bit_cast<uint32_t>(src[i]);
        else
        {
            const double x = static_cast<double>(src[i]) * scale;
            const double rounded = (std::clamp(x, -scale, scale - 1.0) + kRounder) - kRounder;
            v = std::isnan(x) ? 0u : static_cast<uint32_t>(static_cast<int32_t>(rounded));
            if (bitsPerSample == 8)
                v += 128;
        }
        for (int b = 0; b < width; ++b)
            dst[b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

int32_t dataChunkFrames(uint32_t declaredLength, uint64_t availableLength, uint16_t blockAlign)
{
    if (blockAlign == 0)
        return 0;
    const uint64_t frames = availableLength >= declaredLength ? declaredLength / blockAlign
                                                              : (availableLength + blockAlign - 1) / blockAlign;
    // Only 8-bit mono data of more than 2 GiB has more.
    return static_cast<int32_t>(std::min<uint64_t>(frames, INT32_MAX));
}

std::vector<uint8_t> fileHeader(bool isFloat, uint32_t channels, uint32_t sampleRate, uint32_t bitsPerSample,
                                uint64_t frames)
{
    const uint64_t blockAlign = static_cast<uint64_t>(channels) * bitsPerSample / 8;
    const uint64_t dataLength = frames * blockAlign;
    const uint64_t headerSize = isFloat ? 58 : 44;
    if (channels < 1 || channels > 0xFFFF || blockAlign > 0xFFFF || dataLength + headerSize - 8 > 0xFFFFFFFFu ||
        frames > 0xFFFFFFFFu)
        throw std::runtime_error(kErrorCantSave);

    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(headerSize));
    const auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto putId = [&out](const char* id) { out.insert(out.end(), id, id + 4); };
    putId("RIFF");
    put(dataLength + headerSize - 8, 4);
    putId("WAVE");
    putId("fmt ");
    put(isFloat ? 18 : 16, 4);
    put(isFloat ? kFormatFloat : kFormatPcm, 2);
    put(channels, 2);
    put(sampleRate, 4);
    put(static_cast<uint64_t>(sampleRate) * blockAlign, 4);
    put(blockAlign, 2);
    put(bitsPerSample, 2);
    if (isFloat)
    {
        put(0, 2); // no extra format bytes
        putId("fact");
        put(4, 4);
        put(frames, 4);
    }
    putId("data");
    put(dataLength, 4);
    return out;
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

    // Lengths are unsigned: a chunk may hold up to 4 GiB. One that claims
    // more than the file holds (a recording whose header was never
    // finished) has what the file holds.
    const uint32_t length = le32(header + 4);
    std::memcpy(chunk.id, header, 4);
    chunk.length = length;
    chunk.bodyOffset = next_ + 8;
    chunk.available = std::min<uint64_t>(length, static_cast<uint64_t>(size_ - chunk.bodyOffset));
    next_ = chunk.bodyOffset + length;
    // RIFF pads a chunk of odd length with one byte; some writers leave it
    // out. The place that looks more like a chunk header is taken, the
    // padded one when they look alike.
    if ((length & 1) != 0 && headerLikeness(next_ + 1) >= headerLikeness(next_))
        ++next_;
    return true;
}

bool RiffReader::headerAt(int64_t position, uint32_t& length)
{
    if (position < 0 || position + 8 > size_)
        return false;
    uint8_t header[8];
    in_.clear();
    in_.seekg(position);
    in_.read(reinterpret_cast<char*>(header), sizeof header);
    if (in_.gcount() != sizeof header)
        return false;
    length = le32(header + 4);
    // Chunk ids are four printable ASCII characters.
    return std::all_of(header, header + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

int RiffReader::headerLikeness(int64_t position)
{
    uint32_t length = 0;
    if (!headerAt(position, length))
        return 0;
    // The bytes one past a real header can pass for one ("mpl<" for a
    // "smpl" chunk of 60 bytes), so what follows counts too: a length that
    // fits in the file, then the file's end or the next chunk's id.
    const int64_t end = position + 8 + static_cast<int64_t>(length);
    if (end > size_)
        return 1;
    uint32_t ignored = 0;
    const bool followed =
        end + 8 > size_ || headerAt(end, ignored) || ((length & 1) != 0 && headerAt(end + 1, ignored));
    return followed ? 3 : 2;
}

MYWAVEFORMATEX RiffReader::readFormat(const RiffChunk& chunk)
{
    uint8_t record[kExtensibleFormatSize] = {};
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
