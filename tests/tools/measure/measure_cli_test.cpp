// vt-measure on files: its lines, the latency against a reference, and the
// refusals.
#include "tools/measure/measure_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/audio/test_signals.h"
#include "tools/audio/wav_stream.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
// GoogleTest builds a new fixture for each test, so no test sees the files or the output of
// another.
class MeasureCli : public testing::Test
{
protected:
    int run(std::vector<std::string> args)
    {
        // Both streams are emptied first, so a test that calls run() twice checks only the latest
        // output.
        out.str("");
        err.str("");
        return vt_measure::runMeasure(args, out, err);
    }
    std::string write(const vt_render::TestSignal& s)
    {
        // The path comes from the signal's own name, so two signals of one name would share a
        // file.
        const std::string path = folder.file(s.name);
        vt_render::writeTestSignal(path, s);
        return path;
    }
    vt_test::TemporaryFolder folder;
    std::ostringstream out, err;
};

TEST_F(MeasureCli, PrintsEachReadingAndTheLatencyAgainstItsInput)
{
    const std::string in = write(vt_render::impulse(0.5));
    vt_render::TestSignal later = vt_render::impulse(0.25);
    later.name = "later.wav";
    // Rotating through reverse iterators moves every value towards the end. With two interleaved
    // channels, 2 * 123 floats are 123 frames, which is the latency expected below.
    std::rotate(later.samples.rbegin(), later.samples.rbegin() + 2 * 123, later.samples.rend());
    const std::string rendered = write(later);

    ASSERT_EQ(run({rendered, "--reference", in}), 0) << err.str();
    std::map<std::string, std::string> lines;
    std::istringstream text(out.str());
    // Each line is split at its first ": " into label and reading, so the size checked next counts
    // distinct labels.
    for (std::string line; std::getline(text, line);)
        lines[line.substr(0, line.find(": "))] = line.substr(line.find(": ") + 2);
    EXPECT_EQ(lines.size(), 6u) << out.str();
    EXPECT_TRUE(lines["LUFS-I"].ends_with(" LUFS"));
    EXPECT_TRUE(lines["LRA"].ends_with(" LU"));
    EXPECT_TRUE(lines["true peak 4x"].ends_with(" dBTP"));
    // A lone sample: its own level is its peak at any rate (20 log10 0.25).
    EXPECT_EQ(lines["sample peak"], "-12.04 dBFS");
    EXPECT_EQ(lines["true peak 16x"], "-12.04 dBTP");
    EXPECT_EQ(lines["latency"], "123 samples");

    const std::string silent = write(vt_render::impulse(0.0));
    ASSERT_EQ(run({silent}), 0) << err.str();
    EXPECT_NE(out.str().find("LUFS-I: -inf LUFS\nLRA: 0.00 LU\nsample peak: -inf dBFS\n"), std::string::npos)
        << out.str();
}

TEST_F(MeasureCli, RefusalsAreOneLine)
{
    const std::string in = write(vt_render::impulse());
    const std::string mono = folder.file("mono.wav");
    {
        // The inner block ends the writer's life before the command opens the file.
        vt_render::WavStreamWriter w(mono, 1, 48000, 16, 10);
        const std::vector<float> zeros(10, 0.0f);
        w.write(zeros.data(), 10);
        w.finish();
    }
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        // In these cases 2 stands for a command line that cannot be used, and 1 for files that
        // cannot be measured or compared.
        int code;
        const char* says;
    } cases[] = {
        {"nothing to measure", {}, 2, "usage: vt-measure"},
        {"an unknown option", {in, "--loud"}, 2, "usage: vt-measure"},
        {"a missing file", {folder.file("none.wav")}, 1, "cannot measure '"},
        {"a reference of other channels", {in, "--reference", mono}, 1, "differ in channels"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), c.code);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        // The first newline must also be the last character. With no text both sides would equal
        // npos, so it is the check above that demands a message.
        EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    }
}
} // namespace
