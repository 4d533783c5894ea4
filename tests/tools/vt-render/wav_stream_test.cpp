// The renderer's streaming WAV files and the demo mix.
#include "tools/vt-render/demo_mix.h"
#include "tools/vt-render/wav_stream.h"

#include "render_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/wav/wav_file.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
using namespace wavtest;

// An empty subclass gives these tests a suite name of their own while keeping the folder and file
// helpers inherited from WavFiles.
class StreamFiles : public WavFiles
{
};

TEST_F(StreamFiles, AnExtensible24BitStereoFileReadsInBlocks)
{
    const std::string path = put("sox24.wav", render_test::extensible24(1000, 48000));
    vt_render::WavStreamReader in(path);
    EXPECT_EQ(in.channels(), 2);
    EXPECT_EQ(in.sampleRate(), 48000u);
    EXPECT_EQ(in.frames(), 1000);
    std::vector<float> block(2 * 300);
    int total = 0;
    // 1000 frames do not divide by 300, so full blocks would give 300, 300, 300 and a last one of
    // 100 before read returns 0. The total grows only after the body has run, so inside it total +
    // i is the frame's number in the file.
    for (int n; (n = in.read(block.data(), 300)) > 0; total += n)
    {
        for (int i = 0; i < n; ++i)
        {
            const int f = total + i;
            // Exact equality holds because f / 1024 and f / 2048 are multiples of 2^-11 below 1,
            // which both 24-bit PCM and float represent without rounding. The opposite signs and
            // different scales expose swapped channels.
            ASSERT_EQ(block[2 * static_cast<size_t>(i)], static_cast<float>(f) / 1024.0f) << f;
            ASSERT_EQ(block[2 * static_cast<size_t>(i) + 1], -static_cast<float>(f) / 2048.0f) << f;
        }
    }
    EXPECT_EQ(total, 1000);
}

TEST_F(StreamFiles, UnreadableFilesAreRefusedWithTheReadersText)
{
    EXPECT_THROW(vt_render::WavStreamReader(folder_.file("missing.wav")), std::runtime_error);
    // The message is checked as well as the type, which EXPECT_THROW alone cannot do.
    try
    {
        vt_render::WavStreamReader bad(put("text.wav", "not a wave file"));
        FAIL() << "accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Input stream is not a RIFF file");
    }
}

TEST_F(StreamFiles, WrittenFilesReadBackForEveryWidth)
{
    const std::vector<float> interleaved = {0.5f, -0.25f, 0.125f, -1.0f, 0.0f, 0.75f};
    for (int bits : {16, 24, 32})
    {
        SCOPED_TRACE(bits);
        const std::string path = folder_.file("out" + std::to_string(bits) + ".wav");
        vt_render::WavStreamWriter out(path, 2, 44100, bits, 3);
        out.write(interleaved.data(), 2);
        // Two frames of two channels are four floats, so the third frame starts at offset 4; the
        // split checks that successive writes join up.
        out.write(interleaved.data() + 4, 1);
        out.finish();
        const WavFile back(path, 2, 0);
        ASSERT_EQ(back.numFrames(), 3);
        // PCM rounds negative values up by at most one step; float is exact.
        const float step = bits == 32 ? 0.0f : std::ldexp(1.0f, 1 - bits);
        // Samples read back are grouped by channel: three of the left, then three of the right.
        const std::vector<float> expected = {0.5f, 0.125f, 0.0f, -0.25f, -1.0f, 0.75f};
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(back.samples()[i], expected[i], step) << i;
        // The offset is 12 bytes of RIFF header, 8 of chunk header and an 18-byte format body: 38.
        if (bits == 32)
            EXPECT_EQ(read(path).substr(38, 4), "fact");
    }
}

TEST_F(StreamFiles, AnUnfinishedOrShortFileLeavesNothingBehind)
{
    const std::string path = folder_.file("never.wav");
    {
        vt_render::WavStreamWriter out(path, 1, 44100, 16, 10);
        const float samples[4] = {};
        out.write(samples, 4);
        EXPECT_THROW(out.finish(), std::runtime_error) << "4 frames of the 10 announced";
    }
    {
        // Destroyed at once, with neither a write nor a finish.
        vt_render::WavStreamWriter out(path, 1, 44100, 16, 10);
    }
    // Both writers are out of scope by now, and checking the whole folder also catches leftovers
    // under another name.
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(StreamFiles, TheDemoMixIsThirtySecondsOfStereoAndTheSameEachTime)
{
    const std::string a = folder_.file("a.wav");
    const std::string b = folder_.file("b.wav");
    vt_render::writeDemoMix(a);
    vt_render::writeDemoMix(b);
    EXPECT_EQ(read(a), read(b));

    const WavFile mix(a, 2, 0);
    // Must stop the test on failure: with one channel, the comparison of halves at the end would
    // run past the samples.
    ASSERT_EQ(mix.numChannels(), 2);
    EXPECT_EQ(mix.numFrames(), 30 * 44100);
    EXPECT_EQ(mix.sampleRate(), 44100.0);
    float peak = 0.0f;
    double energy = 0.0;
    for (float s : mix.samples())
    {
        peak = std::max(peak, std::fabs(s));
        energy += static_cast<double>(s) * s;
    }
    // A single full-scale sample among these 2,646,000 would pass the lower peak check but give an
    // rms of only about 0.0006.
    const double rms = std::sqrt(energy / static_cast<double>(mix.samples().size()));
    EXPECT_LT(peak, 1.0f) << "no clipping";
    EXPECT_GT(peak, 0.25f);
    EXPECT_GT(rms, 0.05) << "a mix, not a click";
    // The left and right channels differ: the chords and hats are spread.
    const auto middle = mix.samples().begin() + mix.numFrames();
    EXPECT_FALSE(std::equal(mix.samples().begin(), middle, middle));
}
} // namespace
