#pragma once
// RIFF/WAVE basics shared by the whole-file and the streaming readers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

// The first 18 bytes of a "fmt " chunk, little-endian in the file.
struct MYWAVEFORMATEX
{
    uint16_t formatTag = 0; // 1 PCM, 3 IEEE float (an extensible header's sub-format once read)
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0; // bytes per frame
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

namespace wav
{
inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatFloat = 3;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;
inline constexpr std::size_t kFormatRecordSize = 18;
// An extensible "fmt " chunk: the record, valid bits, channel mask and the
// 16-byte sub-format whose first two bytes are the real format tag.
inline constexpr std::size_t kExtensibleFormatSize = 40;
// More channels than any sane file has; keeps frame buffers bounded.
inline constexpr int kMaxChannels = 64;
// Twice the highest rate studio converters run at; everything a file's rate
// sizes after the reader stays bounded.
inline constexpr uint32_t kMaxSampleRate = 768000;

// The texts of the runtime errors the readers and the writer throw.
inline constexpr const char* kErrorNotRiff = "Input stream doesn't comply with the RIFF specification";
inline constexpr const char* kErrorNotWave = "Input stream doesn't comply with the WAVE specification";
inline constexpr const char* kErrorZeroBits = "The input stream uses an unhandled SignificantBitsPerSample parameter";
inline constexpr const char* kErrorConvertTo16Bit =
    "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo.";
inline constexpr const char* kErrorConvertToPcm = "This WAVE file format is not supported.  Convert it to PCM or Float";
inline constexpr const char* kErrorSampleRate =
    "This WAVE file's sample rate is not supported: it must lie between 1 Hz and 768 kHz";
inline constexpr const char* kErrorInvalidBits = "Invalid bits-per-sample.";
inline constexpr const char* kErrorCantSave = "Can't save wave file.";

inline uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a format record from up to 18 bytes; missing fields are zero. Given
// the 40 bytes of an extensible chunk whose sub-format is PCM or float in the
// standard form, the record carries that sub-format's tag; an extensible
// chunk without it keeps the tag 0xFFFE, which no reader plays.
MYWAVEFORMATEX parseFormat(const uint8_t* bytes, std::size_t size);

// Throws the reader's error text unless the format is one both readers play:
// PCM 8/16/24/32 or float 32/64, 1 to kMaxChannels channels, a block
// alignment that matches them and a rate from 1 Hz to kMaxSampleRate.
void validateFormat(const MYWAVEFORMATEX& format);

enum class SampleKind
{
    Unsupported,
    Pcm8,
    Pcm16,
    Pcm24,
    Pcm32,
    Float32,
    Float64
};
SampleKind sampleKind(const MYWAVEFORMATEX& format);
int bytesPerSample(SampleKind kind);

// Converts `count` samples, `srcStride` bytes apart, to consecutive floats.
// Unsupported formats write nothing.
void convertSamples(SampleKind kind, const uint8_t* src, std::size_t srcStride, float* dst, std::size_t count);

// Encodes `count` floats as little-endian samples of 8, 16, 24 (PCM: rounded
// to the nearest step, clipped to full scale, NaN as silence) or 32 bits
// (float as it is).
void encodeSamples(const float* src, std::size_t count, int bitsPerSample, uint8_t* dst);

// Frames of a data chunk: a chunk cut short by the end of the file keeps the
// frames present, its last incomplete frame completed with zeros. At most
// INT32_MAX, the frame counts the readers keep.
int32_t dataChunkFrames(uint32_t declaredLength, uint64_t availableLength, uint16_t blockAlign);

// The chunks before the samples of a file that this writer makes: PCM gets
// the 16-byte "fmt " chunk (44 bytes in all), float the 18-byte one and a
// "fact" chunk with the frame count (58 bytes), as non-PCM data requires.
// Throws "Can't save wave file." when the lengths do not fit the header.
std::vector<uint8_t> fileHeader(bool isFloat, uint32_t channels, uint32_t sampleRate, uint32_t bitsPerSample,
                                uint64_t frames);
} // namespace wav

// True when `text` has exactly four characters equal to the 4-byte chunk id.
bool chunkIdEquals(const char* id, std::string_view text);
// A file-system path from a UTF-8 text.
std::filesystem::path toPath(std::string_view utf8);
