// Malformed files against both readers.
#include "sdk/wav/wav_file.h"
#include "sdk/wav/wav_file_streaming.h"
#include "tools/test_support/case_names.h"

#include "sdk/wav/wav_test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

using namespace wavtest;

namespace
{
// Both readers are held to the same wording: the tests compare these texts with what() character
// by character, down to the two spaces after "supported." in two of them. A change of wording in a
// reader has to be made here too.
const char* const kRiff = "Input stream doesn't comply with the RIFF specification";
const char* const kWave = "Input stream doesn't comply with the WAVE specification";
// Expected when the bits field is 0, and also when the format chunk ends before that field.
const char* const kBits = "The input stream uses an unhandled SignificantBitsPerSample parameter";
// The table expects this text for more than the sample size: for 0 or 65 channels, and for a block
// align that disagrees with channels and bits.
const char* const k16Bit = "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo.";
const char* const kPcm = "This WAVE file format is not supported.  Convert it to PCM or Float";
// The upper limit itself is allowed: the table has 768000 Hz read and 4000000000 Hz refused.
const char* const kRate = "This WAVE file's sample rate is not supported: it must lie between 1 Hz and 768 kHz";

// Outcome of one reader: the error text, or (no error) the frame count; a
// streaming frame count of -1 means no cursor.
struct Outcome
{
    // A row written as {kRiff} sets only this and leaves frames at 0. The frame count is compared
    // only if the reader did not throw.
    const char* error = nullptr;
    int frames = 0;
};

// One file and what each reader must make of it. The two outcomes are separate because the readers
// differ on some files: with the data chunk ahead of the format chunk, WavFile reads 8 frames and
// the streaming reader refuses.
struct MalformedCase
{
    std::string name;
    Bytes file;
    Outcome whole;
    Outcome streaming;
    // GoogleTest finds this by argument-dependent lookup and prints the name, instead of dumping
    // the raw bytes of the file into the test output.
    friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

// Takes the format by value, so kBase stays as it is. An align of -1 leaves fmtBody to work it out
// as channels * bits / 8, which rounds down: 12 bits mono would give 1, so the "Pcm12" row passes
// 2 itself.
Format with(Format f, int channels, int bits, int tag, int align = -1)
{
    f.channels = static_cast<uint16_t>(channels);
    f.bits = static_cast<uint16_t>(bits);
    f.tag = static_cast<uint16_t>(tag);
    f.blockAlign = align;
    return f;
}

// The 16 default bytes make 8 frames of 16 bits mono or 2 frames of 64 bits mono, which is where
// those counts in the table come from.
Bytes fileWith(const Format& f, const Bytes& data = Bytes(16, '\x10'))
{
    return riff({chunk("fmt ", fmtBody(f)), chunk("data", data)});
}

// Format's own defaults: PCM, mono, 16 bits, 44100 Hz, so a frame is 2 bytes.
const Format kBase;

// Expected counts follow from the bytes present, not from the declared length. "HugeDeclaredData"
// holds 8 bytes of 2-byte frames and gives 4. "DataCutShort" holds 6 bytes of 4-byte frames and
// gives 2, since a started frame counts.
std::vector<MalformedCase> malformedCases()
{
    const Bytes data16 = Bytes(16, '\x10');
    // Each row is name, file, WavFile's outcome, streaming outcome. "FormatChunkTooShortForBits"
    // keeps the first 8 bytes, tag, channels and rate, while the bits field starts at byte 14. In
    // "HugeFormatChunkSwallowsTheRest" the declared length covers the data chunk as well, so the
    // format is read but no audio is found.
    return {
        {"EmptyFile", "", {kRiff}, {kRiff}},
        {"NotRiff", "RIFX" + riff({}).substr(4), {kRiff}, {kRiff}},
        {"EndsAfterRiff", "RIFF\x04", {kWave}, {kWave}},
        {"NotWave", "RIFF\x04\0\0\0AVI ", {kWave}, {kWave}},
        // Chunk lengths are unsigned: 2 GiB and more is a length, not an error.
        {"DataLengthOfTwoGibibytes", riff({chunk("fmt ", fmtBody(kBase)), chunk("data", "ab", 0x80000000u)}),
         {nullptr, 1}, {nullptr, 1}},
        // A recording that never finished its header: RIFF and data sizes
        // left at their largest, the audio after them.
        {"UnfinishedRecordingHeader",
         "RIFF\xFF\xFF\xFF\xFFWAVE" + chunk("fmt ", fmtBody(kBase)) + chunk("data", data16, 0xFFFFFFFFu),
         {nullptr, 8}, {nullptr, 8}},
        {"ZeroBits", fileWith(with(kBase, 1, 0, 1, 2)), {kBits}, {kBits}},
        {"FormatChunkTooShortForBits", riff({chunk("fmt ", fmtBody(kBase).substr(0, 8)), chunk("data", data16)}),
         {kBits}, {kBits}},
        {"ZeroChannels", fileWith(with(kBase, 0, 16, 1)), {k16Bit}, {k16Bit}},
        {"SixtyFiveChannels", fileWith(with(kBase, 65, 16, 1)), {k16Bit}, {k16Bit}},
        {"BlockAlignTooSmall", fileWith(with(kBase, 2, 16, 1, 2)), {k16Bit}, {k16Bit}},
        {"BlockAlignZero", fileWith(with(kBase, 1, 16, 1, 0)), {k16Bit}, {k16Bit}},
        {"BlockAlignTooLarge", fileWith(with(kBase, 1, 24, 1, 4)), {k16Bit}, {k16Bit}},
        {"ALaw", fileWith(with(kBase, 1, 8, 6)), {kPcm}, {kPcm}},
        {"Extensible", fileWith(with(kBase, 2, 16, 0xFFFE)), {kPcm}, {kPcm}},
        {"Float64", fileWith(with(kBase, 1, 64, 3)), {nullptr, 2}, {nullptr, 2}},
        {"Float16Extensible", riff({chunk("fmt ", extensibleFmtBody(with(kBase, 1, 16, 3))), chunk("data", data16)}),
         {k16Bit}, {nullptr, 8}},
        {"ExtensibleOfALaw", riff({chunk("fmt ", extensibleFmtBody(with(kBase, 1, 8, 6))), chunk("data", data16)}),
         {kPcm}, {kPcm}},
        {"ExtensibleOfAnotherGuid",
         riff({chunk("fmt ", extensibleFmtBody(with(kBase, 1, 16, 1), 0x11)), chunk("data", data16)}), {kPcm}, {kPcm}},
        {"Pcm12", fileWith(with(kBase, 1, 12, 1, 2)), {k16Bit}, {k16Bit}},
        // The streaming reader takes float of fewer than 32 bits as PCM.
        {"Float16", fileWith(with(kBase, 1, 16, 3)), {k16Bit}, {nullptr, 8}},
        {"DataBeforeFormat", riff({chunk("data", data16), chunk("fmt ", fmtBody(kBase))}), {nullptr, 8}, {kPcm}},
        {"DataWithoutFormat", riff({chunk("data", data16)}), {nullptr, 0}, {kPcm}},
        {"FormatWithoutData", riff({chunk("fmt ", fmtBody(kBase))}), {nullptr, 0}, {nullptr, -1}},
        // Declared sizes beyond the file: only what the file holds counts.
        {"DataCutShort", riff({chunk("fmt ", fmtBody(with(kBase, 2, 16, 1))), chunk("data", Bytes(6, 'x'), 1000)}),
         {nullptr, 2}, {nullptr, 2}},
        {"DataChunkWithoutBody", riff({chunk("fmt ", fmtBody(kBase))}) + chunk("data", "", 100), {nullptr, 0},
         {nullptr, -1}},
        {"HugeDeclaredData", riff({chunk("fmt ", fmtBody(kBase)), chunk("data", Bytes(8, 'x'), 0x7FFFFFF0u)}),
         {nullptr, 4}, {nullptr, 4}},
        {"HugeUnknownChunkEndsTheWalk",
         riff({chunk("fmt ", fmtBody(kBase)), chunk("data", data16), chunk("junk", "x", 0x7FFFFFF0u)}), {nullptr, 8},
         {nullptr, 8}},
        {"HugeFormatChunkSwallowsTheRest", riff({chunk("fmt ", fmtBody(kBase), 0x7FFFFFF0u), chunk("data", data16)}),
         {nullptr, 0}, {nullptr, -1}},
        {"HugeSamplerChunk",
         riff({chunk("fmt ", fmtBody(kBase)), chunk("data", data16), chunk("smpl", smplBody(1, 1, 5), 0x7FFFFFF0u)}),
         {nullptr, 8}, {nullptr, 8}},
        {"ChunkHeaderCutShort", fileWith(kBase) + "dat", {nullptr, 8}, {nullptr, 8}},
        // RIFF pads a chunk of odd length to an even one; some writers leave
        // the pad byte out, and both kinds of file read.
        {"OddChunkWithItsPadByte",
         riff({chunk("fmt ", fmtBody(kBase)), chunk("LIST", "abc") + Bytes(1, '\0'), chunk("data", data16)}),
         {nullptr, 8}, {nullptr, 8}},
        {"OddChunkWithoutPadByte", riff({chunk("fmt ", fmtBody(kBase)), chunk("LIST", "abc"), chunk("data", data16)}),
         {nullptr, 8}, {nullptr, 8}},
        {"OddFormatChunkWithItsPadByte",
         riff({chunk("fmt ", fmtBody(kBase) + "x") + Bytes(1, '\0'), chunk("data", data16)}), {nullptr, 8},
         {nullptr, 8}},
        // A rate no converter makes: it would size every buffer after it.
        {"SampleRateZero", fileWith([] { Format f; f.rate = 0; return f; }()), {kRate}, {kRate}},
        {"SampleRateOfFourGigahertz", fileWith([] { Format f; f.rate = 4000000000u; return f; }()), {kRate}, {kRate}},
        {"SampleRateOf768Kilohertz", fileWith([] { Format f; f.rate = 768000; return f; }()), {nullptr, 8},
         {nullptr, 8}},
    };
}

// WavFiles already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MalformedWav : public WavFiles, public testing::WithParamInterface<MalformedCase>
{
};

// Runs both readers over one file, each in its own try block. Only std::runtime_error counts as a
// refusal; an exception of another type fails the test.
TEST_P(MalformedWav, ReadersRefuseOrReadOnlyWhatIsThere)
{
    const MalformedCase& c = GetParam();
    const std::string path = put("bad.wav", c.file);

    try
    {
        const WavFile w(path, 64, 0);
        // Reached only if the constructor returned, so a row that expects an error fails here.
        EXPECT_EQ(c.whole.error, nullptr) << "WavFile accepted the file";
        EXPECT_EQ(w.numFrames(), c.whole.frames);
        // The buffer must hold exactly one float per channel and frame. The cast comes first so
        // that the product is computed in size_t.
        EXPECT_EQ(w.samples().size(), static_cast<std::size_t>(w.numChannels()) * w.numFrames());
    }
    catch (const std::runtime_error& e)
    {
        // ASSERT rather than EXPECT: if the file should have been read, there is no text to
        // compare, and the test ends here without trying the streaming reader.
        ASSERT_NE(c.whole.error, nullptr) << "WavFile threw " << e.what();
        EXPECT_STREQ(e.what(), c.whole.error);
    }

    WavFileStreaming streaming;
    try
    {
        const std::unique_ptr<WavFileCursor> cursor = streaming.open(path);
        EXPECT_EQ(c.streaming.error, nullptr) << "streaming accepted the file";
        // A null cursor is a valid answer for a file without audio, and -1 keeps it apart from a
        // cursor over 0 frames.
        EXPECT_EQ(cursor ? streaming.numFrames() : -1, c.streaming.frames);
        if (cursor)
        {
            cursor->Reset();
            int delivered = 0;
            // The limit of 8 calls keeps a reader that never reports its end from looping forever;
            // the total below would then be wrong.
            for (int i = 0; i < 8; ++i)
            {
                const auto [run, count] = cursor->GetMoreSamples(false);
                if (count < 1)
                    break;
                delivered += count;
            }
            // Counts are in samples over all channels: "DataCutShort" has 2 stereo frames, so 4
            // samples must arrive.
            EXPECT_EQ(delivered, streaming.numFrames() * streaming.format().channels);
        }
    }
    catch (const std::runtime_error& e)
    {
        ASSERT_NE(c.streaming.error, nullptr) << "streaming threw " << e.what();
        EXPECT_STREQ(e.what(), c.streaming.error);
    }
}

// The names from the table become the test names, so they must be unique and made of characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Files, MalformedWav, testing::ValuesIn(malformedCases()),
                         caseName<MalformedCase>);

// A fixture of its own, because TEST_F cannot use the parameterised MalformedWav.
class TruncatedWav : public WavFiles
{
};

// Traces one cut file through both readers. The samples are 0x4000 = 0.5 and 0xC000 = -0.5 for
// frame 0, then 0x2000 = 0.25 for the left of frame 1, whose right sample is missing and must read
// as 0.
TEST_F(TruncatedWav, MissingBytesOfTheLastFrameAreZero)
{
    // Stereo 16 bits, 1000 bytes announced, 6 present: frame 0 whole, frame 1 half.
    const Bytes data = {'\x00', '\x40', '\x00', '\xC0', '\x00', '\x20'};
    const std::string path =
        put("cut.wav", riff({chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 2))), chunk("data", data, 1000)}));

    const WavFile w(path, 2, 0);
    // WavFile stores one channel after the other: both left samples, then both right ones.
    EXPECT_EQ(w.samples(), (std::vector<float>{0.5f, 0.25f, -0.5f, 0.0f}));

    WavFileStreaming streaming;
    const auto cursor = streaming.open(path);
    ASSERT_NE(cursor, nullptr);
    const auto [run, count] = cursor->GetMoreSamples(false);
    ASSERT_EQ(count, 4);
    // The streaming reader interleaves instead: left and right of frame 0, then of frame 1.
    EXPECT_EQ(std::vector<float>(run, run + 4), (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f}));
    // Reads 8 floats past the reported count, so the cursor's buffer must extend that far and be
    // cleared there.
    EXPECT_EQ(std::vector<float>(run + 4, run + 12), std::vector<float>(8, 0.0f)) << "zeros after the end";
}
} // namespace
