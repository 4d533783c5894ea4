// vt-probe from its command line: the tool itself run on generated WAV files,
// and its failures, each with its exit code and its message.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "probe_signals.h"
#include "sdk/wav/wav_test_files.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/tool_process.h"
#include "tools/vt-probe/probe_cli.h"

using namespace probe_test;

namespace
{
using vt_test::ToolRun;

std::string readFile(const std::string& path)
{
    return vt_test::fileText(path);
}

// Hides the helper of the same name in vt_test and binds it to the built executable, so the tests
// that call it see the real process: its exit code, its standard output and its standard error.
ToolRun runTool(const std::vector<std::string>& args)
{
    return vt_test::runTool(VT_PROBE_EXECUTABLE, args);
}

// Splits at line feeds. A final line feed adds no empty last element, and an empty text gives an
// empty vector, which the callers check before they index into it.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

TEST(VtProbe, HardKneeGainGoesToAFloatWavFile)
{
    TemporaryFolder folder;
    const std::vector<float> input = {0.25f, 0.5f, 1.0f, 2.0f, -1.0f, 0.4f, 0.8f};
    writeWav(folder.file("in.wav"), 44100.0, {input});
    const ToolRun run = runTool({"--module", "ZV Hard Knee", "--in", folder.file("in.wav"), "--pin", "Thresh=0.5",
                             "--block", "3", "--csv", folder.file("out.csv"), "--wav", folder.file("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << "the CSV went to its file";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(folder.file("out.csv")), "sample,pin,value\n") << "no control outputs";

    const WavFile out(folder.file("out.wav"), 8, 0);
    EXPECT_EQ(out.numChannels(), 1);
    EXPECT_EQ(out.sampleRate(), 44100.0);
    const std::vector<float> gain = {1.0f, 1.0f, 0.5f, 0.25f, 1.0f, 1.0f, 0.625f};
    EXPECT_EQ(out.samples(), gain);
    // 32-bit float samples: format tag 3.
    const std::string bytes = readFile(folder.file("out.wav"));
    // Guards the two reads below. The fmt chunk's content starts at 12 + 8 = 20 with the format
    // tag, and its bits per sample lie 14 bytes further on, at 34.
    ASSERT_GT(bytes.size(), 36u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 3);
    EXPECT_EQ(static_cast<unsigned char>(bytes[34]), 32);
}

// The same sine goes to both channels because loudness adds the channels' energy: a 997 Hz sine
// peaking at -20 dBFS in both reads -20 LUFS, in a single channel it would read about -23.
TEST(VtProbe, LoudnessValuesGoToStandardOutputAsCsv)
{
    TemporaryFolder folder;
    const auto sine = tone(48000.0, 997.0, -20.0, 10.0);
    writeWav(folder.file("sine.wav"), 48000.0, {sine, sine}, 24);
    const ToolRun run = runTool({"--module", "ZV Loudness", "--in", folder.file("sine.wav"), "--pin", "Response=LUFS"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto rows = lines(run.out);
    // Must come before the fixed row indices below, which would otherwise read past the end when
    // the tool prints too little.
    ASSERT_GT(rows.size(), 8u);
    EXPECT_EQ(rows[0], "sample,pin,value");
    EXPECT_EQ(rows[1], "0,Momentary,-300") << "values sent at graph start";
    EXPECT_EQ(rows[3], "0,Integrated,-300");
    std::string lastIntegrated;
    // Starts below the first valid sample, so a row at sample 0 passes. The order is checked with
    // "not less", since several pins can send at the same sample, as rows 1 and 3 do.
    int64_t previous = -1;
    for (size_t i = 1; i < rows.size(); ++i)
    {
        // For "0,Momentary,-300" the commas are at 1 and 11, so the name is the 9 characters from
        // 2 and the value starts at 12. A row without a comma also ends at the assertion: npos + 1
        // wraps to 0 and the second search finds nothing either.
        const size_t first = rows[i].find(',');
        const size_t second = rows[i].find(',', first + 1);
        ASSERT_NE(second, std::string::npos) << rows[i];
        const int64_t sample = std::stoll(rows[i].substr(0, first));
        EXPECT_GE(sample, previous);
        EXPECT_LT(sample, static_cast<int64_t>(sine.size()));
        previous = sample;
        if (rows[i].substr(first + 1, second - first - 1) == "Integrated")
            lastIntegrated = rows[i].substr(second + 1);
    }
    // The last row of the pin counts, as the value settles over the 10 seconds. Had no such row
    // come, stod would throw on the empty string and fail the test.
    EXPECT_NEAR(std::stod(lastIntegrated), -20.0, 0.1);
}

TEST(VtProbe, FailuresEndTheProcessWithTheirExitCode)
{
    TemporaryFolder folder;
    // The explicit length of 26 keeps the zero bytes, at which a plain literal would end. The file
    // begins with RIFF but has "junk" where WAVE belongs, so it passes the first check and is
    // refused at the second.
    std::ofstream(folder.file("noise.wav"), std::ios::binary) << std::string("RIFF\x16\0\0\0junk and more junk", 26);
    const ToolRun broken = runTool({"--module", "ZV Loudness", "--in", folder.file("noise.wav")});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.err, "vt-probe: cannot read '" + folder.file("noise.wav") +
                              "': Input stream doesn't comply with the WAVE specification\n");
    // A wrong command line exits with 2 and has more text after its message, hence the prefix
    // comparison: rfind from position 0 can match at the very start alone.
    const ToolRun usage = runTool({"--module", "ZV Loudness"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err.rfind("vt-probe: --in is missing\n", 0), 0u) << usage.err;
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: vt-probe --module ID --in FILE.wav", 0), 0u) << help.out;
}

struct ErrorCase
{
    const char* name;
    std::vector<std::string> args; // "@" before a name: a file in the scratch folder
    int exitCode;
    std::string message; // what the first line of standard error says
    // GoogleTest finds this friend by argument lookup and prints the case's name where it would
    // otherwise dump the bytes of the struct.
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class VtProbeErrors : public testing::TestWithParam<ErrorCase>
{
};

// Calls runProbe in the test's own process with string streams for output. Every case gets a fresh
// scratch folder with the same set of good and bad files, and its arguments pick the one it needs.
TEST_P(VtProbeErrors, GiveAClearMessageAndANonZeroExitCode)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto sine = tone(48000.0, 1000.0, -20.0, 0.1);
    writeWav(folder.file("stereo.wav"), 48000.0, {sine, sine});
    std::ofstream(folder.file("text.wav"), std::ios::binary) << "this is no wave file";
    // A header that is well formed apart from its rate, so the refusal comes from the rate and not
    // from the structure of the file.
    wavtest::Format zeroRate;
    zeroRate.rate = 0;
    std::ofstream(folder.file("zero_rate.wav"), std::ios::binary)
        << wavtest::riff({wavtest::chunk("fmt ", wavtest::fmtBody(zeroRate)), wavtest::chunk("data", "\1\0\2\0")});
    std::filesystem::create_directories(folder.file("folder.wav"));

    std::vector<std::string> args;
    // An "@" name needs no file behind it: "@missing.wav" becomes a path in the scratch folder at
    // which nothing was created.
    for (const auto& a : c.args)
        args.push_back(a.starts_with("@") ? folder.file(a.substr(1)) : a);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(vt_probe::runProbe(args, out, err), c.exitCode);
    // Usage errors print more than one line, and the table describes the first. Silence on
    // standard error becomes an empty message, which then fails the comparison instead of indexing
    // an empty vector.
    std::string message = lines(err.str()).empty() ? "" : lines(err.str())[0];
    // The scratch folder's path is not known when the table is written, so it is turned back into
    // the "@" form before comparing. Arguments whose path the message does not mention are passed
    // over.
    for (const auto& a : c.args)
    {
        if (a.starts_with("@"))
        {
            const auto at = message.find(folder.file(a.substr(1)));
            if (at != std::string::npos)
                message.replace(at, folder.file(a.substr(1)).size(), a);
        }
    }
    EXPECT_EQ(message, c.message);
    // Code 2 stands for a command line that cannot be understood, and there the usage text follows
    // the message. Code 1 stands for a module, pin or file that fails later.
    if (c.exitCode == 2)
    {
        EXPECT_NE(err.str().find("usage: vt-probe"), std::string::npos);
    }
    EXPECT_EQ(out.str().find("sample,pin,value"), std::string::npos) << "no output before the run could start";
}

const std::vector<std::string> kLoudness = {"--module", "ZV Loudness", "--in", "@stereo.wav"};

// Puts the extra options behind a command line that is complete by itself, so the added part is
// what causes the error. An option placed last, such as "--block", really has no argument after
// it.
std::vector<std::string> loudnessWith(std::vector<std::string> extra)
{
    std::vector<std::string> args = kLoudness;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The rows with code 2 fail on the arguments alone. Those with code 1 need the module, its pins or
// the files to be looked at, which is why most of them name a real module.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, VtProbeErrors,
    testing::Values(
        ErrorCase{"no arguments", {}, 2, "vt-probe: --module is missing"},
        ErrorCase{"no input", {"--module", "ZV Loudness"}, 2, "vt-probe: --in is missing"},
        ErrorCase{"unknown option", loudnessWith({"--gain", "2"}), 2, "vt-probe: unknown option '--gain'"},
        ErrorCase{"option without its value", loudnessWith({"--block"}), 2, "vt-probe: option --block needs a value"},
        ErrorCase{"block of 0", loudnessWith({"--block", "0"}), 2,
                  "vt-probe: --block takes a whole number from 1 to 65536, not '0'"},
        ErrorCase{"block not a number", loudnessWith({"--block", "12x"}), 2,
                  "vt-probe: --block takes a whole number from 1 to 65536, not '12x'"},
        ErrorCase{"pin without a value", loudnessWith({"--pin", "Reset"}), 2,
                  "vt-probe: --pin takes NAME=VALUE, not 'Reset'"},
        ErrorCase{"pin without a name", loudnessWith({"--pin", "=1"}), 2, "vt-probe: --pin takes NAME=VALUE, not '=1'"},
        ErrorCase{"unknown module", {"--module", "ZV Nothing", "--in", "@stereo.wav"}, 1,
                  "vt-probe: no module is registered as 'ZV Nothing'"},
        ErrorCase{"missing file", {"--module", "ZV Loudness", "--in", "@missing.wav"}, 1,
                  "vt-probe: cannot open '@missing.wav'"},
        ErrorCase{"folder for a file", {"--module", "ZV Loudness", "--in", "@folder.wav"}, 1,
                  "vt-probe: cannot open '@folder.wav'"},
        ErrorCase{"not a WAV file", {"--module", "ZV Loudness", "--in", "@text.wav"}, 1,
                  "vt-probe: cannot read '@text.wav': Input stream doesn't comply with the RIFF specification"},
        ErrorCase{"sample rate 0", {"--module", "ZV Loudness", "--in", "@zero_rate.wav"}, 1,
                  "vt-probe: cannot read '@zero_rate.wav': This WAVE file's sample rate is not supported: it must lie "
                  "between 1 Hz and 768 kHz"},
        ErrorCase{"unknown pin", loudnessWith({"--pin", "Gain=1"}), 1,
                  "vt-probe: module 'ZV Loudness' has no pin 'Gain'"},
        ErrorCase{"enum item not listed", loudnessWith({"--pin", "Response=dB"}), 1,
                  "vt-probe: value 'dB' for pin 'Response' is not an item of \"LUFS\""},
        ErrorCase{"bool not a bool", loudnessWith({"--pin", "Reset=2"}), 1,
                  "vt-probe: value '2' for pin 'Reset' is not a bool (0, 1, true or false)"},
        ErrorCase{"output pin", loudnessWith({"--pin", "Integrated=0"}), 1, "vt-probe: pin 'Integrated' is an output"},
        ErrorCase{"audio input", loudnessWith({"--pin", "Left In=0"}), 1,
                  "vt-probe: pin 'Left In' is an audio input: the input file feeds it"},
        ErrorCase{"no audio outputs for the WAV file", loudnessWith({"--wav", "@out.wav"}), 1,
                  "vt-probe: module 'ZV Loudness' has no audio outputs to write to '@out.wav'"},
        ErrorCase{"CSV file in a missing folder", loudnessWith({"--csv", "@missing/out.csv"}), 1,
                  "vt-probe: cannot write '@missing/out.csv'"}),
    caseName<ErrorCase>);

// The folder "missing" is not created, so the output cannot be opened. The input, the module and
// the options are good, which leaves the WAV file as the one cause of exit code 1.
TEST(VtProbe, UnwritableWavFileFailsAfterTheRun)
{
    TemporaryFolder folder;
    writeWav(folder.file("in.wav"), 48000.0, {{0.5f, 1.0f}});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(vt_probe::runProbe({"--module", "ZV Hard Knee", "--in", folder.file("in.wav"), "--wav",
                                  folder.file("missing/out.wav")},
                                 out, err),
              1);
    EXPECT_NE(err.str().find("vt-probe: cannot write '" + folder.file("missing/out.wav") + "'"), std::string::npos)
        << err.str();
}
} // namespace
