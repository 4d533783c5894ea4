// The measurement signals have the levels, lengths and shapes they are
// documented with.
#include "tools/audio/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/audio/measurement.h"
#include "tools/audio/wav_stream.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
// The test signals are interleaved stereo, hence the fixed 2. The whole signal goes in as one
// block.
vt_measure::Measurement measure(const vt_render::TestSignal& s, bool sixteenTimes = true)
{
    vt_measure::Meter meter(2, static_cast<unsigned>(s.sampleRate), sixteenTimes);
    meter.add(s.samples.data(), static_cast<int>(s.frames()));
    return meter.result();
}

TEST(TestSignals, LevelsAndLengthsAsDocumented)
{
    const struct
    {
        vt_render::TestSignal signal;
        int rate;
        double seconds;
        // Bounds and not single values: peaks in dBFS here, loudness in LUFS below.
        double samplePeakLow, samplePeakHigh;
        double lufsLow, lufsHigh;
    } cases[] = {
        {vt_render::pinkTremolo(), 48000, 30.0, -7.0, -3.0, -19.5, -17.5},
        {vt_render::sine12k(), 48000, 10.0, -6.01, -5.99, -1.0, 1.0},
        {vt_render::kickPattern(), 48000, 20.5, -3.5, -2.5, -19.0, -15.0},
        {vt_render::demoMixSignal(), 44100, 30.0, -1.0, 0.0, -15.0, -13.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signal.name);
        EXPECT_EQ(c.signal.sampleRate, c.rate);
        // Frames, not samples: 20.5 s at 48000 Hz are 984000. Rounding turns the product into a
        // whole number to compare.
        EXPECT_EQ(c.signal.frames(), std::llround(c.seconds * c.rate));
        // No true peak is checked here, so the 16x reading is left out.
        const vt_measure::Measurement m = measure(c.signal, false);
        EXPECT_GE(m.samplePeakDb, c.samplePeakLow);
        EXPECT_LE(m.samplePeakDb, c.samplePeakHigh);
        EXPECT_GE(m.integratedLufs, c.lufsLow);
        EXPECT_LE(m.integratedLufs, c.lufsHigh);
    }
}

TEST(TestSignals, TheSineHasThreeDecibelsBetweenItsSamples)
{
    const vt_measure::Measurement m = measure(vt_render::sine12k());
    EXPECT_NEAR(m.samplePeakDb, -6.0, 0.005);
    EXPECT_NEAR(m.truePeak16xDb, -6.0 + 3.01, 0.02);
}

TEST(TestSignals, FortyKicksEachStartingFromSilence)
{
    const vt_render::TestSignal s = vt_render::kickPattern();
    int onsets = 0;
    // True while the next loud sample would begin a new kick.
    bool quiet = true;
    for (int64_t i = 0; i < s.frames(); ++i)
    {
        const float x = s.samples[2 * static_cast<size_t>(i)];
        EXPECT_EQ(x, s.samples[2 * static_cast<size_t>(i) + 1]) << "the kick is in the centre";
        if (quiet && std::abs(x) > 0.05f)
            ++onsets;
        // Only an exact zero makes it quiet again; a merely small sample does not. The run 0,
        // 0.01, 0.2, 0.01, 0, 0.3 counts two onsets, at 0.2 and 0.3, so a kick that starts before
        // the last one has reached zero would be missed.
        quiet = x == 0.0f ? true : quiet && std::abs(x) <= 0.05f;
    }
    EXPECT_EQ(onsets, 40);
}

TEST(TestSignals, TheImpulseIsOneSampleAtATenthOfASecond)
{
    const vt_render::TestSignal s = vt_render::impulse(0.5);
    // i counts interleaved samples, so 9600 and 9601 are both frame 4800, a tenth of a second at
    // 48000 Hz.
    for (size_t i = 0; i < s.samples.size(); ++i)
        ASSERT_EQ(s.samples[i], i / 2 == 4800 ? 0.5f : 0.0f) << i;
}
} // namespace

namespace
{
TEST(TestSignals, TheFileHoldsExactlyTheSamplesInMemory)
{
    vt_test::TemporaryFolder folder;
    for (const auto& s : {vt_render::kickPattern(), vt_render::demoMixSignal()})
    {
        SCOPED_TRACE(s.name);
        const std::string path = folder.file(s.name);
        vt_render::writeTestSignal(path, s);
        vt_render::WavStreamReader in(path);
        // Asserted before reading, because the buffer below is sized from the signal in memory.
        ASSERT_EQ(in.frames(), s.frames());
        ASSERT_EQ(in.sampleRate(), static_cast<uint32_t>(s.sampleRate));
        std::vector<float> back(s.samples.size());
        ASSERT_EQ(in.read(back.data(), static_cast<int>(s.frames())), s.frames());
        // Compared as one condition, so a mismatch does not print millions of samples.
        EXPECT_TRUE(back == s.samples);
    }
}
} // namespace
