// The built plug-in as a DAW sees it: its VST3 binary through vt-host renders
// what vt-render renders with the same settings, reports the latency an
// impulse measures, and restores its state; its LV2 bundle's manifest lists
// the plug-in with its host parameters.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "sdk/wav/wav_file.h"
#include "tools/audio/latency.h"
#include "tools/audio/test_signals.h"
#include "tools/audio/wav_stream.h"
#include "tools/test_support/tool_process.h"

namespace
{
using vt_test::ToolRun;

// Runs the two tools as separate processes over files in one temporary folder. GoogleTest builds a
// new fixture for each test, so no test sees another's files; within a test the names are shared,
// and a later run overwrites an earlier one's output.
class BuiltPlugin : public testing::Test
{
protected:
    // Two seconds of the pink-noise mix: loud enough to be worked on.
    std::string input()
    {
        vt_render::TestSignal s = vt_render::pinkTremolo();
        // Seconds times channels times rate: at 48000 Hz that would be 192000 samples.
        s.samples.resize(2 * 2 * static_cast<size_t>(s.sampleRate));
        const std::string path = folder.file("in.wav");
        vt_render::writeTestSignal(path, s);
        return path;
    }
    ToolRun host(const std::string& in, const std::string& out, std::vector<std::string> more = {})
    {
        // The plug-in's path goes first, then input and output, then the options. As render
        // appends its options in the same way, one settings list can be handed to both tools.
        std::vector<std::string> args = {VT_PLUGIN_VST3, in, out};
        args.insert(args.end(), more.begin(), more.end());
        return vt_test::runTool(VT_HOST_EXECUTABLE, args);
    }
    ToolRun render(const std::string& in, const std::string& out, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), more.begin(), more.end());
        return vt_test::runTool(VT_RENDER_EXECUTABLE, args);
    }
    static int latencyOf(const ToolRun& run)
    {
        std::smatch m;
        // Both tools are read by the same pattern. A run that prints no such line gives -1, so
        // that a missing report is not mistaken for a latency of 0.
        return std::regex_search(run.out, m, std::regex("latency: (\\d+) samples")) ? std::stoi(m[1]) : -1;
    }
    vt_test::TemporaryFolder folder;
};

// Gives both tools the same input and settings, then compares their files sample by sample with no
// tolerance, reading the host's file later by the latency it reported.
TEST_F(BuiltPlugin, RendersBitForBitAsTheRendererWithTheSameLatency)
{
    const std::string in = input();
    const struct
    {
        const char* name;
        std::vector<std::string> settings;
    } cases[] = {
        {"the defaults", {}},
        {"values by host name in their own units", {"--param", "CEILING=-3", "--param", "LOUDNESS=6", "--param", "TPL=ON"}},
        {"uneven blocks", {"--block", "100"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string byHost = folder.file("host.wav"), byRenderer = folder.file("render.wav");
        const ToolRun hosted = host(in, byHost, c.settings);
        // Stops the test at a failed run: the file names are the same for every case, so going on
        // could compare the output of an earlier one.
        ASSERT_EQ(hosted.exitCode, 0) << hosted.err;
        const ToolRun rendered = render(in, byRenderer, c.settings);
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        const int latency = latencyOf(hosted);
        // Needed beside the comparison below, because two runs that both lack the line would give
        // -1 each and count as equal.
        EXPECT_GT(latency, 0) << hosted.out;
        EXPECT_EQ(latency, latencyOf(rendered)) << hosted.out << rendered.out;
        // The host plays the output late by the latency; the renderer's
        // bounce has it taken off. Past that they are the same samples.
        const WavFile played(byHost, 2, 0), bounced(byRenderer, 2, 0);
        // The loop indexes both buffers with one frame count, so the lengths must agree before it
        // starts.
        ASSERT_EQ(played.numFrames(), bounced.numFrames());
        const size_t frames = static_cast<size_t>(played.numFrames()), shift = static_cast<size_t>(latency);
        // This c is the channel and hides the case of the same name. Samples lie channel after
        // channel, so frame i of channel c is at c * frames + i. With 10 frames and a latency of
        // 3, played frame 3 is held against bounced frame 0, and played frame 9 against bounced
        // frame 6; the last 3 bounced frames have no partner.
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i + shift < frames; ++i)
                ASSERT_EQ(played.samples()[c * frames + i + shift], bounced.samples()[c * frames + i]) << c << " " << i;
    }
}

// A host's bounce keeps the session's format, as the renderer's does.
TEST_F(BuiltPlugin, WritesTheInputsFormat)
{
    const vt_render::TestSignal s = vt_render::pinkTremolo();
    const int64_t frames = 4800;
    // In a WAV header tag 1 means integer PCM and 3 means IEEE float. The bit count alone could
    // not tell Pcm32 from Float32, as both have 32, so both fields are checked.
    const struct
    {
        wav::SampleKind kind;
        int formatTag;
        int bitsPerSample;
    } cases[] = {{wav::SampleKind::Pcm8, 1, 8},    {wav::SampleKind::Pcm16, 1, 16},  {wav::SampleKind::Pcm24, 1, 24},
                 {wav::SampleKind::Pcm32, 1, 32},  {wav::SampleKind::Float32, 3, 32}, {wav::SampleKind::Float64, 3, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bitsPerSample);
        const std::string in = folder.file("in.wav"), out = folder.file("out.wav");
        {
            // The inner block finishes and destroys the writer before vt-host opens the file, so
            // the host finds a complete input.
            vt_render::WavStreamWriter writer(in, 2, static_cast<uint32_t>(s.sampleRate), c.kind, frames, false);
            writer.write(s.samples.data(), static_cast<int>(frames));
            writer.finish();
        }
        const ToolRun run = host(in, out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string file = vt_test::fileText(out);
        // The canonical WAV header takes 44 bytes; a longer file is sure to have the two bytes
        // read below.
        ASSERT_GT(file.size(), 44u);
        // With the format chunk first in the file, the format tag is at offset 20 and the bits per
        // sample at 34. Both are little-endian 16-bit numbers, and as the expected values go no
        // higher than 64, the low byte is enough. The cast keeps a signed char from turning
        // negative.
        EXPECT_EQ(static_cast<unsigned char>(file[20]), c.formatTag);
        EXPECT_EQ(static_cast<unsigned char>(file[34]), c.bitsPerSample);
    }
}

TEST_F(BuiltPlugin, ValuesAreReadAsTheRendererReadsThem)
{
    const std::string in = input(), out = folder.file("out.wav");
    // Three looser spellings are taken: a number with its unit, a choice in lower case and a
    // single letter for LUFS. The first two are then looked for in the output in their full form,
    // "-3.0 dB" and "ON".
    const ToolRun run = host(in, out, {"--param", "CEILING=-3 dB", "--param", "TPL=on", "--param", "LUFS=s"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("CEILING: -3.0 dB\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TPL: ON\n"), std::string::npos) << run.out;
    const struct
    {
        std::vector<std::string> settings;
        const char* says;
    } refusals[] = {
        {{"--param", "CEILING=3"}, "parameter 'CEILING': '3' is outside -12 to 0 dB"},
        {{"--param", "CLIP <--> LIMIT=120"}, "parameter 'CLIP <--> LIMIT': '120' is outside 0 to 100"},
        {{"--param", "TPL=maybe"}, "parameter 'TPL': 'maybe' is none of OFF, ON"},
        {{"--param", "Volume=1"}, "the plug-in has no parameter 'Volume' (it has "},
        {{"--param", "LOUDNESS=1"}, ""},
    };
    for (const auto& r : refusals)
    {
        // Element 0 is "--param", so element 1, the NAME=VALUE text, is what tells the cases
        // apart.
        SCOPED_TRACE(r.settings[1]);
        const ToolRun refused = host(in, out, r.settings);
        // An empty text marks a setting that must be accepted: LOUDNESS=1 has to run and exit with
        // 0, while the others have to exit with 1 and give their reason.
        if (*r.says == '\0')
        {
            EXPECT_EQ(refused.exitCode, 0) << refused.err;
            continue;
        }
        EXPECT_EQ(refused.exitCode, 1);
        // Searched for rather than compared whole, since the tool may print more around it: the
        // text expected for Volume breaks off where the list of parameters begins.
        EXPECT_NE(refused.err.find(r.says), std::string::npos) << refused.err;
    }
}

TEST_F(BuiltPlugin, ReportsTheLatencyAnImpulseMeasures)
{
    const std::string in = folder.file("impulse.wav"), out = folder.file("out.wav");
    vt_render::writeTestSignal(in, vt_render::impulse(0.5));
    const ToolRun run = host(in, out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // vt-host leaves the delay in its output, so the distance between the impulse in the two files
    // is the latency itself, found without relying on the number the plug-in reports.
    EXPECT_EQ(latencyOf(run), vt_measure::fileLatency(in, out)) << run.out;
}

TEST_F(BuiltPlugin, ItsSavedStateRestoresTheSameSound)
{
    const std::string in = input();
    const std::string first = folder.file("first.wav"), again = folder.file("again.wav");
    const std::string state = folder.file("state"), stateAgain = folder.file("state-again");
    ASSERT_EQ(host(in, first, {"--param", "CEILING=-6", "--param", "LOUDNESS=9", "--state-out", state}).exitCode, 0);
    // This run gets no --param, so the ceiling and loudness of the first run can reach it only
    // through the state file.
    ASSERT_EQ(host(in, again, {"--state-in", state, "--state-out", stateAgain}).exitCode, 0);

    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole WAV files as EXPECT_EQ
    // would.
    EXPECT_TRUE(vt_test::fileText(first) == vt_test::fileText(again));
    // Loading a state and saving it again must give the same bytes, so nothing is lost or altered
    // on the way through the plug-in.
    EXPECT_EQ(vt_test::fileText(state), vt_test::fileText(stateAgain));

    // The input WAV serves as the damaged state: a readable file that holds no state. Only the
    // exit code is checked, not the sound.
    const ToolRun garbage = host(in, again, {"--state-in", in});
    EXPECT_EQ(garbage.exitCode, 0) << "a damaged state leaves the plug-in playing: " << garbage.err;
}

// lv2info and lv2ls read the bundle as any LV2 host does.
ToolRun lv2(const char* tool, std::vector<std::string> args)
{
    // Run through env, the variable is set for this one child process, and the tool then searches
    // the folder that holds the built bundle instead of the system's usual places. The finished
    // command reads: env LV2_PATH=folder lv2info uri.
    args.insert(args.begin(), {"LV2_PATH=" + std::filesystem::path(VT_PLUGIN_LV2).parent_path().string(), tool});
    return vt_test::runTool("env", args);
}

TEST(BuiltLv2Bundle, ItsManifestListsThePluginWithItsThirteenParameters)
{
    const ToolRun listed = lv2("lv2ls", {});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // regex_match has to cover the whole output and the pattern cannot cross a line break, so
    // exactly one plug-in may be listed.
    ASSERT_TRUE(std::regex_match(listed.out, std::regex("https://[^\\s]+\n"))) << listed.out;
    // Drops the line break, leaving the bare URI to pass to lv2info.
    const std::string uri = listed.out.substr(0, listed.out.size() - 1);

    const ToolRun info = lv2("lv2info", {uri});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* line : {"Name:              Volumetra\n", "Author:            Qel Audio\n", "Has latency:       yes",
                             "/Volumetra.lv2/dsp.ttl\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    // The vendor's contact from the factory description, as a mail address.
    std::smatch email;
    // The address is read from the factory description instead of being repeated here, so a change
    // there needs none in this test. The match points into this string, which therefore has to be
    // a named variable.
    const std::string factory = vt_test::fileText(VT_FACTORY_DESCRIPTION);
    ASSERT_TRUE(std::regex_search(factory, email, std::regex("<Vendor [^>]*Email=\"([^\"]+)\"")));
    EXPECT_NE(info.out.find("Author Email:      mailto:" + email[1].str() + "\n"), std::string::npos) << info.out;
    // The one preset selects the one program, which changes nothing: it says so.
    EXPECT_NE(info.out.find("Presets: \n\t         Current settings\n\n"), std::string::npos) << info.out;

    // lv2info does not print parameters: they are in the description it read,
    // each an lv2:Parameter named after its id and both writable and readable.
    const std::string description = vt_test::fileText(VT_PLUGIN_LV2 "/dsp.ttl");
    // Group 1 is the symbol, such as p0, and group 2 the label a user sees. The loose white space
    // lets the declaration run over several lines.
    const std::regex parameter("plug:(p\\d+)\\s+a lv2:Parameter ;\\s+rdfs:label \"([^\"]*)\"");
    // As sets, the two ignore the order in which the parameters are declared; the order is checked
    // by the text built below.
    std::set<std::string> symbols, names;
    for (auto it = std::sregex_iterator(description.begin(), description.end(), parameter); it != std::sregex_iterator();
         ++it)
    {
        symbols.insert((*it)[1]);
        names.insert((*it)[2]);
    }
    std::set<std::string> expected;
    std::string list;
    for (int i = 0; i < 13; ++i)
    {
        expected.insert("p" + std::to_string(i));
        // The separator goes before every entry but the first, giving "plug:p0 ,", then "plug:p1
        // ," and so on, each on a line indented by two tabs.
        list += std::string(i ? " ,\n" : "") + "\t\tplug:p" + std::to_string(i);
    }
    EXPECT_EQ(symbols, expected);
    EXPECT_EQ(names, (std::set<std::string>{"LOUDNESS", "CEILING", "CLIP <--> LIMIT", "HARDNESS", "RELEASE", "CONTOUR",
                                            "TPL", "AI", "ADC", "Unity", "Bypass", "RESET", "LUFS"}));
    // The " ;" must follow p12 directly, so a further parameter at the end of the list would fail
    // as surely as a missing one.
    EXPECT_NE(description.find("patch:writable\n" + list + " ;"), std::string::npos);
    EXPECT_NE(description.find("patch:readable\n" + list + " ;"), std::string::npos);
}
} // namespace
