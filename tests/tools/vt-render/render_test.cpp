// The renderer end to end: an extensible 24-bit file through the embedded
// patch, and the refusals that leave no output file behind.
#include "tools/vt-render/render_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/wav/wav_file.h"
#include "render_files.h"

namespace
{
using namespace wavtest;

class Render : public WavFiles
{
protected:
    int run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        return vt_render::runRender(args, out, err, false);
    }
    std::string input(int frames) { return put("in.wav", render_test::extensible24(frames, 44100)); }
    std::ostringstream out, err;
};

TEST_F(Render, AnExtensible24BitFileComesOutAtHalfLevelInItsOwnFormat)
{
    const std::string in = input(1000);
    const std::string target = pathOf("out.wav");
    ASSERT_EQ(run({in, target, "--block", "100"}), 0) << err.str();
    EXPECT_NE(out.str().find("latency: 0 samples"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("x real time"), std::string::npos) << out.str();

    const WavFile result(target, 2, 0);
    ASSERT_EQ(result.numFrames(), 1000);
    EXPECT_EQ(result.sampleRate(), 44100.0);
    const Bytes file = read(target);
    EXPECT_EQ(file.substr(34, 2), Bytes("\x18\x00", 2)) << "24 bits, as the input";
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_NEAR(result.samples()[static_cast<size_t>(i)], i / 2048.0f, 1.0f / 8388608) << i;
        ASSERT_NEAR(result.samples()[1000 + static_cast<size_t>(i)], -i / 4096.0f, 1.0f / 8388608) << i;
    }

    ASSERT_EQ(run({in, target, "--bits", "32f", "--offline"}), 0) << err.str();
    EXPECT_EQ(read(target).substr(38, 4), "fact");
}

TEST_F(Render, TheGainParameterSetsTheLevelInVolts)
{
    const std::string in = input(500);
    const std::string target = pathOf("out.wav");
    const struct
    {
        const char* gain;
        float level;
    } cases[] = {{"10", 1.0f}, {"5", 0.5f}, {"2.5", 0.25f}, {"0", 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain);
        ASSERT_EQ(run({in, target, "--param", std::string("Gain=") + c.gain, "--bits", "32f"}), 0) << err.str();
        const WavFile result(target, 2, 0);
        ASSERT_EQ(result.numFrames(), 500);
        // From the first sample on: the value is set before the first block.
        for (int i = 0; i < 500; ++i)
            ASSERT_FLOAT_EQ(result.samples()[static_cast<size_t>(i)], c.level * (i / 1024.0f)) << i;
    }
}

TEST_F(Render, RefusalsAreOneLineAndLeaveNoOutput)
{
    const std::string in = input(100);
    const std::string target = pathOf("never.wav");
    const std::string text = put("text.wav", "not a wave");
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"missing input", {pathOf("missing.wav"), target}, "cannot read"},
        {"not a WAV file", {text, target}, "Input stream is not a RIFF file"},
        {"unknown parameter", {in, target, "--param", "Volume=1"}, "no parameter 'Volume'"},
        {"bad value", {in, target, "--param", "Gain=loud"}, "'loud' is not a number"},
        {"bad width", {in, target, "--bits", "12"}, "--bits '12'"},
        {"bad block", {in, target, "--block", "0"}, "block size '0'"},
        {"missing patch", {in, target, "--patch", pathOf("none.xml")}, "cannot read patch file"},
        {"no output named", {in}, "usage: vt-render"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), 1);
        const std::string said = err.str();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_FALSE(std::filesystem::exists(target + ".partial"));
    }
}
} // namespace
