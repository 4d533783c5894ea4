// Loudness and peaks of signals whose answers are known: the EBU reference
// tones, and sines whose peaks fall between samples at known places.
#include "tools/audio/measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "tools/test_support/signals.h"

namespace
{
using vt_measure::Measurement;

// Equal sides carry twice the power of one, so loudness reads 3.01 LU above the mono signal while
// the peaks stay the same.
std::vector<float> bothSides(const std::vector<float>& mono)
{
    std::vector<float> out(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

// x[n] = amplitude * cos(2 pi f n / fs - phase), the peak at n = phase * fs / (2 pi f),
// faded in and out over 10 ms: a step would ring above the amplitude in any
// band-limited reading.
std::vector<float> cosine(double fs, double f, double amplitude, double phase, double seconds)
{
    std::vector<float> x(static_cast<size_t>(seconds * fs));
    // The fade's length in frames: 480 at 48000 Hz.
    const double fade = 0.01 * fs;
    for (size_t n = 0; n < x.size(); ++n)
    {
        // Rises from 0 to 1 over the fade, stays at 1, and falls back to 0 on the last sample. At
        // 48000 Hz frame 240 gives 0.5. The subtraction is unsigned but cannot wrap, as n stays
        // below the size.
        const double edge = std::min({1.0, n / fade, (x.size() - 1 - n) / fade});
        // A raised cosine: 0 at edge 0, a half at 0.5 and 1 at 1, with no corner at either end of
        // the fade.
        const double window = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
        x[n] = static_cast<float>(window * amplitude * std::cos(2 * std::numbers::pi * f * n / fs - phase));
    }
    return x;
}

// Runs a whole signal through a fresh meter. An empty signal never reaches add(), so result() then
// answers for a meter that has seen nothing.
Measurement measure(const std::vector<float>& interleaved, int channels, unsigned rate, bool sixteenTimes = true)
{
    vt_measure::Meter meter(channels, rate, sixteenTimes);
    // Uneven pieces: the streaming must not depend on where blocks end.
    const int frames = static_cast<int>(interleaved.size()) / channels;
    // The steps run 1000, 1777, 2554, 3331, 4108, 792 and so on, never below 777; the last piece
    // is cut to what is left.
    for (int at = 0, step = 1000; at < frames; at += step, step = step % 4093 + 777)
        meter.add(interleaved.data() + static_cast<size_t>(at) * channels, std::min(step, frames - at));
    return meter.result();
}

// One reading to check in a case. A case lists only the readings it has a known answer for.
struct Expect
{
    const char* what;
    // A pointer to a member lets the table choose the reading: m.*e.field below fetches it from
    // the measured result.
    double Measurement::*field;
    double value;
    double tolerance;
};

TEST(Measurement, ReferenceSignalsReadTheirKnownLevels)
{
    // At a quarter of the rate and a phase of 45 degrees, samples of a cosine of amplitude sqrt(2)
    // are all 1 or -1, so 0 dB. The peak lies half a sample later at sqrt(2), 3.01 dB higher, a
    // point on both the 4x and the 16x grid.
    const double sqrt2 = std::numbers::sqrt2;
    const struct
    {
        const char* name;
        int channels;
        unsigned rate;
        // A function and not the samples, so a signal is built only when its case runs.
        std::function<std::vector<float>()> signal;
        std::vector<Expect> expect;
    } cases[] = {
        {"stereo 1 kHz at -23 dBFS reads -23 LUFS, no range",
         2,
         48000,
         [] { return bothSides(vt_test::tone(48000, 1000, -23, 5)); },
         {{"LUFS-I", &Measurement::integratedLufs, -23.0, 0.1},
          {"LRA", &Measurement::loudnessRange, 0.0, 0.1},
          {"sample peak", &Measurement::samplePeakDb, -23.0, 0.001},
          {"true peak 4x", &Measurement::truePeak4xDb, -23.0, 0.05},
          {"true peak 16x", &Measurement::truePeak16xDb, -23.0, 0.01}}},
        {"mono full-scale 997 Hz reads -3.01 LUFS",
         1,
         44100,
         [] { return vt_test::tone(44100, 997, 0, 3); },
         {{"LUFS-I", &Measurement::integratedLufs, -3.01, 0.05},
          {"sample peak", &Measurement::samplePeakDb, 0.0, 0.01},
          {"true peak 16x", &Measurement::truePeak16xDb, 0.0, 0.01}}},
        {"20 s at -20 dBFS then 20 s at -30 dBFS span 10 LU",
         2,
         48000,
         [] { return bothSides(vt_test::join(vt_test::tone(48000, 1000, -20, 20), vt_test::tone(48000, 1000, -30, 20))); },
         {{"LRA", &Measurement::loudnessRange, 10.0, 1.0}}},
        {"a quarter of the rate at 45 degrees peaks 3.01 dB over its samples",
         2,
         48000,
         [=] { return bothSides(cosine(48000, 12000, sqrt2, std::numbers::pi / 4, 2)); },
         {{"sample peak", &Measurement::samplePeakDb, 0.0, 0.001},
          {"true peak 4x", &Measurement::truePeak4xDb, 3.01, 0.05},
          {"true peak 16x", &Measurement::truePeak16xDb, 3.01, 0.01}}},
        {"10 kHz at -1 dBFS, any phase, at 44.1 kHz",
         2,
         44100,
         [] { return bothSides(cosine(44100, 10000, std::pow(10.0, -1.0 / 20), 0.3, 2)); },
         {{"true peak 16x", &Measurement::truePeak16xDb, -1.0, 0.01}}},
        {"19 kHz at -1 dBFS, close to half the rate",
         2,
         44100,
         [] { return bothSides(cosine(44100, 19000, std::pow(10.0, -1.0 / 20), 0.3, 2)); },
         {{"true peak 16x", &Measurement::truePeak16xDb, -1.0, 0.01}}},
        {"22.5 kHz at -1 dBFS at 48 kHz, the top of the flat band",
         2,
         48000,
         [] { return bothSides(cosine(48000, 22500, std::pow(10.0, -1.0 / 20), 0.3, 2)); },
         {{"true peak 16x", &Measurement::truePeak16xDb, -1.0, 0.01}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The 16x reading only where it is checked: it takes most of the time.
        const bool sixteenTimes = std::any_of(c.expect.begin(), c.expect.end(),
                                              [](const Expect& e) { return e.field == &Measurement::truePeak16xDb; });
        const Measurement m = measure(c.signal(), c.channels, c.rate, sixteenTimes);
        for (const auto& e : c.expect)
            EXPECT_NEAR(m.*e.field, e.value, e.tolerance) << e.what;
    }
}

// Guards the finer grid itself: a 16x reading that merely repeated the 4x points would come out
// 0.168 dB low and fail here.
TEST(Measurement, SixteenTimesFindsThePeakFourTimesMisses)
{
    // A quarter of the rate with its peaks an eighth of a sample after a
    // sample: the samples and the 4x points all sit pi/16 from the peak,
    // cos(pi/16) = -0.168 dB; the 16x grid has the peak itself.
    const double amplitude = 0.5; // -6.02 dBFS
    // A phase of pi/16 at four samples per cycle is 1/8 of a sample. The 4x points nearest the
    // peak are at 0 and 1/4, each 1/8 away; the 16x grid has a point at 2/16.
    const Measurement m = measure(bothSides(cosine(48000, 12000, amplitude, std::numbers::pi / 16, 2)), 2, 48000);
    EXPECT_NEAR(m.samplePeakDb, -6.021 - 0.168, 0.005);
    EXPECT_NEAR(m.truePeak16xDb, -6.021, 0.01);
    // The expected gap is 0.168 dB; asking for 0.1 leaves room for the interpolators' own error.
    EXPECT_LT(m.truePeak4xDb, m.truePeak16xDb - 0.1);
    EXPECT_GE(m.truePeak4xDb, m.samplePeakDb);
}

// With 0 frames the meter gets no samples at all; with 48000 it gets a second of zeros. Both must
// give the same answers.
TEST(Measurement, SilenceAndAnEmptyFileReadMinusInfinity)
{
    for (const size_t frames : {size_t{0}, size_t{48000}})
    {
        SCOPED_TRACE(frames);
        const Measurement m = measure(std::vector<float>(2 * frames, 0.0f), 2, 48000);
        for (const double level : {m.integratedLufs, m.samplePeakDb, m.truePeak4xDb, m.truePeak16xDb})
        {
            // The two checks together demand minus infinity: the first alone would let plus
            // infinity through, the second any negative level.
            EXPECT_TRUE(std::isinf(level));
            EXPECT_LT(level, 0);
        }
        EXPECT_EQ(m.loudnessRange, 0.0);
    }
}

// The textbook 16x reading the cascade must match where both are flat:
// every point of every gap from a 128-tap Kaiser-windowed sinc, in double.
double directSixteenTimes(const std::vector<float>& x)
{
    // Taps on each side of a gap: 64 samples before the point and 64 after it.
    constexpr int half = 64;
    // Row 0 stays unused, since phase 0 is the sample itself and is read directly below. Starting
    // at 1 also keeps t from being 0, where the sinc would divide zero by zero.
    std::vector<std::array<double, 2 * half>> taps(16);
    for (int p = 1; p < 16; ++p)
        for (int j = -half + 1; j <= half; ++j)
        {
            // The distance in samples from tap j to the point. Tap 0 is the sample before the gap
            // and tap 1 the one after, so j runs from -63 to 64 and is stored at j + 63.
            const double t = p / 16.0 - j;
            // The largest distance is 63.9375 of 64, so u stays inside -1 to 1 and the square root
            // below has a positive argument.
            const double u = t / half;
            const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            // Dividing by the Bessel function at 7.0 makes the window 1 at its centre, so it only
            // tapers the sinc and does not scale it.
            taps[static_cast<size_t>(p)][static_cast<size_t>(j + half - 1)] =
                sinc * std::cyl_bessel_i(0.0, 7.0 * std::sqrt(1.0 - u * u)) / std::cyl_bessel_i(0.0, 7.0);
        }
    double peak = 0.0;
    const auto n = static_cast<long>(x.size());
    // Starts at -1 to read the gap before the first sample, and ends with the gap after the last
    // one, since a short signal can peak outside its samples. The index is signed for this reason.
    for (long i = -1; i < n; ++i)
    {
        if (i >= 0)
            peak = std::max(peak, static_cast<double>(std::abs(x[static_cast<size_t>(i)])));
        for (int p = 1; p < 16; ++p)
        {
            double y = 0.0;
            // The bounds keep j inside the signal, so whatever lies beyond either end counts as
            // silence.
            for (long j = std::max(0L, i - half + 1); j <= std::min(n - 1, i + half); ++j)
                y += x[static_cast<size_t>(j)] * taps[static_cast<size_t>(p)][static_cast<size_t>(j - i + half - 1)];
            peak = std::max(peak, std::abs(y));
        }
    }
    return peak;
}

// Many peaks close to the largest one and between the samples, as a
// limiter's output has: partials from 0.25 to 0.46 of the rate, random phases.
std::vector<float> densePeaks(size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    // From 12000 to 22080 Hz, where a cycle has only two to four samples and peaks readily fall
    // between them.
    std::uniform_real_distribution<double> frequency(0.25 * 48000, 0.46 * 48000), phase(0.0, 2 * std::numbers::pi);
    std::vector<double> sum(frames, 0.0);
    for (int k = 0; k < 200; ++k)
    {
        const double f = frequency(random), p = phase(random);
        for (size_t n = 0; n < frames; ++n)
            sum[n] += std::sin(2 * std::numbers::pi * f * static_cast<double>(n) / 48000 + p);
    }
    // The highest positive sum is scaled to 0.9.
    const double top = *std::max_element(sum.begin(), sum.end());
    std::vector<float> x(frames);
    for (size_t n = 0; n < frames; ++n)
        x[n] = static_cast<float>(0.9 * sum[n] / top);
    return x;
}

// The fast meter is held to the slow direct sum. The signals cover dense peaks, the shortest
// possible input, a click far above its surroundings and a clipped wave.
TEST(Measurement, SixteenTimesReadsAsTheTextbookInterpolation)
{
    const struct
    {
        const char* name;
        std::vector<float> signal;
    } cases[] = {
        {"dense peaks", densePeaks(6000, 5)},
        {"other dense peaks", densePeaks(6000, 6)},
        {"a single sample", {0.7f}},
        {"a quiet sine near half the rate under a loud click",
         [] {
             // 4800 samples long, so the click at 2000 has sine on both sides; at 0.9 it stands
             // well above the sine's 0.1.
             std::vector<float> x = vt_test::tone(48000, 21000, -20, 0.1);
             x[2000] = 0.9f;
             return x;
         }()},
        {"a sine at a third of the rate, clipped (its harmonics fold onto it)",
         [] {
             // The fifth harmonic, 80 kHz, folds down to 16 kHz at this rate.
             std::vector<float> x = vt_test::tone(48000, 16000, 0, 0.1, 0.4);
             for (auto& v : x)
                 v = std::clamp(v, -0.6f, 0.6f);
             return x;
         }()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        vt_measure::OversampledPeak fast(1);
        // Pieces of 1, 4, 13, 40, 121, 364, 92 and so on, to show that the filter's memory carries
        // over from one call to the next.
        for (size_t at = 0, step = 1; at < c.signal.size(); at += step, step = step * 3 % 1001 + 1)
            fast.add(c.signal.data() + at, static_cast<int>(std::min(step, c.signal.size() - at)));
        // Has to come before peak(): the direct sum also reads the gap after the last sample, so
        // the fast one must have been told that the signal is over.
        fast.finish();
        // Compared in decibels, where 0.01 dB is about 0.12 % of the amplitude, whatever the
        // signal's level.
        EXPECT_NEAR(vt_measure::toDb(fast.peak()), vt_measure::toDb(directSixteenTimes(c.signal)), 0.01);
    }
}

// The constructor itself must throw for no channels or a rate of zero, before a sample is taken.
TEST(Measurement, ARefusedFormatIsAnError)
{
    EXPECT_THROW(vt_measure::Meter(0, 48000), std::runtime_error);
    EXPECT_THROW(vt_measure::Meter(2, 0), std::runtime_error);
}
} // namespace
