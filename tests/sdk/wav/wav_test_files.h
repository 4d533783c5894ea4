#pragma once
// Builds RIFF/WAVE files byte by byte for the reader and writer tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tools/test_support/scoped_environment.h"

#include <unistd.h>

namespace wavtest
{
using Bytes = std::string;

inline void le(Bytes& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline Bytes chunk(const char* id, const Bytes& body, std::optional<uint32_t> declared = std::nullopt)
{
    Bytes out(id, 4);
    le(out, declared.value_or(static_cast<uint32_t>(body.size())), 4);
    return out + body;
}

struct Format
{
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t rate = 44100;
    int blockAlign = -1; // -1: channels * bits / 8
};

inline Bytes fmtBody(const Format& f)
{
    const int align = f.blockAlign >= 0 ? f.blockAlign : f.channels * f.bits / 8;
    Bytes b;
    le(b, f.tag, 2);
    le(b, f.channels, 2);
    le(b, f.rate, 4);
    le(b, static_cast<uint64_t>(f.rate) * align, 4);
    le(b, static_cast<uint64_t>(align), 2);
    le(b, f.bits, 2);
    return b;
}

// The 40-byte "fmt " chunk of WAVE_FORMAT_EXTENSIBLE with `f.tag` as the
// sub-format, as DAWs and sox write it for 24-bit or multichannel audio;
// `guidByte` replaces the sub-format GUID's fifth byte (0x00 in the standard).
inline Bytes extensibleFmtBody(Format f, uint8_t guidByte = 0x00)
{
    const uint16_t subFormat = f.tag;
    f.tag = 0xFFFE;
    Bytes b = fmtBody(f);
    le(b, 22, 2);     // extra bytes
    le(b, f.bits, 2); // valid bits
    le(b, f.channels == 2 ? 3 : 4, 4); // channel mask: front left and right, or centre
    le(b, subFormat, 2);
    const uint8_t tail[14] = {0x00, 0x00, guidByte, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.append(reinterpret_cast<const char*>(tail), sizeof tail);
    return b;
}

inline Bytes riff(const std::vector<Bytes>& chunks)
{
    Bytes body = "WAVE";
    for (const Bytes& c : chunks)
        body += c;
    Bytes out = "RIFF";
    le(out, body.size(), 4);
    return out + body;
}

// The sampler chunk with one loop from `start` to `end` (frames).
inline Bytes smplBody(uint32_t loops, uint32_t start, uint32_t end)
{
    Bytes b(36, '\0');
    b[28] = static_cast<char>(loops);
    Bytes loop(24, '\0');
    for (int i = 0; i < 4; ++i)
    {
        loop[8 + i] = static_cast<char>((start >> (8 * i)) & 0xFF);
        loop[12 + i] = static_cast<char>((end >> (8 * i)) & 0xFF);
    }
    return b + loop;
}

enum class Kind
{
    Pcm8,
    Pcm16,
    Pcm24,
    Pcm32,
    Float32
};

inline Format formatOf(Kind kind, uint16_t channels)
{
    Format f;
    f.channels = channels;
    switch (kind)
    {
    case Kind::Pcm8: f.bits = 8; break;
    case Kind::Pcm16: f.bits = 16; break;
    case Kind::Pcm24: f.bits = 24; break;
    case Kind::Pcm32: f.bits = 32; break;
    case Kind::Float32:
        f.bits = 32;
        f.tag = 3;
        break;
    }
    return f;
}

// A distinct, exactly representable test value per frame and channel, with
// its bytes in the file.
struct Signal
{
    Bytes data;
    std::vector<std::vector<float>> frames; // [frame][channel]
};

inline Signal makeSignal(Kind kind, int channels, int frames)
{
    Signal s;
    s.frames.assign(frames, std::vector<float>(channels));
    for (int f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            const int64_t seed = (static_cast<int64_t>(f) * 37 + c * 1009 + 11) % 65521;
            switch (kind)
            {
            case Kind::Pcm8:
            {
                const int v = static_cast<int>(seed % 256);
                le(s.data, static_cast<uint64_t>(v), 1);
                s.frames[f][c] = static_cast<float>(v - 128) / 128.0f;
                break;
            }
            case Kind::Pcm16:
            {
                const int v = static_cast<int>(seed) - 32768;
                le(s.data, static_cast<uint16_t>(v), 2);
                s.frames[f][c] = static_cast<float>(v) / 32768.0f;
                break;
            }
            case Kind::Pcm24:
            {
                const int v = static_cast<int>(seed * 256) - 8388608;
                le(s.data, static_cast<uint32_t>(v) & 0xFFFFFF, 3);
                s.frames[f][c] = static_cast<float>(v) / 8388608.0f;
                break;
            }
            case Kind::Pcm32:
            {
                const int64_t v = seed * 65536 - 2147483648LL;
                le(s.data, static_cast<uint32_t>(v), 4);
                s.frames[f][c] = static_cast<float>(static_cast<double>(v) / 2147483648.0);
                break;
            }
            case Kind::Float32:
            {
                const float v = static_cast<float>(f) + 0.25f * static_cast<float>(c);
                le(s.data, std::bit_cast<uint32_t>(v), 4);
                s.frames[f][c] = v;
                break;
            }
            }
        }
    }
    return s;
}

inline Bytes wavOf(Kind kind, int channels, const Signal& s, const std::vector<Bytes>& extra = {})
{
    std::vector<Bytes> chunks = {chunk("fmt ", fmtBody(formatOf(kind, static_cast<uint16_t>(channels)))),
                                 chunk("data", s.data)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return riff(chunks);
}

// A per-test folder for the files.
class WavFiles : public testing::Test
{
protected:
    std::string put(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder_.file(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string pathOf(const std::string& name) const { return folder_.file(name); }
    // A file whose data chunk declares and holds `dataBytes` bytes in the
    // format `f`, most of them a hole the file system does not store: only
    // the header, `tail` (the data's last bytes) and the chunks `after` the
    // data are written. For files of gigabytes that take no disk space.
    std::string putSparse(const std::string& name, const Format& f, uint64_t dataBytes, const Bytes& tail,
                          const Bytes& after = {})
    {
        const Bytes head = chunk("fmt ", fmtBody(f)) + "data";
        Bytes header = "RIFF";
        le(header, std::min<uint64_t>(4 + head.size() + 4 + dataBytes + after.size(), 0xFFFFFFFFu), 4);
        header += "WAVE" + head;
        le(header, dataBytes, 4);
        const std::string path = put(name, header);
        const uint64_t dataEnd = header.size() + dataBytes;
        if (::truncate(path.c_str(), static_cast<off_t>(dataEnd)) != 0)
            ADD_FAILURE() << "cannot make a sparse file of " << dataEnd << " bytes";
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(dataEnd - tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
        out.write(after.data(), static_cast<std::streamsize>(after.size()));
        return path;
    }
    Bytes read(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    vt_test::TemporaryFolder folder_;
};
} // namespace wavtest
