/*
 * Reads and writes small WAV files and compares them with bytes and samples spelled out by hand.
 * The reading tests build a file from chunks and load it whole; for each sample format the
 * streaming reader has to agree. In memory a file is one block of samples per channel, with
 * optional zeros around the blocks, while on disk the channels are interleaved, and many
 * expectations turn on that difference. The writing tests check the exact output, a round trip
 * back to the same samples, and the errors for refused writes.
 */
#include "sdk/wav/wav_file.h"
#include "sdk/wav/wav_file_streaming.h"

#include "sdk/wav/wav_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/test_support/case_names.h"

using namespace wavtest;

namespace
{
// Channel c of a file read without padding.
std::vector<float> channel(const WavFile& w, int c)
{
    // Without padding the channel blocks follow each other directly: in a file of 3 frames,
    // channel 1 begins at sample 3.
    const auto begin = w.samples().begin() + static_cast<std::ptrdiff_t>(c) * w.numFrames();
    return {begin, begin + w.numFrames()};
}

struct ReadCase
{
    std::string name;
    Format format;
    Bytes data;
    std::vector<std::vector<float>> channels;
    bool extensible = false; // the format as WAVE_FORMAT_EXTENSIBLE's sub-format
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

Bytes bytes(std::initializer_list<int> b)
{
    Bytes out;
    for (int v : b)
        out.push_back(static_cast<char>(v));
    return out;
}

class WavFileRead : public WavFiles, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(WavFileRead, ConvertsEveryFormat)
{
    const ReadCase& c = GetParam();
    const Bytes format = c.extensible ? extensibleFmtBody(c.format) : fmtBody(c.format);
    const std::string path = put("in.wav", riff({chunk("fmt ", format), chunk("data", c.data)}));
    // The channel limit of 8 is above what any case has, and 0 asks for no padding, which
    // channel() needs.
    const WavFile w(path, 8, 0);
    ASSERT_EQ(w.numChannels(), static_cast<int>(c.channels.size()));
    ASSERT_EQ(w.numFrames(), static_cast<int>(c.channels[0].size()));
    EXPECT_EQ(w.sampleRate(), 44100.0);
    for (std::size_t ch = 0; ch < c.channels.size(); ++ch)
        EXPECT_EQ(channel(w, static_cast<int>(ch)), c.channels[ch]) << "channel " << ch;

    // The streaming reader delivers the same samples, interleaved.
    WavFileStreaming streaming;
    const std::unique_ptr<WavFileCursor> cursor = streaming.open(path);
    ASSERT_NE(cursor, nullptr);
    cursor->Reset();
    const auto [run, count] = cursor->GetMoreSamples(false);
    const std::size_t frames = c.channels[0].size();
    ASSERT_EQ(count, static_cast<int>(frames * c.channels.size()));
    // Channel blocks against interleaved samples: in stereo, frame 1 of channel 1 is run[3].
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t ch = 0; ch < c.channels.size(); ++ch)
            EXPECT_EQ(run[f * c.channels.size() + ch], c.channels[ch][f]) << "frame " << f << " channel " << ch;
}

// For layouts given by tag, such as 3 with 64 bits for doubles. The sample rate keeps its default,
// which the reading test expects to be 44100.
Format format(int tag, int channels, int bits)
{
    Format f;
    f.tag = static_cast<uint16_t>(tag);
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(bits);
    return f;
}

// Integers are little-endian and divided by half their range. 8-bit data is unsigned around 0x80:
// 0xC0 is 192, less 128 gives 64, and 64 / 128 is 0.5. In 16 bits, 0x00 0x80 is -32768 and so
// -1.0. Positive full scale stays one step short of 1.0, as in 32767 / 32768. Floats pass
// unscaled, even beyond 1.0, as -3.0 shows.
const ReadCase kReadCases[] = {
    {"Pcm8Mono", formatOf(Kind::Pcm8, 1), bytes({0x80, 0xFF, 0x00, 0xC0}), {{0.0f, 127.0f / 128, -1.0f, 0.5f}}},
    {"Pcm16Stereo", formatOf(Kind::Pcm16, 2), bytes({0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0xFF, 0xFF}),
     {{-1.0f, 32767.0f / 32768}, {0.5f, -1.0f / 32768}}},
    {"Pcm24Mono", formatOf(Kind::Pcm24, 1), bytes({0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0, 0}),
     {{0.5f, -1.0f, 8388607.0f / 8388608, 1.0f / 8388608}}},
    {"Pcm32Stereo", formatOf(Kind::Pcm32, 2), bytes({0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0, 0xC0, 0, 1, 0, 0}),
     {{0.5f, -0.5f}, {-1.0f, 256.0f / 2147483648.0f}}},
    {"Float32Mono", formatOf(Kind::Float32, 1), bytes({0, 0, 0x80, 0x3E, 0, 0, 0x40, 0xC0}), {{0.25f, -3.0f}}},
    // -0.75 and 2^-20 as doubles.
    {"Float64Mono", format(3, 1, 64), bytes({0, 0, 0, 0, 0, 0, 0xE8, 0xBF, 0, 0, 0, 0, 0, 0, 0xB0, 0x3E}),
     {{-0.75f, 1.0f / 1048576}}},
    {"ExtensiblePcm16Stereo", format(1, 2, 16), bytes({0x00, 0x80, 0x00, 0x40}), {{-1.0f}, {0.5f}}, true},
    // What sox writes for 24-bit stereo.
    {"ExtensiblePcm24Stereo", format(1, 2, 24), bytes({0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F, 0, 0, 0}),
     {{0.5f, 8388607.0f / 8388608}, {-0.5f, 0.0f}}, true},
    {"ExtensiblePcm32Mono", format(1, 1, 32), bytes({0, 0, 0, 0xC0, 0, 0, 0, 0x20}), {{-0.5f, 0.25f}}, true},
    {"ExtensibleFloat32Stereo", format(3, 2, 32), bytes({0, 0, 0x80, 0x3E, 0, 0, 0x40, 0xC0}), {{0.25f}, {-3.0f}},
     true},
    {"ExtensibleFloat64Mono", format(3, 1, 64), bytes({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}), {{0.5f}}, true},
};

INSTANTIATE_TEST_SUITE_P(Formats, WavFileRead, testing::ValuesIn(kReadCases),
                         caseName<ReadCase>);

class WavFileLayout : public WavFiles
{
};

TEST_F(WavFileLayout, PaddingAndChannelLimit)
{
    const Signal s = makeSignal(Kind::Pcm16, 2, 3);
    const std::string path = put("stereo.wav", wavOf(Kind::Pcm16, 2, s));

    const WavFile padded(path, 2, 2);
    const float a0 = s.frames[0][0], a1 = s.frames[1][0], a2 = s.frames[2][0];
    const float b0 = s.frames[0][1], b1 = s.frames[1][1], b2 = s.frames[2][1];
    // Two zeros stand before each channel and the rest after the last: a starts at 2, b at 2 + 3 +
    // 2 = 7, and the total is 14.
    EXPECT_EQ(padded.samples(), (std::vector<float>{0, 0, a0, a1, a2, 0, 0, b0, b1, b2, 0, 0, 0, 0}));

    const WavFile firstOnly(path, 1, 0);
    EXPECT_EQ(firstOnly.numChannels(), 1);
    EXPECT_EQ(firstOnly.samples(), (std::vector<float>{a0, a1, a2}));
}

TEST_F(WavFileLayout, ChunkOrderAndRepeats)
{
    const Signal first = makeSignal(Kind::Pcm8, 1, 5);
    const Signal second = makeSignal(Kind::Pcm8, 1, 3);
    Format f = formatOf(Kind::Pcm8, 1);
    f.rate = 22050;
    // The format after the data, an unknown chunk between, and a second data chunk that wins.
    const std::string path = put("order.wav", riff({chunk("data", first.data), chunk("LIST", "abcd"),
                                                    chunk("data", second.data), chunk("fmt ", fmtBody(f))}));
    // Samples can be converted only once the format is known, so data met first has to wait for
    // it. The two data chunks differ in length, 5 and 3 frames, so the count tells which one was
    // taken.
    const WavFile w(path, 2, 0);
    EXPECT_EQ(w.sampleRate(), 22050.0);
    EXPECT_EQ(w.numFrames(), 3);
    EXPECT_EQ(channel(w, 0), (std::vector<float>{second.frames[0][0], second.frames[1][0], second.frames[2][0]}));
}

TEST_F(WavFileLayout, MissingFileAndEmptyData)
{
    // A file that cannot be opened reports 1 channel and a rate of 1.0, unlike an opened file
    // without usable samples, which reports 0 channels.
    const WavFile missing(pathOf("nowhere.wav"), 2, 0);
    EXPECT_EQ(missing.numChannels(), 1);
    EXPECT_EQ(missing.numFrames(), 0);
    EXPECT_EQ(missing.sampleRate(), 1.0);
    EXPECT_TRUE(missing.samples().empty());

    for (const Bytes& file : {riff({chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 2))), chunk("data", "")}),
                              riff({chunk("data", "abcd")}), riff({})})
    {
        // Padding of 4 is asked for, yet without frames none is made and the sample list stays
        // empty. The three files have no data bytes, no format, and no chunks at all.
        const WavFile w(put("empty.wav", file), 2, 4);
        EXPECT_EQ(w.numChannels(), 0);
        EXPECT_EQ(w.numFrames(), 0);
        EXPECT_TRUE(w.samples().empty());
    }
}

// What the file's bytes must hold after writing.
struct WriteCase
{
    std::string name;
    int bits;
    std::vector<float> samples; // mono
    Bytes data;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WavFileWrite : public WavFiles, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(WavFileWrite, WritesSamplesClippedToFullScale)
{
    const WriteCase& c = GetParam();
    const WavFile w(1, 48000.0, c.samples);
    const std::string path = pathOf("out.wav");
    w.write(path, c.bits);
    const Bytes file = read(path);
    // Float files carry the 18-byte "fmt " chunk and a "fact" chunk.
    const std::size_t header = c.bits == 32 ? 58 : 44;
    // 12 bytes of RIFF header, 24 of format and 8 of data header make 44; with 26 of format and 12
    // of fact a float file comes to 58. The size is asserted first because substr throws when it
    // starts past the end.
    ASSERT_EQ(file.size(), header + c.data.size());
    EXPECT_EQ(file.substr(header), c.data);
}

// Integer formats scale by half the range, round to nearest and stay within it: 0.5 times 32768 is
// 16384, stored as 0x00 0x40, while 1.0 would be 32768 and ends at 32767, 0xFF 0x7F. In 8 bits 128
// is added, so -0.5 gives 64, 0x40. Float files keep values beyond 1.0.
const WriteCase kWriteCases[] = {
    {"Pcm16HalvesAndFullScale", 16, {0.5f, -0.5f, 1.0f, -1.0f, 0.0f},
     bytes({0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00})},
    // Steps of 2^-15: each value goes to the nearest one, negative ones too.
    {"Pcm16RoundsToTheNearestStep", 16, {0.4f / 32768, 0.6f / 32768, -0.4f / 32768, -0.6f / 32768, -1.0f / 32768,
                                         -1.4f / 32768, -2.6f / 32768},
     bytes({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF})},
    {"Pcm16BeyondFullScale", 16, {2.0f, -2.0f, std::numeric_limits<float>::infinity()},
     bytes({0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F})},
    {"Pcm8", 8, {0.0f, 1.0f, -1.0f, -2.0f, 0.5f, -0.5f}, bytes({0x80, 0xFF, 0x00, 0x00, 0xC0, 0x40})},
    {"Pcm24", 24, {1.0f, -1.0f, 0.5f, -3.0f, -1.0f / 8388608, -0.6f / 8388608},
     bytes({0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    {"Float32KeepsValues", 32, {1.5f, -0.25f}, bytes({0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0xBE})},
    {"NanWritesSilence", 16, {std::numeric_limits<float>::quiet_NaN()}, bytes({0x00, 0x00})},
};

INSTANTIATE_TEST_SUITE_P(Samples, WavFileWrite, testing::ValuesIn(kWriteCases),
                         caseName<WriteCase>);

class WavFileWriteFile : public WavFiles
{
};

TEST_F(WavFileWriteFile, HeaderAndRoundTripForEveryFormat)
{
    // Stereo, channel blocks in, interleaved out.
    const WavFile stereo(2, 44100.9, {0.25f, 0.5f, -0.25f, -0.5f});
    const std::string path = pathOf("stereo.wav");
    stereo.write(path, 16);
    const Bytes file = read(path);
    Bytes header = "RIFF";
    le(header, 36 + 8, 4);
    header += "WAVEfmt ";
    le(header, 16, 4);
    le(header, 1, 2);          // PCM
    le(header, 2, 2);          // channels
    le(header, 44100, 4);      // rate, truncated
    le(header, 44100 * 4, 4);  // bytes per second
    le(header, 4, 2);          // block
    le(header, 16, 2);         // bits
    header += "data";
    le(header, 8, 4);
    EXPECT_EQ(file.substr(0, 44), header);
    // The blocks {0.25, 0.5} and {-0.25, -0.5} come out frame by frame as 0.25, -0.25, 0.5, -0.5,
    // that is 0x2000, 0xE000, 0x4000 and 0xC000.
    EXPECT_EQ(file.substr(44), bytes({0x00, 0x20, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xC0}));

    // Every value a file of the width can hold comes back as it was, the
    // negative ones and full scale included.
    for (const int bits : {8, 16, 24, 32})
    {
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            // The smallest step of the width: 1 / 128 for 8 bits, 2^-15 for 16. A float has a
            // 24-bit significand, so 32 is held to the step of 24.
            const float step = std::ldexp(1.0f, 1 - std::min(bits, 24));
            std::vector<float> samples;
            // Spans -1.0 to 0.875 in eighths, plus up to two steps. The largest value, 0.890625 at
            // 8 bits, is below full scale, and every value is a whole number of steps, so nothing
            // is rounded or clipped and the comparison can be exact.
            for (int i = 0; i < channels * 50; ++i)
                samples.push_back(static_cast<float>(i % 16) / 8.0f - 1.0f + static_cast<float>(i % 3) * step);
            const std::string p = pathOf("round.wav");
            WavFile(channels, 96000.0, samples).write(p, bits);
            const WavFile back(p, 8, 0);
            ASSERT_EQ(back.numChannels(), channels);
            ASSERT_EQ(back.numFrames(), 50);
            EXPECT_EQ(back.sampleRate(), 96000.0);
            EXPECT_EQ(back.samples(), samples);
        }
    }
}

TEST_F(WavFileWriteFile, FloatFilesCarryTheExtendedFormatAndAFactChunk)
{
    const WavFile stereo(2, 48000.0, {0.25f, 0.5f, -0.25f, -0.5f, 1.0f, 0.0f});
    const std::string path = pathOf("float.wav");
    stereo.write(path, 32);
    const Bytes file = read(path);
    Bytes header = "RIFF";
    // Counted after the 8 bytes of id and length: 4 for WAVE, 26 for format, 12 for fact, 8 for
    // the data header and 24 for six floats, in all 74 of the file's 82.
    le(header, 4 + 26 + 12 + 8 + 24, 4);
    header += "WAVEfmt ";
    le(header, 18, 4);
    le(header, 3, 2);         // IEEE float
    le(header, 2, 2);         // channels
    le(header, 48000, 4);     // rate
    le(header, 48000 * 8, 4); // bytes per second
    le(header, 8, 2);         // block
    le(header, 32, 2);        // bits
    le(header, 0, 2);         // no extra bytes
    header += "fact";
    le(header, 4, 4);
    le(header, 3, 4);         // frames
    header += "data";
    le(header, 24, 4);
    ASSERT_EQ(file.size(), 58u + 24u);
    EXPECT_EQ(file.substr(0, 58), header);

    const WavFile back(path, 2, 0);
    EXPECT_EQ(back.samples(), stereo.samples());
}

TEST_F(WavFileWriteFile, RefusedWrites)
{
    const int32_t noChannels = 0;
    const struct
    {
        const char* name;
        WavFile file;
        int bits;
        std::string path;
        const char* text;
    } cases[] = {
        {"TwelveBits", WavFile(1, 44100, {0.0f}), 12, pathOf("a.wav"), "Invalid bits-per-sample."},
        {"ZeroChannels", WavFile(noChannels, 44100.0, {0.0f}), 16, pathOf("b.wav"), "Can't save wave file."},
        {"UnwritablePath", WavFile(1, 44100, {0.0f}), 16, pathOf("no/such/dir.wav"), "Can't save wave file."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            c.file.write(c.path, c.bits);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.text);
        }
        // For a.wav and b.wav this needs the bit width and the channel count to be refused without
        // an output file staying behind. Each case has its own path, so a file left by one cannot
        // affect another.
        EXPECT_FALSE(std::filesystem::exists(c.path)) << "a refused write leaves no file";
    }
}
} // namespace
