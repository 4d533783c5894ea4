// Delay lines: lengths from times, the delay a modulation picks, feedback,
// interpolation, and the plain ring with its millisecond rounding.

#include "modules/builtin/dsp/delay_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace delay_line;
// Fed to the length, modulation and millisecond tables below, where a NaN has to come out as a
// definite number of samples.
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(DelayLine, LengthOfDelayTime)
{
    struct Case
    {
        std::string name;
        float seconds;
        float rate;
        int32_t expected;
    };
    // Seconds times rate is cut to whole samples, not rounded, then held between one sample and
    // ten seconds: 1.5 samples give 1, and 20 s at 48 kHz would be 960000 but stops at 480000.
    const std::vector<Case> cases = {
        {"0.25 s at 48 kHz", 0.25f, 48000.0f, 12000},
        {"1 s at 44.1 kHz", 1.0f, 44100.0f, 44100},
        {"0 s gives one sample", 0.0f, 48000.0f, 1},
        {"negative gives one sample", -2.0f, 48000.0f, 1},
        {"under two samples gives one", 1.5f / 48000.0f, 48000.0f, 1},
        {"20 s is limited to 10 s", 20.0f, 48000.0f, 480000},
        {"NaN gives one sample", nan, 48000.0f, 1},
        {"infinity is limited to 10 s", std::numeric_limits<float>::infinity(), 48000.0f, 480000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lengthOf(c.seconds, c.rate), c.expected) << c.name;
    EXPECT_EQ(longestLength(48000.0f), 480000);
}

// The first sample at which an impulse comes out, and the output.
std::vector<float> impulseThrough(ModulatedDelayLine& line, float modulation, float feedback, int frames)
{
    std::vector<float> in(frames, 0.0f), out(frames, 0.0f);
    in[0] = 1.0f;
    const std::vector<float> mod(frames, modulation), fb(frames, feedback);
    // The caller must have allocated the line and set its length, and passes a fresh one when it
    // wants a clean impulse response.
    line.process<Modulation::Fixed, false, Feedback::Fixed>(in.data(), mod.data(), fb.data(), out.data(), frames);
    return out;
}

// Gives the delay of an impulse put in at frame 0, as the index where it comes out; -1 means it
// did not arrive within the run.
int firstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

TEST(DelayLine, ModulationPicksTheDelay)
{
    struct Case
    {
        std::string name;
        float centre;
        float modulation;
        int expectedDelay;
    };
    // The expected delays fit length * (modulation + 1 - centre), with the factor held to 0 .. 1.
    // For Delay, centre 0.5 and modulation 0 give 120 * 0.5 = 60; for Delay2, centre 1 and
    // modulation 0.25 give 120 * 0.25 = 30. NaN ends at the full time, not at none.
    const std::vector<Case> cases = {
        {"Delay at +5 V: the full time", 0.5f, 0.5f, 120},
        {"Delay at 0 V: half", 0.5f, 0.0f, 60},
        {"Delay at -5 V: none", 0.5f, -0.5f, 0},
        {"Delay beyond +5 V: the full time", 0.5f, 2.0f, 120},
        {"Delay beyond -5 V: none", 0.5f, -2.0f, 0},
        {"Delay2 at 10 V: the full time", 1.0f, 1.0f, 120},
        {"Delay2 at 2.5 V: a quarter", 1.0f, 0.25f, 30},
        {"Delay2 at 0 V: none", 1.0f, 0.0f, 0},
        {"NaN modulation: the full time", 1.0f, nan, 120},
    };
    for (const auto& c : cases)
    {
        ModulatedDelayLine line;
        line.allocate(1000, c.centre);
        line.setLength(120);
        EXPECT_EQ(firstNonZero(impulseThrough(line, c.modulation, 0.0f, 400)), c.expectedDelay) << c.name;
    }
}

TEST(DelayLine, FeedbackTakesThePreviousOutput)
{
    ModulatedDelayLine line;
    line.allocate(100, 1.0f);
    line.setLength(10);
    const auto out = impulseThrough(line, 1.0f, 0.5f, 40);
    for (int i = 0; i < 40; ++i)
    {
        // The line takes in the input plus feedback times the output one sample earlier, so a
        // repeat takes 11 samples, not 10: the 1.0 leaving at 10 goes back in at 11 as 0.5 and
        // leaves at 21, then goes in at 22 as 0.25 and leaves at 32.
        const float expected = i == 10 ? 1.0f : i == 21 ? 0.5f : i == 32 ? 0.25f : 0.0f;
        EXPECT_EQ(out[i], expected) << i;
    }
}

TEST(DelayLine, InterpolationFollowsFractionalDelays)
{
    // Delay2 with L = 4 at 3.75 V: a delay of 1.5 samples.
    const int frames = 16;
    std::vector<float> ramp(frames), mod(frames, 0.375f), fb(frames, 0.0f), stepped(frames), smooth(frames);
    for (int i = 0; i < frames; ++i)
        ramp[i] = static_cast<float>(i);
    ModulatedDelayLine a, b;
    a.allocate(8, 1.0f);
    a.setLength(4);
    b.allocate(8, 1.0f);
    b.setLength(4);
    a.process<Modulation::Fixed, false, Feedback::Fixed>(ramp.data(), mod.data(), fb.data(), stepped.data(), frames);
    b.process<Modulation::Fixed, true, Feedback::Fixed>(ramp.data(), mod.data(), fb.data(), smooth.data(), frames);
    // The first outputs still read the silence before the ramp: at i = 1 the smooth output is 0,
    // not -0.5. Halves are exact in float, so equality can be asked for.
    for (int i = 4; i < frames; ++i)
    {
        EXPECT_EQ(stepped[i], static_cast<float>(i - 2)) << i; // whole samples without interpolation
        EXPECT_EQ(smooth[i], static_cast<float>(i) - 1.5f) << i;
    }
}

TEST(DelayLine, ChangingModulationMovesPerSample)
{
    // The position follows each sample's modulation, the fixed form only the first.
    const int frames = 64;
    std::vector<float> in(frames), mod(frames), fb(frames, 0.0f), changing(frames), fixed(frames);
    for (int i = 0; i < frames; ++i)
    {
        // Starting at 1 keeps the samples distinct from each other and from the silence of an
        // empty line, so an output value tells which sample it came from.
        in[i] = static_cast<float>(i + 1);
        mod[i] = i < 32 ? 1.0f : 0.0f; // full delay, then none
    }
    ModulatedDelayLine a, b;
    a.allocate(16, 1.0f);
    a.setLength(8);
    b.allocate(16, 1.0f);
    b.setLength(8);
    a.process<Modulation::Changing, false, Feedback::Fixed>(in.data(), mod.data(), fb.data(), changing.data(), frames);
    b.process<Modulation::Fixed, false, Feedback::Fixed>(in.data(), mod.data(), fb.data(), fixed.data(), frames);
    // Sample 20 still has the full delay of 8, sample 40 has none. The fixed form holds the 1.0 of
    // sample 0 and so still reads 8 back at 40.
    EXPECT_EQ(changing[20], in[12]);
    EXPECT_EQ(changing[40], in[40]);
    EXPECT_EQ(fixed[40], in[32]);
}

TEST(DelayLine, NewLengthEmptiesTheLineAndKeepsTheLastOutput)
{
    ModulatedDelayLine line;
    line.allocate(64, 1.0f);
    line.setLength(4);
    std::vector<float> ones(16, 1.0f), mod(16, 1.0f), fb(16, 0.0f), out(16);
    line.process<Modulation::Fixed, false, Feedback::Fixed>(ones.data(), mod.data(), fb.data(), out.data(), 16);
    ASSERT_EQ(line.lastOutput(), 1.0f);
    line.setLength(32);
    std::vector<float> zeros(16, 0.0f);
    // With a delay of 32 and only 16 frames, the outputs read what the line held before this call,
    // so ones left in that stretch would show. Zero feedback keeps the last output of 1.0 from
    // going back in.
    line.process<Modulation::Fixed, false, Feedback::Fixed>(zeros.data(), mod.data(), fb.data(), out.data(), 16);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(line.length(), 32);
}

struct MsCase
{
    std::string name;
    float ms;
    float rate;
    int32_t expected;
};

TEST(FixedDelay, MillisecondsToSamples)
{
    // Here the product is rounded to the nearest sample with a half going up, and the lower limit
    // is 0, not one sample: 0.0113 ms is 0.498 samples and gives 0, 1/96 ms is 0.5 and gives 1.
    const std::vector<MsCase> cases = {
        {"10 ms at 44.1 kHz", 10.0f, 44100.0f, 441},
        {"0.0113 ms rounds to 0 at 44.1 kHz", 0.0113f, 44100.0f, 0},
        {"half a sample rounds up", 1.0f / 96.0f, 48000.0f, 1},
        {"100 s is limited to 10 s", 100000.0f, 44100.0f, 441000},
        {"negative gives 0", -5.0f, 48000.0f, 0},
        {"NaN gives 0", nan, 48000.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msToSamples(c.ms, c.rate), c.expected) << c.name;
}

TEST(FixedDelay, DelaysByItsSizeExactly)
{
    // The spans below run from 1 to 105 samples (1, 14, 27 and on), so some sizes are shorter than
    // a span and 300 is longer than any. Size 0 must pass the input straight through.
    for (int32_t size : {0, 1, 7, 96, 300})
    {
        FixedDelay d;
        d.prepare(size);
        std::vector<float> in(1000), out(1000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(i + 1);
        // Uneven spans, as events cut a block.
        for (int at = 0, span = 1; at < 1000; at += span, span = span % 97 + 13)
            d.process(in.data() + at, out.data() + at, std::min(span, 1000 - at));
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(out[i], i < size ? 0.0f : in[i - size]) << "size " << size << " at " << i;
    }
}

TEST(Lookahead, MillisecondsToSamples)
{
    // Unlike msToSamples, the sign survives: -1 ms gives -48. 2.5 ms at 44.1 kHz is 110.25 samples
    // and gives 110.
    const std::vector<MsCase> cases = {
        {"5 ms at 48 kHz", 5.0f, 48000.0f, 240},
        {"2.5 ms at 44.1 kHz", 2.5f, 44100.0f, 110},
        {"1.5 ms at 44.1 kHz rounds up", 1.5f, 44100.0f, 66},
        {"0.01 ms at 48 kHz rounds down to 0", 0.01f, 48000.0f, 0},
        {"-1 ms at 48 kHz", -1.0f, 48000.0f, -48},
        {"NaN gives 0", nan, 48000.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookaheadSamples(c.ms, c.rate), c.expected) << c.name;
}
} // namespace
