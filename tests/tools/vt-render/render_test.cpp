// The renderer end to end: files through the plug-in's processor with a
// half-level patch, and the refusals that leave no output file behind.
#include "tools/vt-render/render_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/wav/wav_file.h"
#include "render_files.h"
#include "support/fixture_patches.h"

namespace
{
using namespace wavtest;

class Render : public WavFiles
{
protected:
    static std::string halfLevel() { return vt_test::halfLevelPatchPath(); }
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
    const std::string patch = halfLevel();
    ASSERT_EQ(run({in, target, "--block", "100", "--patch", patch}), 0) << err.str();
    EXPECT_NE(out.str().find("latency: 0 samples"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("x real time"), std::string::npos) << out.str();
    // The renderer's own measurement of the output: the left channel peaks
    // at 999/2048, so no lower than -12.3 dB and not far above.
    const auto said = out.str().find("output true peak: ");
    ASSERT_NE(said, std::string::npos) << out.str();
    const double peak = std::stod(out.str().substr(said + 18));
    EXPECT_GT(peak, 20 * std::log10(999.0 / 2048) - 0.01);
    EXPECT_LT(peak, 20 * std::log10(999.0 / 2048) + 0.5);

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

    ASSERT_EQ(run({in, target, "--bits", "32f", "--offline", "--patch", patch}), 0) << err.str();
    EXPECT_EQ(read(target).substr(38, 4), "fact");
}

TEST_F(Render, AMonoFileRendersInMono)
{
    const Signal signal = makeSignal(Kind::Pcm16, 1, 600);
    const std::string in = put("mono.wav", wavOf(Kind::Pcm16, 1, signal));
    const std::string target = pathOf("mono-out.wav");
    ASSERT_EQ(run({in, target, "--patch", halfLevel()}), 0) << err.str();
    const WavFile result(target, 1, 0);
    ASSERT_EQ(result.numFrames(), 600);
    for (int f = 0; f < 600; ++f)
        ASSERT_NEAR(result.samples()[static_cast<size_t>(f)], signal.frames[static_cast<size_t>(f)][0] / 2, 1.0f / 32768)
            << f;
}

TEST_F(Render, HostParametersTakeTheirUnitsOrTextsAndPresetsTheirNames)
{
    const std::string in = input(300);
    const std::string target = pathOf("out.wav");
    EXPECT_EQ(run({in, target, "--param", "CEILING=-1", "--param", "TPL=ON", "--param", "Bypass=off", "--param",
                   "LUFS=s", "--preset", "Full Reset"}),
              0)
        << err.str();
    EXPECT_TRUE(std::filesystem::exists(target));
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
        {"not a WAV file", {text, target}, "it is not a WAV file"},
        {"unknown parameter", {in, target, "--param", "Volume=1"}, "no parameter 'Volume'"},
        {"bad value", {in, target, "--param", "CEILING=loud"}, "'loud' is not a number"},
        {"value outside the range", {in, target, "--param", "CEILING=3"}, "3 is outside -12 to 0"},
        {"no such item", {in, target, "--param", "TPL=maybe"}, "'maybe' is none of OFF, ON"},
        {"not a switch position", {in, target, "--param", "ADC=2"}, "'2' is not ON or OFF"},
        {"unknown preset", {in, target, "--preset", "Loudest Ever"}, "no preset 'Loudest Ever'"},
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
