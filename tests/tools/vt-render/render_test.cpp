// The renderer end to end, as a mastering engineer uses it: files through the
// plug-in's processor aligned with their input and as long, the readouts of
// both sides, the refusals that say why and leave nothing behind, the
// presets and parameters by name.
#include "tools/vt-render/render_cli.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <csignal>
#include <numbers>
#include <thread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/wav/wav_file.h"
#include "support/fixture_patches.h"
#include "tools/audio/measurement.h"
#include "tools/audio/test_signals.h"
#include "tools/audio/wav_inputs.h"
#include "tools/audio/wav_stream.h"
#include "tools/test_support/oversampled_patch.h"
#include "tools/test_support/scoped_environment.h"
#include "tools/test_support/signals.h"
#include "tools/test_support/tool_process.h"

namespace
{
using namespace wavtest;
namespace fs = std::filesystem;

// Runs the renderer in the test's own process and keeps what it said in out and err, from which
// readout picks single figures. The base class supplies the scratch folder and the helpers that
// put, name and read files there. The environment is set in the constructor, before a test can
// write a user preset or start a run.
class Render : public WavFiles
{
protected:
    Render()
    {
        // The user's own presets and settings stay out of it.
        env.set("XDG_DATA_HOME", pathOf("data"));
        env.set("XDG_CONFIG_HOME", pathOf("config"));
    }
    int run(std::vector<std::string> args, bool progress = false)
    {
        // Each run starts with empty streams, so the checks see the last run alone. A test that
        // compares two runs has to copy its figures before it calls run again.
        out.str("");
        err.str("");
        return vt_render::runRender(args, out, err, progress);
    }
    // A stereo ramp: frame i holds i / 1024 on the left and -i / 2048 on the right, which is why
    // the half-level render is expected at i / 2048 and -i / 4096. Calling it again in one test
    // overwrites the same file.
    std::string input(int frames) { return put("in.wav", render_test::extensible24(frames, 44100)); }
    // Interleaved float samples as a file of the given format, rounded.
    std::string write(const std::string& name, const std::vector<float>& samples, int channels, uint32_t rate,
                      wav::SampleKind format = wav::SampleKind::Float32)
    {
        const std::string path = pathOf(name);
        // The writer is told its length in frames at the start, so the number of samples must be a
        // multiple of the channels: 96000 stereo samples are 48000 frames.
        vt_render::WavStreamWriter w(path, channels, rate, format, static_cast<int64_t>(samples.size()) / channels,
                                     false);
        w.write(samples.data(), static_cast<int>(samples.size()) / channels);
        // The file has to be complete before its path is handed out, because the caller renders
        // from it at once.
        w.finish();
        return path;
    }
    // A patch file of the host's stereo through `modules` (the host's IO Mod
    // is module 4).
    std::string patchOf(const std::string& name, const std::string& modules, const std::string& lines)
    {
        return put(name, vt_test::mainContainerPatch("", modules, lines));
    }
    std::string userPreset(const std::string& file, const std::string& text)
    {
        // The folder lies under the XDG_DATA_HOME set in the constructor, so presets written here
        // are the ones the renderer lists as the user's.
        const fs::path folder = fs::path(pathOf("data")) / "Qel Audio" / "Volumetra" / "USER Presets";
        fs::create_directories(folder);
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(folder / file) << text;
        return (folder / file).string();
    }
    // A value of the readout table: its row, the input's or the output's column.
    double readout(const std::string& row, bool output) const
    {
        // The row is used as a regular expression, so callers escape its parentheses. The text is
        // kept in a variable because the match holds iterators into it and would dangle on a
        // temporary.
        std::smatch m;
        const std::string text = out.str();
        const std::regex line(row + " +(-?[0-9.inf]+) +(-?[0-9.inf]+)");
        // A missing row gives NaN, which fails the near, equal and ordering checks made on it, so
        // a figure that was not printed cannot pass unnoticed.
        if (!std::regex_search(text, m, line))
            return std::nan("");
        // The table prints "-inf" for silence or for a signal too short to measure. It is turned
        // into the constant here so that tests can compare with -INFINITY exactly.
        const std::string v = m[output ? 2 : 1];
        return v == "-inf" ? -INFINITY : std::stod(v);
    }
    std::vector<std::string> filesHere() const
    {
        // Bare names, taken before and after a run and compared as whole lists. This shows files
        // added or gone, but not a file replaced by another of the same name.
        std::vector<std::string> names;
        for (const auto& p : vt_test::filesIn(folder_.path()))
            names.push_back(p.filename().string());
        return names;
    }

    vt_test::ScopedEnvironment env;
    std::ostringstream out, err;
};

// Interleaves a mono signal with itself: {a, b} becomes {a, a, b, b}, so both channels are
// identical.
std::vector<float> stereoOf(const std::vector<float>& mono)
{
    std::vector<float> x(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        x[2 * i] = x[2 * i + 1] = mono[i];
    return x;
}

TEST_F(Render, AnExtensible24BitFileComesOutAtHalfLevelInItsOwnFormat)
{
    const std::string in = input(1000);
    const std::string target = pathOf("out.wav");
    const std::string patch = vt_test::halfLevelPatchPath();
    ASSERT_EQ(run({in, target, "--block", "100", "--patch", patch}), 0) << err.str();
    EXPECT_NE(out.str().find("latency: 0 samples (0.0 ms), compensated"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("x real time"), std::string::npos) << out.str();
    // Half the level: 6.02 dB less; the ramp's true peak lies at its end,
    // where it drops back to silence. Too short for a loudness.
    EXPECT_NEAR(readout("true peak \\(dBTP\\)", true), readout("true peak \\(dBTP\\)", false) - 6.02, 0.02) << out.str();
    // A true peak cannot lie below the largest sample, which is 999 / 1024 or about -0.21 dBFS.
    EXPECT_GE(readout("true peak \\(dBTP\\)", false), 20 * std::log10(999.0 / 1024)) << out.str();
    // 1000 frames at 44100 Hz last about 23 ms, far less than the 400 ms block that integrated
    // loudness is gated on, so there is nothing to average.
    EXPECT_EQ(readout("integrated \\(LUFS\\)", true), -INFINITY) << out.str();

    const WavFile result(target, 2, 0);
    ASSERT_EQ(result.numFrames(), 1000);
    EXPECT_EQ(result.sampleRate(), 44100.0);
    // The bit depth is read from the raw header at offset 34, as little-endian 0x0018. The
    // comparison string needs its length of 2 because its second byte is zero.
    const Bytes file = read(target);
    EXPECT_EQ(file.substr(34, 2), Bytes("\x18\x00", 2)) << "24 bits, as the input";
    // Exact equality is fair here: the expected values are multiples of 1/4096, which 24 bits hold
    // without rounding. The samples come back one channel after the other, so the right channel
    // starts at index 1000.
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(result.samples()[static_cast<size_t>(i)], i / 2048.0f) << i;
        ASSERT_EQ(result.samples()[1000 + static_cast<size_t>(i)], -i / 4096.0f) << i;
    }

    // The second run overwrites the first one's output. In a float file the fmt chunk is 18 bytes
    // long, so the next chunk, "fact", begins at 12 + 8 + 18 = 38.
    ASSERT_EQ(run({in, target, "--bits", "32f", "--offline", "--patch", patch}), 0) << err.str();
    EXPECT_EQ(read(target).substr(38, 4), "fact");
}

TEST_F(Render, AMonoFileRendersInMono)
{
    const Signal signal = makeSignal(Kind::Pcm16, 1, 600);
    const std::string in = put("mono.wav", wavOf(Kind::Pcm16, 1, signal));
    const std::string target = pathOf("mono-out.wav");
    ASSERT_EQ(run({in, target, "--patch", vt_test::halfLevelPatchPath()}), 0) << err.str();
    const WavFile result(target, 1, 0);
    ASSERT_EQ(result.numFrames(), 600);
    // One 16-bit step of tolerance: half of an odd number of steps falls between two values the
    // file can hold.
    for (int f = 0; f < 600; ++f)
        ASSERT_NEAR(result.samples()[static_cast<size_t>(f)], signal.frames[static_cast<size_t>(f)][0] / 2, 1.0f / 32768)
            << f;
}

// A DAW's bounce: the latency taken off the front, the tail flushed at the
// end, so that Bypass gives back every sample of every format, in the
// format it came in, dither or not.
TEST_F(Render, TheRenderIsAlignedWithItsInputAndBypassReturnsItBitForBit)
{
    using wav::SampleKind;
    // Covers the formats, several rates and both channel counts. For the PCM rows the step is that
    // format's own smallest one, so the samples are exact in the file and bit-for-bit equality can
    // be asked for. The 8-bit row keeps its spread at 100 to stay within 127 steps.
    const struct
    {
        SampleKind format;
        float step; // of the quiet samples
        int spread; // steps either side of 0
        uint32_t rate;
        int channels;
    } cases[] = {{SampleKind::Pcm16, 1.0f / 32768, 1000, 48000, 2},   {SampleKind::Pcm24, 1.0f / 8388608, 1000, 48000, 2},
                 {SampleKind::Float32, 1.0f / 1024, 1000, 48000, 2},   {SampleKind::Pcm24, 1.0f / 8388608, 1000, 44100, 2},
                 {SampleKind::Pcm16, 1.0f / 32768, 1000, 96000, 1},   {SampleKind::Pcm8, 1.0f / 128, 100, 44100, 2},
                 {SampleKind::Pcm32, std::ldexp(1.0f, -31), 1000, 48000, 2}, {SampleKind::Float64, 1.0f / 1024, 1000, 48000, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format) << ", " << c.rate << " Hz, "
                                        << c.channels << " channels");
        const size_t frames = c.rate / 2;
        std::vector<float> x(frames * static_cast<size_t>(c.channels));
        // Multiplying by 7919 and taking the remainder scatters the values over the whole spread
        // without a random generator. With a spread of 1000 the divisor is 2001: index 0 gives
        // -1000 steps, and index 1 gives 7919 % 2001 - 1000 = 916.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(static_cast<int>(i * 7919 % static_cast<size_t>(2 * c.spread + 1)) - c.spread) *
                   c.step; // quiet, every sign
        // Loud marks at both ends show a front cut too far or a tail not flushed. In stereo the
        // last frame is at size - 2 and size - 1. The values 0.5, -0.75 and 0.625 are exact even
        // in 8 bits, as 64, -96 and 80 steps of 1/128.
        for (int ch = 0; ch < c.channels; ++ch)
        {
            x[static_cast<size_t>(ch)] = 0.5f;                                              // the first frame
            x[x.size() - static_cast<size_t>(c.channels - ch)] = ch == 0 ? -0.75f : 0.625f; // and the last
        }
        const std::string in = write("bypass-in.wav", x, c.channels, c.rate, c.format);
        const std::string target = pathOf("bypass-out.wav");
        // Blocks of 100 frames do not divide the 48000 Hz signal of 24000 frames alone; at 44100
        // Hz the 22050 frames also leave a half-filled last block.
        ASSERT_EQ(run({in, target, "--param", "Bypass=on", "--block", "100"}), 0) << err.str();
        EXPECT_NE(out.str().find(" samples ("), std::string::npos) << out.str();
        // A patch without latency would make the alignment hold trivially, so the test insists
        // that there is some to compensate.
        EXPECT_EQ(out.str().find("latency: 0 samples"), std::string::npos) << "the patch has latency to take off";
        // Compared as a plain truth value so that a failure does not print two whole binary files.
        EXPECT_TRUE(read(target) == read(in)) << "the same bytes, header and all";
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(Render, BitsChoosesTheOutputsFormat)
{
    const std::string in = input(500);
    // Format tag 1 is integer PCM and 3 is IEEE float, which is what separates "32" from "32f".
    // Both fields are two bytes wide, but the values here fit in the low byte that the checks
    // read.
    const struct
    {
        const char* bits;
        int formatTag;
        int bitsPerSample;
    } cases[] = {{"8", 1, 8}, {"16", 1, 16}, {"24", 1, 24}, {"32", 1, 32}, {"32f", 3, 32}, {"64f", 3, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(run({in, pathOf("out.wav"), "--bits", c.bits, "--patch", vt_test::halfLevelPatchPath()}), 0)
            << err.str();
        const Bytes file = read(pathOf("out.wav"));
        EXPECT_EQ(static_cast<unsigned char>(file[20]), c.formatTag);
        EXPECT_EQ(static_cast<unsigned char>(file[34]), c.bitsPerSample);
    }
}

// The amplitude of the component at `frequency` (a whole number of its
// cycles in the signal): the DFT's bin, worked out directly.
double amplitudeAt(const std::vector<float>& x, double rate, double frequency)
{
    // Correlates the signal with a complex wave of the wanted frequency. Over whole cycles the
    // other harmonics cancel out of the sum.
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * n / rate);
    // A real tone of amplitude A leaves A * N / 2 in this bin, the other half being at the
    // negative frequency. For A = 0.1 and N = 48000 the sum is 2400, and 2 * 2400 / 48000 gives
    // back 0.1.
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

// Word length reduced as mastering reduces it: a tone a few steps high
// rounded to 16 (or 8) bits is all odd harmonics, dithered it is the tone
// in a flat noise floor of TPDF's +-1 step (0.5 of a step RMS in all).
TEST_F(Render, EightAndSixteenBitOutputIsDitheredAtItsDepth)
{
    constexpr uint32_t kRate = 48000;
    // The levels are chosen low enough for rounding to distort audibly: -80 dBFS is 0.0001, or
    // 3.28 steps of 16 bits, and -32 dBFS is about 0.0251, or 3.2 steps of 8 bits.
    const struct
    {
        const char* bits;
        double dbfs; // about 3.3 steps of its depth
        double lsb;
    } cases[] = {{"16", -80.0, 1.0 / 32768}, {"8", -32.0, 1.0 / 128}};
    for (const auto& c : cases)
    {
        // One second holds exactly 1000 cycles, and its harmonics whole numbers too, as
        // amplitudeAt requires. The input is written as 32-bit float, so the reduction to the
        // output's depth is where the error arises.
        const std::vector<float> tone = vt_test::tone(kRate, 1000, c.dbfs, 1.0);
        const std::string in = write("quiet.wav", tone, 1, kRate);
        for (const bool dither : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.bits << " bits, " << (dither ? "dithered" : "--no-dither"));
            // With Bypass on the processor leaves the signal alone, so the difference from the
            // input is the word-length reduction by itself.
            std::vector<std::string> args = {in, pathOf("quiet-out.wav"), "--param", "Bypass=on", "--bits", c.bits};
            if (!dither)
                args.push_back("--no-dither");
            ASSERT_EQ(run(args), 0) << err.str();
            const std::vector<float> y = WavFile(pathOf("quiet-out.wav"), 1, 0).samples();
            ASSERT_EQ(y.size(), tone.size());
            const double fundamental = amplitudeAt(y, kRate, 1000);
            EXPECT_NEAR(20 * std::log10(fundamental), c.dbfs, 0.2);
            double error = 0.0;
            // The error is taken sample against sample and in steps of the output's depth, which
            // works because the render is aligned with its input and has the same length.
            for (size_t n = 0; n < y.size(); ++n)
                error += std::pow((y[n] - tone[n]) / c.lsb, 2);
            const double errorRms = std::sqrt(error / static_cast<double>(y.size()));
            // Rounding is symmetric around zero, so its distortion falls on the odd harmonics. The
            // same limit of -45 dB below the tone serves both ways: with dither they must stay
            // under it, without they must exceed it.
            for (const double harmonic : {3000.0, 5000.0, 7000.0})
            {
                const double dbc = 20 * std::log10(amplitudeAt(y, kRate, harmonic) / fundamental);
                if (dither)
                    EXPECT_LT(dbc, -45.0) << harmonic << " Hz: in the noise floor";
                else
                    EXPECT_GT(dbc, -45.0) << harmonic << " Hz: rounding alone makes it";
            }
            // Triangular dither of +-1 step has a variance of 1/6 and rounding adds 1/12, together
            // 1/4, whose root is 0.5. Rounding alone leaves the root of 1/12, about 0.29, under
            // the limit of 0.35.
            if (dither)
                EXPECT_NEAR(errorRms, 0.5, 0.05) << "TPDF of +-1 step at the output's depth";
            else
                EXPECT_LT(errorRms, 0.35) << "rounding alone";
        }
    }
}

// The readouts are the file's: a hot float mix bypassed into 24 bits is
// clipped at full scale, counted, and measured as clipped.
TEST_F(Render, TheReadoutsAreOfTheFileWrittenAndClippedSamplesAreCounted)
{
    // A peak of 5.8 dBFS is an amplitude of about 1.95, so roughly two thirds of the samples lie
    // beyond full scale.
    const std::vector<float> hot = stereoOf(vt_test::tone(48000, 997, 5.8, 1.0));
    // Counts single samples over both channels, not frames, and the warning is expected to use the
    // same count.
    const auto overs = std::count_if(hot.begin(), hot.end(), [](float v) { return std::fabs(v) > 1.0f; });
    ASSERT_GT(overs, 1000);
    const std::string in = write("hot.wav", hot, 2, 48000);
    const std::string target = pathOf("hot-24.wav");
    ASSERT_EQ(run({in, target, "--param", "Bypass=on", "--bits", "24"}), 0) << err.str();
    EXPECT_EQ(err.str(), "vt-render: warning: " + std::to_string(overs) +
                             " samples lay beyond full scale and were clipped to it in the 24-bit file (--bits 32f "
                             "keeps them)\n");
    // The input column still shows the level before clipping, as the float file carries it.
    EXPECT_NEAR(readout("true peak \\(dBTP\\)", false), 5.8, 0.05);
    EXPECT_NE(out.str().find("gain reduction (dB): max 0.00, average 0.00 (bypassed)\n"), std::string::npos)
        << "bypassed, nothing was taken off\n"
        << out.str();
    // Kept aside because the next run clears the table. These are the output's figures as printed
    // for the 24-bit file.
    std::vector<double> written;
    for (const char* row : {"integrated \\(LUFS\\)", "short-term max \\(LUFS\\)", "true peak \\(dBTP\\)"})
        written.push_back(readout(row, true));

    // The file as a render reads it in.
    ASSERT_EQ(run({target, pathOf("again.wav"), "--param", "Bypass=on"}), 0) << err.str();
    EXPECT_EQ(err.str(), "") << "nothing beyond full scale in a 24-bit file";
    // The same rows in the same order, this time from the input column of a run that reads the
    // clipped file. Equal figures show that the first run measured what it wrote and not the
    // signal before clipping.
    std::vector<double> read;
    for (const char* row : {"integrated \\(LUFS\\)", "short-term max \\(LUFS\\)", "true peak \\(dBTP\\)"})
        read.push_back(readout(row, false));
    EXPECT_EQ(written, read) << out.str();
    // The third entry is the true peak. Clipped samples stop at 0 dBFS, but the curve between them
    // can rise a little above, so the limit is 1 dB and not 0.
    EXPECT_LT(read[2], 1.0) << "clipped at full scale";
}

TEST_F(Render, TheReadoutsAgreeWithLibebur128OnShortFiles)
{
    for (const uint32_t rate : {44100u, 48000u, 96000u})
    {
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
            // The tone lasts one second, enough for a few 400 ms loudness blocks but short enough
            // that a block missed at either end would move the result.
            const std::vector<float> tone = vt_test::tone(rate, 997, -3, 1.0);
            const std::string in = write("tone.wav", channels == 1 ? tone : stereoOf(tone), channels, rate);
            ASSERT_EQ(run({in, pathOf("tone-out.wav"), "--param", "Bypass=on"}), 0) << err.str();
            const vt_measure::Measurement reference = vt_measure::measureFile(in);
            // Bypass makes the output equal to the input, so one reference measurement of the
            // input file serves for both columns.
            for (const bool output : {false, true})
            {
                EXPECT_NEAR(readout("integrated \\(LUFS\\)", output), reference.integratedLufs, 0.1) << out.str();
                EXPECT_NEAR(readout("true peak \\(dBTP\\)", output), reference.truePeak4xDb, 0.05) << out.str();
            }
        }
    }
}

TEST_F(Render, GainReductionIsItsLargestAndItsAverageOverTheRender)
{
    vt_render::TestSignal s = vt_render::pinkTremolo();
    // Keeps three seconds of interleaved stereo to make the test short: 2 channels times 3 seconds
    // times the rate.
    s.samples.resize(2 * 3 * static_cast<size_t>(s.sampleRate));
    const std::string in = write("pink.wav", s.samples, 2, static_cast<uint32_t>(s.sampleRate));
    ASSERT_EQ(run({in, pathOf("pink-out.wav"), "--param", "LOUDNESS=15", "--param", "CEILING=-1", "--param", "TPL=ON"}),
              0)
        << err.str();
    std::smatch m;
    // The match below points into this string, so it has to outlive the two conversions that read
    // from it.
    const std::string text = out.str();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("gain reduction \\(dB\\): max ([0-9.]+), average ([0-9.]+)")))
        << text;
    const double largest = std::stod(m[1]), average = std::stod(m[2]);
    EXPECT_GT(largest, 6.0) << "15 dB of drive into a ceiling near the peaks";
    EXPECT_GT(average, 3.0);
    // Equal values would mean a reduction that stays constant, or an average that is really the
    // maximum.
    EXPECT_LT(average, largest) << "the tremolo lets it recover";
    // The output must be more than 5 LU louder. That is well below the 15 dB of drive, since the
    // limiter takes much of it off again.
    EXPECT_LT(readout("integrated \\(LUFS\\)", false), readout("integrated \\(LUFS\\)", true) - 5);
    // The ceiling is -1 dBTP and 0.3 dB is allowed for the measurement, so the highest reading
    // accepted is -0.7.
    EXPECT_LE(readout("true peak \\(dBTP\\)", true), -1.0 + 0.3);
}

TEST_F(Render, TheOutputDoesNotDependOnTheBlockSize)
{
    vt_render::TestSignal s = vt_render::demoMixSignal();
    s.samples.resize(2 * 2 * static_cast<size_t>(s.sampleRate));
    const std::string in = write("mix.wav", s.samples, 2, static_cast<uint32_t>(s.sampleRate));
    // Turns on several parts of the processor together, so a block-size dependence in one of them
    // shows in the output.
    const std::vector<std::string> settings = {"--preset", "AI Mastering Maximizer", "--param", "TPL=ON",
                                               "--param",  "Unity=ON",                 "--param", "CONTOUR=60"};
    // Each call overwrites the same output file and returns its samples, read before the next
    // call. A failed run is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    const auto renderAt = [&](int block) {
        std::vector<std::string> args = {in, pathOf("mix-out.wav"), "--block", std::to_string(block)};
        args.insert(args.end(), settings.begin(), settings.end());
        EXPECT_EQ(run(args), 0) << err.str();
        return WavFile(pathOf("mix-out.wav"), 2, 0).samples();
    };
    const std::vector<float> reference = renderAt(512);
    // Sizes below, above and not dividing the reference's 512. At 1 every sample is a block of its
    // own; at 4096 one block covers eight of the reference's.
    for (const int block : {1, 2, 3, 64, 100, 4096})
    {
        SCOPED_TRACE(block);
        const std::vector<float> y = renderAt(block);
        // The loop indexes both vectors by the first one's length, so a difference in length has
        // to stop the test here.
        ASSERT_EQ(y.size(), reference.size());
        // Keeps the largest difference and checks it once, which gives one message for a block
        // size instead of thousands. The limit of 1e-5 is 100 dB below full scale.
        float worst = 0.0f;
        for (size_t i = 0; i < y.size(); ++i)
            worst = std::max(worst, std::fabs(y[i] - reference[i]));
        EXPECT_LT(worst, 1e-5f) << "beyond float rounding";
    }
}

TEST_F(Render, FilesCutShortOrPaddedAreRenderedAsTheyAre)
{
    const Signal signal = makeSignal(Kind::Pcm16, 2, 4410);
    // 5 s declared, 0.1 s there.
    const std::string cut =
        put("cut.wav", riff({chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 2))), chunk("data", signal.data, 5 * 44100 * 4)}));
    // The header promises 5 * 44100 * 4 = 882000 bytes, and 4410 * 4 = 17640 follow. The run still
    // succeeds: a short file is worth a warning, not a refusal.
    ASSERT_EQ(run({cut, pathOf("cut-out.wav"), "--patch", vt_test::halfLevelPatchPath()}), 0) << err.str();
    EXPECT_EQ(err.str(), "vt-render: warning: '" + cut +
                             "' ends after 0.10 s of the 5.00 s its header declares; the render has the length it "
                             "holds\n");
    EXPECT_EQ(WavFile(pathOf("cut-out.wav"), 2, 0).numFrames(), 4410);

    // An unfinished recording: sizes left at their largest, its audio to the end.
    const std::string unfinished =
        put("unfinished.wav", "RIFF\xFF\xFF\xFF\xFFWAVE" + chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 2))) +
                                  chunk("data", signal.data, 0xFFFFFFFFu));
    // The declared length is the largest 32-bit number: 4294967295 bytes at 4 bytes a frame and
    // 44100 frames a second make the 24347.89 s of the message.
    ASSERT_EQ(run({unfinished, pathOf("unfinished-out.wav"), "--patch", vt_test::halfLevelPatchPath()}), 0)
        << err.str();
    EXPECT_EQ(err.str(), "vt-render: warning: '" + unfinished +
                             "' ends after 0.10 s of the 24347.89 s its header declares; the render has the length "
                             "it holds\n");
    EXPECT_EQ(WavFile(pathOf("unfinished-out.wav"), 2, 0).numFrames(), 4410);

    // A chunk of odd length, with its pad byte, before the data.
    const std::string padded = put("padded.wav", riff({chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 2))),
                                                       chunk("LIST", "INFOabc") + Bytes(1, '\0'),
                                                       chunk("data", signal.data)}));
    // "INFOabc" has 7 bytes, so one pad byte follows to bring the next chunk to an even offset. A
    // reader that moved on by 7 would take the pad for the start of the next chunk and miss the
    // data.
    ASSERT_EQ(run({padded, pathOf("padded-out.wav"), "--patch", vt_test::halfLevelPatchPath()}), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(WavFile(pathOf("padded-out.wav"), 2, 0).numFrames(), 4410);
}

// An offline bounce by default: a waveshaper's curve is made before the
// first sample it shapes, in every run alike.
TEST_F(Render, RendersAreOfflineByDefaultAndTheSameEveryTime)
{
    // The left input goes through the shaper to an output of the host. The curve is a formula in
    // the module's plug, so it has to be worked out before it can shape anything.
    const std::string patch =
        patchOf("shaper.xml",
                R"xml(<Module Type="ZV Waveshaper2B" Id="10"><Plugs><Plug Idx="0" Default="5 * sin(x/PI)"/></Plugs></Module>)xml",
                R"(<Line From="4" FromPin="0" To="10" ToPin="1"/><Line From="10" FromPin="2" To="4" ToPin="2"/>)");
    const std::vector<float> sine = stereoOf(vt_test::tone(48000, 441, -6, 1.0));
    const std::string in = write("sine.wav", sine, 2, 48000);
    std::vector<float> first;
    for (int render = 0; render < 3; ++render)
    {
        SCOPED_TRACE(render);
        // Each render overwrites the same file; the first one's samples are kept and the later two
        // must equal them exactly.
        ASSERT_EQ(run({in, pathOf("shaped.wav"), "--patch", patch}), 0) << err.str();
        const std::vector<float> shaped = WavFile(pathOf("shaped.wav"), 2, 0).samples();
        if (render == 0)
        {
            first = shaped;
            // Shaped from the first sample on.
            for (size_t f = 1; f < 100; ++f)
                ASSERT_NE(first[f], 0.0f) << f;
        }
        else
            EXPECT_TRUE(shaped == first);
    }
    // In real-time mode the test asks for success alone and does not compare the samples with the
    // offline ones.
    EXPECT_EQ(run({in, pathOf("shaped.wav"), "--patch", patch, "--realtime"}), 0) << err.str();
}

// The player is given a file in a folder that does not exist. The render goes on and returns 0,
// and the module's complaint reaches standard error as a warning with the module's name in front.
TEST_F(Render, WhatAModuleReportsIsAWarningThatNamesIt)
{
    const std::string missing = pathOf("gone/tone.wav");
    const std::string patch = patchOf(
        "player.xml", R"(<Module Type="Wave Player" Id="11"><Plugs><Plug Idx="4" Default=")" + missing + R"("/></Plugs></Module>)",
        R"(<Line From="11" FromPin="2" To="4" ToPin="2"/>)");
    ASSERT_EQ(run({input(4410), pathOf("played.wav"), "--patch", patch}), 0) << err.str();
    const std::string said = err.str();
    EXPECT_EQ(said.rfind("vt-render: warning: the patch's module 'Wave Player' reports: Can't open: " + missing, 0), 0u)
        << said;
    // Counting line feeds shows that the message came a single time and that no other warning
    // stood beside it.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "once\n" << said;
}

// Ctrl-C or SIGTERM in the middle of a render: the process ends as the
// signal ends it, and its temporary output goes with it.
TEST_F(Render, AnInterruptedRenderLeavesNothingBehind)
{
    // Ten minutes rendered a sample at a time: far longer than the test waits.
    const std::string in = write("long.wav", std::vector<float>(10 * 60 * 8000, 0.0f), 1, 8000, wav::SampleKind::Pcm16);
    // Listed after the input is written and before the tool starts, so whatever is extra
    // afterwards was left by the tool.
    const std::vector<std::string> here = filesHere();
    for (const int signalNumber : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signalNumber));
        // Needs a process of its own, since the signal would otherwise end the test program.
        vt_test::StartedTool render(VT_RENDER_EXECUTABLE, {in, pathOf("long-out.wav"), "--block", "1"});
        ASSERT_TRUE(render.started());
        // Until the temporary file has audio in it.
        bool rendering = false;
        // Looks about every millisecond, for at least a minute before giving up. More than 4096
        // bytes in the .partial file means that audio follows the header, so the signal arrives in
        // the middle of the writing.
        for (int wait = 0; wait < 60000 && !rendering; ++wait)
        {
            for (const auto& p : vt_test::filesIn(folder_.path()))
                rendering |= p.extension() == ".partial" && fs::file_size(p) > 4096;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(rendering);
        render.signal(signalNumber);
        // This is the raw wait status. It must say that the process was ended by the signal, which
        // is what a shell or script sees, and not that it exited with some code of its own.
        const int status = render.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        // Neither the .partial file nor the final output may remain. The second signal then starts
        // from the same folder as the first.
        EXPECT_EQ(filesHere(), here);
    }
}

TEST_F(Render, RefusalsAreOneLineSayWhyAndLeaveNothingBehind)
{
    const std::string in = input(100);
    const Bytes original = read(in);
    const std::string target = pathOf("never.wav");
    const std::string text = put("text.wav", "not a wave");
    // The literal is split after \x20 because the A of AIFF is a hexadecimal digit and would be
    // drawn into the escape. The length of 16 keeps the zero bytes of the size field.
    const std::string aiff = put("song.aiff", Bytes("FORM\0\0\0\x20" "AIFFCOMM", 16));
    const std::string fast = put("fast.wav", riff({chunk("fmt ", fmtBody([] { Format f; f.rate = 4000000000u; return f; }())),
                                                   chunk("data", Bytes(64, 'x'))}));
    // Both links give the input a second name. Comparing paths as text would not notice, and
    // writing through them would destroy the input.
    fs::create_symlink(in, pathOf("soft.wav"));
    fs::create_hard_link(in, pathOf("hard.wav"));
    fs::create_directory(pathOf("dir.wav"));
    // Opening a pipe for writing normally waits for a reader, so the refusal has to come from the
    // kind of file before it is opened, or the test would hang.
    ASSERT_EQ(::mkfifo(pathOf("pipe.wav").c_str(), 0600), 0);
    std::string unknownModule = vt_test::halfLevelPatch();
    // Placed before an existing module of an otherwise good patch, so the unknown module is its
    // one defect. If the marker text were not found, insert would throw and fail the test.
    unknownModule.insert(unknownModule.find("<Module Type=\"Level Adj\" Id=\"5\">"), "<Module Type=\"ZV Peek\" Id=\"9\"/>");
    const std::string unknownModulePatch = put("peek.xml", unknownModule);
    // 50000 elements opened and not closed. A parser that calls itself for each level could run
    // out of stack, so the depth limit has to act during parsing.
    std::string deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    const std::string deepPatch = put("deep.xml", deep);
    const std::string broken = userPreset("Broken.xmlpreset", "this is no preset");
    // Ten frames of real audio, in spite of the name. The files made from it are refused for their
    // header, not for being empty.
    const Bytes noFrames = makeSignal(Kind::Pcm16, 2, 10).data;
    const auto header = [&](const std::string& name, const Format& f) {
        return put(name, riff({chunk("fmt ", fmtBody(f)), chunk("data", noFrames)}));
    };
    // Two channels of 16 bits need 4 bytes a frame, and the header says 3. The two files after it
    // are likewise good except for the fields changed.
    const std::string misaligned = header("misaligned.wav", [] { Format f = formatOf(Kind::Pcm16, 2); f.blockAlign = 3; return f; }());
    const std::string twelveBits = header("twelve.wav", [] { Format f = formatOf(Kind::Pcm16, 2); f.bits = 12; return f; }());
    const std::string noChannels = header("none.wav", [] { Format f = formatOf(Kind::Pcm16, 2); f.channels = 0; f.blockAlign = 0; return f; }());
    // Taken once the bad inputs, links and patches are in place, so it is the state that each
    // refused run must leave as it was.
    const std::vector<std::string> here = filesHere();

    // Each row gives a part of the message to look for, not the whole, so paths and hints around
    // it may vary. The output named never.wav is expected to stay absent in the rows that use it.
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"missing input", {pathOf("missing.wav"), target}, "cannot read '" + pathOf("missing.wav") + "': No such file"},
        {"not a WAV file", {text, target}, "it is not a WAV file (RIFF/WAVE"},
        {"an AIFF file", {aiff, target}, "it is an AIFF file, not a WAV file"},
        {"a rate no converter makes", {fast, target}, "sample rate is not supported"},
        // The readers' own text, then what is wrong.
        {"a block alignment that does not fit", {misaligned, target},
         "cannot read '" + misaligned + "': " + wav::kErrorConvertTo16Bit +
             " Its header gives a frame of 3 bytes, where 2 channels of 16 bits take 4."},
        {"12 bits", {twelveBits, target},
         std::string(wav::kErrorConvertTo16Bit) + " Its samples are PCM of 12 bits; PCM is read at 8, 16, 24 or 32 bits."},
        {"no channels", {noChannels, target},
         std::string(wav::kErrorConvertTo16Bit) + " Its header gives 0 channels; 1 to 64 are read."},
        {"the output is the input", {in, in}, "cannot write '" + in + "': it is the input file"},
        {"the output is a link to the input", {in, pathOf("soft.wav")}, "it is the input file"},
        {"the output is another name of the input", {in, pathOf("hard.wav")}, "it is the input file"},
        {"the output is a directory", {in, pathOf("dir.wav")}, "it is a directory; only a regular file is written"},
        {"the output is a pipe", {in, pathOf("pipe.wav")}, "it is a pipe; only a regular file is written"},
        {"the output is a device", {in, "/dev/null"}, "cannot write '/dev/null': it is a device"},
        {"the output's folder is missing", {in, pathOf("none/out.wav")}, "No such file or directory"},
        {"unknown parameter", {in, target, "--param", "Volume=1"},
         "the plug-in has no parameter 'Volume' (vt-render --list-params lists them)"},
        {"a parameter by the wrong case", {in, target, "--param", "ceiling=-1"}, "did you mean 'CEILING'?"},
        {"bad value", {in, target, "--param", "CEILING=loud"}, "parameter 'CEILING': 'loud' is not a number"},
        {"value outside the range", {in, target, "--param", "CEILING=3"}, "parameter 'CEILING': '3' is outside -12 to 0 dB"},
        {"no such item", {in, target, "--param", "TPL=maybe"}, "'maybe' is none of OFF, ON"},
        {"not a switch position", {in, target, "--param", "ADC=2"}, "'2' is none of"},
        {"unknown preset", {in, target, "--preset", "Loudest Ever"},
         "no preset 'Loudest Ever' (vt-render --list-presets lists them)"},
        // A file in the user folder that is no preset is not in the list.
        {"a user preset that is no preset", {in, target, "--preset", "Broken"}, "no preset 'Broken'"},
        {"a preset file that is no preset", {in, target, "--preset", broken},
         "preset file '" + broken + "' is not a preset"},
        {"a preset file that is missing", {in, target, "--preset", pathOf("gone.xmlpreset")},
         "cannot read preset file '" + pathOf("gone.xmlpreset") + "': No such file or directory"},
        {"no factory preset of the name", {in, target, "--preset", "factory:Broken"}, "no factory preset 'Broken'"},
        {"bad width", {in, target, "--bits", "12"}, "--bits '12'"},
        {"bad block", {in, target, "--block", "0"}, "block size '0'"},
        {"missing patch", {in, target, "--patch", pathOf("none.xml")}, "cannot read patch file"},
        {"a patch with an unknown module", {in, target, "--patch", unknownModulePatch},
         "the patch '" + unknownModulePatch +
             "' builds no playable graph: the patch names a module this plug-in does not have: 'ZV Peek'"},
        {"a patch nested too deep", {in, target, "--patch", deepPatch},
         "the patch '" + deepPatch + "' builds no playable graph: the patch nests its elements deeper than 256 levels"},
        {"unknown option", {in, target, "--fast"}, "unknown option --fast (vt-render --help lists the options)"},
        {"no output named", {in}, "usage: vt-render"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Refusals return 1 throughout, a wrong option or a missing output name included.
        EXPECT_EQ(run(c.args), 1);
        const std::string said = err.str();
        EXPECT_EQ(said.rfind("vt-render: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // One line feed means one line: a refusal does not trail the usage text or a second error
        // behind it.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(filesHere(), here) << "nothing written, nothing replaced";
        // Matters most for the rows where the output is the input or a link to it, since opening
        // the target for writing would already have emptied it.
        EXPECT_TRUE(read(in) == original);
    }
    // The listing compares names alone, so a regular file put in place of the pipe or the link
    // would have passed it. Their kinds are checked here for that reason.
    EXPECT_TRUE(fs::is_fifo(pathOf("pipe.wav")));
    EXPECT_TRUE(fs::is_symlink(pathOf("soft.wav")));
}

TEST_F(Render, HelpAndTheListsOfPresetsAndParameters)
{
    ASSERT_EQ(run({"--help"}), 0) << err.str();
    for (const char* says : {"usage: vt-render IN.wav OUT.wav", "--list-presets", "--list-params", "latency",
                             "--realtime", "--bits 8|16|24|32|32f|64f", "--no-dither", "TPDF", "bit for bit",
                             "Ctrl-C or SIGTERM"})
        EXPECT_NE(out.str().find(says), std::string::npos) << says << "\n" << out.str();

    const std::string mine = userPreset("My Master.xmlpreset", "<Preset name=\"My Master\"/>");
    ASSERT_EQ(run({"--list-presets"}), 0) << err.str();
    EXPECT_TRUE(std::regex_search(out.str(), std::regex("\nFull Reset +factory\n"))) << out.str();
    // The path goes into a regular expression, so its dots are escaped first; otherwise each would
    // match any character.
    EXPECT_TRUE(std::regex_search(out.str(), std::regex("\nMy Master +user: " + std::regex_replace(mine, std::regex("[.]"), "\\.") + "\n")))
        << out.str();

    ASSERT_EQ(run({"--list-params"}), 0) << err.str();
    // These are patterns: the plus belongs to the space before it and stands for the column's
    // padding. "CEILING +-12" means spaces and then -12, not a plus sign.
    for (const char* line : {"LOUDNESS +0 to 30 dB\n", "CEILING +-12 to 0 dB\n", "RELEASE +1 to 1000 ms\n",
                             "TPL +OFF, ON\n", "LUFS +I, M, S\n"})
        EXPECT_TRUE(std::regex_search(out.str(), std::regex(line))) << line << "\n" << out.str();
}

TEST_F(Render, APresetNamedLikeAFactoryOneSaysWhichOneItTookAndTheOtherCanBeNamed)
{
    const std::string in = input(2000);
    const std::string target = pathOf("out.wav");
    // Has the same name as a factory preset, which makes the plain name ambiguous for the runs
    // below.
    const std::string mine = userPreset("Full Reset.xmlpreset", "<Preset name=\"Full Reset\"/>");

    // The plain name takes the factory preset, and the output tells how to reach the user's one.
    ASSERT_EQ(run({in, target, "--preset", "Full Reset"}), 0) << err.str();
    EXPECT_NE(out.str().find("preset: Full Reset (factory)\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("the user preset of that name (" + mine + ") is taken with --preset \"user:Full Reset\""),
              std::string::npos)
        << out.str();

    // The prefix chooses the other side, and the hint is now turned round to name the factory
    // preset.
    ASSERT_EQ(run({in, target, "--preset", "user:Full Reset"}), 0) << err.str();
    EXPECT_NE(out.str().find("preset: Full Reset (" + mine + ")\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("the factory preset of that name is taken with --preset \"factory:Full Reset\""),
              std::string::npos)
        << out.str();

    // A path needs no prefix, as it points at one file. The report then gives the preset's name
    // together with that path.
    ASSERT_EQ(run({in, target, "--preset", mine}), 0) << err.str();
    EXPECT_NE(out.str().find("preset: Full Reset (" + mine + ")\n"), std::string::npos) << out.str();
}

TEST_F(Render, ProgressShowsOnATerminalForFilesOfSomeLength)
{
    // Six seconds and two seconds of silence, one on either side of the length from which progress
    // is shown. The test fixes the limit no closer than that.
    const std::string longer = write("long.wav", std::vector<float>(2 * 6 * 44100, 0.0f), 2, 44100);
    const std::string shorter = write("short.wav", std::vector<float>(2 * 2 * 44100, 0.0f), 2, 44100);
    const std::string patch = vt_test::halfLevelPatchPath();
    ASSERT_EQ(run({longer, pathOf("o.wav"), "--patch", patch}, true), 0);
    // The last state of the bar has its 20 marks filled. Each update starts with a carriage return
    // and so draws over the one before.
    EXPECT_NE(err.str().find("\rrendering [####################] 100%"), std::string::npos) << err.str();
    // Ending on a carriage return, without a line feed, leaves the cursor at the start of the
    // bar's own line.
    EXPECT_EQ(err.str().back(), '\r') << "the bar gives way to the table";
    ASSERT_EQ(run({longer, pathOf("o.wav"), "--patch", patch}, false), 0);
    EXPECT_EQ(err.str(), "") << "not a terminal";
    ASSERT_EQ(run({shorter, pathOf("o.wav"), "--patch", patch}, true), 0);
    EXPECT_EQ(err.str(), "") << "too short to wait for";
}
} // namespace
